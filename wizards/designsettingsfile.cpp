/*
 * Reads a design-settings XML document into a typed name-to-text store plus page descriptions, and
 * writes edited values back. ReadFormDescription follows the page tree's nodes, resolves each
 * pageid to exactly one page element and reads its form groups, field groups and settings,
 * registering every named setting in the store. ReadSettingValues then fills the store from the
 * current-settings record and only takes values for names already registered, so the form
 * description must be read first. StoreSettingValues rewrites the record's registered cells. Every
 * fault is thrown as std::runtime_error carrying a text from the language table.
 */
#include "wizards/designsettingsfile.h"

#include "support/language.h"

#include <cctype>
#include <limits>
#include <set>
#include <stdexcept>

namespace Corvane {

using Kestrix::XML::Document;
using Kestrix::XML::Namespace;
using Kestrix::XML::Node;
using Kestrix::XML::PathExpr;

namespace DesignNamespaces {
// Each namespace is a function-local static, built on first use, so no global initialisation order
// is involved.
const Namespace& Ds() {
    static const Namespace ns("ds", "http://www.kestrix.com/corvane/designsettings");
    return ns;
}
const Namespace& P() {
    static const Namespace ns("p", "http://www.kestrix.com/ui/pages");
    return ns;
}
const Namespace& Vs() {
    static const Namespace ns("vs", "http://www.vanescript.org/xmlrecord");
    return ns;
}
} // namespace DesignNamespaces

// The key arrives with its "Lang_" prefix, which is cut off before the lookup in the global
// language table; the looked-up pattern then has %0, %1 and %2 filled from a0, a1 and a2.
void ThrowDesignSettingsError(const char* key, const std::string& a0, const std::string& a1, const std::string& a2) {
    const std::string_view prefixed(key);
    const std::string pattern =
        Kestrix::Language::Lookup(Kestrix::Language::GlobalTable(), prefixed.substr(std::string_view("Lang_").size()));
    // One pass, so a name holding "%1" is not filled in again.
    std::string text;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        // Only %0 to %2 are placeholders: with a0 "width", "Cell %0 at %3%" becomes "Cell width at
        // %3%", since "%3" and a trailing "%" are copied as they stand.
        if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] >= '0' && pattern[i + 1] <= '2') {
            const int index = pattern[i + 1] - '0';
            text += index == 0 ? a0 : index == 1 ? a1 : a2;
            // Skips the digit just consumed, so the argument text itself is never rescanned.
            ++i;
        } else {
            text += pattern[i];
        }
    }
    throw std::runtime_error(text);
}

// --- SettingsStore

std::string SettingsStore::TypeName(Type type) {
    // Any other value, Invalid included, yields "invalid".
    switch (type) {
    case Type::String:
        return "string";
    case Type::Integer:
        return "integer";
    case Type::Blob:
        return "blob";
    default:
        return "invalid";
    }
}

// Exact, case-sensitive match; any other text, "invalid" itself included, gives Invalid.
SettingsStore::Type SettingsStore::ParseType(const std::string& text) {
    if (text == "string")
        return Type::String;
    if (text == "integer")
        return Type::Integer;
    if (text == "blob")
        return Type::Blob;
    return Type::Invalid;
}

// Checks run in order: empty name, then a type that is not one of the three storable ones, then a
// name already registered.
void SettingsStore::RegisterProperty(const std::string& name, Type type) {
    if (name.empty())
        ThrowDesignSettingsError("Lang_DesignSettingsErrEmptyName");
    if (type != Type::String && type != Type::Integer && type != Type::Blob)
        ThrowDesignSettingsError("Lang_DesignSettingsErrIllegalType", name);
    if (types_.count(name))
        ThrowDesignSettingsError("Lang_DesignSettingsErrDuplicateProperty", name);
    types_[name] = type;
    // A new property starts with empty text, which GetInteger would read as 0.
    values_[name] = std::string();
}

// Invalid here also means "not registered", which is how the getters and setters tell a missing
// name from a wrong type.
SettingsStore::Type SettingsStore::GetType(const std::string& name) const {
    auto it = types_.find(name);
    return it == types_.end() ? Type::Invalid : it->second;
}

