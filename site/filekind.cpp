/*
 * Maps a file extension to a FileType value by a case-insensitive scan of a fixed table of known
 * extensions, and falls back to FileType::Other when no entry matches.
 */
#include "site/filekind.h"

#include "support/language_core.h"

namespace Corvane {

int FileTypeFromExtension(std::string_view extension) {
    static constexpr struct {
        std::string_view extension;
        int type;
    } table[] = {
        {".doc", FileType::WordDocument},
        {".htm", FileType::Html},
        {".html", FileType::Html},
        {".shtml", FileType::Html},
        {".js", FileType::JavaScript},
        {".css", FileType::Css},
        {".pdf", FileType::Pdf},
        {".gif", FileType::Picture},
        {".bmp", FileType::Picture},
        {".jpg", FileType::Picture},
        {".jpeg", FileType::Picture},
        {".png", FileType::Picture},
        {".cvlib", FileType::VaneScriptLibrary},
        {".cvscr", FileType::VaneScript},
        {".txt", FileType::Text},
        {".tpl", FileType::Template},
        {".xml", FileType::Xml},
    };
    // The first entry that matches wins, so ".JPEG" gives Picture; an extension written without
    // its dot, such as "html", matches no entry and gives Other.
    for (const auto& entry : table)
        if (StrCaseCompare(extension, entry.extension) == 0)
            return entry.type;
    return FileType::Other;
}

} // namespace Corvane
