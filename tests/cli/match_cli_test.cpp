/*
 * End-to-end tests of the `match` subcommand. Each test runs the built binary on a template and
 * page-text files written into the fixture's temporary folder, then checks the exit status,
 * standard error, and the bytes sent to standard output or to -o. pageText builds page-text input
 * in the shared CRLF line format. The tests expect these exit statuses: 0 when all records match;
 * 1 when a record fails, nothing is found, or the output cannot be written; 2 when an input or the
 * output path is refused before any matching. When no rows come out, a file already at the -o path
 * keeps its old bytes.
 */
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

// Folder holding the worked example's template.qvt, its page.txt and the golden rows.csv the
// output must equal byte for byte.
const std::string kWorked = std::string(QUOR_TEST_DATA) + "/results/worked_example/";
// Prefix of every default-format output in these tests; the csv-header and jsonl formats in
// FormatsAndCaptureOrder do not start with it.
constexpr char kBom[] = "\xEF\xBB\xBF";

class MatchCliTest : public testing::TempFolderTest {
 protected:
  static std::string pageText(std::initializer_list<const char*> lines) {
    std::string text = "Key?\r\n";
    for (const char* line : lines) text += std::string(line) + "\r\n";
    return text;
  }
};

// With -o the rows go only to the file and standard output stays empty; the count of entries is
// reported on standard error.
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

// page1 is passed twice, so three pages feed one list. The expected order keeps both case
// variants, "alpha" before "Alpha", then "beta", with the row that has no Name last.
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

// Field 1 is marked under [HTTPs], and the second record's value "50% off" fails there (the
// explain test shows the same input failing with an invalid hex digit). The run exits 1 and names
// the page, record and field, yet it still writes both rows.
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

// "SPAN(name" has an unbalanced parenthesis, so the record start cannot be built and the whole
// page fails; with no rows, the existing -o file is left as it was.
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
  // No line of the page starts with SPANname, so no record begins at all.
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
  // Four -o paths reach an input: the template, the page itself, the page through sub/.., and the
  // page through a symlink. Each must give exit 2, and both inputs must keep their exact bytes.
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

// Writing to /dev/full fails with "No space left on device", which must reach standard error. The
// last check shows the device was written to in place and not replaced by a regular file.
TEST_F(MatchCliTest, StandardOutputThatFailsSaysWhy) {
  const std::string qvt = createFile("t.qvt", "[Fields]\r\nFieldCount=1\r\n0=SPANname\r\n");
  const std::string page = createFile("p.txt", pageText({"SPANname: A"}));
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  const auto toFile = runCommand(QUOR_BINARY, {"match", qvt, page, "-o", "/dev/full"});
  EXPECT_EQ(toFile.exitStatus, 1);
  EXPECT_NE(toFile.err.find("No space left on device"), std::string::npos) << toFile.err;
  EXPECT_TRUE(fs::is_character_file("/dev/full"));
}

// Each case is refused with exit 2 and a message before any output is made, so out.csv keeps
// "previous run". "no page named" passes only the template.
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
  // Two outputs that cannot be written: a path under a regular file, which cannot serve as a
  // folder, and /dev/full. TMPDIR points at an empty folder for each run, so any rescue file put
  // there would make the emptiness check fail.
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
  // The regular file used as a would-be folder is untouched.
  EXPECT_EQ(slurp(notAFolder), "x");
}

