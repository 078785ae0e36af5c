/*
 * Parses the engine's replies for the two update clients and decides whether a reported release is
 * offered. Each client registers HandleLine and HandleClose with the BackgroundScript base and
 * sends its input as lines after the engine starts. It turns ">" lines into version or progress
 * callbacks, "E" lines into an error callback and "F" lines into a normal end. E and F each set
 * closeCode_ and stop the engine, and the close that follows reports closeCode_; a run that ends
 * any other way reports ClosedWithoutFinal. The update host comes from the environment, then the
 * registry, then the build.
 */
#include "update/updatescript.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <sstream>
#include <unistd.h>

#include "kestrix/errstream.h"
#include "kestrix/path.h"
#include "support/preferences.h"
#include "vanescript/updatescripts.h"

#ifndef CORVANE_UPDATE_HOST_DEFAULT
// A build may define its own host; this value is used only when the environment variable and the
// registry give none.
#define CORVANE_UPDATE_HOST_DEFAULT "update.corvane.example"
#endif

namespace Corvane {

// A line without a TAB gives one field, so fields[0] always exists; a trailing TAB adds an empty
// last field, and a, TAB, TAB, b gives a, empty and b.
std::vector<std::string> SplitReplyFields(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        if (tab == std::string::npos) {
            fields.push_back(line.substr(start));
            return fields;
        }
        fields.push_back(line.substr(start, tab - start));
        start = tab + 1;
    }
}

std::optional<VersionReport> ParseVersionReport(const std::vector<std::string>& fields) {
    if (fields.size() < 5 || fields[0] != ">" || fields[1] != "VERSION")
        return std::nullopt;
    VersionReport report;
    const std::string& v = fields[2];
    const std::size_t dot = v.find('.');
    if (dot != std::string::npos) {
        std::int32_t major = 0, minor = 0;
        // With the minor part read as 4, 1.04 gives 1 * 10000 + 4 * 100 = 10400, the same as the
        // plain form 10400; 1.4 gives the same.
        if (!ParseStrictInt32(v.substr(0, dot), major) || !ParseStrictInt32(v.substr(dot + 1), minor))
            return std::nullopt;
        // Computed wide: a huge part must not wrap into a small, older-looking number.
        const long long combined = static_cast<long long>(major) * 10000 + static_cast<long long>(minor) * 100;
        if (combined < std::numeric_limits<std::int32_t>::min() || combined > std::numeric_limits<std::int32_t>::max())
            return std::nullopt;
        report.version = static_cast<int>(combined);
    } else {
        std::int32_t plain = 0;
        if (!ParseStrictInt32(v, plain))
            return std::nullopt;
        report.version = plain;
    }
    std::uint32_t day = 0, ms = 0;
    if (!ParseStrictUint32(fields[3], day) || !ParseStrictUint32(fields[4], ms))
        return std::nullopt;
    // The day number and the milliseconds go straight into the DateTime; no range is checked here.
    report.released = Kestrix::DateTime(day, ms);
    return report;
}

bool ParseReleaseDate(const char* text, const Kestrix::DateTime& date) {
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::istringstream in(text ? text : "");
    std::string month;
    int day = 0, year = 0;
    in >> month >> day >> year;
    // A month name not in the table leaves index 0, and a day or year that fails to read stays 0.
    int m = 0;
    for (int i = 0; i < 12; ++i)
        if (month == months[i])
            m = i;
    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = m;
    fields.tm_mday = day;
    // The comparison is with midnight at the start of the named day, so a release stamped later on
    // that same day already counts as later.
    return date.Value() <= Kestrix::DateTime::FromTM(fields).Value();
}

bool IsUpdateAvailable(int version, const Kestrix::DateTime& released) {
    if (version > ProgramVersion)
        return true;
    // The same release built again later is offered; an older one never is.
    return version == ProgramVersion && !ParseReleaseDate(ProgramBuildDate, released);
}

