#pragma once
// Data built into the program (for example "EmptyDoc", the empty Word document new documents start
// from). Kept apart from the streams so that code without Qt need not link it.
#include "kestrix/stream.h"

#include <memory>
#include <string>

namespace Kestrix {

// A copy of the named resource, positioned at its start; null when there is none of that name.
std::unique_ptr<MemoryRWStream> OpenDataResource(const std::string& name);

} // namespace Kestrix
