// Settings for disk files being imported, read from the files themselves.
#include "kestrix/ole.h"
#include "kestrix/path.h"
#include "kestrix/stream.h"
#include "kestrix/text.h"
#include "site/settings.h"
#include "site/tree.h"
#include "support/language.h"

#include <libxml/HTMLparser.h>
#include <libxml/xpath.h>

#include <memory>
#include <mutex>

namespace Corvane {

namespace {

// No-op handlers that stop libxml from printing parse errors for malformed imported HTML.
void IgnoreXmlError(void*, const char*, ...) {}
void IgnoreStructuredError(void*, xmlErrorPtr) {}

// xmlInitParser runs once per process, while the handlers are set again on every call.
void PrepareLibxml() {
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
    // The handlers are per thread; imports run on worker threads.
    xmlSetGenericErrorFunc(nullptr, IgnoreXmlError);
    xmlSetStructuredErrorFunc(nullptr, IgnoreStructuredError);
}

// Texts that reach the model are UTF-8; anything else is read as Latin-1.
std::string ValidUtf8(const std::string& text) {
    // A title that is not valid UTF-8 is taken as Latin-1 and converted.
    return Kestrix::IsValidUTF8(text) ? text : ConvertLatin1ToUtf8(text);
}

} // namespace

// The type comes from the extension alone; only Word and HTML files are opened, and every other
// type gets settings that hold just the type.
FileSettings FileSettings::FromFile(Kestrix::RandomStream& stream, const std::string& path) {
    const int type = File::TypeFromExtension(Kestrix::GetExtensionFromPath(path));
    if (type == FileType::WordDocument)
        return FromWordDocument(stream);
    if (type == FileType::Html)
        return FromHtml(stream, path);
    return FileSettings(type);
}

FileSettings FileSettings::FromWordDocument(Kestrix::RandomStream& stream) {
    FileSettings settings(FileType::WordDocument);
    std::unique_ptr<Kestrix::Docfile> docfile;
    try {
        // A stream that is not a readable compound document yields settings with only the type.
        docfile = std::make_unique<Kestrix::Docfile>(&stream);
    } catch (const Kestrix::DocfileException&) {
        return settings;
    }
    const auto& root = docfile->GetRoot();
    for (const std::string& entryName : docfile->GetFiles(root)) {
        if (entryName.empty() || entryName[0] != '\x05')
            continue;
        auto entry = docfile->FindFile(root, entryName);
        if (!entry)
            continue;
        auto entryStream = docfile->OpenOleFile(*entry);
        if (!entryStream)
            continue;
        Kestrix::OlePropertySet properties;
        // Every entry whose name begins with the \x05 byte is parsed, but only SummaryInformation
        // with at least one section is used.
        if (!properties.ParseProperties(*entryStream))
            continue;
        if (entryName != "\x05SummaryInformation" || properties.GetSections().empty())
            continue;
        const auto& section = properties.GetSections().front();
        // Ids 2, 3 and 5 of the first section fill title, description and keywords; an id that is
        // absent leaves its field empty.
        if (const auto* p = section.FindProperty(2))
            settings.title = properties.GetString(section, *p);
        if (const auto* p = section.FindProperty(3))
            settings.description = properties.GetString(section, *p);
        if (const auto* p = section.FindProperty(5))
            settings.keywords = properties.GetString(section, *p);
    }
    return settings;
}

FileSettings FileSettings::FromHtml(Kestrix::RandomStream& stream, const std::string& path) {
    FileSettings settings(FileType::Html);
    PrepareLibxml();

    htmlParserCtxtPtr parser = htmlCreatePushParserCtxt(nullptr, nullptr, nullptr, 0, nullptr, XML_CHAR_ENCODING_UTF8);
    if (!parser) {
        settings.title = Kestrix::StripExtensionFromPath(Kestrix::GetNameFromPath(path));
        return settings;
    }
    htmlCtxtUseOptions(parser, HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING);
    // The stream is rewound before parsing and again afterwards, so the caller finds it at the
    // start either way.
    stream.SetOffset(0);
    char chunk[8192];
    for (;;) {
        const std::size_t n = stream.Read(chunk, sizeof chunk);
        // The first short read ends the parse, including a zero-byte read when the size is a
        // multiple of 8192, so the parser always gets its terminate flag.
        const bool last = n < sizeof chunk;
        htmlParseChunk(parser, chunk, static_cast<int>(n), last ? 1 : 0);
        if (last)
            break;
    }
    stream.SetOffset(0);
    xmlDocPtr doc = parser->myDoc;
    // The document is detached from the context first so that freeing the context does not free
    // it.
    parser->myDoc = nullptr;
    htmlFreeParserCtxt(parser);

    bool found = false;
    if (doc) {
        xmlXPathContextPtr context = xmlXPathNewContext(doc);
        xmlXPathObjectPtr result =
            context ? xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>("//title"), context) : nullptr;
        // Only the first title in document order is used; an empty title element still counts as
        // found and gives an empty title.
        if (result && result->nodesetval && result->nodesetval->nodeNr > 0) {
            found = true;
            xmlNodePtr node = result->nodesetval->nodeTab[0];
            if (node->children) {
                if (xmlChar* text = xmlNodeListGetString(doc, node->children, 1)) {
                    settings.title = reinterpret_cast<const char*>(text);
                    xmlFree(text);
                }
            } else if (node->content) {
                settings.title = reinterpret_cast<const char*>(node->content);
            }
        }
        if (result)
            xmlXPathFreeObject(result);
        if (context)
            xmlXPathFreeContext(context);
        xmlFreeDoc(doc);
    }
    // Without a parser, a document or a title element, the file name without its extension becomes
    // the title.
    if (!found)
        settings.title = Kestrix::StripExtensionFromPath(Kestrix::GetNameFromPath(path));
    settings.title = ValidUtf8(settings.title);
    return settings;
}

} // namespace Corvane
