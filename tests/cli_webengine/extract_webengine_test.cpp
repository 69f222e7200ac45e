// End to end on Chromium: `quor ... --browser webengine` hands the run to quor-webengine, which
// runs the pages' scripts: "Show number" links reveal their numbers and an INPUT button's onclick
// turns the page.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/fixture_site.h"
#include "tests/support/loopback_server.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_folder.h"

namespace quor {
namespace {

using testing::LoopbackServer;
using testing::runCommand;
using testing::slurp;
namespace fs = std::filesystem;

const std::string kExamples = std::string(QUOR_SOURCE_DIR) + "/examples/";
const std::string kSite = std::string(QUOR_TEST_DATA) + "/site/";

std::string fileUrl(const std::string& path) { return "file://" + path; }

class ExtractWebEngineTest : public testing::TempFolderTest {};

// The processes whose parent is `parent`, read from /proc.
std::vector<pid_t> childrenOf(pid_t parent) {
  std::vector<pid_t> children;
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // pid (comm) state ppid ...: the command name may hold blanks and parentheses.
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 1));
    char state = 0;
    pid_t ppid = 0;
    if (rest >> state >> ppid && ppid == parent) children.push_back(std::stoi(name));
  }
  return children;
}

// Each bundled sample, captured through Chromium, gives the CSV the capture chain specifies:
// the script site's expected file, and for the sample without scripts the static browser's CSV.
TEST_F(ExtractWebEngineTest, TheBundledSamplesExtractEveryRow) {
  const std::string scriptCsv = path("script.csv");
  const auto r = runCommand(
      QUOR_BINARY, {"extract", "--browser", "webengine", kExamples + "script-site.qvt", "--start",
                    fileUrl(kExamples + "script-site/page1.html"), "-o", scriptCsv});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(slurp(scriptCsv), slurp(kExamples + "script-site/expected.csv"));
  EXPECT_NE(r.err.find("5 rows from 2 pages"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("scripts did not run"), std::string::npos) << r.err;

  const std::string start = fileUrl(kExamples + "site/page1.html");
  const std::string chromium = path("chromium.csv");
  const std::string embedded = path("static.csv");
  const auto viaChromium =
      runCommand(QUOR_BINARY, {"extract", "--browser", "webengine", kExamples + "sample.qvt",
                               "--start", start, "-o", chromium});
  const auto viaStatic =
      runCommand(QUOR_BINARY, {"extract", "--browser", "static", kExamples + "sample.qvt",
                               "--start", start, "-o", embedded});
  ASSERT_EQ(viaChromium.exitStatus, 0) << viaChromium.err;
  ASSERT_EQ(viaStatic.exitStatus, 0) << viaStatic.err;
  EXPECT_FALSE(slurp(chromium).empty());
  EXPECT_EQ(slurp(chromium), slurp(embedded));
}

TEST_F(ExtractWebEngineTest, PageTextShowsWhatChromiumRendersBeforeAnyClick) {
  const auto r = runCommand(QUOR_WEBENGINE_BINARY, {"page-text", "--browser", "webengine",
                                                    fileUrl(kExamples + "script-site/page1.html")});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.out.rfind("Key?\r\n", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("SPANcname: Amp Electric\r\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("ArevealIT: Show number\r\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("(303) 555-0142\r\n"), std::string::npos) << r.out;
}

TEST_F(ExtractWebEngineTest, AMissingPageIsAnErrorWithNothingWritten) {
  const std::string out = createFile("kept.csv", "old rows\n");
  const auto r =
      runCommand(QUOR_BINARY, {"extract", "--browser", "webengine", kExamples + "script-site.qvt",
                               "--start", fileUrl(path("no-such-page.html")), "-o", out});
  EXPECT_EQ(r.exitStatus, 1) << r.err;
  EXPECT_NE(r.err.find("page 1: "), std::string::npos) << r.err;
  EXPECT_EQ(slurp(out), "old rows\n");
}

// Ctrl-C while Chromium waits for a page that never comes: extract writes the rows of the first
// page, page-text stops at once; both end with 130.
TEST_F(ExtractWebEngineTest, CtrlCWritesTheRowsOfEarlierPages) {
  // /slow.html, the next page of broken1.html, does not answer within the test.
  LoopbackServer server(testing::fixtureSite(kSite, std::chrono::seconds(30)));
  const std::string out = path("rows.csv");
  const auto running = testing::startCommand(
      QUOR_BINARY, {"extract", "--browser", "webengine", kSite + "chain.qvt", "-o", out, "--start",
                    server.url("/broken1.html"), "--timeout", "60"});
  ASSERT_GT(running.pid, 0);
  ASSERT_TRUE(testing::waitForRequest(server, testing::kSlowPage));
  const auto interrupted = std::chrono::steady_clock::now();
  ::kill(running.pid, SIGINT);
  const auto r = testing::finishCommand(running);
  // Ended by Ctrl-C, not by the 60 s time-out.
  EXPECT_LT(std::chrono::steady_clock::now() - interrupted, std::chrono::seconds(30));
  EXPECT_EQ(r.exitStatus, 130) << r.err;
  EXPECT_NE(r.err.find("page 2: stopped by Ctrl-C"), std::string::npos) << r.err;
  const std::string csv = slurp(out);
  EXPECT_NE(csv.find("Alder Bakery"), std::string::npos) << csv;
  EXPECT_EQ(csv.find("Cedar Cafe"), std::string::npos) << csv;
}

// Chromium's renderer dies while the second page loads: the run says so, ends with status 1 and
// still writes the rows of the first page.
TEST_F(ExtractWebEngineTest, ARendererThatDiesMidCaptureEndsTheRunWithTheRowsWritten) {
  // /slow.html, the next page of broken1.html, does not answer within the test.
  LoopbackServer server(testing::fixtureSite(kSite, std::chrono::seconds(30)));
  const std::string out = path("rows.csv");
  const auto running = testing::startCommand(
      QUOR_BINARY, {"extract", "--browser", "webengine", kSite + "chain.qvt", "-o", out, "--start",
                    server.url("/broken1.html"), "--timeout", "60"});
  ASSERT_GT(running.pid, 0);
  ASSERT_TRUE(testing::waitForRequest(server, testing::kSlowPage));
  // Renderers are forked by Chromium's zygotes, the children of the program itself.
  int killed = 0;
  for (pid_t zygote : childrenOf(running.pid)) {
    for (pid_t renderer : childrenOf(zygote)) killed += ::kill(renderer, SIGKILL) == 0 ? 1 : 0;
  }
  const auto r = testing::finishCommand(running);
  ASSERT_GT(killed, 0) << "no renderer process was found";
  EXPECT_EQ(r.exitStatus, 1) << r.err;
  EXPECT_NE(r.err.find("page 2: "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("renderer process"), std::string::npos) << r.err;
  const std::string csv = slurp(out);
  EXPECT_NE(csv.find("Alder Bakery"), std::string::npos) << csv;
  EXPECT_NE(csv.find("Birch Books"), std::string::npos) << csv;
}

TEST_F(ExtractWebEngineTest, CtrlCStopsPageTextAtOnce) {
  // /slow.html, the next page of broken1.html, does not answer within the test.
  LoopbackServer server(testing::fixtureSite(kSite, std::chrono::seconds(30)));
  const auto running = testing::startCommand(
      QUOR_BINARY,
      {"page-text", "--browser", "webengine", "--timeout", "60", server.url("/slow.html")});
  ASSERT_GT(running.pid, 0);
  ASSERT_TRUE(testing::waitForRequest(server, testing::kSlowPage));
  const auto interrupted = std::chrono::steady_clock::now();
  ::kill(running.pid, SIGINT);
  const auto r = testing::finishCommand(running);
  // Ended by Ctrl-C, not by the 60 s time-out.
  EXPECT_LT(std::chrono::steady_clock::now() - interrupted, std::chrono::seconds(30));
  EXPECT_EQ(r.exitStatus, 130) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("interrupted"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace quor