// --explain tells, record by record, where each cell came from and how it was made, and what
// became of the row; the rows then go only to -o.
TEST_F(MatchCliTest, ExplainTellsWhereEachCellCameFrom) {
  // Field 0 is capitalized, field 1 has a formula, field 2 is multiple, field 3 is e-mail and
  // field 4 is a web link. Records 1 and 2 differ only in "joe bar" versus "Joe bar"; both
  // capitalize to "Joe Bar", so record 2 is a duplicate. Record 3 fails at field 4 on "50% off".
  const std::string qvt = createFile(
      "t.qvt",
      "[Fields]\r\nFieldCount=5\r\n0=SPANname\r\n1=SPANcity\r\n2=LI\r\n3=SPANmail\r\n4=Aweb\r\n"
      "[Formulas]\r\n1={*}, {AA}\r\n[Multiple]\r\n2=1\r\n[Emails]\r\n3=1\r\n[HTTPs]\r\n4=1\r\n"
      "[Capitalized]\r\n0=1\r\n");
  const std::string page = createFile(
      "p.txt", pageText({"H1: Results", "SPANname: joe bar", "SPANcity: Austin, TX", "LI: a",
                         "LI: b", "SPANname: Joe bar", "SPANcity: Austin, TX", "LI: a", "LI: b",
                         "SPANname: sale", "SPANcity: Dallas", "Aweb: 50% off"}));
  const std::string out = (m_dir / "rows.csv").string();
  const auto r = runCommand(QUOR_BINARY, {"match", qvt, page, "--explain", "-o", out});
  // Exit 1 comes from record 3's failure, just as in a run without --explain.
  EXPECT_EQ(r.exitStatus, 1) << "a record failed: " << r.err;
  const std::string expected =
      page +
      ": record 1 (from line 3): is a new row\n"
      "  field 0 SPANname [capitalized]: line 3 \"SPANname: joe bar\" -> \"Joe Bar\"\n"
      "  field 1 SPANcity [formula {*}, {AA}]: line 4 \"SPANcity: Austin, TX\" -> "
      "\"Austin\" | \"TX\"\n"
      "  field 2 LI [multiple]:\n"
      "    line 5 \"LI: a\" -> \"a\"\n"
      "    line 6 \"LI: b\" -> \"b\"\n"
      "  field 3 SPANmail [e-mail]: no line of the record matches SPANmail: (.+) -> "
      "empty\n"
      "  field 4 Aweb [web link]: no line of the record matches Aweb: (.+) -> empty\n" +
      page +
      ": record 2 (from line 7): is a duplicate of an earlier row and is dropped\n"
      "  field 0 SPANname [capitalized]: line 7 \"SPANname: Joe bar\" -> \"Joe Bar\"\n"
      "  field 1 SPANcity [formula {*}, {AA}]: line 8 \"SPANcity: Austin, TX\" -> "
      "\"Austin\" | \"TX\"\n"
      "  field 2 LI [multiple]:\n"
      "    line 9 \"LI: a\" -> \"a\"\n"
      "    line 10 \"LI: b\" -> \"b\"\n"
      "  field 3 SPANmail [e-mail]: no line of the record matches SPANmail: (.+) -> "
      "empty\n"
      "  field 4 Aweb [web link]: no line of the record matches Aweb: (.+) -> empty\n" +
      page +
      ": record 3 (from line 11): failed at field 4: Invalid hex digit in URL; its "
      "partial row is a new row\n"
      "  field 0 SPANname [capitalized]: line 11 \"SPANname: sale\" -> \"Sale\"\n"
      "  field 1 SPANcity [formula {*}, {AA}]: line 12 \"SPANcity: Dallas\" -> \"Dallas\" "
      "(the formula did not match: the text is kept whole)\n"
      "  field 2 LI [multiple]: no line of the record matches LI: (.+) -> empty\n"
      "  field 3 SPANmail [e-mail]: no line of the record matches SPANmail: (.+) -> "
      "empty\n";
  // With -o the rows go to the file, so standard output holds exactly the explanation.
  EXPECT_EQ(r.out, expected);
  EXPECT_NE(r.err.find("record 3, field 4"), std::string::npos) << r.err;
  // The rows are those of a run without --explain.
  const std::string plain = (m_dir / "plain.csv").string();
  EXPECT_EQ(runCommand(QUOR_BINARY, {"match", qvt, page, "-o", plain}).exitStatus, 1);
  EXPECT_EQ(slurp(out), slurp(plain));

  // Without -o the explanation is all standard output holds.
  const auto alone = runCommand(QUOR_BINARY, {"match", qvt, page, "--explain"});
  EXPECT_EQ(alone.out, expected);

  // A record whose first field has no value line.
  const std::string anchor = createFile("a.txt", pageText({"SPANnameOH: <b>x</b>"}));
  const auto empty = runCommand(QUOR_BINARY, {"match", qvt, anchor, "--explain"});
  EXPECT_EQ(empty.out, anchor +
                           ": record 1 (from line 2): is a new row\n"
                           "  field 0 SPANname [capitalized]: no line of the record reads "
                           "SPANname: (.+), so every cell stays empty\n");
}

// Page 1 gives name "beta", LI values "x" and "y,z", and a city split by the formula into "Austin"
// and "TX". Page 2 gives a name with quotes, no LI and "Dallas", which the formula does not split.
// The default output sorts "Alpha" first and puts each value in its own quoted cell. --keep-order
// keeps page order. csv-header adds a row of field names, quotes only where needed and joins
// values with a newline. jsonl writes multiple and split fields as arrays, an empty LI as [], and
// an unsplit city as a string.
TEST_F(MatchCliTest, FormatsAndCaptureOrder) {
  const std::string qvt =
      createFile("t.qvt",
                 "[Fields]\r\nFieldCount=3\r\n0=SPANname\r\n1=LI\r\n2=SPANcity\r\n"
                 "[Multiple]\r\n1=1\r\n[Formulas]\r\n2={*}, {AA}\r\n");
  const std::string page =
      createFile("p.txt", pageText({"SPANname: beta", "LI: x", "LI: y,z", "SPANcity: Austin, TX",
                                    "SPANname: Alpha \"A\"", "SPANcity: Dallas"}));
  // options -> the output.
  const std::vector<std::pair<std::vector<std::string>, std::string>> table = {
      {{},
       std::string(kBom) + "\"Alpha \"\"A\"\"\",\"\",\"Dallas\"\r\n" +
           "\"beta\",\"x\",\"y,z\",\"Austin\",\"TX\"\r\n"},
      {{"--keep-order"},
       std::string(kBom) + "\"beta\",\"x\",\"y,z\",\"Austin\",\"TX\"\r\n" +
           "\"Alpha \"\"A\"\"\",\"\",\"Dallas\"\r\n"},
      {{"--format", "csv-header"},
       "SPANname,LI,SPANcity\r\n"
       "\"Alpha \"\"A\"\"\",,Dallas\r\n"
       "beta,\"x\ny,z\",\"Austin\nTX\"\r\n"},
      {{"--format", "jsonl", "--keep-order"},
       "{\"SPANname\":\"beta\",\"LI\":[\"x\",\"y,z\"],\"SPANcity\":[\"Austin\",\"TX\"]}\n"
       "{\"SPANname\":\"Alpha \\\"A\\\"\",\"LI\":[],\"SPANcity\":\"Dallas\"}\n"},
  };
  for (const auto& [options, expected] : table) {
    std::vector<std::string> args = {"match", qvt, page};
    args.insert(args.end(), options.begin(), options.end());
    const auto r = runCommand(QUOR_BINARY, args);
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.out, expected) << (options.empty() ? "default" : options.back());
    // The same bytes in a file.
    const std::string out = (m_dir / "rows.out").string();
    // The same arguments plus -o must write the same bytes that went to standard output.
    args.insert(args.end(), {"-o", out});
    ASSERT_EQ(runCommand(QUOR_BINARY, args).exitStatus, 0);
    EXPECT_EQ(slurp(out), expected);
  }
}

}  // namespace
}  // namespace quor
