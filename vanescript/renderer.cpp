#include "vanescript/renderer.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/language.h"
#include "support/sectionformat.h"
#include "vanescript/htmlpage.h"

namespace Corvane::VaneScript {

namespace {

constexpr const char* kDefaultTemplate = "currentsitebase::template.tpl";

bool StartsWith(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

std::string StripSlashes(std::string s) {
    while (s.size() > 1 && s.back() == '/')
        s.pop_back();
    return s;
}

// Why a file of this kind is not rendered yet; empty when it is.
std::string NotYetRendered(int type, int subtype, const std::string& scriptPath) {
    if (type == 4)
        return "Word documents cannot be rendered yet";
    if (type == 7 && subtype == 1)
        return "Site maps cannot be rendered yet";
    if (type == 7 && subtype == 4)
        return "Photo-album pages cannot be rendered yet";
    if (type == 7 && subtype == 5)
        return "Index pages cannot be rendered yet";
    if (StartsWith(scriptPath, "corvane::"))
        return "Generated pages cannot be rendered yet";
    return {};
}

} // namespace

namespace {

// A message a script made up may be of any length; the reply line stays short enough to read.
std::string Bounded(const std::string& text) {
    constexpr std::size_t kMaxMessage = 16384;
    if (text.size() <= kMaxMessage)
        return EncodeEscapedString(text);
    std::size_t cut = kMaxMessage;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return EncodeEscapedString(text.substr(0, cut)) + "...";
}

} // namespace

std::string ErrorLine(const std::string& text) {
    return "Error: " + Bounded(text);
}
std::string WarningLine(const std::string& text) {
    return "Warning: " + Bounded(text);
}
std::string FatalLine(const std::string& text) {
    return "Fatal error:  " + Bounded(text);
}

Renderer::Renderer(std::string installRoot) {
    folders_.installRoot = StripSlashes(std::move(installRoot));
    interpreter_ = std::make_unique<Interpreter>();
    interpreter_->SetResolver([this](const std::string& scriptPath, std::string& diskPath, std::string& reason) {
        return ResolveScriptPath(folders_, scriptPath, diskPath, reason);
    });
    interpreter_->SetOpener([this](const std::string& diskPath, std::string& reason, bool& refused) {
        return OpenSource(roots_, diskPath, reason, false, &refused);
    });
    roots_.Set(folders_);
}

void Renderer::StartProject(const ProjectLines& project) {
    project_ = project;
    folders_.contentDir = StripSlashes(project.contentDir);
    folders_.baseDir = StripSlashes(project.baseDir);
    roots_.Set(folders_);
    writer_.SetFolders(folders_.baseDir, project.compileCache);
    writer_.SweepStale();
    dataKnown_ = false;
}

void Renderer::RefreshProjectData() {
    const std::string pub = folders_.baseDir + "/project.cvp.pub";
    const std::string plain = folders_.baseDir + "/project.cvp";
    struct stat st {};
    std::string path = pub;
    if (folders_.baseDir.empty() || ::stat(pub.c_str(), &st) != 0) {
        path = plain;
        if (folders_.baseDir.empty() || ::stat(plain.c_str(), &st) != 0) {
            data_ = ProjectData();
            dataKnown_ = false;
            return;
        }
    }
    const std::uint64_t stamp[4] = {std::uint64_t(st.st_dev), std::uint64_t(st.st_ino), std::uint64_t(st.st_size),
                                    std::uint64_t(st.st_mtim.tv_sec) * 1000000000u + std::uint64_t(st.st_mtim.tv_nsec)};
    if (dataKnown_ && path == dataPath_ && std::equal(stamp, stamp + 4, dataStamp_))
        return;
    // A project data file that does not parse gives way to the project file itself.
    if (!data_.Load(path) && path == pub)
        data_.Load(plain);
    dataPath_ = path;
    std::copy(stamp, stamp + 4, dataStamp_);
    dataKnown_ = true;
}

std::string Renderer::OutputPath(const FileLines& file, bool isIndexFile, bool wordDocument) {
    const std::string folder = StripSlashes(file.outputFolder);
    if (!IsCleanAbsolutePath(folder) || !IsPlainName(file.fileName))
        return {};
    const std::string name = ConvertLatin1ToUtf8(file.fileName);
    const std::string base = folder == "/" ? std::string() : folder;
    if (wordDocument)
        return base + "/" + name + "/index.html";
    if (isIndexFile)
        return base + "/index.html";
    return base + "/" + name;
}

Values Renderer::MakeValues(const FileLines& file, const ProjectFile* entry, const std::string& content,
                            const std::string& title) const {
    const std::string description = entry ? entry->description : std::string();
    const std::string keywords = entry ? entry->keywords : std::string();
    const long long id = std::strtoll(file.fileId.c_str(), nullptr, 10);
    return {
        {"content", content},
        {"title", title},
        {"description", description},
        {"keywords", keywords},
        {"sitename", project_.siteName},
        {"filename", file.fileName},
        {"fileid", Value::Int(id)},
        {"baseurl", file.outputBaseUrl},
        {"indexpage", project_.indexPageName},
        {"site", Value::MakeTable(
                     {{"name", project_.siteName}, {"description", data_.description}, {"liveurl", data_.liveUrl}})},
        {"page", Value::MakeTable({{"title", title},
                                   {"description", description},
                                   {"keywords", keywords},
                                   {"content", content},
                                   {"name", file.fileName},
                                   {"id", Value::Int(id)}})},
    };
}

bool Renderer::ReadSource(const FileLines& file, std::string& text, std::vector<std::string>& replies) {
    std::string diskPath, reason;
    int fd = -1;
    if (ResolveScriptPath(folders_, file.filePath, diskPath, reason))
        fd = OpenSource(roots_, diskPath, reason);
    const bool ok = fd >= 0 && ReadAll(fd, text, reason);
    if (fd >= 0)
        ::close(fd);
    if (!ok)
        replies.push_back(ErrorLine("I/O error: Cannot read \"" + file.filePath + "\": " + reason));
    return ok;
}

void Renderer::RenderThroughTemplate(const FileLines& file, const ProjectFile* entry, int type,
                                     const std::string& outputPath, std::vector<std::string>& replies) {
    std::string content;
    std::string htmlTitle;
    if (type == 5) {
        std::string source;
        if (!ReadSource(file, source, replies))
            return;
        HtmlParts parts = SplitHtmlPage(source);
        content = std::move(parts.body);
        htmlTitle = std::move(parts.title);
    }
    std::string title = entry && !entry->title.empty() ? entry->title : htmlTitle;
    if (title.empty())
        title = file.fileName;

    Interpreter& vs = *interpreter_;
    vs.BeginRender(MakeValues(file, entry, content, title));
    ScriptError error;
    if (type == 7) {
        if (!vs.RunFile(file.filePath, content, error)) {
            replies.push_back(ErrorLine(error.Format()));
            return;
        }
        vs.SetValue({}, "content", content);
        vs.SetValue("page", "content", content);
    }
    const std::string templatePath = type == 22                  ? file.filePath
                                     : file.templatePath.empty() ? std::string(kDefaultTemplate)
                                                                 : file.templatePath;
    std::string page;
    if (!vs.RunFile(templatePath, page, error)) {
        replies.push_back(ErrorLine(error.Format()));
        return;
    }
    std::string reason;
    if (!writer_.WriteFile(outputPath, page, reason)) {
        replies.push_back(ErrorLine("I/O error: Cannot write \"" + outputPath + "\": " + reason));
    }
}

void Renderer::Render(const ProjectLines& project, const FileLines& file, std::vector<std::string>& replies) {
    if (StripSlashes(project.contentDir) != folders_.contentDir || StripSlashes(project.baseDir) != folders_.baseDir ||
        project.compileCache != project_.compileCache) {
        StartProject(project);
    }
    project_ = project;
    RefreshProjectData();

    const ProjectFile* entry = data_.FindFile(std::atoi(file.fileId.c_str()));
    // Data that names the file differently is older than the lines; the lines win.
    if (entry && entry->name != file.fileName)
        entry = nullptr;
    int type = entry ? entry->type : TypeFromExtension(file.fileName);
    const int subtype = entry ? entry->subtype : 0;
    if (file.inSubdir)
        type = 4;

    const std::string notYet = NotYetRendered(type, subtype, file.filePath);
    if (!notYet.empty()) {
        replies.push_back(WarningLine(notYet + ": " + file.fileName));
        return;
    }
    if (type == 2 || type == 3 || type == 16) {
        replies.push_back(WarningLine("This kind of file is not published: " + file.fileName));
        return;
    }

    const bool isIndexFile =
        entry ? data_.IsIndexFile(*entry) : (StrCaseCompare(file.fileName, "index.html") == 0 || file.isIndex);
    const std::string outputPath = OutputPath(file, isIndexFile, false);
    if (outputPath.empty()) {
        replies.push_back(ErrorLine("I/O error: No output may be written for \"" + file.fileName + "\" in \"" +
                                    file.outputFolder + "\""));
        return;
    }

    if (type == 5 || type == 7 || type == 22) {
        RenderThroughTemplate(file, entry, type, outputPath, replies);
        return;
    }
    std::string diskPath, reason;
    if (!ResolveScriptPath(folders_, file.filePath, diskPath, reason)) {
        replies.push_back(ErrorLine("I/O error: Cannot read \"" + file.filePath + "\": " + reason));
        return;
    }
    // A site file that is a link is not copied: its target would be published in its place.
    const int fd = OpenSource(roots_, diskPath, reason, true);
    const bool ok = fd >= 0 && writer_.CopyFrom(fd, outputPath, reason);
    if (fd >= 0)
        ::close(fd);
    if (!ok) {
        replies.push_back(
            ErrorLine("I/O error: Cannot copy \"" + file.filePath + "\" to \"" + outputPath + "\": " + reason));
    }
}

} // namespace Corvane::VaneScript
