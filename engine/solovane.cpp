/*
 * Drives an external engine process through blocks of text lines: one project block per process,
 * one block per file, then reply lines read until "Done" or end of output. Solovane keeps one
 * current process and replaces it after a set number of files, after a project change or after a
 * fatal reply. A spare is started halfway through a process's files so that its start-up overlaps
 * rendering, and a replaced process is kept until the next file block has gone out. WaitForResult
 * turns the classified reply lines into VanescriptError records for the error callback, with a cap
 * per file. Stop runs on another thread and only copies the current process under the host lock.
 * Static helpers build the engine's settings from site data and turn script paths into text for
 * users.
 */
#include "engine/solovane.h"

#include <charconv>
#include <string_view>

#include "kestrix/errstream.h"
#include "kestrix/path.h"
#include "site/site.h"
#include "site/tree.h"
#include "support/language_core.h"
#include "support/sectionformat.h"

namespace Corvane {

namespace {

// Put in front of the text of fatal-error and convert-exception messages.
const char* const InternalErrorPrefix = "An internal error has occurred in the corvane engine: ";

bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// Returns empty at or past the end, where substr past the end would throw out_of_range.
std::string From(const std::string& text, std::size_t position) {
    return position < text.size() ? text.substr(position) : std::string();
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Parses "digits,digits)" at position; on success sets the numbers and the position of ")".
bool ParseLocationGroup(const std::string& text, std::size_t open, int& line, int& column, std::size_t& close) {
    std::size_t p = open + 1;
    const std::size_t lineStart = p;
    while (p < text.size() && IsDigit(text[p]))
        ++p;
    if (p == lineStart || p >= text.size() || text[p] != ',')
        return false;
    const std::size_t lineEnd = p++;
    const std::size_t columnStart = p;
    while (p < text.size() && IsDigit(text[p]))
        ++p;
    if (p == columnStart || p >= text.size() || text[p] != ')')
        return false;
    auto l = std::from_chars(text.data() + lineStart, text.data() + lineEnd, line);
    auto c = std::from_chars(text.data() + columnStart, text.data() + p, column);
    // from_chars rejects a number too large for int, so such a group is not taken as a location.
    if (l.ec != std::errc() || c.ec != std::errc())
        return false;
    close = p;
    return true;
}

bool AsciiPrefixCaseless(std::string_view text, std::string_view prefix) {
    // An empty prefix never matches, so an empty folder does not claim every path.
    if (prefix.empty() || text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        // Only ASCII letters are folded; all other bytes must be equal.
        char a = text[i], b = prefix[i];
        if (a >= 'a' && a <= 'z')
            a = static_cast<char>(a - 'a' + 'A');
        if (b >= 'a' && b <= 'z')
            b = static_cast<char>(b - 'a' + 'A');
        if (a != b)
            return false;
    }
    return true;
}

const char* Bool(bool value) {
    return value ? "TRUE" : "FALSE";
}

} // namespace

// ---- VanescriptError ----

Solovane::VanescriptError::VanescriptError(PublishType publishType, int messageType, const std::string& text)
    : kind(messageType >= 0 && messageType <= 3 ? Kind::Error : Kind::Warning), message(DecodeEscapedString(text)),
      publishType(publishType) {
    // The location is the first "(" that opens a complete "(line,column)" group followed by the
    // separator (or nothing): names such as "page (2).html" hold brackets of their own.
    for (std::size_t open = message.find('('); open != std::string::npos; open = message.find('(', open + 1)) {
        int l = 0, c = 0;
        std::size_t close = 0;
        if (!ParseLocationGroup(message, open, l, c, close))
            continue;
        const std::size_t rest = close + 1;
        // A group at the very end also counts; the message is then empty.
        if (rest != message.size() && message.compare(rest, 2, ": ") != 0)
            continue;
        file = message.substr(0, open);
        line = l;
        column = c;
        message = From(message, close + 3);
        if (StartsWith(message, "Custom error message")) {
            // Drops the first 23 and the last 2 characters; texts shorter than 25 become empty, so
            // substr is never given a start past the end.
            message = message.size() < 25 ? std::string() : message.substr(23, message.size() - 25);
            kind = Kind::CustomError;
        }
        break;
    }
    // Checked after the location is split off, so it also applies to messages without one.
    if (StartsWith(message, "I/O error")) {
        message = From(message, 11);
        kind = Kind::IOError;
    }
    // Added last, so the prefix checks above see the engine's own text.
    if (messageType == SolovaneScript::FatalError || messageType == SolovaneScript::ConvertException)
        message = InternalErrorPrefix + message;
}

// ---- SolovaneScript ----

SolovaneScript::SolovaneScript(const std::string& installRoot, const std::vector<std::string>& startArguments)
    : ExternalScript(Solovane::EnginePath(installRoot), startArguments) {}

SolovaneScript::~SolovaneScript() = default;

bool SolovaneScript::StartProject(const Solovane::ProjectSettings& settings) {
    // The result of SendLines is not looked at, hence always true.
    SendLines({
        "PROJECT_COMPILECACHE=" + settings.compileCacheFolder,
        "PROJECT_CONTENTDIR=" + settings.contentFolder,
        "PROJECT_BASEDIR=" + settings.baseFolder,
        "START_PROJECT",
    });
    return true;
}

// A template file sends its own script path as the template path.
bool SolovaneScript::SendFile(const Solovane::ProjectSettings& project, const Solovane::FileSettings& file) {
    // One write for the block, so the engine wakes once per file.
    return SendLines({
        "PROJECT_INDEXPAGENAME=" + project.indexPageName,
        "PROJECT_SITENAME=" + project.siteName,
        "PROJECT_PROFILE=" + project.profilePath,
        std::string("PROJECT_ENCODE_UTF8=") + Bool(project.encodeUtf8),
        "FILE_FILEID=" + std::to_string(file.fileId),
        "FILE_FILENAME=" + file.fileName,
        "FILE_FILEPATH=" + file.scriptPath,
        "FILE_TEMPLATEPATH=" + (file.isTemplate ? file.scriptPath : file.templatePath),
        "FILE_SOURCEFOLDER=" + file.sourceFolder,
        "FILE_OUTPUTFOLDER=" + file.outputFolder,
        "FILE_OUTPUTBASEURL=" + file.outputBaseUrl,
        std::string("FILE_INSUBDIR=") + Bool(file.inSubfolder),
        std::string("FILE_ISINDEX=") + Bool(file.isIndex),
        "START_PUBLISH",
    });
}

void SolovaneScript::Quit() {
    SendLine("QUIT");
}

bool SolovaneScript::ReadMessage(int& type, std::string& text) {
    std::string line;
    bool cut = false;
    // End of output reads as FatalError, which WaitForResult counts as fatal, and false ends its
    // loop.
    if (!ReadLine(line, &cut)) {
        Kestrix::ErrStream() << "Solovane did not return any output";
        type = FatalError;
        text.clear();
        return false;
    }
    if (!cut) {
        Kestrix::ErrStream() << "Solovane: " << line;
        return ParseMessage(line, type, text);
    }
    // Only the first LoggedLength bytes go to the log, but the whole cut line is parsed, and a
    // note is added to its text.
    Kestrix::ErrStream() << "Solovane: " << line.substr(0, LoggedLength) << "... (a line over " << MaxLineLength
                         << " bytes, cut)";
    const bool more = ParseMessage(line, type, text);
    text += " " + Kestrix::Language::GetText("Lang_EngineReplyCut", std::to_string(MaxLineLength));
    return more;
}

bool SolovaneScript::ParseMessage(const std::string& line, int& type, std::string& text) {
    struct Prefix {
        const char* prefix;
        int type;
        std::size_t textStart;
    };
    static const Prefix prefixes[] = {
        {"Fatal error", FatalError, 14},
        {"Convert exception", ConvertException, 19},
        {"Convert error", ConvertError, 15},
        {"Error", Error, 7},
        {"Trace", Trace, 7},
        {"Warning", Warning, 9},
    };
    // Must match exactly; text is left as it was.
    if (line == "Done") {
        type = DoneMessage;
        return false;
    }
    // The first matching prefix wins, and textStart skips the prefix and the characters that
    // follow it; a line holding only the prefix gives empty text.
    for (const Prefix& p : prefixes) {
        if (StartsWith(line, p.prefix)) {
            type = p.type;
            text = From(line, p.textStart);
            return true;
        }
    }
    // Unknown lines are passed on whole as Other.
    type = Other;
    text = line;
    return true;
}

// ---- Solovane ----

Solovane::Solovane(const std::string& installRoot)
    : startArguments_{EngineArgument(installRoot)}, installRoot_(installRoot) {}

Solovane::~Solovane() {
    // Asks a running engine to quit before dropping it.
    if (process_ && process_->IsRunning())
        process_->Quit();
    DropProcess();
}

std::string Solovane::EnginePath(const std::string& installRoot) {
    return Kestrix::MergePath(installRoot, "corvane-engine");
}

std::string Solovane::EngineArgument(const std::string& installRoot) {
    return "-i" + installRoot;
}

void Solovane::SetOnError(ErrorCallback callback) {
    onError_ = std::move(callback);
}

void Solovane::SetProjectSettings(const ProjectSettings& settings) {
    // Retired rather than dropped, so it is ended only after the next file block is sent. A
    // waiting spare stays usable, because StartProcess sends the project block at takeover.
    RetireProcess();
    project_ = settings;
}

void Solovane::RetireProcess() {
    std::shared_ptr<SolovaneScript> old;
    {
        Kestrix::Mutex::AutoLock guard(hostLock_);
        // Swapped under the lock, so Stop sees either the old process or none.
        old.swap(process_);
    }
    // Any earlier retired process is released by this assignment.
    if (old)
        retired_ = std::move(old);
}

void Solovane::DropProcess() {
    std::shared_ptr<SolovaneScript> old;
    {
        Kestrix::Mutex::AutoLock guard(hostLock_);
        old.swap(process_);
    }
    // Deleting the link (here, or in a Stop that still holds it) kills and reaps the child.
}

void Solovane::StartProcess() {
    // A running spare takes over; otherwise a fresh process is started.
    std::shared_ptr<SolovaneScript> next = std::move(spare_);
    if (!next || !next->IsRunning()) {
        next = std::make_shared<SolovaneScript>(installRoot_, startArguments_);
        // A failed start is not examined: the file block goes nowhere and the answer is end of output.
        next->Start();
    }
    std::shared_ptr<SolovaneScript> old;
    {
        Kestrix::Mutex::AutoLock guard(hostLock_);
        old = std::exchange(process_, next);
    }
    if (old)
        retired_ = std::move(old);
    // Every new process, including a spare that has had no line yet, gets the project block first.
    next->StartProject(project_);
    filesSinceStart_ = 0;
}

void Solovane::PublishFile(const FileSettings& settings) {
    if (!process_ || !process_->IsRunning()) {
        StartProcess();
    } else if (filesSinceStart_ > FilesPerProcess) {
        process_->Quit();
        StartProcess();
    }
    // After a Kill, WaitForResult reads end of output, which is fatal, so the process is then
    // dropped.
    if (!process_->SendFile(project_, settings)) {
        // A cut-short block would leave the engine waiting for its end; its answer is then end
        // of output, like an engine that has gone.
        process_->Kill();
    }
    // Ending the engine that was replaced takes a few milliseconds, spent while this file renders.
    retired_.reset();
    // Kept for the publish type of the records WaitForResult builds.
    current_ = settings;
    ++filesSinceStart_;
    // Runs once per process, at the 25th file, and only when no spare exists yet.
    if (filesSinceStart_ == FilesPerProcess / 2 && !spare_) {
        spare_ = std::make_shared<SolovaneScript>(installRoot_, startArguments_);
        spare_->Start();
    }
}

Solovane::Result Solovane::WaitForResult() {
    bool errors = false;
    bool fatal = false;
    // The local copy keeps the process alive while DropProcess or Stop lets go of process_.
    std::shared_ptr<SolovaneScript> script = process_;
    if (!script)
        return Result::DoneWithErrors;
    // "Done" leaves the text as it was, so its log line repeats the last message's text.
    std::string text;
    bool more = true;
    // Records past the limit are counted and reported as one.
    int records = 0;
    int leftOut = 0;
    while (more) {
        int type = SolovaneScript::FatalError;
        more = script->ReadMessage(type, text);
        // The log is capped together with the records.
        if (records < MaxRecordsPerFile)
            Kestrix::ErrStream() << "Solovane message: " << type << " msg " << text;
        // Done and Trace lines are never passed on, and nothing is passed on once the process was
        // aborted.
        if (type != SolovaneScript::DoneMessage && type != SolovaneScript::Trace && onError_ && !script->IsAborted()) {
            if (records < MaxRecordsPerFile) {
                ++records;
                onError_(VanescriptError(current_.publishType, type, text));
            } else {
                ++leftOut;
            }
        }
        // Types 0 to 3 count as errors; Warning and Other do not.
        if (type >= SolovaneScript::FatalError && type <= SolovaneScript::Error)
            errors = true;
        if (type == SolovaneScript::FatalError || type == SolovaneScript::ConvertException)
            fatal = true;
    }
    if (leftOut > 0 && onError_ && !script->IsAborted()) {
        VanescriptError summary;
        summary.kind = VanescriptError::Kind::Warning;
        summary.publishType = current_.publishType;
        summary.message = Kestrix::Language::GetText("Lang_EngineMessagesLeftOut", std::to_string(leftOut));
        onError_(summary);
    }
    // An aborted process is dropped and reports Stopped, whatever errors it gave.
    if (script->IsAborted()) {
        DropProcess();
        return Result::Stopped;
    }
    // End of output counts as fatal, so an engine that has gone is dropped and the next
    // PublishFile starts a new one.
    if (fatal)
        DropProcess();
    return errors ? Result::DoneWithErrors : Result::Done;
}

void Solovane::PrepareSpare() {
    // Nothing before the first process; a running spare is kept, and a spare that has ended is
    // replaced.
    if (!process_ || (spare_ && spare_->IsRunning()))
        return;
    spare_ = std::make_shared<SolovaneScript>(installRoot_, startArguments_);
    spare_->Start();
}

void Solovane::StartForProject() {
    // A running process already has the project block, so only a new one gets it, through
    // StartProcess.
    if (!process_ || !process_->IsRunning())
        StartProcess();
}

void Solovane::Stop() {
    std::shared_ptr<SolovaneScript> script;
    {
        Kestrix::Mutex::AutoLock guard(hostLock_);
        // Only the copy is made under the lock; Abort and WaitFinish run outside it while the copy
        // keeps the process alive.
        script = process_;
    }
    if (!script)
        return;
    script->Abort();
    script->WaitFinish();
}

// ---- statics ----

Solovane::ProjectSettings Solovane::ProjectSettingsFor(const Site& site) {
    const std::string directory = site.GetDirectory();
    ProjectSettings settings;
    // All paths are fixed names under the site folder.
    settings.compileCacheFolder = Kestrix::MergePath(directory, "cache");
    settings.contentFolder = Kestrix::MergePath(directory, "content");
    settings.baseFolder = directory;
    settings.indexPageName = "index.html";
    settings.siteName = site.GetName();
    settings.profilePath = Kestrix::MergePath(directory, "profile.prl");
    settings.encodeUtf8 = true;
    return settings;
}

Solovane::FileSettings Solovane::GetFileSettings(const File& file, const std::string& baseFolder) {
    FileSettings s;
    s.fileId = file.GetId();
    s.fileName = file.GetName();
    const int type = file.GetType();
    const int subtype = file.GetSettings().subtype;
    // Generated pages use built-in scripts instead of a site file.
    if (file.IsGeneratedPage())
        s.scriptPath =
            subtype == PageSubtype::Index ? "currentsite::corvane_design/index.cvlib" : "corvane::indexother.cvscr";
    else
        s.scriptPath = file.GetPath("currentsite::", false);
    s.templatePath = file.UsesTemplate() ? "currentsitebase::template.tpl" : "corvane::publishother.cvscr";
    // Checked in order: generated index, template, page with template, everything else.
    if (file.IsGeneratedPage() && subtype == PageSubtype::Index)
        s.publishType = PublishType::PublishDesignIndex;
    else if (type == FileType::Template)
        s.publishType = PublishType::PublishTemplate;
    else if (file.UsesTemplate())
        s.publishType = PublishType::PublishPage;
    else
        s.publishType = PublishType::PublishOther;
    s.inSubfolder = type == FileType::WordDocument;
    const Folder* parent = file.GetParent();
    // A file without a parent folder is never an index.
    s.isIndex = parent && parent->GetSettings().indexdoc == file.GetId();
    s.isTemplate = type == FileType::Template;
    // The source folder stays empty without a base folder or a parent.
    if (!baseFolder.empty() && parent)
        s.sourceFolder = parent->GetPath(baseFolder, false);
    return s;
}

std::string Solovane::DescribeScriptPath(const std::string& scriptPath, const std::string& installRoot,
                                         const std::string& siteFolder) {
    // Prefixes are checked in order; "currentsite::a/b.cvscr" gives "Site file a/b.cvscr".
    const std::string contentFolder = Kestrix::MergePath(siteFolder, "content");
    auto rest = [&scriptPath](std::size_t from) { return From(scriptPath, from); };
    if (StartsWith(scriptPath, "currentsite::"))
        return "Site file " + rest(13);
    if (StartsWith(scriptPath, "cv::"))
        return "Library " + rest(4);
    if (StartsWith(scriptPath, "module::"))
        return "Module " + rest(8);
    // Paths are shown as the system spells them, so "direct::" loses only its prefix.
    std::string path = StartsWith(scriptPath, "direct::") ? scriptPath.substr(8) : scriptPath;
    // Skips the folder and one separator; with root "/opt/cv", "/opt/cv/lib/x" gives "Standard
    // file lib/x".
    auto after = [&path](const std::string& folder) { return From(path, folder.size() + 1); };
    if (AsciiPrefixCaseless(path, installRoot))
        return "Standard file " + after(installRoot);
    // The content folder lies inside the site folder, so it must be tested first or "Site file"
    // would never be chosen.
    if (AsciiPrefixCaseless(path, contentFolder))
        return "Site file " + after(contentFolder);
    if (AsciiPrefixCaseless(path, siteFolder))
        return after(siteFolder);
    // Paths that match nothing are shown as they are.
    return path;
}

} // namespace Corvane
