#pragma once
// How the preview pane maps browser addresses to paths of the site's preview output and back, and the
// other small text rules of the main window that need no window to be tested.
#include <string>
#include <string_view>
#include <vector>

namespace Corvane {

// The path of the preview output an address names, with the fragment cut off; empty when the address
// lies outside previewFolder. A "file:" address is percent-decoded (an invalid escape stays as it is),
// anything else is taken as a path. "." and ".." are resolved before the comparison, which ignores
// ASCII case and needs previewFolder to end at a separator.
std::string UrlToSitePath(const std::string& previewFolder, const std::string& address);

// The local path of a "file:" address, percent-decoded and with "." and ".." resolved; empty for any
// other address.
std::string LocalPathOfUrl(const std::string& address);

// True when the address names a file at or below folder (compared as UrlToSitePath does).
bool AddressIsBelow(const std::string& folder, const std::string& address);

// A status-bar text for a hovered link: "Absolute link to ..." and the rest of the address for links
// that begin with the preview folder's own address.
std::string PreviewStatusText(const std::string& previewFolderUrl, const std::string& text);

// A configured browser's command line split into program and arguments (double quotes group), with the
// output path as the last argument. Empty when no program is named.
std::vector<std::string> BrowserCommand(const std::string& location, const std::string& path);

// The longest start of text of at most maxBytes bytes that does not end inside a UTF-8 character.
std::string CutUtf8(std::string_view text, std::size_t maxBytes);

// A menu caption of a recent site: "&<position> <name>" with every "&" of the name doubled.
std::string RecentMenuCaption(int position, const std::string& name);

// Three-way comparison of two numbers for sorting: -1, 0 or 1.
template <typename T> int CompareNumbers(T a, T b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

} // namespace Corvane
