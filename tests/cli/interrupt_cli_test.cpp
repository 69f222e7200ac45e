// End to end: Ctrl-C while a page loads from a server that never answers ends the load at once;
// extract still writes the rows of the pages captured before it.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/fixture_site.h"
#include "tests/support/loopback_server.h"
#include "tests/support/run_command.h"

namespace quor {
namespace {

using std::chrono::milliseconds;
using testing::LoopbackServer;
using testing::slurp;
namespace fs = std::filesystem;

const std::string kSite = std::string(QUOR_TEST_DATA) + "/site/";

// Waits (at most 20 s) until the server has been asked for `requests` pages.
bool waitForRequests(const LoopbackServer& server, std::size_t requests) {
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (server.requests().size() < requests) {
    if (std::chrono::steady_clock::now() >= giveUp) return false;
    std::this_thread::sleep_for(milliseconds(20));
  }
  // The request is read before the answer is awaited: give the client a moment to wait.
  std::this_thread::sleep_for(milliseconds(100));
  return true;
}

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++n;
  }
  return n;
}

TEST(InterruptCliTest, PageTextStopsAtOnceOnCtrlC) {
  // /slow.html, the next page of broken1.html, does not answer within the test.
  LoopbackServer server(testing::fixtureSite(kSite, std::chrono::seconds(30)));
  const auto running = testing::startCommand(
      QUOR_BINARY, {"page-text", "--timeout", "60", server.url("/slow.html")});
  ASSERT_GT(running.pid, 0);
  ASSERT_TRUE(waitForRequests(server, 1));
  ::kill(running.pid, SIGINT);
  const auto r = testing::finishCommand(running);
  EXPECT_EQ(r.exitStatus, 130) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("interrupted"), std::string::npos) << r.err;
  EXPECT_EQ(occurrences(r.err, "ould not load"), 1u) << r.err;
}

TEST(InterruptCliTest, ExtractAbortsTheLoadAndWritesTheRowsOfEarlierPages) {
  // /slow.html, the next page of broken1.html, does not answer within the test.
  LoopbackServer server(testing::fixtureSite(kSite, std::chrono::seconds(30)));
  const fs::path dir = fs::temp_directory_path() / ("quor-interrupt-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string out = (dir / "rows.csv").string();
  const auto running =
      testing::startCommand(QUOR_BINARY, {"extract", kSite + "chain.qvt", "-o", out, "--start",
                                          server.url("/broken1.html"), "--timeout", "60"});
  ASSERT_GT(running.pid, 0);
  ASSERT_TRUE(waitForRequests(server, 2));  // page 1 captured, page 2 asked for
  ::kill(running.pid, SIGINT);
  const auto r = testing::finishCommand(running);
  EXPECT_EQ(r.exitStatus, 130) << r.err;
  EXPECT_NE(r.err.find("page 2: The next page did not load: Could not load " +
                       server.url("/slow.html") + ": interrupted."),
            std::string::npos)
      << r.err;
  const std::string csv = slurp(out);
  EXPECT_NE(csv.find("Alder Bakery"), std::string::npos) << csv;
  EXPECT_NE(csv.find("Birch Books"), std::string::npos) << csv;
  EXPECT_EQ(csv.find("Cedar Cafe"), std::string::npos) << csv;
  fs::remove_all(dir);
}

TEST(InterruptCliTest, CtrlCOnTheStartPageWritesNothingAndExits130) {
  // /slow.html, the next page of broken1.html, does not answer within the test.
  LoopbackServer server(testing::fixtureSite(kSite, std::chrono::seconds(30)));
  const fs::path dir =
      fs::temp_directory_path() / ("quor-interrupt1-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string out = (dir / "rows.csv").string();
  const auto running = testing::startCommand(
      QUOR_BINARY,
      {"extract", kSite + "chain.qvt", "-o", out, "--start", server.url("/slow.html")});
  ASSERT_GT(running.pid, 0);
  ASSERT_TRUE(waitForRequests(server, 1));
  ::kill(running.pid, SIGINT);
  const auto r = testing::finishCommand(running);
  EXPECT_EQ(r.exitStatus, 130) << r.err;
  EXPECT_NE(r.err.find("page 1: could not load " + server.url("/slow.html") + ": interrupted."),
            std::string::npos)
      << r.err;
  EXPECT_EQ(occurrences(r.err, "ould not load"), 1u) << r.err;
  EXPECT_FALSE(fs::exists(out));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace quor