std::string SettingsStore::GetString(const std::string& name) const {
    const Type type = GetType(name);
    if (type == Type::Invalid)
        ThrowDesignSettingsError("Lang_DesignSettingsErrGetMissing", name);
    if (type != Type::String)
        ThrowDesignSettingsError("Lang_DesignSettingsErrGetString", name);
    return values_.at(name);
}

void SettingsStore::SetString(const std::string& name, const std::string& value) {
    const Type type = GetType(name);
    if (type == Type::Invalid)
        ThrowDesignSettingsError("Lang_DesignSettingsErrSetMissing", name);
    if (type != Type::String)
        ThrowDesignSettingsError("Lang_DesignSettingsErrSetString", name);
    values_[name] = value;
}

// Lenient parse: leading whitespace, an optional sign, then digits up to the first non-digit;
// "12ab" gives 12 and "" or "abc" gives 0.
std::int32_t SettingsStore::ParseInteger(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    std::int64_t value = 0;
    // The negative limit is one larger, 2147483648, so "-2147483648" still fits.
    const std::int64_t limit = negative ? -std::int64_t(std::numeric_limits<std::int32_t>::min())
                                        : std::int64_t(std::numeric_limits<std::int32_t>::max());
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // Clamping at each digit keeps value*10 far below the int64 range, so "99999999999" ends
        // at 2147483647 and "-99999999999" at -2147483648.
        if (value > limit)
            value = limit; // saturate, keep reading the digits
    }
    return static_cast<std::int32_t>(negative ? -value : value);
}

std::int32_t SettingsStore::GetInteger(const std::string& name) const {
    const Type type = GetType(name);
    if (type == Type::Invalid)
        ThrowDesignSettingsError("Lang_DesignSettingsErrGetMissing", name);
    if (type != Type::Integer)
        ThrowDesignSettingsError("Lang_DesignSettingsErrGetInteger", name);
    // The stored text is parsed on every read, so a cell holding "abc" reads as 0 instead of
    // failing.
    return ParseInteger(values_.at(name));
}

void SettingsStore::SetInteger(const std::string& name, std::int32_t value) {
    const Type type = GetType(name);
    if (type == Type::Invalid)
        ThrowDesignSettingsError("Lang_DesignSettingsErrSetMissing", name);
    if (type != Type::Integer)
        ThrowDesignSettingsError("Lang_DesignSettingsErrSetInteger", name);
    // Stored as decimal text, the same form GetRaw returns and StoreSettingValues writes.
    values_[name] = std::to_string(value);
}

// Skips the type check; the record readers and writers move text of any registered type through
// these two.
std::string SettingsStore::GetRaw(const std::string& name) const {
    if (GetType(name) == Type::Invalid)
        ThrowDesignSettingsError("Lang_DesignSettingsErrGetMissing", name);
    return values_.at(name);
}

void SettingsStore::SetRaw(const std::string& name, const std::string& value) {
    if (GetType(name) == Type::Invalid)
        ThrowDesignSettingsError("Lang_DesignSettingsErrSetMissing", name);
    values_[name] = value;
}

// --- reading the form description

