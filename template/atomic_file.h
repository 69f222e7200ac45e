#pragma once

#include <string>
#include <string_view>

#include "template/status.h"

namespace quor {

// Replaces the file at path with bytes: writes a temporary file beside it, flushes it to disk,
// then renames it over the target. On any failure the temporary file is removed and the target
// is left exactly as it was; the error names the step that failed and the system's reason.
// A file that already exists keeps its permission bits.
Status WriteFileAtomically(const std::string& path, std::string_view bytes);

// Reads a whole file. Fails with the system's reason when it cannot be opened or read.
Result<std::string> ReadWholeFile(const std::string& path);

}  // namespace quor
