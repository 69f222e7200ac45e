// Start-up under environments where Chromium cannot run: each ends with a clear message and exit
// status 1 from the probe program, never a crash or an abort.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <string>

namespace {

struct ProbeRun {
  int exitCode = -1;
  std::string output;
};

ProbeRun runProbe(const std::string& environment) {
  const std::string command = "env " + environment + " " + QUOR_START_PROBE + " 2>&1";
  ProbeRun run;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  std::array<char, 512> buffer{};
  while (std::fgets(buffer.data(), buffer.size(), pipe) != nullptr) run.output += buffer.data();
  const int status = pclose(pipe);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

// Without a display the offscreen platform is chosen; the user's Chromium flags are kept and
// the flags that keep Chromium off the network follow them.
TEST(WebEngineStart, StartsHeadlessWithoutADisplay) {
  const ProbeRun run = runProbe(
      "-u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM QTWEBENGINE_CHROMIUM_FLAGS=--mute-audio");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("started\nplatform=offscreen\n"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("flags=--mute-audio --disable-background-networking "
                            "--disable-component-update --disable-sync --no-first-run "
                            "--disable-gpu\n"),
            std::string::npos)
      << run.output;
  if (geteuid() == 0) {
    // As root the sandbox cannot start: it is turned off, and that is said once.
    const ProbeRun root = runProbe("-u QTWEBENGINE_DISABLE_SANDBOX");
    EXPECT_EQ(root.exitCode, 0) << root.output;
    const std::string notice = "sandbox is turned off";
    const std::size_t first = root.output.find(notice);
    EXPECT_NE(first, std::string::npos) << root.output;
    EXPECT_EQ(root.output.find(notice, first + 1), std::string::npos) << root.output;
  }
}

TEST(WebEngineStart, FailsWithAClearMessageWhenChromiumCannotRun) {
  struct Case {
    const char* name;
    const char* environment;
    const char* message;
  };
  const Case cases[] = {
      {"no display and no such platform plugin", "-u DISPLAY QT_QPA_PLATFORM=nosuchplatform",
       "platform plugin \"nosuchplatform\" is not installed"},
      {"the helper program is missing", "QTWEBENGINEPROCESS_PATH=/nonexistent/QtWebEngineProcess",
       "/nonexistent/QtWebEngineProcess is missing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProbeRun run = runProbe(c.environment);
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
  }
}

}  // namespace
