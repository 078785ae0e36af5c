// Every language key the sources use must be in the shipped language.dat; a missing one shows the
// user "!!" and the key.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>

#include "kestrix/text.h"
#include "support/language.h"

namespace fs = std::filesystem;
namespace Lang = Kestrix::Language;

namespace {

const fs::path SourceDir = CORVANE_SOURCE_DIR;
const fs::path LanguageFile = SourceDir / "data" / "language.dat";

// Literals that only start keys built at run time (box keys, translation prefixes).
const std::set<std::string> KeyPrefixes = {"Lang_Box", "Lang_MsgBox", "lang_MsgBox", "Lang_Editor",
                                           "Lang_EditorDialog"};

bool IsSkippedFolder(const fs::path& path) {
    const std::string name = path.filename().string();
    if (name == ".git")
        return true;
    if (path.parent_path() == SourceDir && (name == "tests" || name.rfind("build", 0) == 0))
        return true;
    return false;
}

bool IsScannedFile(const fs::path& path) {
    const std::string ext = path.extension().string();
    return ext == ".cpp" || ext == ".h" || ext == ".ui";
}

// Key literal -> the first file that uses it.
std::map<std::string, std::string> CollectUsedKeys() {
    // "Lang_" anywhere as a word; the lower-case spelling only where a string literal starts with it.
    static const std::regex pattern(R"((?:^|[^A-Za-z0-9_])(Lang_[A-Za-z0-9_]+)|"(lang_[A-Za-z0-9_]+))");
    std::map<std::string, std::string> used;
    for (auto it = fs::recursive_directory_iterator(SourceDir); it != fs::recursive_directory_iterator(); ++it) {
        if (it->is_directory() && IsSkippedFolder(it->path())) {
            it.disable_recursion_pending();
            continue;
        }
        if (!it->is_regular_file() || !IsScannedFile(it->path()))
            continue;
        std::ifstream in(it->path(), std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        for (std::sregex_iterator m(text.begin(), text.end(), pattern), end; m != end; ++m) {
            const std::string key = (*m)[1].matched ? (*m)[1].str() : (*m)[2].str();
            used.emplace(key, fs::relative(it->path(), SourceDir).string());
        }
    }
    return used;
}

bool EndsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

} // namespace

TEST(LanguageKeys, EveryKeyUsedInTheSourcesIsInLanguageDat) {
    Lang::Language table;
    ASSERT_TRUE(Lang::LoadFromFile(table, LanguageFile.string())) << "cannot load " << LanguageFile;

    const auto used = CollectUsedKeys();
    std::set<std::string> missing;
    for (const auto& [literal, file] : used) {
        if (KeyPrefixes.count(literal))
            continue;
        const std::string key = literal.substr(5);
        if (!table.Contains(key))
            missing.insert(key + "   (" + file + ")");
        // A message box takes its title from the key followed by "Title"; a literal that is itself
        // the title of another box key needs nothing more.
        if (literal.rfind("Lang_Box", 0) == 0 &&
            !(EndsWith(literal, "Title") && used.count(literal.substr(0, literal.size() - 5)))) {
            if (!table.Contains(key + "Title"))
                missing.insert(key + "Title   (" + file + ")");
        }
    }
    std::string list;
    for (const auto& m : missing)
        list += "\n  " + m;
    EXPECT_TRUE(missing.empty()) << missing.size() << " key(s) missing from data/language.dat:" << list;
}

// Engineers append to the file independently; a key given twice would silently join two texts.
TEST(LanguageKeys, LanguageDatIsWellFormedAndEachKeyIsDefinedOnce) {
    std::ifstream in(LanguageFile, std::ios::binary);
    ASSERT_TRUE(in) << "cannot open " << LanguageFile;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(Kestrix::IsValidUTF8(text)) << "language.dat is not valid UTF-8";

    std::map<std::string, int, Corvane::StrCaseLess> lineOfKey;
    std::vector<std::string> problems;
    int lineNumber = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        ++lineNumber;
        if (line.empty() || line[0] == ';')
            continue;
        const std::string where = "line " + std::to_string(lineNumber) + ": ";
        if (line.find('\r') != std::string::npos)
            problems.push_back(where + "carriage return");
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos) {
            problems.push_back(where + "no \"=\": " + line);
            continue;
        }
        const std::string key = line.substr(0, equals);
        if (key.empty() || key.front() == ' ' || key.back() == ' ')
            problems.push_back(where + "key with blanks or empty: \"" + key + "\"");
        const auto [it, added] = lineOfKey.emplace(key, lineNumber);
        if (!added)
            problems.push_back(where + key + " already defined on line " + std::to_string(it->second));
    }
    std::string list;
    for (const auto& p : problems)
        list += "\n  " + p;
    EXPECT_TRUE(problems.empty()) << "data/language.dat:" << list;
}
