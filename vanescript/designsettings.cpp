/*
 * Parses the design settings file with a small hand-written XML reader and caches the result per
 * path. XmlReader builds a tree of Elements (local names, attributes, decoded text) in one forward
 * pass. Parse takes the first child of the document element named "currentsettings" with type
 * "record", and turns each of its children whose type attribute is "string" or "integer" into a
 * DesignSetting. Refresh stats the file and rereads it only when the path, inode, size or
 * modification time changed, so settings_, path_ and stamp_ always describe the same read.
 */
#include "vanescript/designsettings.h"

#include <algorithm>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include "vanescript/paths.h"

namespace Corvane::VaneScript {

namespace {

// Reads just enough XML for the settings file: elements, attributes, text with the predefined and
// numeric entities, comments, CDATA sections and processing instructions. The engine reads it for
// every page, and a full XML library would be loaded at every engine start for it.
class XmlReader {
public:
    // Holds only a view of the text, so the text must outlive the reader.
    explicit XmlReader(std::string_view text) : s_(text) {}

    struct Element {
        std::string localName;
        // Attributes keep document order and duplicates; Attribute takes the first match.
        std::vector<std::pair<std::string, std::string>> attributes; // by local name
        std::string text;                                            // all text inside, nested included
        std::vector<Element> children;
    };

    // The document element; false when the text is no well-formed document as far as it reads.
    bool Parse(Element& root) {
        SkipMisc();
        // Content after the document element is not examined.
        if (!ParseElement(root, 0))
            return false;
        return true;
    }

private:
    // Drops the namespace prefix: "d:name" gives "name".
    static std::string Local(std::string_view qname) {
        const std::size_t colon = qname.find(':');
        return std::string(colon == std::string_view::npos ? qname : qname.substr(colon + 1));
    }

    // Encodes a code point as UTF-8 in one to four bytes: 0xE9 gives 0xC3 0xA9. Values of 0x110000
    // and above append nothing.
    static void AppendUtf8(std::string& out, unsigned long c) {
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x110000) {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }

    // Text with its entities replaced.
    static std::string Decode(std::string_view raw) {
        std::string out;
        out.reserve(raw.size());
        for (std::size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] != '&') {
                out += raw[i];
                continue;
            }
            const std::size_t semi = raw.find(';', i);
            // An "&" with no ";" within 12 characters is kept literally, which bounds the entity
            // name.
            if (semi == std::string_view::npos || semi - i > 12) {
                out += raw[i];
                continue;
            }
            const std::string_view name = raw.substr(i + 1, semi - i - 1);
            if (name == "amp")
                out += '&';
            else if (name == "lt")
                out += '<';
            else if (name == "gt")
                out += '>';
            else if (name == "quot")
                out += '"';
            else if (name == "apos")
                out += '\'';
            else if (name.size() > 1 && name[0] == '#')
                AppendUtf8(out, name[1] == 'x' ? std::strtoul(std::string(name.substr(2)).c_str(), nullptr, 16)
                                               : std::strtoul(std::string(name.substr(1)).c_str(), nullptr, 10));
            else {
                // Unknown entity names are copied through with their "&" and ";".
                out += raw.substr(i, semi - i + 1);
            }
            // The loop's ++i then continues after the ";".
            i = semi;
        }
        return out;
    }

    bool StartsWith(std::string_view p) const { return s_.substr(pos_, p.size()) == p; }

    // On failure pos_ stays where it was.
    bool SkipPast(std::string_view end) {
        const std::size_t at = s_.find(end, pos_);
        if (at == std::string_view::npos)
            return false;
        pos_ = at + end.size();
        return true;
    }

    void SkipSpace() {
        while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\r' || s_[pos_] == '\n'))
            ++pos_;
    }

    // Space, the declaration, comments, processing instructions and a document type.
    void SkipMisc() {
        // A UTF-8 byte order mark is skipped, and only at the very start.
        if (StartsWith("\xEF\xBB\xBF"))
            pos_ += 3;
        for (;;) {
            SkipSpace();
            if (StartsWith("<?")) {
                if (!SkipPast("?>"))
                    return;
            } else if (StartsWith("<!--")) {
                if (!SkipPast("-->"))
                    return;
            } else if (StartsWith("<!")) {
                if (!SkipPast(">"))
                    return;
            } else {
                return;
            }
        }
    }

    // A name runs to the first blank, ">", "/" or "="; an empty result means no name stood there.
    std::string_view Name() {
        const std::size_t start = pos_;
        while (pos_ < s_.size() && s_[pos_] != ' ' && s_[pos_] != '\t' && s_[pos_] != '\r' && s_[pos_] != '\n' &&
               s_[pos_] != '>' && s_[pos_] != '/' && s_[pos_] != '=')
            ++pos_;
        return s_.substr(start, pos_ - start);
    }

