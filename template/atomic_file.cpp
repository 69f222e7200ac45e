#include "template/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <streambuf>
#include <vector>

namespace quor {

namespace {

std::string systemError(const std::string& what, int err) {
  return what + ": " + std::strerror(err);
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
    while (n > 0) {
      const ssize_t w = ::write(m_fd, p, n);
      if (w < 0) {
        if (errno == EINTR) continue;
        m_error = errno;
        return false;
      }
      p += w;
      n -= static_cast<std::size_t>(w);
    }
    return true;
  }

  int m_fd;
  std::vector<char> m_buffer;
  int m_error = 0;
};

// Where to write: the target itself, or what it points to when it is a symbolic link.
std::string resolveTarget(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::is_symlink(path, ec)) return path;
  const std::filesystem::path resolved = std::filesystem::weakly_canonical(path, ec);
  return ec ? path : resolved.string();
}

}  // namespace

Status WriteStreamAtomically(const std::string& path,
                             const std::function<Status(std::ostream&)>& write) {
  const std::string target = resolveTarget(path);
  const std::size_t slash = target.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  std::string pattern = dir + "." + base + ".XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');

  const int fd = ::mkstemp(name.data());
  if (fd < 0) {
    return Status::error(
        systemError("cannot create a file in " + (dir.empty() ? "." : dir), errno));
  }
  const std::string tempPath(name.data());
  bool open = true;
  auto abandon = [&](Status status) {
    if (open) ::close(fd);
    ::unlink(tempPath.c_str());
    return status;
  };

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
  if (::fchmod(fd, mode) != 0) {
    return abandon(Status::error(systemError("cannot set the mode of " + tempPath, errno)));
  }

  {
    FdBuf buf(fd);
    std::ostream out(&buf);
    Status written = write(out);
    if (!written) return abandon(std::move(written));
    out.flush();
    if (buf.error() != 0) {
      return abandon(Status::error(systemError("cannot write " + target, buf.error())));
    }
    if (!out) return abandon(Status::error("cannot write " + target));
  }
  if (::fsync(fd) != 0) return abandon(Status::error(systemError("cannot flush " + target, errno)));
  open = false;
  if (::close(fd) != 0) {
    return abandon(Status::error(systemError("cannot close " + target, errno)));
  }
  if (::rename(tempPath.c_str(), target.c_str()) != 0) {
    return abandon(Status::error(systemError("cannot replace " + target, errno)));
  }
  // Make the rename itself durable; a failure here no longer puts the old file at risk.
  const int dirFd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    ::fsync(dirFd);
    ::close(dirFd);
  }
  return Status::ok();
}

Status WriteFileAtomically(const std::string& path, std::string_view bytes) {
  return WriteStreamAtomically(path, [bytes](std::ostream& out) {
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return Status::ok();
  });
}

Result<std::string> ReadWholeFile(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    return Result<std::string>::failure(systemError("cannot open " + path, errno));
  }
  if (S_ISDIR(info.st_mode)) return Result<std::string>::failure(path + " is a folder, not a file");
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Result<std::string>::failure(systemError("cannot open " + path, errno));
  // One read of the whole size in the common case; files that grow or report no size (pipes,
  // /proc) are read on until the end.
  std::string bytes;
  bytes.resize(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 0) + 1);
  std::size_t used = 0;
  for (;;) {
    if (used == bytes.size()) bytes.resize(bytes.size() * 2);
    const ssize_t n = ::read(fd, bytes.data() + used, bytes.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return Result<std::string>::failure(systemError("cannot read " + path, err));
    }
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  ::close(fd);
  bytes.resize(used);
  return bytes;
}

}  // namespace quor
