/*
 * Tests the Kestrix XML wrapper. A Document is read from memory or from a file, queried through a
 * PathExpr bound to it, edited through the nodes it returns and written back. Namespaces and
 * variables are registered on the PathExpr before Evaluate. Evaluate gives no result for an error
 * and a node set, possibly of size zero, otherwise. TempFolder gives the file tests a scratch
 * directory that is removed together with its contents.
 */
#include "kestrix/xml.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace Kestrix::XML;

namespace {

// These prefixes differ from the ones in the test document, so any match can only come from the
// URIs.
const Namespace A("a", "urn:test:a");
const Namespace B("b", "urn:test:b");

std::string Slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Scratch directory from mkdtemp, which fills in the XXXXXX of the pattern buffer in place; the
// destructor's remove_all deletes the whole tree.
class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "xmltestXXXXXX").string();
        path_ = mkdtemp(pattern.data());
    }
    ~TempFolder() { std::filesystem::remove_all(path_); }
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

} // namespace

TEST(XmlDocument, PrefixesOfTheFileDoNotMatterOnlyTheUri) {
    Document doc;
    ASSERT_TRUE(doc.ReadFromMemory(R"(<x:root xmlns:x="urn:test:a" xmlns:y="urn:test:b">
        <y:item name="one"/><x:item name="skip"/><y:item name="two" y:kind="k"/>text<other/></x:root>)"));
    PathExpr path(doc);
    path.RegisterNamespace(A);
    path.RegisterNamespace(B);
    // In the file x is bound to urn:test:a and y to urn:test:b, so they match the registered a and
    // b. The x:item and the unprefixed other are not b items, which leaves two matches.
    auto result = path.Evaluate("/a:root/b:item");
    ASSERT_TRUE(result);
    ASSERT_EQ(result->Size(), 2u);
    EXPECT_EQ(result->At(0).GetAttr(nullptr, "name"), "one");
    EXPECT_EQ(result->At(1).GetAttr(&B, "kind"), "k");
    EXPECT_EQ(result->At(1).GetAttr(nullptr, "kind"), "") << "an attribute in a namespace is not a plain one";
    // An index past the end yields a null node, not a failure.
    EXPECT_TRUE(result->At(5).IsNull());

    std::vector<std::string> inB;
    // The iterator filters by namespace pointer, and UntilMatch after Next skips children that do
    // not match. With nullptr the text node is skipped but elements of any namespace are kept, as
    // the four expected names show.
    for (auto it = doc.Root().GetChildNodeIterator(&B); !it.AtEnd(); it.Next(), it.UntilMatch())
        inB.push_back(it.Get().GetAttr(nullptr, "name"));
    EXPECT_EQ(inB, (std::vector<std::string>{"one", "two"}));
    std::vector<std::string> all;
    for (auto it = doc.Root().GetChildNodeIterator(nullptr); !it.AtEnd(); it.Next(), it.UntilMatch())
        all.push_back(it.Get().GetNodeType());
    EXPECT_EQ(all, (std::vector<std::string>{"item", "item", "item", "other"}));
}

TEST(XmlDocument, NoResultDiffersFromAnEmptyNodeSet) {
    Document doc;
    ASSERT_TRUE(doc.ReadFromMemory("<root/>"));
    PathExpr path(doc);
    // A path that matches nothing still gives a result, just with Size 0; the three failures below
    // give no result at all.
    auto empty = path.Evaluate("/root/missing");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->Size(), 0u);
    EXPECT_FALSE(path.Evaluate("/root/[")) << "a syntax error";
    EXPECT_FALSE(path.Evaluate("count(/root)")) << "not a node set";
    EXPECT_FALSE(path.Evaluate("/u:root")) << "an unbound prefix";
}

TEST(XmlDocument, VariablesKeepOutsideTextOutOfTheExpression) {
    Document doc;
    ASSERT_TRUE(doc.ReadFromMemory(R"(<root><p id="x' or '1'='1"/><p id="plain"/></root>)"));
    PathExpr path(doc);
    // The value contains quotes. Given as a variable it is compared as plain text, so only the p
    // whose id equals it matches, not both.
    path.SetVariable("id", "x' or '1'='1");
    auto result = path.Evaluate("/root/p[@id=$id]");
    ASSERT_TRUE(result);
    ASSERT_EQ(result->Size(), 1u);
    EXPECT_EQ(result->At(0).GetAttr(nullptr, "id"), "x' or '1'='1");
}

