#include "template/atomic_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <streambuf>
#include <vector>

namespace quor {

namespace {

std::string systemError(const std::string& what, int err) {
  return what + ": " + std::strerror(err);
}

// Owns a file descriptor: closes it on every way out of a scope, an exception among them, unless
// close() took it first.
class OwnedFd {
 public:
  explicit OwnedFd(int fd) : m_fd(fd) {}
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  ~OwnedFd() {
    if (m_fd >= 0) ::close(m_fd);
  }

  bool valid() const { return m_fd >= 0; }
  int get() const { return m_fd; }
  // Closes the descriptor now. Returns 0, or the errno of a close that failed (data written
  // before may then be lost). REQUIRES: valid().
  int close() {
    const int fd = m_fd;
    m_fd = -1;
    return ::close(fd) == 0 ? 0 : errno;
  }

 private:
  int m_fd;
};

// Writes all of bytes to fd. Returns 0, or the errno of the write that failed.
int writeAllTo(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

// An output buffer over a file descriptor that remembers the first write error.
class FdBuf : public std::streambuf {
 public:
  explicit FdBuf(int fd) : m_fd(fd), m_buffer(1 << 20) {
    setp(m_buffer.data(), m_buffer.data() + m_buffer.size());
  }
  int error() const { return m_error; }

 protected:
  int_type overflow(int_type c) override {
    if (!drain()) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    // Large pieces go straight to the file once the buffer is drained.
    if (n >= static_cast<std::streamsize>(m_buffer.size())) {
      if (!drain() || !writeAll(s, static_cast<std::size_t>(n))) return 0;
      return n;
    }
    return std::streambuf::xsputn(s, n);
  }
  int sync() override { return drain() ? 0 : -1; }

 private:
  bool drain() {
    const std::size_t n = static_cast<std::size_t>(pptr() - pbase());
    setp(m_buffer.data(), m_buffer.data() + m_buffer.size());
    return writeAll(m_buffer.data(), n);
  }
  bool writeAll(const char* p, std::size_t n) {
    if (m_error != 0) return false;
    m_error = writeAllTo(m_fd, std::string_view(p, n));
    return m_error == 0;
  }

  int m_fd;
  std::vector<char> m_buffer;
  int m_error = 0;
};

// True when path, or a symbolic link on the way from path to the file, lies in /proc: such
// names (/dev/stdout, /dev/fd/N, /proc/self/fd/N) stand for a file the process already has open,
// which a rename would not reach.
bool leadsThroughProc(const std::string& path) {
  namespace fs = std::filesystem;
  fs::path current = fs::absolute(path);
  for (int hop = 0; hop < 40; ++hop) {
    if (current.lexically_normal().string().starts_with("/proc/")) return true;
    std::error_code ec;
    if (!fs::is_symlink(current, ec)) return false;
    const fs::path target = fs::read_symlink(current, ec);
    if (ec) return false;
    current = target.is_absolute() ? target : current.parent_path() / target;
  }
  return false;
}

// A writer that gave up because its stream failed says only that it could not write: add the
// system's reason the stream met, which is what the user needs ("No space left on device").
Status withSystemReason(Status status, int err) {
  if (err == 0 || status.isOk()) return status;
  const std::string reason = std::strerror(err);
  if (status.message().find(reason) != std::string::npos) return status;
  return Status::error(status.message() + ": " + reason);
}

// Where to write: the target itself, or what it points to when it is a symbolic link.
std::string resolveTarget(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::is_symlink(path, ec)) return path;
  const std::filesystem::path resolved = std::filesystem::weakly_canonical(path, ec);
  return ec ? path : resolved.string();
}

// The temporary file of the save under way, for the signal handler to remove. One save at a time
// registers (saves on other threads meanwhile only clean up on their own exit paths).
std::atomic<bool> g_slotTaken{false};
char g_pendingTemp[4096];
volatile sig_atomic_t g_pendingArmed = 0;
constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
struct sigaction g_previousActions[std::size(kCleanupSignals)];

int slotOf(int sig) {
  for (std::size_t i = 0; i < std::size(kCleanupSignals); ++i) {
    if (kCleanupSignals[i] == sig) return static_cast<int>(i);
  }
  return -1;
}

// A signal that would end the program: remove the temporary file, then let the signal do what
// it did before the save began. A handler of the program's own is called instead, and the save
// goes on to its end (which removes the file on failure).
extern "C" void onSignalDuringSave(int sig) {
  const int saved = errno;
  const int slot = slotOf(sig);
  if (slot >= 0) {
    const struct sigaction& previous = g_previousActions[slot];
    if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
      if ((previous.sa_flags & SA_SIGINFO) == 0) previous.sa_handler(sig);
      errno = saved;
      return;
    }
  }
  if (g_pendingArmed) ::unlink(g_pendingTemp);
  ::signal(sig, SIG_DFL);
  ::raise(sig);
  errno = saved;
}

// Owns the temporary file of one save: removes it on every way out (an error, an exception from
// the writer, a signal) unless the rename has made it the target.
class PendingTemp {
 public:
  explicit PendingTemp(const std::string& path) : m_path(path) {
    if (path.size() >= sizeof g_pendingTemp) return;
    bool expected = false;
    if (!g_slotTaken.compare_exchange_strong(expected, true)) return;
    m_registered = true;
    std::memcpy(g_pendingTemp, path.c_str(), path.size() + 1);
    g_pendingArmed = 1;
    for (std::size_t i = 0; i < std::size(kCleanupSignals); ++i) {
      struct sigaction current {};
      ::sigaction(kCleanupSignals[i], nullptr, &current);
      g_previousActions[i] = current;
      if (current.sa_handler == SIG_IGN) continue;  // an ignored signal stays ignored
      struct sigaction action {};
      action.sa_handler = onSignalDuringSave;
      sigemptyset(&action.sa_mask);
      ::sigaction(kCleanupSignals[i], &action, nullptr);
    }
  }
  ~PendingTemp() {
    if (!m_committed) ::unlink(m_path.c_str());
    release();
  }
  PendingTemp(const PendingTemp&) = delete;
  PendingTemp& operator=(const PendingTemp&) = delete;

