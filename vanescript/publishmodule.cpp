// Loads the publishing module beside the engine's program and runs the script through it.
#include <dlfcn.h>
#include <string>
#include <unistd.h>

#include "support/sectionformat.h"
#include "vanescript/engine.h"
#include "vanescript/ftppublisher.h"

namespace Corvane::VaneScript {

namespace {

// Bundles both channels so a single opaque context pointer can carry them through the module's
// C-style callbacks.
struct Channels {
    LineReader* in;
    ReplyWriter* out;
};

bool ReadLine(void* context, std::string& line) {
    return static_cast<Channels*>(context)->in->ReadLine(line);
}

// Flushes after every line so each reply the module writes goes out at once instead of waiting in
// the writer's buffer.
void WriteLine(void* context, const std::string& line) {
    ReplyWriter& out = *static_cast<Channels*>(context)->out;
    out.Line(line);
    out.Flush();
}

} // namespace

int RunFtpPublisher(LineReader& in, ReplyWriter& out) {
    using RunFn = int (*)(const PublishIO*);
    char self[4096];
    // readlink does not terminate the buffer, so the length n builds the string. On failure, path
    // stays empty and rfind gives npos + 1 == 0. The module is then named without a folder and
    // dlopen searches the library paths for it.
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    std::string path = n > 0 ? std::string(self, std::size_t(n)) : std::string();
    path = path.substr(0, path.rfind('/') + 1) + "corvane-engine-publish.so";
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    RunFn run = handle ? reinterpret_cast<RunFn>(::dlsym(handle, "corvane_publish_run")) : nullptr;
    // A failed dlopen and a missing symbol both land here. dlerror supplies the loader's reason,
    // or else the path is reported. The failure goes out as a single escaped error line and the
    // function returns 1.
    if (!run) {
        const char* why = ::dlerror();
        out.Line("E\tSOCKETERROR\t\t0\t" +
                 EncodeEscapedString("the publishing module cannot be loaded: " + std::string(why ? why : path)));
        out.Flush();
        return 1;
    }
    Channels channels{&in, &out};
    PublishIO io;
    io.context = &channels;
    io.readLine = ReadLine;
    io.writeLine = WriteLine;
    return run(&io);
}

} // namespace Corvane::VaneScript
