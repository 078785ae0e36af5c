#pragma once
// Path, name and size helpers shared by the whole program. All are free of shared state and may be
// called from any thread.
#include <cstdint>
#include <string>
#include <string_view>

#include <QString>

namespace Corvane {

// Percent-encodes a UTF-8 text for an address: letters, digits and ! $ ( ) - . / : _ @ stay, as do
// characters from U+0100 up (as UTF-8); every other character below U+0100 becomes %XX of its
// Latin-1 value. Not for file: URLs of the browser pane or the engine, which need UTF-8 escapes.
std::string UrlEncode(std::string_view utf8);

// Lower-case ASCII letters and digits; every run of other bytes becomes one "_".
std::string MakeIdentifier(std::string_view name);

// Maximum length of a file or folder name, in bytes.
constexpr std::size_t MaxFileNameLength = 250;

// A character (code point) allowed in a file name: not a control character (U+0000-U+001F,
// U+0080-U+009F), not one of " # * / : < > ? \ |, and a valid Unicode scalar value.
bool IsValidFileNameChar(char32_t c);
// The one rule for file and folder names: valid UTF-8 of 1 to 250 bytes, not starting with a blank,
// "^" or "$", not ending with "." or a blank, every character allowed. With `isPath`, "/" and "\"
// anywhere and ":" as the second byte are accepted too.
bool IsValidFileName(std::string_view name, bool isPath = false);

// The text before the last "/", empty when there is none.
std::string GetParentPath(std::string_view path);

// Kilobytes rounded up, with a "." before the last three digits of a larger number: "1.234 KB".
std::string FormatSizeKB(std::uint64_t bytes);

// Total size of the regular files below a folder. Linked folders are not entered, so a link
// cycle cannot recurse.
std::uint64_t GetDirectorySize(const std::string& folder);

// Checks a configured program command line: the program (quoted, or up to the first blank or tab,
// after leading blanks and tabs) must be an existing regular file that may be executed.
// The arguments after it are not checked.
bool IsValidProgramPath(std::string_view commandLine);

// The two spellings of a path: every "/" becomes "\", and back.
std::string ToBackslashPath(std::string_view path);
std::string ToSlashPath(std::string_view path);
// A path as the user sees it. Paths here are shown as the system spells them, with "/", so this
// only converts to the interface's string type ("\" is an ordinary file-name byte on this system).
QString ToBackslashPathAnsi(std::string_view path);

// Byte comparison with bytes as signed values, so bytes from 0x80 up sort before ASCII.
// Always -1, 0 or 1.
int StrCompare(std::string_view a, std::string_view b);

// The user's shell folders: application data (the XDG data home) and the desktop.
std::string GetAppDataFolder();
std::string GetDesktopFolder();

// The whole text a decimal number of the type's range: an optional sign, digits, then optional
// white space.
bool ParseStrictInt32(const std::string& text, std::int32_t& value);
bool ParseStrictUint32(const std::string& text, std::uint32_t& value);

} // namespace Corvane
