#pragma once

// Replacing files the user owns (templates, CSV files): the new content goes to a temporary file
// beside the target, which is flushed to disk and then renamed over the target. Until the rename
// the target is untouched, so any failure (a read-only folder, a full disk, a writer that gives
// up) leaves the old file exactly as it was, and the temporary file is removed.

#include <functional>
#include <ostream>
#include <string>
#include <string_view>

#include "template/status.h"

namespace quor {

// Calls write with a stream into the temporary file, then replaces path with it, so that a large
// file need not be held in memory first. A failure of write (a non-ok Status) or of the stream
// abandons the temporary file and returns that failure; errors name the step that failed and the
// system's reason. A file that already exists keeps its permission bits; a new one gets the usual
// mode for new files (0666 less the umask). When path is a symbolic link, the file it points to is
// replaced and the link kept.
Status WriteStreamAtomically(const std::string& path,
                             const std::function<Status(std::ostream&)>& write);

// The same for content that is already in memory.
Status WriteFileAtomically(const std::string& path, std::string_view bytes);

// Reads a whole file. Fails with the system's reason when it cannot be opened or read, or is a
// folder.
Result<std::string> ReadWholeFile(const std::string& path);

}  // namespace quor
