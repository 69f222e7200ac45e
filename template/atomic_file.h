#pragma once

// Replacing files the user owns (templates, CSV files): the new content goes to a temporary file
// beside the target, which is flushed to disk and then renamed over the target. Until the rename
// the target is untouched, so any failure (a read-only folder, a full disk, a writer that gives
// up, an exception from the writer) leaves the old file exactly as it was, and the temporary file
// is removed. A SIGINT, SIGTERM, SIGHUP or SIGQUIT that arrives during the save and would end the
// program removes the temporary file first; a signal the program handles itself goes to its
// handler and the save runs on.
//
// Replacement is for regular files and symbolic links to them. Anything else that already exists
// (a FIFO, a character device such as /dev/null or /dev/full, a socket) and any name that leads
// through /proc (/dev/stdout, /dev/fd/N) is opened and written in place, as a shell's ">" would:
// a rename would put a regular file where the reader expects its pipe or device.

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
Status writeStreamAtomically(const std::string& path,
                             const std::function<Status(std::ostream&)>& write);

// True when writeStreamAtomically(path) writes into the existing file in place instead of
// replacing it (see above).
bool writesInPlace(const std::string& path);

// The same for content that is already in memory.
Status writeFileAtomically(const std::string& path, std::string_view bytes);

// True when a and b name the same file: the same device and inode when both exist (so also
// through a symbolic link, a hard link or another spelling of the path), the same absolute path
// with links resolved when neither does.
bool isSameFile(const std::string& a, const std::string& b);

// Writes bytes to a new file of its own in folder, named prefix, six random characters, suffix:
// created with O_EXCL and mode 0600 (so no file planted under a guessable name is followed, and
// only the user can read it), then flushed to disk. Returns its path; on failure the error names
// the step and the system's reason, and no file is left behind.
Result<std::string> writeNewPrivateFile(const std::string& folder, const std::string& prefix,
                                        const std::string& suffix, std::string_view bytes);

// Reads a whole file. Fails with the system's reason when it cannot be opened or read, or is a
// folder.
Result<std::string> readWholeFile(const std::string& path);

}  // namespace quor
