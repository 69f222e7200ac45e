// The one writer for templates and CSV files: what it replaces, what it writes in place, and
// that it leaves no temporary file behind on any way out.

#include "template/atomic_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_folder.h"

namespace quor {
namespace {

namespace fs = std::filesystem;

// Each test has its own m_dir, so names() listing exactly the expected entries shows that no
// temporary file was left beside the target.
class AtomicFileTest : public testing::TempFolderTest {
 protected:
  // The names in the folder, so a leftover temporary file shows.
  std::vector<std::string> names() const { return entryNames(); }
  // The whole-buffer entry point, unlike the streaming writeStreamAtomically that later tests
  // call.
  static Status writeText(const std::string& path, const std::string& text) {
    return writeFileAtomically(path, text);
  }
};

TEST_F(AtomicFileTest, FifoIsWrittenInPlaceForItsReader) {
  const fs::path fifo = m_dir / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string received;
  // Opening a FIFO blocks until both ends are open, so the reader only returns if the writer
  // opened this FIFO itself.
  std::thread reader([&] { received = testing::slurp(fifo); });
  const Status s = writeText(fifo.string(), "rows for the reader\r\n");
  reader.join();
  ASSERT_TRUE(s.isOk()) << s.toString();
  EXPECT_EQ(received, "rows for the reader\r\n");
  EXPECT_TRUE(fs::is_fifo(fifo)) << "the FIFO was replaced by a regular file";
  EXPECT_EQ(names(), std::vector<std::string>{"pipe"});
}

TEST_F(AtomicFileTest, CharacterDevicesStayDevices) {
  struct Case {
    const char* device;
    bool ok;
    const char* reason;  // the system's text in the error
  };
  // /dev/full accepts the open and fails every write with ENOSPC, whose system text the error must
  // carry; /dev/null takes all 100000 bytes.
  const Case cases[] = {
      {"/dev/null", true, ""},
      {"/dev/full", false, "No space left on device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.device);
    // GTEST_SKIP leaves the whole test, so a missing device skips every case after it.
    if (!fs::exists(c.device)) GTEST_SKIP() << c.device << " is missing";
    const Status s = writeText(c.device, std::string(100000, 'x'));
    EXPECT_EQ(s.isOk(), c.ok) << s.toString();
    if (!c.ok) {
      EXPECT_NE(s.message().find(c.reason), std::string::npos) << s.message();
    }
    // The save must not have put a regular file in place of the device node.
    EXPECT_TRUE(fs::is_character_file(c.device));
    EXPECT_TRUE(writesInPlace(c.device));
  }
}

TEST_F(AtomicFileTest, SymlinkToRegularFileKeepsTheLinkAndReplacesItsTarget) {
  const fs::path target = m_dir / "data.csv";
  const fs::path link = m_dir / "link.csv";
  std::ofstream(target, std::ios::binary) << "old";
  // The link is relative, so read_symlink must return exactly "data.csv" after the save.
  fs::create_symlink("data.csv", link);
  struct stat before {};
  ASSERT_EQ(::stat(target.c_str(), &before), 0);
  EXPECT_FALSE(writesInPlace(link.string()));
  ASSERT_TRUE(writeText(link.string(), "new").isOk());
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(fs::read_symlink(link), "data.csv");
  EXPECT_EQ(testing::slurp(target), "new");
  struct stat after {};
  ASSERT_EQ(::stat(target.c_str(), &after), 0);
  // A new inode shows the target was swapped for a fresh file rather than truncated and rewritten.
  EXPECT_NE(after.st_ino, before.st_ino) << "a regular target is replaced, not rewritten in place";
  EXPECT_EQ(names(), (std::vector<std::string>{"data.csv", "link.csv"}));
}

// Writes through /proc/self/fd/N reach the open pipe, so both that name and a symlink leading to
// it must be written in place.
TEST_F(AtomicFileTest, NamesThatLeadThroughProcAreWrittenInPlace) {
  // A pipe held open as /dev/stdout would be: /proc/self/fd/N, and a link to it.
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const std::string procName = "/proc/self/fd/" + std::to_string(fds[1]);
  const fs::path link = m_dir / "out";
  fs::create_symlink(procName, link);
  for (const std::string& name : {procName, link.string()}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(writesInPlace(name));
    ASSERT_TRUE(writeText(name, "abc").isOk());
    char buffer[8] = {};
    // The pipe is empty before each pass, so reading exactly 3 bytes shows each write went through
    // once.
    ASSERT_EQ(::read(fds[0], buffer, sizeof buffer), 3);
    EXPECT_EQ(std::string(buffer, 3), "abc");
  }
  EXPECT_TRUE(fs::is_symlink(link));
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST_F(AtomicFileTest, WriterThatThrowsLeavesNoTemporaryFile) {
  const fs::path target = m_dir / "t.qvt";
  std::ofstream(target, std::ios::binary) << "before";
  EXPECT_THROW(writeStreamAtomically(target.string(),
                                     [](std::ostream& out) -> Status {
                                       // 3 << 20 is 3 MiB, so the stream has already passed data
                                       // on when the exception leaves writeStreamAtomically.
                                       out << std::string(3 << 20, 'x');
                                       throw std::runtime_error("gave up");
                                     }),
               std::runtime_error);
  // The exception comes out unchanged and the old contents survive.
  EXPECT_EQ(testing::slurp(target), "before");
  EXPECT_EQ(names(), std::vector<std::string>{"t.qvt"});
}

// A signal that ends the program in the middle of a save: the child process dies by it, the old
// file is intact and no temporary file is left.
TEST_F(AtomicFileTest, SignalDuringSaveRemovesTheTemporaryFile) {
  // Each signal gets a fresh child, so the test process's own handlers are never touched.
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    const fs::path target = m_dir / "rows.csv";
    std::ofstream(target, std::ios::binary) << "old rows";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // SIG_DFL makes the signal end the child; _exit, not exit, keeps the child from running the
    // test framework's exit handlers if raise ever returns.
    if (child == 0) {
      ::signal(sig, SIG_DFL);
      (void)writeStreamAtomically(target.string(), [sig](std::ostream& out) {
        out << std::string(5 << 20, 'x');  // more than the buffer: part of it is on disk
        ::raise(sig);
        // Never reached when the signal ends the process, so the intact "old rows" shows the
        // partial write was thrown away.
        out << "never";
        return Status::ok();
      });
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // status is the raw waitpid word, shown as is when the child exited normally.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child exited with " << status;
    EXPECT_EQ(WTERMSIG(status), sig);
    EXPECT_EQ(testing::slurp(target), "old rows");
    EXPECT_EQ(names(), std::vector<std::string>{"rows.csv"});
  }
}

// Counts deliveries; volatile sig_atomic_t is the type a handler may write.
volatile sig_atomic_t g_handled = 0;
extern "C" void countSignal(int) { g_handled = g_handled + 1; }

// The signal arrives in the middle of the write, the save carries on, and the handler found before
// the call must still be installed after it.
TEST_F(AtomicFileTest, SignalTheProgramHandlesLetsTheSaveFinish) {
  struct sigaction mine {};
  mine.sa_handler = countSignal;
  sigemptyset(&mine.sa_mask);
  struct sigaction previous {};
  ASSERT_EQ(::sigaction(SIGTERM, &mine, &previous), 0);
  g_handled = 0;
  const fs::path target = m_dir / "rows.csv";
  const Status s = writeStreamAtomically(target.string(), [](std::ostream& out) {
    out << "first ";
    ::raise(SIGTERM);
    out << "second";
    return Status::ok();
  });
  // Putting previous back also fills afterwards with the handler in force at that moment.
  struct sigaction afterwards {};
  ::sigaction(SIGTERM, &previous, &afterwards);
  ASSERT_TRUE(s.isOk()) << s.toString();
  // Exactly one delivery: it was neither lost nor repeated.
  EXPECT_EQ(g_handled, 1);
  EXPECT_EQ(testing::slurp(target), "first second");
  EXPECT_EQ(afterwards.sa_handler, countSignal) << "the program's handler is back in place";
  EXPECT_EQ(names(), std::vector<std::string>{"rows.csv"});
}

// Each case is checked in both orders. Existing files match through a symlink, a hard link and
// spellings with ".", ".." or "//". A missing file never matches an existing one.
TEST_F(AtomicFileTest, SameFileByDeviceAndInodeOrByPath) {
  const fs::path file = m_dir / "a.qvt";
  std::ofstream(file) << "x";
  std::ofstream(m_dir / "b.qvt") << "x";
  fs::create_directory(m_dir / "sub");
  fs::create_symlink(file, m_dir / "link.qvt");
  fs::create_hard_link(file, m_dir / "hard.qvt");
  const std::string d = m_dir.string();
  struct Case {
    std::string other;
    bool same;
  };
  const std::vector<Case> cases = {
      {d + "/a.qvt", true},        {d + "/./sub/../a.qvt", true}, {d + "//a.qvt", true},
      {d + "/link.qvt", true},     {d + "/hard.qvt", true},       {d + "/b.qvt", false},
      {d + "/missing.qvt", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isSameFile(file.string(), c.other), c.same) << c.other;
    EXPECT_EQ(isSameFile(c.other, file.string()), c.same) << c.other;
  }
  // Neither exists: the same name spelt two ways.
  EXPECT_TRUE(isSameFile(d + "/new.csv", d + "/sub/../new.csv"));
  // Names that only share a prefix differ even when neither file exists.
  EXPECT_FALSE(isSameFile(d + "/new.csv", d + "/new.csv.journal"));
}

// A file of its own for rows that have nowhere else to go: a new name each time, never an
// existing file, readable by the user only; when it cannot be made or written, nothing is left.
TEST_F(AtomicFileTest, NewPrivateFileIsFreshAndOwnerOnly) {
  const std::string rows = "\"Alder Bakery\"\r\n";
  std::vector<std::string> made;
  // With and without a trailing slash, the result must start with the folder plus a single '/'.
  for (const std::string& folder : {m_dir.string(), m_dir.string() + "/"}) {
    auto written = writeNewPrivateFile(folder, "quor-rows-", ".csv", rows);
    ASSERT_TRUE(written.isOk()) << written.status().toString();
    EXPECT_EQ(written->rfind(m_dir.string() + "/quor-rows-", 0), 0u) << *written;
    EXPECT_TRUE(written->ends_with(".csv")) << *written;
    EXPECT_EQ(testing::slurp(*written), rows);
    // Masked with perms::all so only the permission bits are compared: 0600 and nothing more.
    EXPECT_EQ(fs::status(*written).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    made.push_back(*written);
  }
  // Two calls with the same prefix and suffix must give two different names.
  EXPECT_NE(made[0], made[1]);

  // "/dev/full/x" fails because /dev/full is not a folder; each message must name the folder it
  // tried.
  const struct {
    std::string folder;
    std::string says;
  } failures[] = {
      {path("missing"), "cannot create a file in " + path("missing") + ": No such file"},
      {"/dev/full/x", "cannot create a file in /dev/full/x"},
  };
  for (const auto& f : failures) {
    auto written = writeNewPrivateFile(f.folder, "quor-rows-", ".csv", rows);
    ASSERT_FALSE(written.isOk()) << f.folder;
    EXPECT_NE(written.status().message().find(f.says), std::string::npos)
        << written.status().message();
  }
  // Only the two files from the successful calls remain, so the failed attempts left nothing
  // behind.
  EXPECT_EQ(names().size(), 2u);
}

}  // namespace
}  // namespace quor
