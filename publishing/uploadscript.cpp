/*
 * Turns one upload's settings into the lines the engine's publishing script reads, and turns the
 * script's reply fields back into status and error records. Start checks every line it would send
 * for CR or LF before it starts the engine. It then sends the script name and RUN, the parameter
 * lines, and, for FTP and WebDAV, the password and a flag line. It also records whether the target
 * is local, which ReplyPath reads later to turn drive-form paths back into Windows paths.
 * ParseStatus and ParseError share one iterator that the caller moves along a tokenized reply
 * line.
 */
#include "publishing/uploadscript.h"

#include <cctype>
#include <climits>

#include "engine/solovane.h"
#include "kestrix/errstream.h"
#include "support/sectionformat.h"

namespace Corvane {

namespace {

const char* const ScriptName = "corvane::ftppublisher.cvscr";

// Only the six characters at offset 2 are compared, so "/C-drive/x" matches with the drive letter
// at index 1, the index FromEnginePath reads.
bool IsDriveForm(const std::string& path) {
    return path.size() >= 8 && path.compare(2, 6, "-drive") == 0;
}

} // namespace

bool HasLineBreak(const std::string& text) {
    return text.find_first_of("\r\n") != std::string::npos;
}

// Fields are neither trimmed nor dropped when empty: "a\t\tb" split at TAB gives "a", "", "b", and
// an empty range gives one empty field.
void TokenizeLine(const char* first, const char* last, char separator, std::vector<std::string>& fields) {
    const char* start = first;
    for (const char* p = first; p != last; ++p) {
        if (*p == separator) {
            fields.emplace_back(start, p);
            start = p + 1;
        }
    }
    fields.emplace_back(start, last);
}

void DecodeEscapedField(const char* first, const char* last, std::string& out) {
    DecodeEscapedString(first, last, out);
}

// Only a path beginning with a character, a colon and a backslash is rewritten; relative and UNC
// paths pass through unchanged.
std::string FTPPublisherScript::ToEnginePath(const std::string& path) {
    if (path.size() < 3 || path[1] != ':' || path[2] != '\\')
        return path;
    std::string out = "/";
    out += path[0];
    out += "-drive/";
    for (std::size_t i = 3; i < path.size(); ++i)
        out += path[i] == '\\' ? '/' : path[i];
    return out;
}

// Index 9 skips the nine characters of "/C-drive/", so "/C-drive/a/b" becomes "C:\a\b". A path
// that is exactly "/C-drive" gives "C:\". Any other path only has its slashes turned into
// backslashes.
std::string FTPPublisherScript::FromEnginePath(const std::string& path) {
    if (IsDriveForm(path)) {
        std::string out;
        out += path[1];
        out += ":\\";
        for (std::size_t i = 9; i < path.size(); ++i)
            out += path[i] == '/' ? '\\' : path[i];
        return out;
    }
    std::string out = path;
    for (char& c : out)
        if (c == '/')
            c = '\\';
    return out;
}

FTPPublisherScript::FTPPublisherScript(const std::string& installRoot)
    : ExternalScript(Solovane::EnginePath(installRoot), {Solovane::EngineArgument(installRoot)}) {}

UploadStartResult FTPPublisherScript::Start(const UploadSettings& settings, const std::string& sourceFolder) {
    // Only a local target needs the engine's drive form; FTP and WebDAV folders are server paths
    // and go as typed.
    const std::string remote =
        settings.Method == UploadSettings::MethodLocal ? ToEnginePath(settings.RemoteFolder) : settings.RemoteFolder;
    std::vector<std::string> lines = {remote, sourceFolder};
    const bool network = settings.Method != UploadSettings::MethodLocal;
    if (network) {
        lines.push_back(settings.Method == UploadSettings::MethodWebdav ? "webdav" : "ftp");
        lines.push_back(settings.Host);
        lines.push_back(std::to_string(settings.Port));
        lines.push_back(settings.Login);
    } else {
        lines.push_back("local");
    }
    // One trailing flag line: WebDAV sends Secure, FTP sends Passive, each as "yes" or an empty
    // line. For a local upload it is computed but never sent.
    const std::string last = settings.Method == UploadSettings::MethodWebdav ? (settings.Secure ? "yes" : "")
                                                                             : (settings.Passive ? "yes" : "");
    // All checks come before the engine starts, so a refused upload never leaves the script with
    // half its parameters.
    for (const std::string& line : lines)
        if (HasLineBreak(line))
            return UploadStartResult::LineBreakInSetting;
    if (network && (HasLineBreak(settings.Password) || HasLineBreak(last)))
        return UploadStartResult::LineBreakInSetting;

    if (!ExternalScript::Start())
        return UploadStartResult::EngineNotStarted;
    bool sent = SendLines({std::string("SCRIPT_FILENAME=") + ScriptName, "SCRIPT_PARAMETERS=", "RUN"});
    // The send is called before the && so every line is still attempted after an earlier failure,
    // and sent ends false if any single send failed.
    sent = SendLines(lines) && sent;
    if (network) {
        sent = SendLine(settings.Password, true) && sent;
        sent = SendLine(last) && sent;
    }
    // A failed send is only logged; Start still reports Ok and marks the target.
    if (!sent)
        Kestrix::ErrStream() << "Upload parameters could not all be sent to the engine";
    localTarget_ = settings.Method == UploadSettings::MethodLocal;
    return UploadStartResult::Ok;
}

std::string FTPPublisherScript::ReplyPath(const std::string& field) const {
    std::string path;
    DecodeEscapedField(field.data(), field.data() + field.size(), path);
    // Decoding comes first so the drive-form test sees the real path; a remote target's paths stay
    // in the engine's form.
    if (localTarget_ && IsDriveForm(path))
        return FromEnginePath(path);
    return path;
}

// Expected layout: ">" keyword done total [path], with no path for CALCULATING. For example ">",
// "UPLOAD", "3", "10", "/a.html" gives Kind Upload, Done 3, Total 10. On a false return position
// may already have moved and out is left unchanged.
bool FTPPublisherScript::ParseStatus(const Fields& fields, Fields::const_iterator& position,
                                     UploadStatusMessage& out) const {
    if (position == fields.end())
        return false;
    ++position; // ">"
    if (position == fields.end())
        return false;
    const std::string& keyword = *position++;
    int kind;
    if (keyword == "CALCULATING")
        kind = UploadStatusMessage::StatusCalculating;
    else if (keyword == "UPLOAD")
        kind = UploadStatusMessage::StatusUpload;
    else if (keyword == "DELETE")
        kind = UploadStatusMessage::StatusDelete;
    else
        return false;
    const std::size_t needed = kind == UploadStatusMessage::StatusCalculating ? 2 : 3;
    // needed counts the fields after the keyword: done and total, plus the path for UPLOAD and
    // DELETE.
    if (static_cast<std::size_t>(fields.end() - position) < needed)
        return false;
    std::int32_t done = 0, total = 0;
    if (!ParseStrictInt32(*position++, done) || !ParseStrictInt32(*position++, total))
        return false;
    out.Kind = kind;
    out.Done = done;
    out.Total = total;
    if (kind != UploadStatusMessage::StatusCalculating)
        out.Path = ReplyPath(*position++);
    return true;
}

bool FTPPublisherScript::ParseError(const Fields& fields, Fields::const_iterator& position,
                                    UploadErrorMessage& out) const {
    if (position == fields.end())
        return false;
    ++position; // "E"
    if (position == fields.end())
        return false;
    // Words not in this table still parse, as ErrorOther; the loop runs to the end but the words
    // are distinct, so at most one entry matches.
    static const struct {
        const char* word;
        int code;
    } words[] = {
        {"SOCKETERROR", UploadErrorMessage::ErrorSocket},
        {"SERVERERROR", UploadErrorMessage::ErrorServer},
        {"LOGINERROR", UploadErrorMessage::ErrorLogin},
        {"PROTOCOLERROR", UploadErrorMessage::ErrorProtocol},
        {"CANNOTCREATEOUTPUTDIR", UploadErrorMessage::ErrorCannotCreateOutputDir},
        {"CANNOTGETCURRENTDIR", UploadErrorMessage::ErrorCannotGetCurrentDir},
        {"CANNOTDELETE", UploadErrorMessage::ErrorCannotDelete},
        {"CANNOTUPLOAD", UploadErrorMessage::ErrorCannotUpload},
    };
    const std::string& word = *position++;
    int code = UploadErrorMessage::ErrorOther;
    for (const auto& entry : words)
        if (word == entry.word)
            code = entry.code;
    UploadErrorMessage result;
    result.Code = code;
    // Path, number and text are each optional but positional: a text can only follow a path and a
    // number. A number that is not a strict 32-bit integer fails the whole message and leaves out
    // as it was.
    if (position != fields.end())
        result.Path = ReplyPath(*position++);
    if (position != fields.end()) {
        std::int32_t number = 0;
        if (!ParseStrictInt32(*position++, number))
            return false;
        result.Number = number;
    }
    if (position != fields.end()) {
        const std::string& text = *position++;
        DecodeEscapedField(text.data(), text.data() + text.size(), result.Text);
    }
    out = std::move(result);
    return true;
}

} // namespace Corvane
