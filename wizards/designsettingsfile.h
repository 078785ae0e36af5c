#pragma once
// The design-settings file "designsettings.xml" of a site: the description of the settings form a
// design offers (pages, group boxes, rows of fields) and the record of their current values. Reading
// checks the file against the form and stops at the first fault with a runtime error whose text is
// shown to the user; writing back changes only the text of the cells the form uses.
#include "kestrix/xml.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Corvane {

// The namespaces a design file must use (its own prefixes may differ).
namespace DesignNamespaces {
const Kestrix::XML::Namespace& Ds();
const Kestrix::XML::Namespace& P();
const Kestrix::XML::Namespace& Vs();
} // namespace DesignNamespaces

inline constexpr const char* DesignSettingsFileName = "designsettings.xml";

// The typed values of one settings dialog, keyed by property name (byte-wise order).
class SettingsStore {
public:
    enum class Type : int { Invalid = 0, String = 1, Integer = 2, Blob = 3 };

    static std::string TypeName(Type type);
    static Type ParseType(const std::string& text);

    void RegisterProperty(const std::string& name, Type type);
    Type GetType(const std::string& name) const;
    std::string GetString(const std::string& name) const;
    void SetString(const std::string& name, const std::string& value);
    // The text read as a decimal number: leading blanks, a sign, digits up to the first other
    // character; 0 without digits; saturated at the limits of 32 bits.
    std::int32_t GetInteger(const std::string& name) const;
    void SetInteger(const std::string& name, std::int32_t value);
    std::string GetRaw(const std::string& name) const;
    void SetRaw(const std::string& name, const std::string& value);

    // Registered names in byte-wise order with their types.
    const std::map<std::string, Type>& Types() const { return types_; }

    // The number rule of GetInteger, also for what is typed into an integer field.
    static std::int32_t ParseInteger(const std::string& text);

private:
    std::map<std::string, Type> types_;
    std::map<std::string, std::string> values_;
};

// The form description as read from the file.
struct SettingChoice {
    std::string value;
    std::string title;
};

struct SettingDescription {
    enum class Kind { Readonly, Break, Text, Color, Dropdown, Radio };
    Kind kind = Kind::Break;
    std::string name;                   // empty for read-only texts and breaks
    bool integer = false;               // text fields only
    std::string text;                   // read-only texts only
    std::vector<SettingChoice> choices; // drop-down and radio settings only
};

struct FieldGroupDescription {
    std::string title; // with ":" appended when not empty
    std::vector<SettingDescription> settings;
};

struct FormGroupDescription {
    std::string title;
    std::vector<FieldGroupDescription> fieldGroups;
};

struct PageDescription {
    std::string title;
    std::vector<FormGroupDescription> formGroups;
};

// Reads the pages of the page tree in node order, registering each named setting in store.
std::vector<PageDescription> ReadFormDescription(const Kestrix::XML::Document& document, SettingsStore& store);
// The one value record.
Kestrix::XML::Node GetCurrentSettingsNode(const Kestrix::XML::Document& document);
// Checks every cell of the record and stores the values of the used ones; then every registered
// property must have had a cell.
void ReadSettingValues(const Kestrix::XML::Document& document, SettingsStore& store);
// Puts the values of the used cells back into the document.
void StoreSettingValues(Kestrix::XML::Document& document, const SettingsStore& store);

// A failure of the file, with the text of a language key (%0, %1 and %2 filled in one pass).
[[noreturn]] void ThrowDesignSettingsError(const char* key, const std::string& a0 = {}, const std::string& a1 = {},
                                           const std::string& a2 = {});

} // namespace Corvane
