#pragma once
// The kinds of file a site holds and the table that gives the kind of an extension. Free of Qt: the
// engine program classifies files with the same table as the site model.
#include <string_view>

namespace Corvane {

namespace FileType {
enum : int {
    Other = 1,
    Reserved2 = 2,
    Reserved3 = 3,
    WordDocument = 4,
    Html = 5,
    JavaScript = 6,
    VaneScript = 7,
    Css = 9,
    Pdf = 11,
    Picture = 12,
    Reserved13 = 13,
    VaneScriptLibrary = 16,
    Text = 21,
    Template = 22,
    Xml = 23,
};
}

// The kind of file an extension (with its dot, any letter case) gives; FileType::Other for any other.
int FileTypeFromExtension(std::string_view extension);

} // namespace Corvane