  // The rename has been done: the file is the target now and stays.
  void commit() {
    m_committed = true;
    release();
  }

 private:
  void release() {
    if (!m_registered) return;
    for (std::size_t i = 0; i < std::size(kCleanupSignals); ++i) {
      if (g_previousActions[i].sa_handler == SIG_IGN) continue;
      ::sigaction(kCleanupSignals[i], &g_previousActions[i], nullptr);
    }
    g_pendingArmed = 0;
    m_registered = false;
    g_slotTaken.store(false);
  }

  std::string m_path;
  bool m_registered = false;
  bool m_committed = false;
};

// Writes into a file that is not replaced: a FIFO, a device, a name that leads through /proc.
Status writeDirectly(const std::string& path, const std::function<Status(std::ostream&)>& write) {
  OwnedFd fd(::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY));
  if (!fd.valid()) return Status::error(systemError("cannot open " + path, errno));
  Status status;
  {
    FdBuf buf(fd.get());
    std::ostream out(&buf);
    status = write(out);
    if (!status) {
      status = withSystemReason(std::move(status), buf.error());
    } else {
      out.flush();
      if (buf.error() != 0) {
        status = Status::error(systemError("cannot write " + path, buf.error()));
      } else if (!out) {
        status = Status::error("cannot write " + path);
      }
    }
  }
  if (const int closeError = fd.close(); closeError != 0 && status) {
    status = Status::error(systemError("cannot close " + path, closeError));
  }
  return status;
}

}  // namespace

bool writesInPlace(const std::string& path) {
  if (leadsThroughProc(path)) return true;
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return false;
  return !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode);
}