namespace {

// Calls body for each child the iterator yields for ns; the record readers pass a null ns.
template <typename F> void ForEachChild(const Node& parent, const Namespace* ns, F&& body) {
    for (auto it = parent.GetChildNodeIterator(ns); !it.AtEnd(); it.Next(), it.UntilMatch())
        body(it.Get());
}

// Only option children count; an option without a title is dropped, and one without a value uses
// its title as the value.
std::vector<SettingChoice> ReadChoices(const Node& element) {
    std::vector<SettingChoice> choices;
    ForEachChild(element, &DesignNamespaces::P(), [&](const Node& option) {
        if (option.GetNodeType() != "option")
            return;
        SettingChoice choice{option.GetAttr(nullptr, "value"), option.GetAttr(nullptr, "title")};
        if (choice.title.empty())
            return;
        if (choice.value.empty())
            choice.value = choice.title;
        choices.push_back(std::move(choice));
    });
    return choices;
}

// readonly and br return before the name is set or registered, so they never take part in the
// record; an unknown element throws with its local name and name attribute.
SettingDescription ReadSetting(const Node& element, SettingsStore& store) {
    using Kind = SettingDescription::Kind;
    using Type = SettingsStore::Type;
    const std::string local = element.GetNodeType();
    SettingDescription setting;
    const std::string name = element.GetAttr(nullptr, "name");
    if (local == "textedit") {
        setting.kind = Kind::Text;
        // Only textedit with type="integer" registers as Integer; every other named kind, colour
        // included, registers as String.
        setting.integer = element.GetAttr(nullptr, "type") == "integer";
    } else if (local == "readonly") {
        setting.kind = Kind::Readonly;
        setting.text = element.GetAllChildrenContent();
        return setting;
    } else if (local == "br") {
        setting.kind = Kind::Break;
        return setting;
    } else if (local == "dropdown") {
        setting.kind = Kind::Dropdown;
    } else if (local == "radio") {
        setting.kind = Kind::Radio;
    } else if (local == "color") {
        setting.kind = Kind::Color;
    } else {
        ThrowDesignSettingsError("Lang_DesignSettingsErrSettingType", local, name);
    }
    setting.name = name;
    if (setting.kind == Kind::Dropdown || setting.kind == Kind::Radio)
        setting.choices = ReadChoices(element);
    // A setting with an empty name is shown but not stored, which also keeps RegisterProperty's
    // empty-name check from firing; a name used twice anywhere in the form throws.
    if (!name.empty())
        store.RegisterProperty(name, setting.integer ? Type::Integer : Type::String);
    return setting;
}

// Reads page, formgroup, fieldgroup, setting; other children are skipped at the first two levels,
// but every child of a fieldgroup is read as a setting, so a stray element there throws.
PageDescription ReadPage(const Node& page, SettingsStore& store) {
    const Namespace& p = DesignNamespaces::P();
    PageDescription description;
    description.title = page.GetAttr(nullptr, "title");
    ForEachChild(page, &p, [&](const Node& formGroup) {
        if (formGroup.GetNodeType() != "formgroup")
            return;
        FormGroupDescription group;
        group.title = formGroup.GetAttr(nullptr, "title");
        ForEachChild(formGroup, &p, [&](const Node& fieldGroup) {
            if (fieldGroup.GetNodeType() != "fieldgroup")
                return;
            FieldGroupDescription fields;
            fields.title = fieldGroup.GetAttr(nullptr, "title");
            // A non-empty field-group title gets a trailing colon, "Size" becoming "Size:"; an
            // empty one stays empty.
            if (!fields.title.empty())
                fields.title += ":";
            ForEachChild(fieldGroup, &p,
                         [&](const Node& setting) { fields.settings.push_back(ReadSetting(setting, store)); });
            group.fieldGroups.push_back(std::move(fields));
        });
        description.formGroups.push_back(std::move(group));
    });
    return description;
}

// The pages whose xml:id is id, compared as text: the id never becomes part of an expression.
std::vector<Node> FindPages(const Document& document, const std::string& id) {
    std::vector<Node> found;
    const Node root = document.Root();
    // A root that is not ds:designsettings gives an empty list, which the caller reports as a
    // missing page.
    if (root.IsNull() || !root.IsIn(DesignNamespaces::Ds()) || root.GetNodeType() != "designsettings")
        return found;
    ForEachChild(root, &DesignNamespaces::P(), [&](const Node& pages) {
        if (pages.GetNodeType() != "pages")
            return;
        ForEachChild(pages, &DesignNamespaces::P(), [&](const Node& page) {
            if (page.GetNodeType() == "page" && page.GetAttr(&Namespace::Xml(), "id") == id)
                found.push_back(page);
        });
    });
    return found;
}

} // namespace