std::string UpdateHost() {
    // An empty variable counts as unset.
    if (const char* env = std::getenv(UpdateHostVariable); env && *env)
        return env;
    const std::string configured =
        ReadRegistryString(Kestrix::RegistryRoot::CurrentUser, Kestrix::kProgramRegistryKey, "UpdateHost");
    if (!configured.empty())
        return configured;
    return CORVANE_UPDATE_HOST_DEFAULT;
}

std::string UpdateInformationUrl() {
    // Non-NT systems get a different information file.
    return "https://" + UpdateHost() + (Kestrix::IsThisNT() ? "/external/pad.xml" : "/external/pad98.xml");
}

// --- release check ---

UpdateCheck::UpdateCheck(const std::string& installRoot) : BackgroundScript(installRoot) {
    // The base delivers each engine output line, and the final close, through these handlers.
    SetOnLine([this](const std::string& line) { HandleLine(line); });
    SetOnClose([this] { HandleClose(); });
}

UpdateCheck::~UpdateCheck() {
    // The handlers test each callback before calling it, so once these are cleared they call
    // nothing.
    OnVersion = nullptr;
    OnError = nullptr;
    OnClose = nullptr;
}

bool UpdateCheck::Start() {
    // All three callbacks must be set before a start; a missing one refuses the start without
    // running the engine.
    if (!OnVersion) {
        Kestrix::ErrStream() << "BUG: OnVersion callback has not been set";
        return false;
    }
    if (!OnError) {
        Kestrix::ErrStream() << "BUG: OnError callback has not been set";
        return false;
    }
    if (!OnClose) {
        Kestrix::ErrStream() << "BUG: OnClose callback has not been set";
        return false;
    }
    const std::string url = UpdateInformationUrl();
    if (url.find_first_of("\r\n") != std::string::npos) {
        Kestrix::ErrStream() << "The update host holds a line break";
        return false;
    }
    // Reset for each run. Only an E or F line changes it, so a run stopped from outside closes as
    // ClosedWithoutFinal.
    closeCode_ = ClosedWithoutFinal;
    if (!BackgroundScript::Start(UpdateCheckScript, ""))
        return false;
    if (!GetProcess()->SendLine(url)) {
        // The run still ends with its close once the reader meets the end of output.
        Stop();
        return false;
    }
    return true;
}

bool UpdateCheck::IsRunning() {
    ExternalScript* process = GetProcess();
    return process && process->IsRunning();
}

void UpdateCheck::HandleLine(const std::string& line) {
    const std::vector<std::string> fields = SplitReplyFields(line);
    // SplitReplyFields returns at least one field, so fields[0] exists even for an empty line.
    const std::string& f0 = fields[0];
    if (f0 == ">") {
        const std::optional<VersionReport> report = ParseVersionReport(fields);
        if (!report) {
            Kestrix::ErrStream() << "BUG: Failed to interpret status update message !!";
            return;
        }
        // A copy is called, so the callback may clear or replace OnVersion while it runs.
        if (auto callback = OnVersion)
            callback(report->version, report->released);
    } else if (f0 == "E") {
        int code = -1;
        if (fields.size() > 1) {
            if (fields[1] == "CANNOTCONNECT")
                code = CannotConnect;
            else if (fields[1] == "COULD_NOT_PARSE_PAD")
                code = CouldNotParse;
        }
        // Set before the callback: a nested loop inside it may deliver the close.
        closeCode_ = ClosedAfterFinal;
        // An unknown error word is only logged; the run still ends as ClosedAfterFinal, with no
        // OnError.
        if (code < 0)
            Kestrix::ErrStream() << "BUG: Failed to interpret error message !!";
        else if (auto callback = OnError)
            callback(code);
        Stop();
    } else if (f0 == "F") {
        closeCode_ = ClosedAfterFinal;
        // A final line: the engine is stopped and its close reports ClosedAfterFinal.
        Stop();
    }
}

void UpdateCheck::HandleClose() {
    if (auto callback = OnClose)
        callback(closeCode_);
}

// --- installer download ---

