/*
 * Runs the engine's line protocol. LineReader buffers input lines from a descriptor, and
 * ReplyWriter batches output. RunEngine stores "KEY=value" lines in a map until a command line
 * uses them. "START_PROJECT" and "START_PUBLISH" drive a Renderer created on first use, and each
 * publish is answered by its reply lines and "Done". "RUN" hands the rest of the session to an
 * update script, the FTP publisher or a script module and ends the loop. While the reader would
 * wait for input, the idle hook lets the renderer read project data or do owed work.
 */
#include "vanescript/engine.h"

#include <cerrno>
#include <cstdio>
#include <exception>
#include <memory>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

#include "kestrix/fileio.h"
#include "vanescript/ftppublisher.h"
#include "vanescript/interpreter.h"
#include "vanescript/paths.h"
#include "vanescript/renderer.h"
#include "vanescript/updatescripts.h"

namespace Corvane::VaneScript {

// Returns a complete line from the buffer first and reads only when none is there, so a line is
// never returned before its LF unless input has ended.
bool LineReader::ReadLine(std::string& line) {
    for (;;) {
        const std::size_t lf = buffer_.find('\n', pos_);
        if (lf != std::string::npos) {
            std::size_t end = lf;
            // Only a CR directly before the LF is dropped: "a\r\r\n" yields "a\r".
            if (end > pos_ && buffer_[end - 1] == '\r')
                --end;
            line.assign(buffer_, pos_, end - pos_);
            pos_ = lf + 1;
            return true;
        }
        // After end of input, a remaining partial line is returned once, and the next call returns
        // false.
        if (eof_) {
            if (pos_ >= buffer_.size())
                return false;
            line.assign(buffer_, pos_, std::string::npos);
            pos_ = buffer_.size();
            return true;
        }
        // Consumed lines are erased only before a read, so repeated finds look only at the unread
        // part.
        if (pos_ > 0) {
            buffer_.erase(0, pos_);
            pos_ = 0;
        }
        if (onIdle_)
            onIdle_();
        char chunk[65536];
        const ssize_t n = Kestrix::ReadSome(fd_, chunk, sizeof chunk);
        // A read error is treated like end of input.
        if (n <= 0) {
            eof_ = true;
            continue;
        }
        buffer_.append(chunk, std::size_t(n));
    }
}

void ReplyWriter::Line(const std::string& line) {
    buffer_ += line;
    buffer_ += '\n';
}

// After the first failed write, later flushes write nothing and keep returning false; the buffer
// is cleared either way.
bool ReplyWriter::Flush() {
    if (!failed_ && !Kestrix::WriteAll(fd_, buffer_.data(), buffer_.size()))
        failed_ = true;
    buffer_.clear();
    return !failed_;
}

namespace {

bool StartsWith(const std::string& s, std::string_view prefix) {
    return std::string_view(s).substr(0, prefix.size()) == prefix;
}

// Script mode. Installation modules ("corvane::name") are VaneScript files below "modules" in the
// install root; they read further input with readline() and answer with writeline().
int RunScript(const std::string& installRoot, const std::string& name, const std::string& parameters, LineReader& in,
              ReplyWriter& out) {
    // Apart from the publisher, a script name must carry the module prefix checked below and
    // resolve to a regular file.
    if (name == FtpPublisherScriptName)
        return RunFtpPublisher(in, out);
    Folders folders;
    folders.installRoot = installRoot;
    std::string diskPath, reason;
    struct stat st {};
    if (!StartsWith(name, "corvane::") || !ResolveScriptPath(folders, name, diskPath, reason) ||
        ::stat(diskPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return 0; // unknown script: the caller sees end of output at once
    }
    Interpreter vs;
    // The resolver and opener lambdas capture folders and roots by reference; both live until
    // RunScript returns, which is after RunFile has finished.
    vs.SetResolver([&folders](const std::string& scriptPath, std::string& path, std::string& why) {
        return ResolveScriptPath(folders, scriptPath, path, why);
    });
    SourceRoots roots;
    roots.Set(folders);
    vs.SetOpener([&roots](const std::string& diskPath, std::string& why, bool& refused) {
        return OpenSource(roots, diskPath, why, false, &refused);
    });
    // writeline output is passed on at once and flushed, so the caller sees it before the script
    // reads its next line.
    vs.SetLineIO([&in](std::string& line) { return in.ReadLine(line); },
                 [&out](std::string& pending) {
                     out.Raw(pending);
                     pending.clear();
                     out.Flush();
                 });
    vs.BeginRender({{"parameters", parameters}, {"scriptname", name}});
    std::string pending;
    ScriptError error;
    const bool ok = vs.RunFile(name, pending, error);
    // Output still pending when the script ends, also after an error, is written before the exit
    // status is returned.
    out.Raw(pending);
    out.Flush();
    if (!ok) {
        std::fprintf(stderr, "corvane-engine: %s\n", error.Format().c_str());
        return 1;
    }
    return 0;
}

bool IsTrue(const std::string& value) {
    return value == "TRUE";
}

} // namespace

int RunEngine(const std::string& installRoot, int inFd, int outFd) {
    LineReader in(inFd);
    ReplyWriter out(outFd);
    std::unordered_map<std::string, std::string> values;
    std::unique_ptr<Renderer> renderer;
    // values[key] inserts an empty entry for a missing key, so unset keys read as empty strings.
    auto value = [&values](const char* key) -> const std::string& { return values[key]; };
    auto projectLines = [&] {
        ProjectLines p;
        p.compileCache = value("PROJECT_COMPILECACHE");
        p.contentDir = value("PROJECT_CONTENTDIR");
        p.baseDir = value("PROJECT_BASEDIR");
        p.indexPageName = value("PROJECT_INDEXPAGENAME");
        p.siteName = value("PROJECT_SITENAME");
        p.profile = value("PROJECT_PROFILE");
        // Only the exact text "FALSE" turns UTF-8 encoding off; a missing or any other value
        // leaves it on.
        p.encodeUtf8 = value("PROJECT_ENCODE_UTF8") != "FALSE";
        return p;
    };

    // Work owed once a reply has gone out is done while no input is waiting, and before the end.
    const auto doWorkOwed = [&renderer] {
        if (renderer && renderer->HasWorkOwed())
            renderer->DoWorkOwed();
    };
    in.SetOnIdle([&renderer, inFd] {
        pollfd input{inFd, POLLIN, 0};
        // poll with a zero timeout tests whether input is already waiting; background work runs
        // only when none is, so a waiting request is served first.
        if (renderer && renderer->ProjectDataUnread() && ::poll(&input, 1, 0) == 0)
            renderer->ReadProjectData();
        if (renderer && renderer->HasWorkOwed() && ::poll(&input, 1, 0) == 0)
            renderer->DoWorkOwed();
    });

    std::string line;
    std::vector<std::string> replies;
    while (in.ReadLine(line)) {
        if (line == "QUIT")
            break;
        if (line == "START_PROJECT") {
            if (!renderer)
                renderer = std::make_unique<Renderer>(installRoot);
            renderer->StartProject(projectLines());
            continue;
        }
        if (line == "START_PUBLISH") {
            // Replies of the previous file are cleared. An exception still yields a fatal line
            // followed by "Done", so the caller always gets its terminator.
            replies.clear();
            try {
                if (!renderer)
                    renderer = std::make_unique<Renderer>(installRoot);
                FileLines f;
                f.fileId = value("FILE_FILEID");
                f.fileName = value("FILE_FILENAME");
                f.filePath = value("FILE_FILEPATH");
                f.templatePath = value("FILE_TEMPLATEPATH");
                f.sourceFolder = value("FILE_SOURCEFOLDER");
                f.outputFolder = value("FILE_OUTPUTFOLDER");
                f.outputBaseUrl = value("FILE_OUTPUTBASEURL");
                f.inSubdir = IsTrue(value("FILE_INSUBDIR"));
                f.isIndex = IsTrue(value("FILE_ISINDEX"));
                renderer->Render(projectLines(), f, replies);
            } catch (const std::exception& e) {
                replies.push_back(FatalLine(e.what()));
            }
            for (const std::string& reply : replies)
                out.Line(reply);
            out.Line("Done");
            // A failed write means the reader is gone, and the session ends with exit code 1.
            if (!out.Flush())
                return 1;
            continue;
        }
        // RUN returns from the engine, so nothing after it is read as protocol.
        if (line == "RUN") {
            if (IsUpdateScript(value("SCRIPT_FILENAME")))
                return RunUpdateScript(installRoot, value("SCRIPT_FILENAME"), in, out);
            return RunScript(installRoot, value("SCRIPT_FILENAME"), value("SCRIPT_PARAMETERS"), in, out);
        }
        // Lines without "=" and unknown commands are ignored; a later line for the same key
        // replaces the earlier value.
        const std::size_t eq = line.find('=');
        if (eq != std::string::npos)
            values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    // On QUIT or end of input, replies are flushed before the owed work, which may take time.
    out.Flush();
    doWorkOwed();
    return 0;
}

} // namespace Corvane::VaneScript
