#pragma once
// The engine's two update scripts: the release check (update information fetched over https and
// read as XML) and the installer download (written to a temporary file beside the target, checked
// against its detached signature, and only then renamed to the target). Their transfer and
// signature libraries live in a module loaded only when one of them runs.
#include <string>

namespace Corvane::VaneScript {

class LineReader;
class ReplyWriter;

inline constexpr const char* UpdateCheckScriptName = "corvane::update_check.cvscr";
inline constexpr const char* UpdateDownloadScriptName = "corvane::update_download.cvscr";

// A CA file added to the system's trusted ones (tests trust their own CA this way).
inline constexpr const char* UpdateCaFileVariable = "CORVANE_ENGINE_CAINFO";
// The public key (PEM, Ed25519) installers are checked with; without it, the install root's.
inline constexpr const char* UpdateKeyVariable = "CORVANE_UPDATE_KEY";
inline constexpr const char* UpdateKeyFile = "update/installer-key.pem";

// Where a download is written before its signature is checked. A killed engine cannot remove it,
// so the program removes it after a run that did not finish.
inline std::string DownloadTemporaryPath(const std::string& outputPath) {
    const std::size_t slash = outputPath.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : outputPath.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? outputPath : outputPath.substr(slash + 1);
    return folder + "." + name + ".corvane-part";
}

// True for the names RunUpdateScript serves.
inline bool IsUpdateScript(const std::string& name) {
    return name == UpdateCheckScriptName || name == UpdateDownloadScriptName;
}

// Runs one of the two scripts; returns the process's exit code.
int RunUpdateScript(const std::string& installRoot, const std::string& name, LineReader& in, ReplyWriter& out);

// How the module reads the script's input and writes its replies (each reply written at once).
struct UpdateScriptIO {
    void* context = nullptr;
    bool (*readLine)(void* context, std::string& line) = nullptr;
    void (*writeLine)(void* context, const std::string& line) = nullptr;
    const char* installRoot = nullptr;
    const char* scriptName = nullptr;
};

} // namespace Corvane::VaneScript

// The module's one entry.
extern "C" int corvane_update_run(const Corvane::VaneScript::UpdateScriptIO* io);
