#include "template/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

namespace quor {
namespace {

std::string systemError(const std::string& what, int err) {
  return what + ": " + std::strerror(err);
}

}  // namespace

Status WriteFileAtomically(const std::string& path, std::string_view bytes) {
  const std::size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string temp = (dir == "." ? std::string() : dir) + "." + base + ".XXXXXX";
  std::vector<char> name(temp.begin(), temp.end());
  name.push_back('\0');

  const int fd = mkstemp(name.data());
  if (fd < 0) return Status::error(systemError("cannot create a file in " + dir, errno));
  const std::string tempPath(name.data());
  auto fail = [&](const std::string& what) {
    const int err = errno;
    ::close(fd);
    ::unlink(tempPath.c_str());
    return Status::error(systemError(what, err));
  };

  // mkstemp creates the file 0600; give it the old file's mode, or the usual mode for new files.
  struct stat old {};
  mode_t mode;
  if (::stat(path.c_str(), &old) == 0) {
    mode = old.st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  if (::fchmod(fd, mode) != 0) return fail("cannot set the file mode");

  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("cannot write " + path);
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) return fail("cannot flush " + path);
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlink(tempPath.c_str());
    return Status::error(systemError("cannot close " + path, err));
  }
  if (::rename(tempPath.c_str(), path.c_str()) != 0) {
    const int err = errno;
    ::unlink(tempPath.c_str());
    return Status::error(systemError("cannot replace " + path, err));
  }
  return Status::ok();
}

Result<std::string> ReadWholeFile(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    return Result<std::string>::failure(systemError("cannot open " + path, errno));
  }
  if (S_ISDIR(info.st_mode)) return Result<std::string>::failure(path + " is a folder, not a file");
  std::ifstream in(path, std::ios::binary);
  if (!in) return Result<std::string>::failure(systemError("cannot open " + path, errno));
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) return Result<std::string>::failure(systemError("cannot read " + path, errno));
  return buffer.str();
}

}  // namespace quor
