/*
 * Turns a browser address into a normalised local path and tests it against the preview folder,
 * alongside small text rules of the main window. AddressToPath handles every address: it cuts the
 * fragment, then percent-decodes a local file URL or passes anything else through ToSlashPath, and
 * resolves the result with NormalisePath. UrlToSitePath, LocalPathOfUrl and AddressIsBelow build
 * on it. No state is kept between calls.
 */
#include "app/previewaddress.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include "support/helpers.h"
#include "support/language.h"

namespace Corvane {

namespace {

// The value 0 to 15 of one hex digit in either case; -1 marks a character that PercentDecode keeps
// as written.
int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Example: "a%20b%zz" gives "a b%zz". A '%' among the last two characters ends the output, so
// "ab%4" gives "ab".
std::string PercentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%') {
            if (i + 2 >= text.size())
                break; // fewer than two characters follow: dropped with them
            const int hi = HexValue(text[i + 1]);
            const int lo = HexValue(text[i + 2]);
            // A NUL byte would end the path early in every C call; such an escape stays as written.
            if (hi >= 0 && lo >= 0 && hi * 16 + lo != 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
            // An invalid escape stays as written rather than decoding to a NUL.
        }
        out += text[i];
    }
    return out;
}

// Resolves "." and ".." and doubled separators; ".." never climbs above the first separator.
std::string NormalisePath(const std::string& path) {
    // Example: "/a/./b//../c/" splits into a, ., b, an empty part, .., c and another empty part,
    // giving "/a/c"; "/" alone stays "/".
    const bool absolute = !path.empty() && path[0] == '/';
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string::npos)
            slash = path.size();
        const std::string part = path.substr(start, slash - start);
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = slash + 1;
    }
    std::string out = absolute ? "/" : "";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i)
            out += '/';
        out += parts[i];
    }
    return out;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && StrCaseCompareN(text, prefix, prefix.size()) == 0;
}

std::string CutFragment(const std::string& address) {
    const std::size_t hash = address.find('#');
    return hash == std::string::npos ? address : address.substr(0, hash);
}

bool IsFileUrl(const std::string& address) {
    return StartsWithNoCase(address, "file://");
}

std::string AddressToPath(const std::string& address) {
    const std::string raw = CutFragment(address);
    if (IsFileUrl(raw)) {
        std::string rest = raw.substr(7);
        // "file://host/path" names another machine; only the local form has an empty host.
        if (rest.empty() || rest[0] != '/')
            return {};
        return NormalisePath(PercentDecode(rest));
    }
    return NormalisePath(ToSlashPath(raw));
}

} // namespace

std::string UrlToSitePath(const std::string& previewFolder, const std::string& address) {
    std::string path = AddressToPath(address);
    const std::string folder = NormalisePath(previewFolder);
    if (path.empty() || folder.empty() || !StartsWithNoCase(path, folder))
        return {};
    // Boundary check: folder "/out/site" accepts "/out/site/a" but refuses "/out/sitex/a".
    // Normalising strips trailing separators, so only the folder "/" can pass on its own last
    // character.
    if (path.size() > folder.size() && path[folder.size()] != '/' && folder.back() != '/')
        return {};
    return path;
}

std::string LocalPathOfUrl(const std::string& address) {
    if (!IsFileUrl(address))
        return {};
    return AddressToPath(address);
}

bool AddressIsBelow(const std::string& folder, const std::string& address) {
    return !UrlToSitePath(folder, address).empty();
}

// The prefix test ignores ASCII case; the rest of the text keeps its own case.
std::string PreviewStatusText(const std::string& previewFolderUrl, const std::string& text) {
    const std::string& prefix = previewFolderUrl;
    if (StartsWithNoCase(text, prefix))
        return "Absolute link to " + text.substr(prefix.size());
    return text;
}

// A blank location splits into nothing, and then the path is not appended either.
std::vector<std::string> BrowserCommand(const std::string& location, const std::string& path) {
    const QStringList parts = QProcess::splitCommand(QString::fromStdString(location));
    std::vector<std::string> out;
    for (const QString& part : parts)
        out.push_back(part.toStdString());
    if (out.empty())
        return out;
    out.push_back(path);
    return out;
}

std::string CutUtf8(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes)
        return std::string(text);
    // Example: "aé" is the bytes 61 C3 A9. With maxBytes 2, text[2] is the continuation byte A9,
    // so end falls back to 1 and "a" is returned.
    std::size_t end = maxBytes;
    // Step back over continuation bytes to the start of the character that would be cut.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return std::string(text.substr(0, end));
}

// Doubling '&' keeps Qt from taking a letter of the name as the mnemonic: position 3 and "A&B"
// give "&3 A&&B".
std::string RecentMenuCaption(int position, const std::string& name) {
    std::string escaped;
    for (char c : name) {
        escaped += c;
        if (c == '&')
            escaped += '&';
    }
    return "&" + std::to_string(position) + " " + escaped;
}

} // namespace Corvane
