#pragma once
// The empty Word document every new Word document of a site starts from, shipped as a resource.
#include <string>

namespace Corvane {

// The document's bytes; throws std::runtime_error when the resource cannot be read.
std::string ReadEmptyDocResource();

} // namespace Corvane
