#pragma once
#include "support/helpers.h"
// The two engine-script clients of the update check: the release check and the installer download.
// Neither touches the network itself; each runs one engine script and turns its reply lines into
// callbacks on the user-interface thread.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/backgroundscript.h"
#include "kestrix/datetime.h"

namespace Corvane {

// The running release: 1.04, built on the day below.
inline constexpr int ProgramVersion = 10400;
inline constexpr const char* ProgramBuildDate = "Nov 19 2005";

inline constexpr const char* UpdateCheckScript = "corvane::update_check.cvscr";
inline constexpr const char* UpdateDownloadScript = "corvane::update_download.cvscr";
// The variable that overrides the update host of the build and the preferences.
inline constexpr const char* UpdateHostVariable = "CORVANE_UPDATE_HOST";

// Splits a reply line at every TAB; empty fields count.
std::vector<std::string> SplitReplyFields(const std::string& line);

struct VersionReport {
    int version = 0;
    Kestrix::DateTime released;
};
// The fields of a ">" line: ">", "VERSION", version ("1.04" or 10400), day number, milliseconds.
std::optional<VersionReport> ParseVersionReport(const std::vector<std::string>& fields);

// True when date is not later than the midnight that begins the day named by text ("Nov 19 2005").
bool ParseReleaseDate(const char* text, const Kestrix::DateTime& date);
// Whether a reported release is offered: a higher version, or the same version released later. A
// lower version is never offered, whatever its date.
bool IsUpdateAvailable(int version, const Kestrix::DateTime& released);

// The update host: CORVANE_UPDATE_HOST, else the user's "UpdateHost" setting, else the build's.
std::string UpdateHost();
// The address of the update information: always https, so the peer is verified.
std::string UpdateInformationUrl();

class UpdateCheck : public BackgroundScript {
public:
    explicit UpdateCheck(const std::string& installRoot);
    ~UpdateCheck();

    std::function<void(int version, const Kestrix::DateTime& released)> OnVersion;
    std::function<void(int code)> OnError;
    std::function<void(int closeCode)> OnClose;

    // True when the engine runs and the address line was sent.
    [[nodiscard]] bool Start();
    bool IsRunning();
    void HandleLine(const std::string& line);

    enum ErrorCode { CannotConnect = 0, CouldNotParse = 1 };
    enum CloseCode { ClosedWithoutFinal = 3, ClosedAfterFinal = 2 };

private:
    void HandleClose();
    int closeCode_ = ClosedWithoutFinal;
};

class UpdateDownload : public BackgroundScript {
public:
    explicit UpdateDownload(const std::string& installRoot);
    ~UpdateDownload();

    std::function<void(int done, int total)> OnProgress;
    std::function<void(int code)> OnError;
    std::function<void(int closeCode)> OnClose;

    // True when the engine runs and both lines were sent.
    [[nodiscard]] bool Start(const std::string& url, const std::string& outputPath);
    bool IsRunning();
    void HandleLine(const std::string& line);

    enum ErrorCode { CannotConnect = 0, CannotDownload = 1, CannotOpenOutputFile = 2, SignatureFailed = 3 };
    enum CloseCode { ClosedWithoutFinal = 4, Failed = 5, Finished = 6 };

private:
    void HandleClose();
    int closeCode_ = ClosedWithoutFinal;
    std::string outputPath_;
};

} // namespace Corvane
