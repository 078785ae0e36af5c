#include "vanescript/designsettings.h"

#include <cstring>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <sys/stat.h>

#include "vanescript/paths.h"

namespace Corvane::VaneScript {

namespace {

// An attribute by its local name, in any namespace, as the design file binds prefixes of its own.
std::string Attribute(xmlNode* node, const char* localName) {
    for (xmlAttr* a = node->properties; a; a = a->next) {
        if (std::strcmp(reinterpret_cast<const char*>(a->name), localName) != 0)
            continue;
        xmlChar* value = xmlNodeListGetString(node->doc, a->children, 1);
        std::string out = value ? reinterpret_cast<const char*>(value) : "";
        xmlFree(value);
        return out;
    }
    return {};
}

bool IsElement(xmlNode* node, const char* localName) {
    return node->type == XML_ELEMENT_NODE && std::strcmp(reinterpret_cast<const char*>(node->name), localName) == 0;
}

} // namespace

std::vector<DesignSetting> DesignSettings::Parse(const std::string& xml) {
    std::vector<DesignSetting> out;
    xmlDoc* doc = xmlReadMemory(xml.data(), int(xml.size()), "designsettings.xml", nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!doc)
        return out;
    xmlNode* root = xmlDocGetRootElement(doc);
    for (xmlNode* record = root ? root->children : nullptr; record; record = record->next) {
        if (!IsElement(record, "currentsettings") || Attribute(record, "type") != "record")
            continue;
        for (xmlNode* cell = record->children; cell; cell = cell->next) {
            if (cell->type != XML_ELEMENT_NODE)
                continue;
            const std::string type = Attribute(cell, "type");
            if (type != "string" && type != "integer")
                continue;
            DesignSetting s;
            s.name = reinterpret_cast<const char*>(cell->name);
            xmlChar* text = xmlNodeGetContent(cell);
            s.text = text ? reinterpret_cast<const char*>(text) : "";
            xmlFree(text);
            if (type == "integer") {
                s.integer = true;
                s.number = std::strtoll(s.text.c_str(), nullptr, 10);
            }
            out.push_back(std::move(s));
        }
        break;
    }
    xmlFreeDoc(doc);
    return out;
}

void DesignSettings::Refresh(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        settings_.clear();
        path_.clear();
        return;
    }
    const std::uint64_t stamp[3] = {std::uint64_t(st.st_ino), std::uint64_t(st.st_size),
                                    std::uint64_t(st.st_mtim.tv_sec) * 1000000000u + std::uint64_t(st.st_mtim.tv_nsec)};
    if (path == path_ && std::equal(stamp, stamp + 3, stamp_))
        return;
    std::string text, reason;
    settings_ = ReadFileText(path, text, reason) ? Parse(text) : std::vector<DesignSetting>();
    path_ = path;
    std::copy(stamp, stamp + 3, stamp_);
}

} // namespace Corvane::VaneScript