std::vector<PageDescription> ReadFormDescription(const Document& document, SettingsStore& store) {
    PathExpr path(document);
    path.RegisterNamespace(DesignNamespaces::Ds());
    path.RegisterNamespace(DesignNamespaces::P());
    // An empty node list alone cannot tell a missing page tree from an empty one.
    auto trees = path.Evaluate("/ds:designsettings/p:pages/p:pagetree[@name='designsettings']");
    auto nodes = path.Evaluate("/ds:designsettings/p:pages/p:pagetree[@name='designsettings']/p:node");
    // A failed query counts as no page tree, the same as a tree query that matched nothing.
    if (!nodes || !trees || trees->Size() == 0)
        ThrowDesignSettingsError("Lang_DesignSettingsErrNoPageTree");
    if (nodes->Size() == 0)
        ThrowDesignSettingsError("Lang_DesignSettingsErrNoPages");
    std::vector<PageDescription> pages;
    for (std::size_t i = 0; i < nodes->Size(); ++i) {
        const Node node = nodes->At(i);
        const std::string id = node.GetAttr(nullptr, "pageid");
        // Exactly one page must carry the id: zero or two matches both throw with that id.
        const std::vector<Node> found = FindPages(document, id);
        if (found.size() != 1)
            ThrowDesignSettingsError("Lang_DesignSettingsErrNoPage", id);
        pages.push_back(ReadPage(found.front(), store));
        // A title on the tree node overrides the page element's own title; pages come out in
        // tree-node order.
        const std::string title = node.GetAttr(nullptr, "title");
        if (!title.empty())
            pages.back().title = title;
    }
    return pages;
}

Node GetCurrentSettingsNode(const Document& document) {
    PathExpr path(document);
    path.RegisterNamespace(DesignNamespaces::Ds());
    path.RegisterNamespace(DesignNamespaces::Vs());
    // There must be exactly one ds:currentsettings marked as a record, or the read or write stops
    // here.
    auto record = path.Evaluate("/ds:designsettings/ds:currentsettings[@vs:type='record']");
    if (!record || record->Size() != 1)
        ThrowDesignSettingsError("Lang_DesignSettingsErrNoRecord");
    return record->At(0);
}

// Each child of the record is a cell whose element name is the setting name and whose vs:type
// gives its type.
void ReadSettingValues(const Document& document, SettingsStore& store) {
    using Type = SettingsStore::Type;
    const Node record = GetCurrentSettingsNode(document);
    std::set<std::string> seen;
    ForEachChild(record, nullptr, [&](const Node& cell) {
        const std::string name = cell.GetNodeType();
        const std::string typeText = cell.GetAttr(&DesignNamespaces::Vs(), "type");
        const Type type = SettingsStore::ParseType(typeText);
        // Duplicates are rejected before the type is checked, and blob cells throw even when no
        // setting uses them.
        if (!seen.insert(name).second)
            ThrowDesignSettingsError("Lang_DesignSettingsErrDuplicateCell", name);
        if (type == Type::Invalid)
            ThrowDesignSettingsError("Lang_DesignSettingsErrCellType", name, typeText);
        if (type == Type::Blob)
            ThrowDesignSettingsError("Lang_DesignSettingsErrBlob", name);
        const Type registered = store.GetType(name);
        // Cells no setting registered are validated but otherwise ignored.
        if (registered == Type::Invalid)
            return;
        // With "width" registered as integer, a cell typed "string" throws with "width", "string"
        // and "integer".
        if (registered != type)
            ThrowDesignSettingsError("Lang_DesignSettingsErrWrongType", name, typeText,
                                     SettingsStore::TypeName(registered));
        // The content is copied as text; integer text is not checked here and is parsed leniently
        // on read.
        store.SetRaw(name, cell.GetAllChildrenContent());
    });
    // Every registered setting must have had a cell, so the record cannot lack a field the form
    // shows.
    for (const auto& [name, type] : store.Types())
        if (!seen.count(name))
            ThrowDesignSettingsError("Lang_DesignSettingsErrMissingCell", name, SettingsStore::TypeName(type));
}

// Only cells already present are rewritten; a registered name with no cell is not added, and
// unregistered cells stay as they were.
void StoreSettingValues(Document& document, const SettingsStore& store) {
    Node record = GetCurrentSettingsNode(document);
    ForEachChild(record, nullptr, [&](const Node& cell) {
        const std::string name = cell.GetNodeType();
        if (store.GetType(name) != SettingsStore::Type::Invalid) {
            // The callback gets the node as const, so a non-const local is made to call
            // ReplaceWithContent on.
            Node target = cell;
            target.ReplaceWithContent(store.GetRaw(name));
        }
    });
}

} // namespace Corvane
