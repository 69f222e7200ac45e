// End to end: --browser on the binary without Chromium. Static is the default and runs no
// scripts (and says so once); webengine needs quor-webengine beside quor.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/run_command.h"
#include "tests/support/temp_folder.h"

namespace quor {
namespace {

using testing::runCommand;
using testing::slurp;
namespace fs = std::filesystem;

const std::string kExamples = std::string(QUOR_SOURCE_DIR) + "/examples/";

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++n;
  }
  return n;
}

class BrowserOptionCliTest : public testing::TempFolderTest {};

// The script site without scripts: the "Show number" links stay links and the INPUT button
// leads nowhere, so page 1's rows are captured as they read, once each, and the summary says why.
TEST_F(BrowserOptionCliTest, StaticOnTheScriptSiteCapturesPageOneAndSaysScriptsDidNotRun) {
  const std::string out = path("rows.csv");
  const auto r = runCommand(
      QUOR_BINARY, {"extract", "--browser", "static", kExamples + "script-site.qvt", "--start",
                    "file://" + kExamples + "script-site/page1.html", "-o", out});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  const std::string csv = slurp(out);
  EXPECT_EQ(occurrences(csv, "\"Show number\""), 3u) << csv;
  EXPECT_NE(csv.find("\"Circuit Pros\""), std::string::npos) << csv;
  EXPECT_EQ(csv.find("Delta Lighting"), std::string::npos) << csv;
  EXPECT_EQ(occurrences(r.err, "scripts did not run: the static browser"), 1u) << r.err;
  EXPECT_NE(r.err.find("--browser webengine"), std::string::npos) << r.err;
}

// A site without scripts gets no such note, with the option or without it.
TEST_F(BrowserOptionCliTest, NoScriptNoteWhereThePagesHaveNone) {
  for (const bool named : {false, true}) {
    std::vector<std::string> args{"extract", kExamples + "sample.qvt",
                                  "--start", "file://" + kExamples + "site/page1.html",
                                  "-o",      path(named ? "named.csv" : "default.csv")};
    if (named) args.insert(args.begin() + 1, {"--browser", "static"});
    const auto r = runCommand(QUOR_BINARY, args);
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.err.find("scripts did not run"), std::string::npos) << r.err;
  }
  EXPECT_EQ(slurp(path("named.csv")), slurp(path("default.csv")));
}

// quor alone in a folder cannot hand a webengine run over: a clear message, exit status 2, and
// nothing written (no output, no journal).
TEST_F(BrowserOptionCliTest, WebEngineWithoutTheSiblingBinaryIsRefused) {
  const std::string lonely = path("quor");
  fs::copy_file(QUOR_BINARY, lonely);
  fs::permissions(lonely, fs::perms::owner_all);
  const std::string page = "file://" + kExamples + "script-site/page1.html";
  struct Case {
    std::vector<std::string> args;
    std::string verb;
  };
  const Case cases[] = {
      {{"extract", "--browser", "webengine", kExamples + "script-site.qvt", "--start", page, "-o",
        path("rows.csv")},
       "extract"},
      {{"page-text", "--browser", "webengine", page}, "page-text"},
  };
  for (const Case& c : cases) {
    const auto r = runCommand(lonely, c.args);
    EXPECT_EQ(r.exitStatus, 2) << c.verb << ": " << r.err;
    EXPECT_NE(
        r.err.find("quor " + c.verb + ": --browser webengine needs " + path("quor-webengine")),
        std::string::npos)
        << r.err;
    EXPECT_EQ(r.out, "") << c.verb;
  }
  EXPECT_EQ(entryNames(), std::vector<std::string>{"quor"});
}

TEST_F(BrowserOptionCliTest, AnUnknownBrowserIsABadArgument) {
  const auto r = runCommand(
      QUOR_BINARY, {"page-text", "--browser", "lynx", kExamples + "script-site/page1.html"});
  EXPECT_EQ(r.exitStatus, 2) << r.err;
  EXPECT_NE(r.err.find("--browser"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace quor
