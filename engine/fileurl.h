#pragma once
// The one maker of file: addresses for the browser pane and the engine.
#include <string>

namespace Corvane {

// "file:///home/..." with the path's UTF-8 bytes percent-encoded, as a browser decodes them back to
// the bytes on disk. The path must be absolute.
std::string FileUrl(const std::string& path);

} // namespace Corvane