    bool ParseElement(Element& e, int depth) {
        // Nesting deeper than 64 elements fails the parse, which bounds the recursion.
        if (depth > 64 || !StartsWith("<"))
            return false;
        ++pos_;
        const std::string_view qname = Name();
        if (qname.empty())
            return false;
        e.localName = Local(qname);
        for (;;) {
            SkipSpace();
            if (pos_ >= s_.size())
                return false;
            if (StartsWith("/>")) {
                pos_ += 2;
                return true;
            }
            if (s_[pos_] == '>') {
                ++pos_;
                break;
            }
            const std::string_view attr = Name();
            SkipSpace();
            // Every attribute needs "=" and a quoted value; the value runs to the next matching
            // quote and is entity-decoded.
            if (attr.empty() || pos_ >= s_.size() || s_[pos_] != '=')
                return false;
            ++pos_;
            SkipSpace();
            if (pos_ >= s_.size() || (s_[pos_] != '"' && s_[pos_] != '\''))
                return false;
            const char quote = s_[pos_++];
            const std::size_t end = s_.find(quote, pos_);
            if (end == std::string_view::npos)
                return false;
            e.attributes.emplace_back(Local(attr), Decode(s_.substr(pos_, end - pos_)));
            pos_ = end + 1;
        }
        for (;;) {
            const std::size_t lt = s_.find('<', pos_);
            if (lt == std::string_view::npos)
                return false;
            // Text before each piece of markup is decoded and appended, and a child's text is
            // appended after the child is parsed, so an element's text is all of its content in
            // order.
            e.text += Decode(s_.substr(pos_, lt - pos_));
            pos_ = lt;
            if (StartsWith("</")) {
                pos_ += 2;
                // The end tag must repeat the start tag's full qualified name, prefix included.
                if (Name() != qname)
                    return false;
                SkipSpace();
                return SkipPast(">");
            }
            if (StartsWith("<!--")) {
                if (!SkipPast("-->"))
                    return false;
            } else if (StartsWith("<![CDATA[")) {
                pos_ += 9;
                const std::size_t end = s_.find("]]>", pos_);
                if (end == std::string_view::npos)
                    return false;
                // CDATA content is added as it stands, without entity decoding.
                e.text += s_.substr(pos_, end - pos_);
                pos_ = end + 3;
            } else if (StartsWith("<?")) {
                if (!SkipPast("?>"))
                    return false;
            } else {
                Element child;
                if (!ParseElement(child, depth + 1))
                    return false;
                e.text += child.text;
                e.children.push_back(std::move(child));
            }
        }
    }

    std::string_view s_;
    std::size_t pos_ = 0;
};

// Value of the first attribute with this local name; a missing one gives the empty string, which
// matches no wanted type.
std::string Attribute(const XmlReader::Element& e, std::string_view localName) {
    for (const auto& [name, value] : e.attributes) {
        if (name == localName)
            return value;
    }
    return {};
}

} // namespace

std::vector<DesignSetting> DesignSettings::Parse(const std::string& xml) {
    std::vector<DesignSetting> out;
    XmlReader::Element root;
    if (!XmlReader(xml).Parse(root))
        return out;
    // Only the first qualifying record is read; the break below ignores any later record.
    for (const XmlReader::Element& record : root.children) {
        if (record.localName != "currentsettings" || Attribute(record, "type") != "record")
            continue;
        for (const XmlReader::Element& cell : record.children) {
            const std::string type = Attribute(cell, "type");
            if (type != "string" && type != "integer")
                continue;
            DesignSetting s;
            s.name = cell.localName;
            s.text = cell.text;
            if (type == "integer") {
                s.integer = true;
                // strtoll stops at the first non-digit, so "12px" gives 12 and non-numeric text
                // gives 0, while text keeps what was written.
                s.number = std::strtoll(s.text.c_str(), nullptr, 10);
            }
            out.push_back(std::move(s));
        }
        break;
    }
    return out;
}

void DesignSettings::Refresh(const std::string& path, const SourceRoots& roots) {
    struct stat st {};
    // A file that cannot be stat'ed clears both settings and path, so its reappearance always
    // forces a read.
    if (::stat(path.c_str(), &st) != 0) {
        settings_.clear();
        path_.clear();
        return;
    }
    // The stamp is inode, size and modification time in nanoseconds; a change to any of them, or
    // another path, forces a reread.
    const std::uint64_t stamp[3] = {std::uint64_t(st.st_ino), std::uint64_t(st.st_size),
                                    std::uint64_t(st.st_mtim.tv_sec) * 1000000000u + std::uint64_t(st.st_mtim.tv_nsec)};
    if (path == path_ && std::equal(stamp, stamp + 3, stamp_))
        return;
    std::string text, reason;
    // The file is opened through OpenSource, which checks it against roots. A refusal or read
    // failure caches an empty list under the new stamp, so it is not retried until the file
    // changes.
    const int fd = OpenSource(roots, path, reason);
    const bool read = fd >= 0 && ReadAll(fd, text, reason);
    if (fd >= 0)
        ::close(fd);
    settings_ = read ? Parse(text) : std::vector<DesignSetting>();
    path_ = path;
    std::copy(stamp, stamp + 3, stamp_);
}

} // namespace Corvane::VaneScript