Status writeStreamAtomically(const std::string& path,
                             const std::function<Status(std::ostream&)>& write) {
  if (writesInPlace(path)) return writeDirectly(path, write);
  const std::string target = resolveTarget(path);
  const std::size_t slash = target.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  std::string pattern = dir + "." + base + ".XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');

  OwnedFd fd(::mkstemp(name.data()));
  if (!fd.valid()) {
    return Status::error(
        systemError("cannot create a file in " + (dir.empty() ? "." : dir), errno));
  }
  const std::string tempPath(name.data());
  // Declared after fd, so destroyed before it: on every way out the temporary file is removed
  // first and its descriptor closed then.
  PendingTemp pending(tempPath);

  // mkstemp creates the file 0600; give it the old file's mode, or the usual mode for new files.
  struct stat old {};
  mode_t mode;
  if (::stat(target.c_str(), &old) == 0) {
    mode = old.st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  if (::fchmod(fd.get(), mode) != 0) {
    return Status::error(systemError("cannot set the mode of " + tempPath, errno));
  }

  {
    FdBuf buf(fd.get());
    std::ostream out(&buf);
    Status written = write(out);
    if (!written) return withSystemReason(std::move(written), buf.error());
    out.flush();
    if (buf.error() != 0) return Status::error(systemError("cannot write " + target, buf.error()));
    if (!out) return Status::error("cannot write " + target);
  }
  if (::fsync(fd.get()) != 0) return Status::error(systemError("cannot flush " + target, errno));
  if (const int closeError = fd.close(); closeError != 0) {
    return Status::error(systemError("cannot close " + target, closeError));
  }
  if (::rename(tempPath.c_str(), target.c_str()) != 0) {
    return Status::error(systemError("cannot replace " + target, errno));
  }
  pending.commit();
  // Make the rename itself durable; a failure here no longer puts the old file at risk.
  const OwnedFd dirFd(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dirFd.valid()) ::fsync(dirFd.get());
  return Status::ok();
}

Status writeFileAtomically(const std::string& path, std::string_view bytes) {
  return writeStreamAtomically(path, [bytes](std::ostream& out) {
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return Status::ok();
  });
}

bool isSameFile(const std::string& a, const std::string& b) {
  struct stat infoA {};
  struct stat infoB {};
  const bool hasA = ::stat(a.c_str(), &infoA) == 0;
  const bool hasB = ::stat(b.c_str(), &infoB) == 0;
  if (hasA && hasB) return infoA.st_dev == infoB.st_dev && infoA.st_ino == infoB.st_ino;
  if (hasA != hasB) return false;
  // Neither exists yet: the same name, however spelt, is the same file to be.
  std::error_code ec;
  const std::filesystem::path canonicalA = std::filesystem::weakly_canonical(a, ec);
  if (ec) return false;
  const std::filesystem::path canonicalB = std::filesystem::weakly_canonical(b, ec);
  return !ec && canonicalA == canonicalB;
}

Result<std::string> readWholeFile(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    return Result<std::string>::failure(systemError("cannot open " + path, errno));
  }
  if (S_ISDIR(info.st_mode)) return Result<std::string>::failure(path + " is a folder, not a file");
  const OwnedFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return Result<std::string>::failure(systemError("cannot open " + path, errno));
  // One read of the whole size in the common case; files that grow or report no size (pipes,
  // /proc) are read on until the end.
  std::string bytes;
  bytes.resize(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 0) + 1);
  std::size_t used = 0;
  for (;;) {
    if (used == bytes.size()) bytes.resize(bytes.size() * 2);
    const ssize_t n = ::read(fd.get(), bytes.data() + used, bytes.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Result<std::string>::failure(systemError("cannot read " + path, errno));
    }
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  bytes.resize(used);
  return bytes;
}

Result<std::string> writeNewPrivateFile(const std::string& folder, const std::string& prefix,
                                        const std::string& suffix, std::string_view bytes) {
  std::string name = folder + (folder.ends_with('/') ? "" : "/") + prefix + "XXXXXX" + suffix;
  OwnedFd fd(::mkstemps(name.data(), static_cast<int>(suffix.size())));
  if (!fd.valid()) {
    return Result<std::string>::failure(systemError("cannot create a file in " + folder, errno));
  }
  int error = writeAllTo(fd.get(), bytes);
  if (error == 0 && ::fsync(fd.get()) != 0) error = errno;
  if (const int closeError = fd.close(); error == 0) error = closeError;
  if (error != 0) {
    ::unlink(name.c_str());
    return Result<std::string>::failure(systemError("cannot write " + name, error));
  }
  return name;
}

}  // namespace quor