UpdateDownload::UpdateDownload(const std::string& installRoot) : BackgroundScript(installRoot) {
    SetOnLine([this](const std::string& line) { HandleLine(line); });
    SetOnClose([this] { HandleClose(); });
}

UpdateDownload::~UpdateDownload() {
    OnProgress = nullptr;
    OnError = nullptr;
    OnClose = nullptr;
    // Stops a running download and waits for the engine to end before its temporary file is
    // removed, so the engine no longer writes it.
    if (!outputPath_.empty() && IsRunning()) {
        Stop();
        if (ExternalScript* process = GetProcess())
            process->WaitFinish();
        ::unlink(VaneScript::DownloadTemporaryPath(outputPath_).c_str());
    }
}

bool UpdateDownload::Start(const std::string& url, const std::string& outputPath) {
    if (!OnProgress) {
        Kestrix::ErrStream() << "BUG: OnpProgress callback has not been set";
        return false;
    }
    if (!OnError) {
        Kestrix::ErrStream() << "BUG: OnError callback has not been set";
        return false;
    }
    if (!OnClose) {
        Kestrix::ErrStream() << "BUG: OnClose callback has not been set";
        return false;
    }
    // The engine reads each as one line: a CR or LF would split it, so nothing starts.
    if (url.find_first_of("\r\n") != std::string::npos || outputPath.find_first_of("\r\n") != std::string::npos) {
        Kestrix::ErrStream() << "The download address or file name holds a line break";
        return false;
    }
    closeCode_ = ClosedWithoutFinal;
    // Kept before the engine starts, so this path's temporary file can be removed on any close,
    // including one after a failed send.
    outputPath_ = outputPath;
    if (!BackgroundScript::Start(UpdateDownloadScript, ""))
        return false;
    // SendLine refuses a CR or LF: the path would reach the engine as two lines.
    if (!GetProcess()->SendLine(url) || !GetProcess()->SendLine(outputPath)) {
        Stop();
        return false;
    }
    return true;
}

bool UpdateDownload::IsRunning() {
    ExternalScript* process = GetProcess();
    return process && process->IsRunning();
}

void UpdateDownload::HandleLine(const std::string& line) {
    const std::vector<std::string> fields = SplitReplyFields(line);
    const std::string& f0 = fields[0];
    if (f0 == ">") {
        std::int32_t done = 0, total = 0;
        // A progress line needs at least four fields: ">", "DOWNLOAD", and done and total as
        // 32-bit integers. Anything else is logged and ignored.
        if (fields.size() < 4 || fields[1] != "DOWNLOAD" || !ParseStrictInt32(fields[2], done) ||
            !ParseStrictInt32(fields[3], total)) {
            Kestrix::ErrStream() << "BUG: Failed to interpret status update message !!";
            return;
        }
        if (auto callback = OnProgress)
            callback(done, total);
    } else if (f0 == "E") {
        int code = -1;
        if (fields.size() > 1) {
            static const char* const words[] = {"CANNOTCONNECT", "CANNOTDOWNLOAD", "CANNOTOPENOUTPUTFILE",
                                                "SIGNATUREFAILED"};
            // A word's index is its ErrorCode value, so the order of the words must match the
            // enum.
            for (int i = 0; i < 4; ++i)
                if (fields[1] == words[i])
                    code = i;
        }
        closeCode_ = Failed;
        if (code < 0)
            Kestrix::ErrStream() << "BUG: Failed to interpret error message !!";
        else if (auto callback = OnError)
            callback(code);
        Stop();
    } else if (f0 == "F") {
        // Only this close keeps the download; every other close removes the temporary file.
        closeCode_ = Finished;
        Stop();
    }
}

void UpdateDownload::HandleClose() {
    // A killed engine leaves its unchecked download behind; it never reaches the chosen name.
    if (closeCode_ != Finished && !outputPath_.empty())
        ::unlink(VaneScript::DownloadTemporaryPath(outputPath_).c_str());
    if (auto callback = OnClose)
        callback(closeCode_);
}

} // namespace Corvane
