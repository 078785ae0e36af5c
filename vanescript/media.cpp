// The engine's media module: Word documents and pictures need large libraries whose loading would
// cost every engine start (one per 51 files); they are loaded once a file needs them.
#include <dlfcn.h>
#include <string>
#include <unistd.h>

#include "vanescript/pictures.h"
#include "vanescript/worddoc.h"

namespace Corvane::VaneScript {

namespace {

using ConvertFn = bool (*)(const std::string&, const ConversionProfile&, WordDocument&, std::string&);
using ScaleFn = bool (*)(const std::string&, int, std::string&, PictureSize&, std::string&);

struct Module {
    void* handle = nullptr;
    ConvertFn convert = nullptr;
    ScaleFn scale = nullptr;
    std::string error;
};

// Only the module beside the engine's own program is loaded.
const Module& Load() {
    static Module module = [] {
        Module m;
        char self[4096];
        const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
        std::string path = n > 0 ? std::string(self, std::size_t(n)) : std::string();
        path = path.substr(0, path.rfind('/') + 1) + "corvane-engine-media.so";
        m.handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!m.handle) {
            const char* why = ::dlerror();
            m.error = "The Word and picture support cannot be loaded: " + std::string(why ? why : path);
            return m;
        }
        m.convert = reinterpret_cast<ConvertFn>(::dlsym(m.handle, "corvane_media_convert_word"));
        m.scale = reinterpret_cast<ScaleFn>(::dlsym(m.handle, "corvane_media_scale_picture"));
        if (!m.convert || !m.scale)
            m.error = "The Word and picture support is incomplete: " + path;
        return m;
    }();
    return module;
}

} // namespace

bool ConvertWordDocument(const std::string& bytes, const ConversionProfile& profile, WordDocument& out,
                         std::string& reason) {
    const Module& m = Load();
    if (!m.convert) {
        reason = m.error;
        return false;
    }
    return m.convert(bytes, profile, out, reason);
}

bool ScalePicture(const std::string& data, int maxWidth, std::string& jpeg, PictureSize& size, std::string& reason) {
    const Module& m = Load();
    if (!m.scale) {
        reason = m.error;
        return false;
    }
    return m.scale(data, maxWidth, jpeg, size, reason);
}

} // namespace Corvane::VaneScript
