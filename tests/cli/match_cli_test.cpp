#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/run_command.h"
#include "tests/support/temp_folder.h"

namespace quor {
namespace {

using testing::runCommand;
using testing::slurp;
namespace fs = std::filesystem;

const std::string kWorked = std::string(QUOR_TEST_DATA) + "/results/worked_example/";
constexpr char kBom[] = "\xEF\xBB\xBF";

class MatchCliTest : public testing::TempFolderTest {
 protected:
  static std::string pageText(std::initializer_list<const char*> lines) {
    std::string text = "Key?\r\n";
    for (const char* line : lines) text += std::string(line) + "\r\n";
    return text;
  }
};

TEST_F(MatchCliTest, WorkedExampleWritesTheGoldenFile) {
  const std::string out = (m_dir / "rows.csv").string();
  const auto r =
      runCommand(QUOR_BINARY, {"match", kWorked + "template.qvt", kWorked + "page.txt", "-o", out});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(slurp(out), slurp(kWorked + "rows.csv"));
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("2 entries"), std::string::npos) << r.err;

  // Without -o the same bytes go to standard output.
  const auto toStdout =
      runCommand(QUOR_BINARY, {"match", kWorked + "template.qvt", kWorked + "page.txt"});
  EXPECT_EQ(toStdout.exitStatus, 0) << toStdout.err;
  EXPECT_EQ(toStdout.out, slurp(kWorked + "rows.csv"));
}

TEST_F(MatchCliTest, PagesShareOneListWithoutDuplicatesInNameOrder) {
  const std::string qvt =
      createFile("t.qvt", "[Fields]\r\nFieldCount=2\r\n0=SPANname\r\n1=SPANcity\r\n");
  const std::string page1 = createFile(
      "p1.txt", pageText({"SPANname: beta", "SPANcity: X", "SPANname: Alpha", "SPANcity: Y"}));
  // The second page repeats beta (dropped) and adds a row whose cells split the same characters
  // differently from "Alpha","Y" (dropped too), a case variant and a row with no Name.
  const std::string page2 = createFile(
      "p2.txt",
      "\xEF\xBB\xBF" + pageText({"SPANname: beta", "SPANcity: X", "SPANname: AlphaY",
                                 "SPANname: alpha", "SPANcity: Y", "DIV: --+--", "SPANcity: Z"}));
  const auto r = runCommand(QUOR_BINARY, {"match", qvt, page1, page2, page1});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  // The "--+--" record has no Name line, so all its cells stay empty. It stays last: the third
  // page adds no new row that would re-sort the list.
  EXPECT_EQ(r.out, std::string(kBom) +
                       "\"alpha\",\"Y\"\r\n"
                       "\"Alpha\",\"Y\"\r\n"
                       "\"beta\",\"X\"\r\n"
                       "\"\",\"\"\r\n");
}

TEST_F(MatchCliTest, FailedRecordsAreReportedAndTheRestIsWritten) {
  const std::string qvt =
      createFile("t.qvt", "[Fields]\r\nFieldCount=2\r\n0=SPANname\r\n1=Aweb\r\n[HTTPs]\r\n1=1\r\n");
  const std::string page = createFile("p.txt", pageText({"SPANname: Good", "Aweb: www.good.example",
                                                         "SPANname: Sale", "Aweb: 50% off"}));
  const std::string out = (m_dir / "out.csv").string();
  const auto r = runCommand(QUOR_BINARY, {"match", qvt, page, "-o", out});
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_NE(r.err.find(page + ": record 2, field 1: Your QVT template does not work properly. "
                              "Kindly revise it!"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(slurp(out), std::string(kBom) +
                            "\"Good\",\"www.good.example\"\r\n"
                            "\"Sale\",\"\"\r\n");  // the partial row keeps what was filled
}

TEST_F(MatchCliTest, RecordStartThatDoesNotCompileFailsThePage) {
  const std::string qvt = createFile("t.qvt", "[Fields]\r\nFieldCount=1\r\n0=SPAN(name\r\n");
  const std::string page = createFile("p.txt", pageText({"SPANname: A"}));
  const std::string out = createFile("out.csv", "previous run");
  const auto r = runCommand(QUOR_BINARY, {"match", qvt, page, "-o", out});
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_NE(r.err.find(page + ": "), std::string::npos) << r.err;
  EXPECT_EQ(slurp(out), "previous run") << "no rows, no file written";
}

// Nothing found is a job that failed, with exit status 1 as in extract; no file is written.
TEST_F(MatchCliTest, PagesWithoutRecordsWriteNothingAndExitWithOne) {
  const std::string qvt = createFile("t.qvt", "[Fields]\r\nFieldCount=1\r\n0=SPANname\r\n");
  const std::string page = createFile("p.txt", pageText({"DIVother: no listing here"}));
  const std::string out = createFile("out.csv", "previous run");
  const auto toFile = runCommand(QUOR_BINARY, {"match", qvt, page, "-o", out});
  EXPECT_EQ(toFile.exitStatus, 1) << toFile.err;
  EXPECT_NE(toFile.err.find("no rows"), std::string::npos) << toFile.err;
  EXPECT_EQ(slurp(out), "previous run");
  const auto toStdout = runCommand(QUOR_BINARY, {"match", qvt, page});
  EXPECT_EQ(toStdout.exitStatus, 1);
  EXPECT_EQ(toStdout.out, "");
}

// -o naming an input, by any name that reaches the same file, is refused before anything runs.
TEST_F(MatchCliTest, OutputOntoAnInputIsRefused) {
  const std::string templateText = "[Fields]\r\nFieldCount=1\r\n0=SPANname\r\n";
  const std::string qvt = createFile("t.qvt", templateText);
  const std::string pageBytes = pageText({"SPANname: A"});
  const std::string page = createFile("p.txt", pageBytes);
  fs::create_symlink(page, m_dir / "link.txt");
  fs::create_directory(m_dir / "sub");
  struct Case {
    std::string output;
    const char* says;
  };
  const std::vector<Case> cases = {
      {qvt, "is the template"},
      {page, "is the page-text input"},
      {(m_dir / "sub" / ".." / "p.txt").string(), "is the page-text input"},
      {(m_dir / "link.txt").string(), "is the page-text input"},
  };
  for (const Case& c : cases) {
    const auto r = runCommand(QUOR_BINARY, {"match", qvt, page, "-o", c.output});
    EXPECT_EQ(r.exitStatus, 2) << c.output << ": " << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(slurp(qvt), templateText);
    EXPECT_EQ(slurp(page), pageBytes);
  }
}

TEST_F(MatchCliTest, StandardOutputThatFailsSaysWhy) {
  const std::string qvt = createFile("t.qvt", "[Fields]\r\nFieldCount=1\r\n0=SPANname\r\n");
  const std::string page = createFile("p.txt", pageText({"SPANname: A"}));
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  const auto toFile = runCommand(QUOR_BINARY, {"match", qvt, page, "-o", "/dev/full"});
  EXPECT_EQ(toFile.exitStatus, 1);
  EXPECT_NE(toFile.err.find("No space left on device"), std::string::npos) << toFile.err;
  EXPECT_TRUE(fs::is_character_file("/dev/full"));
}

TEST_F(MatchCliTest, UnusableInputWritesNothing) {
  const std::string qvt = createFile("t.qvt", "[Fields]\r\nFieldCount=1\r\n0=SPANname\r\n");
  const std::string page = createFile("p.txt", pageText({"SPANname: A"}));
  const std::string out = createFile("out.csv", "previous run");
  struct Case {
    const char* name;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"missing page", {"match", qvt, page, (m_dir / "nope.txt").string(), "-o", out}},
      {"page is a folder", {"match", qvt, m_dir.string(), "-o", out}},
      {"missing template", {"match", (m_dir / "nope.qvt").string(), page, "-o", out}},
      {"template without fields", {"match", createFile("empty.qvt", ""), page, "-o", out}},
      {"negative field count",
       {"match", createFile("neg.qvt", "[Fields]\r\nFieldCount=-1\r\n"), page, "-o", out}},
      {"no page named", {"match", qvt, "-o", out}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = runCommand(QUOR_BINARY, c.args);
    EXPECT_EQ(r.exitStatus, 2) << r.err;
    EXPECT_FALSE(r.err.empty());
    EXPECT_EQ(slurp(out), "previous run");
  }
}

// The rows of match can be made again from its inputs, so a failed write keeps no rescue copy;
// an existing file is said to be unchanged only where it would have been replaced.
TEST_F(MatchCliTest, OutputThatCannotBeWrittenKeepsTheOldFile) {
  const std::string qvt = createFile("t.qvt", "[Fields]\r\nFieldCount=1\r\n0=SPANname\r\n");
  const std::string page = createFile("p.txt", pageText({"SPANname: A"}));
  const std::string notAFolder = createFile("plain", "x");
  fs::create_directory(path("tmp"));
  const struct {
    std::string output;
    std::string says;
    bool saysUnchanged;
  } cases[] = {
      {notAFolder + "/out.csv", "quor match: " + notAFolder + "/out.csv was not written (", true},
      {"/dev/full", "quor match: /dev/full was not written (cannot write /dev/full: No space left",
       false},
  };
  for (const auto& c : cases) {
    ::setenv("TMPDIR", path("tmp").c_str(), 1);
    const auto r = runCommand(QUOR_BINARY, {"match", qvt, page, "-o", c.output});
    ::unsetenv("TMPDIR");
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("existing file of that name is unchanged") != std::string::npos,
              c.saysUnchanged)
        << r.err;
    EXPECT_TRUE(fs::is_empty(path("tmp"))) << "no rescue file";
  }
  EXPECT_EQ(slurp(notAFolder), "x");
}

}  // namespace
}  // namespace quor
