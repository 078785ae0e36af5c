#pragma once
#include "support/helpers.h"
// The program's side of the engine's publishing script: starts the engine, sends the start and
// parameter lines of one upload, and turns the script's TAB-separated reply lines into records.
#include <cstdint>
#include <string>
#include <vector>

#include "support/externalscript.h"

namespace Corvane {

class FTPPublisher;

// What one upload needs, and what a reply line yields.
struct UploadSettings {
    enum Method : int { MethodFtp = 0, MethodLocal = 1, MethodWebdav = 2 };
    int Method = MethodFtp;
    std::string Host;
    std::uint32_t Port = 0;
    bool Passive = false;
    bool Secure = false;
    std::string Login;
    std::string Password; // never logged
    std::string RemoteFolder;
};

struct UploadStatusMessage {
    enum Kind : int { StatusCalculating = 0, StatusUpload = 1, StatusDelete = 2 };
    int Kind = StatusCalculating;
    std::string Path;
    int Done = 0;
    int Total = 0;
};

struct UploadErrorMessage {
    enum Code : int {
        ErrorSocket = 3,
        ErrorServer = 4,
        ErrorLogin = 5,
        ErrorProtocol = 6,
        ErrorCannotCreateOutputDir = 7,
        ErrorCannotGetCurrentDir = 8,
        ErrorCannotDelete = 9,
        ErrorCannotUpload = 10,
        ErrorOther = 11,
    };
    int Code = 0;
    int Number = 0;
    std::string Path;
    std::string Text;
};

// Why Start refused to run an upload.
enum class UploadStartResult : int { Ok = 0, EngineNotStarted = 1, LineBreakInSetting = 2 };

class FTPPublisherScript : public ExternalScript {
public:
    using Fields = std::vector<std::string>;

    explicit FTPPublisherScript(const std::string& installRoot);

    // Starts the engine and sends the start lines and the parameters. A setting holding CR or LF
    // would split into more lines than the script reads, so such an upload never starts.
    [[nodiscard]] UploadStartResult Start(const UploadSettings& settings, const std::string& sourceFolder);
    // The next complete reply line; false at the end of the engine's output.
    bool ReadNextLine(std::string& line) { return ExternalScript::ReadLine(line); }

    // position points at ">" or "E" and is moved over the fields read.
    bool ParseStatus(const Fields& fields, Fields::const_iterator& position, UploadStatusMessage& out) const;
    bool ParseError(const Fields& fields, Fields::const_iterator& position, UploadErrorMessage& out) const;

    bool IsLocalTarget() const { return localTarget_; }

    // "C:\a\b" <-> "/C-drive/a/b".
    static std::string ToEnginePath(const std::string& path);
    static std::string FromEnginePath(const std::string& path);

private:
    // Paths of a local target in the drive form come back in the Windows form; every other path
    // (a POSIX path above all) is shown as the engine wrote it.
    std::string ReplyPath(const std::string& field) const;

    bool localTarget_ = false;
};

// Appends the unescaped bytes of [first, last).
void DecodeEscapedField(const char* first, const char* last, std::string& out);
// Appends the fields of [first, last) split at every separator; n separators give n + 1 fields.
void TokenizeLine(const char* first, const char* last, char separator, std::vector<std::string>& fields);
// True when a setting would reach the engine as more than one line.
bool HasLineBreak(const std::string& text);

} // namespace Corvane
