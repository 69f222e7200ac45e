// Start-up under environments where Chromium cannot run: each ends with a clear message and exit
// status 1 from the probe program, never a crash or an abort.

#include <gtest/gtest.h>
#include <sys/wait.h>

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

TEST(WebEngineStart, StartsHeadlessWithoutADisplay) {
  const ProbeRun run = runProbe("-u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("started"), std::string::npos) << run.output;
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
