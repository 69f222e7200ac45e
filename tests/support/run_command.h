#pragma once

// Runs a program the way a user would from a shell and collects what it printed, for the
// end-to-end tests of the real binaries.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/slurp.h"

extern char** environ;

namespace quor::testing {

struct CommandResult {
  int exitStatus = -1;  // the exit code, or 128 + signal number
  std::string out;
  std::string err;
};

// A program started in the background with runCommand's arrangement of its output, for tests
// that act on it while it runs (send it a signal).
struct RunningCommand {
  pid_t pid = -1;
  std::string outPath;
  std::string errPath;
};

inline RunningCommand startCommand(const std::string& program,
                                   const std::vector<std::string>& args) {
  RunningCommand running;
  char outName[] = "/tmp/quor-test-out-XXXXXX";
  char errName[] = "/tmp/quor-test-err-XXXXXX";
  const int outFd = ::mkstemp(outName);
  const int errFd = ::mkstemp(errName);
  running.outPath = outName;
  running.errPath = errName;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, outFd, 1);
  posix_spawn_file_actions_adddup2(&actions, errFd, 2);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  if (::posix_spawn(&running.pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
    running.pid = -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  ::close(outFd);
  ::close(errFd);
  return running;
}

// Waits for the program to end and collects what it printed.
inline CommandResult finishCommand(const RunningCommand& running) {
  CommandResult result;
  if (running.pid > 0) {
    int status = 0;
    ::waitpid(running.pid, &status, 0);
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  result.out = slurp(running.outPath);
  result.err = slurp(running.errPath);
  ::unlink(running.outPath.c_str());
  ::unlink(running.errPath.c_str());
  return result;
}

// Runs program with args (not through a shell) to its end; standard input is /dev/null.
inline CommandResult runCommand(const std::string& program, const std::vector<std::string>& args) {
  return finishCommand(startCommand(program, args));
}

}  // namespace quor::testing
