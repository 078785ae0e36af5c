// The current values of a design's settings, read from the settings file as designs and the
// settings dialog write it.
#include <gtest/gtest.h>

#include "vanescript/designsettings.h"

using namespace Corvane::VaneScript;

namespace {

// Flattens the settings into one string that can be compared. Each entry is its name, then "#" and
// the number for an integer cell or "=" and the text otherwise, and it ends with ";". An integer
// cell named columns holding 3 gives "columns#3;", and an empty string cell e gives "e=;".
std::string Describe(const std::vector<DesignSetting>& settings) {
    std::string out;
    for (const DesignSetting& s : settings)
        out += s.name + (s.integer ? "#" + std::to_string(s.number) : "=" + s.text) + ";";
    return out;
}

// Each case pairs a settings file with its expected Describe string. Together they show that cells
// are found by local name whatever prefix the file uses, and that only cells typed exactly
// "string" or "integer" are kept, so "String" and the untyped b drop out. Integer text may carry
// spaces around it, and any file that cannot be parsed yields an empty list.
TEST(DesignSettingsTest, ReadsTheRecordsCellsByLocalName) {
    struct Case {
        const char* what;
        std::string xml;
        std::string settings;
    } cases[] = {
        {"prefixes of the file's own choice",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- a design -->\n"
         "<d:designsettings xmlns:d=\"urn:a\" xmlns:v=\"urn:b\"><d:pages/>"
         "<d:currentsettings v:type=\"record\"><accent v:type='string'>#2a6f97</accent>"
         "<columns v:type=\"integer\"> 3 </columns></d:currentsettings></d:designsettings>",
         "accent=#2a6f97;columns#3;"},
        {"entities, CDATA and comments in values",
         "<ds:designsettings><ds:currentsettings vs:type=\"record\">"
         "<title vs:type=\"string\">Caf&#233; &amp; <![CDATA[<b>]]><!-- no -->&#x263A;&quot;</title>"
         "</ds:currentsettings></ds:designsettings>",
         "title=Caf\xC3\xA9 & <b>\xE2\x98\xBA\";"},
        {"cells of another type or none are left out",
         "<r><currentsettings type=\"record\"><a type=\"String\">x</a><b>y</b><c type=\"integer\">7</c>"
         "<e type=\"string\"/></currentsettings></r>",
         "c#7;e=;"},
        {"only the record counts", "<r><currentsettings><a type=\"string\">x</a></currentsettings></r>", ""},
        {"the first record counts",
         "<r><currentsettings type=\"record\"><a type=\"string\">1</a></currentsettings>"
         "<currentsettings type=\"record\"><a type=\"string\">2</a></currentsettings></r>",
         "a=1;"},
        {"a broken file gives nothing", "<r><currentsettings type=\"record\"><a type=\"string\">x</r>", ""},
        {"an empty file gives nothing", "", ""},
    };
    // Every case shares this one expectation, so the streamed `what` is the only thing naming the
    // case that failed.
    for (const Case& c : cases)
        EXPECT_EQ(Describe(DesignSettings::Parse(c.xml)), c.settings) << c.what;
}

// The input is 100000 opening tags that are never closed. The test asks only that Parse returns
// and that the result is empty, so no part of such a file becomes a setting.
TEST(DesignSettingsTest, DeeplyNestedFileIsRefusedNotFollowed) {
    std::string xml;
    for (int i = 0; i < 100000; ++i)
        xml += "<a>";
    EXPECT_TRUE(DesignSettings::Parse(xml).empty());
}

} // namespace
