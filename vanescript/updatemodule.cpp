// Loads the update module beside the engine's program and runs an update script through it.
#include <dlfcn.h>
#include <string>
#include <unistd.h>

#include "vanescript/engine.h"
#include "vanescript/updatescripts.h"

namespace Corvane::VaneScript {

namespace {

// Travels through the module's untyped `context` pointer so the plain function callbacks below
// reach the engine's reader and writer.
struct UpdateChannels {
    LineReader* in;
    ReplyWriter* out;
};

bool ReadUpdateLine(void* context, std::string& line) {
    return static_cast<UpdateChannels*>(context)->in->ReadLine(line);
}

// Each line is flushed at once so the other side sees check results and download progress as they
// happen.
void WriteUpdateLine(void* context, const std::string& line) {
    ReplyWriter& out = *static_cast<UpdateChannels*>(context)->out;
    out.Line(line);
    out.Flush();
}

} // namespace

int RunUpdateScript(const std::string& installRoot, const std::string& name, LineReader& in, ReplyWriter& out) {
    using RunFn = int (*)(const UpdateScriptIO*);
    char self[4096];
    // readlink does not terminate the buffer, so only its returned length is used. On failure the
    // path is empty, rfind gives npos, npos + 1 wraps to 0, and the bare module name is left for
    // dlopen to look up in the library search path.
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    std::string path = n > 0 ? std::string(self, std::size_t(n)) : std::string();
    path = path.substr(0, path.rfind('/') + 1) + "corvane-engine-update.so";
    // RTLD_NOW resolves all of the module's symbols here, so a module lacking a library fails at
    // this point rather than mid-script.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    RunFn run = handle ? reinterpret_cast<RunFn>(::dlsym(handle, "corvane_update_run")) : nullptr;
    if (!run) {
        // Without the module nothing can be fetched; both scripts know this word.
        out.Line("E\tCANNOTCONNECT");
        out.Flush();
        return 1;
    }
    UpdateChannels channels{&in, &out};
    UpdateScriptIO io;
    io.context = &channels;
    io.readLine = ReadUpdateLine;
    io.writeLine = WriteUpdateLine;
    // These pointers into the caller's strings stay valid because `run` finishes before this
    // function returns.
    io.installRoot = installRoot.c_str();
    io.scriptName = name.c_str();
    return run(&io);
}

} // namespace Corvane::VaneScript