TEST(XmlDocument, ReadFailuresGiveAMessage) {
    struct Case {
        const char* text;
        const char* fragment;
    };
    // Each fragment must occur in the error message. Both DOCTYPE cases, one with nested entities
    // and one with an external SYSTEM id, are refused with a message about the document type. The
    // empty fragment only requires that some message is given.
    const Case cases[] = {
        {"<root>", "line 1"},
        {"", "ocument"},
        {"<!DOCTYPE r [<!ENTITY a \"aaaa\"><!ENTITY b \"&a;&a;&a;\">]><r>&b;</r>", "document type"},
        {"<!DOCTYPE r SYSTEM \"http://127.0.0.1:1/x.dtd\"><r/>", "document type"},
        {"<?xml version=\"1.0\"?>", ""},
    };
    for (const auto& c : cases) {
        Document doc;
        std::string error;
        EXPECT_FALSE(doc.ReadFromMemory(c.text, &error)) << c.text;
        EXPECT_NE(error.find(c.fragment), std::string::npos) << c.text << " -> " << error;
        EXPECT_FALSE(error.empty());
        // A failed read leaves the document empty, so Root is null and evaluating any path gives
        // no result.
        EXPECT_TRUE(doc.IsEmpty());
        EXPECT_TRUE(doc.Root().IsNull());
        PathExpr path(doc);
        EXPECT_FALSE(path.Evaluate("/r"));
    }
    Document missing;
    std::string error;
    EXPECT_FALSE(missing.ReadFromFile("/nonexistent/folder/file.xml", &error));
    EXPECT_FALSE(error.empty());
}

TEST(XmlDocument, ReplacedContentIsTextAndTheRestStays) {
    TempFolder temp;
    const auto file = temp.Path() / "doc.xml";
    const std::string original = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- note -->\n"
                                 "<root xmlns:a=\"urn:test:a\">\n  <cell a:type=\"string\">old<b>x</b>tail</cell>\n"
                                 "  <keep>&amp;1</keep>\n</root>\n";
    std::ofstream(file, std::ios::binary) << original;
    Document doc;
    ASSERT_TRUE(doc.ReadFromFile(file.string()));
    PathExpr path(doc);
    auto cell = path.Evaluate("/root/cell");
    ASSERT_TRUE(cell && cell->Size() == 1);
    // GetAllChildrenContent joins the text of the cell with that of its child element: old + x +
    // tail.
    EXPECT_EQ(cell->At(0).GetAllChildrenContent(), "oldxtail");
    // ReplaceWithContent drops the children and stores the string as text. On writing, the
    // ampersand and angle brackets are escaped, while quotes inside element text stay as they are.
    cell->At(0).ReplaceWithContent("a & <b> \"c\"");
    ASSERT_TRUE(doc.WriteToFile(file.string()));
    const std::string written = Slurp(file);
    EXPECT_NE(written.find("<cell a:type=\"string\">a &amp; &lt;b&gt; \"c\"</cell>"), std::string::npos) << written;
    // Everything not replaced must come out as it was read: the entity in keep, the comment, and
    // the prefixed attribute on cell.
    EXPECT_NE(written.find("<keep>&amp;1</keep>"), std::string::npos);
    EXPECT_NE(written.find("<!-- note -->"), std::string::npos);

    // Reading the written file back decodes the escapes into the original string.
    Document again;
    ASSERT_TRUE(again.ReadFromFile(file.string()));
    PathExpr path2(again);
    EXPECT_EQ(path2.Evaluate("/root/cell")->At(0).GetAllChildrenContent(), "a & <b> \"c\"");
    // Emptied content leaves an empty element.
    path2.Evaluate("/root/cell")->At(0).ReplaceWithContent("");
    EXPECT_NE(again.WriteToString().find("<cell a:type=\"string\"/>"), std::string::npos);
}

TEST(XmlDocument, AFailedWriteKeepsTheOldFile) {
    TempFolder temp;
    const auto file = temp.Path() / "doc.xml";
    std::ofstream(file, std::ios::binary) << "<root>old</root>";
    Document doc;
    ASSERT_TRUE(doc.ReadFromMemory("<root>new</root>"));
    std::string error;
    // Writing into a folder that does not exist fails with a message.
    EXPECT_FALSE(doc.WriteToFile((temp.Path() / "missing" / "doc.xml").string(), &error));
    EXPECT_FALSE(error.empty());
    Document none;
    // A document that was never read has nothing to write, so the call fails and the existing file
    // keeps its old bytes.
    EXPECT_FALSE(none.WriteToFile(file.string()));
    EXPECT_EQ(Slurp(file), "<root>old</root>");
    // Only a successful write changes the file, and afterwards the folder holds that file alone.
    ASSERT_TRUE(doc.WriteToFile(file.string()));
    EXPECT_NE(Slurp(file).find("<root>new</root>"), std::string::npos);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temp.Path()), {}), 1) << "no temporary left";
}
