/*
 * Runs the built quor binary's check verb on small templates written into a temporary folder and
 * judges it by its exit status, standard output and standard error. Each test builds the template
 * bytes with CR LF line ends, writes them through createFile, then calls runCommand with "check"
 * and options such as --json, --strict and --page. Exit status 0 stands for a template that loads
 * (warnings allowed), 1 for broken patterns or warnings under --strict, and 2 for input that
 * cannot be used at all. The JSON form is parsed with nlohmann::json, so a run that prints
 * anything but JSON on standard output makes parse throw and fails the test.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "tests/support/run_command.h"
#include "tests/support/temp_folder.h"

namespace quor {
namespace {

using testing::runCommand;
namespace fs = std::filesystem;

using CheckCliTest = testing::TempFolderTest;

// The one template touches every part of the JSON description: three fields, a formula, an e-mail
// flag, the source URL, the author, a next-page rule with a link type, and phone toggles.
TEST_F(CheckCliTest, JsonDescribesTheTemplate) {
  const std::string path =
      createFile("t.qvt",
                 "[Fields]\r\nFieldCount=3\r\n0=SPANname\r\n1=SPANcity\r\n2=Amail\r\n[Formulas]\r\n"
                 "1={*}, {AA}\r\n[Emails]\r\n2=1\r\n[WebSource]\r\nURL=http://127.0.0.1/list\r\n"
                 "[Author]\r\nName=Desk [1/2/2024]\r\n[NextPage]\r\nType=NextPagebyText\r\n"
                 "Pattern=Next\r\nLinkType=INPUT\r\n[PhoneToggles]\r\nPattern=Show phone\r\n");
  // With --json the description is the whole of standard output; anything else printed there would
  // stop the parse below.
  const auto r = runCommand(QUOR_BINARY, {"check", "--json", path});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  const auto j = nlohmann::json::parse(r.out);
  ASSERT_EQ(j["fields"].size(), 3u);
  EXPECT_EQ(j["fields"][0]["tag"], "SPANname");
  EXPECT_EQ(j["fields"][1]["formula"], "{*}, {AA}");
  // The e-mail flag comes from [Emails] 2=1; phone stays false because the template has no
  // [Phones] section at all.
  EXPECT_EQ(j["fields"][2]["email"], true);
  EXPECT_EQ(j["fields"][2]["phone"], false);
  EXPECT_EQ(j["sourceUrl"], "http://127.0.0.1/list");
  // The author's value keeps its bracketed part, so brackets inside a value are not read as a
  // section header.
  EXPECT_EQ(j["author"], "Desk [1/2/2024]");
  EXPECT_EQ(j["nextPage"]["type"], "NextPagebyText");
  EXPECT_EQ(j["nextPage"]["pattern"], "Next");
  EXPECT_EQ(j["nextPage"]["linkType"], "INPUT");
  // No Delay key is written under [NextPage], so the report gives false rather than leaving the
  // key out.
  EXPECT_EQ(j["nextPage"]["delay"], false);
  EXPECT_EQ(j["phoneToggles"], "Show phone");

  // Without --json the same template is described as text; the search expects the tag, two blanks,
  // then the formula.
  const auto text = runCommand(QUOR_BINARY, {"check", path});
  EXPECT_EQ(text.exitStatus, 0);
  EXPECT_NE(text.out.find("SPANcity  formula {*}, {AA}"), std::string::npos) << text.out;
}

// "SPAN(addr" has an unbalanced parenthesis in a tag and "{*" an unclosed brace in a formula; the
// template still loads, so the exit status is 1, not 2.
TEST_F(CheckCliTest, BrokenPatternsNameFieldOffsetAndReason) {
  const std::string path =
      createFile("bad.qvt",
                 "[Fields]\r\nFieldCount=3\r\n0=SPANname\r\n1=SPAN(addr\r\n2=DIV\r\n"
                 "[Formulas]\r\n2={*\r\n");
  const auto r = runCommand(QUOR_BINARY, {"check", "--json", path});
  EXPECT_EQ(r.exitStatus, 1);
  const auto j = nlohmann::json::parse(r.out);
  // Two errors, listed in field order: field 1's tag and field 2's formula; field 0's tag compiles
  // and adds none.
  ASSERT_EQ(j["errors"].size(), 2u);
  EXPECT_EQ(j["errors"][0]["field"], 1);
  EXPECT_EQ(j["errors"][1]["field"], 2);
  EXPECT_EQ(j["errors"][1]["pattern"], "formula");
  // Standard error carries the field number with the kind of pattern in parentheses, an offset,
  // and the reason the regular expression gave.
  EXPECT_NE(r.err.find("field 1 (tag)"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("offset"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("missing closing parenthesis"), std::string::npos) << r.err;

  // Patterns that record matching never compiles are not checked either: a formula of field 0,
  // of a field without a tag, of a single e-mail value.
  const std::string unused =
      createFile("unused.qvt",
                 "[Fields]\r\nFieldCount=3\r\n0=SPANname\r\n1=\r\n2=Amail\r\n"
                 "[Formulas]\r\n0={*\r\n1={*\r\n2={*\r\n[Emails]\r\n2=1\r\n");
  // All three formulas hold the same "{*" that failed above, yet the run exits 0 with an empty
  // error list.
  const auto fine = runCommand(QUOR_BINARY, {"check", "--json", unused});
  EXPECT_EQ(fine.exitStatus, 0) << fine.err;
  EXPECT_TRUE(nlohmann::json::parse(fine.out)["errors"].empty()) << fine.out;
}

// A template of two fields and a next-page rule, with `extra` lines appended (CR LF added).
std::string lintTemplate(const std::string& extra) {
  // The base has two fields and a next-page rule of its own, so any warning a case expects comes
  // from the lines it appends.
  std::string text =
      "[Fields]\r\nFieldCount=2\r\n0=SPANcname\r\n1=SPANcity\r\n[NextPage]\r\n"
      "Type=NextPagebyText\r\nPattern=Next\r\n";
  // Each LF in `extra` closes a line and gets CR LF; e.g. "[Phone]\n1=1" adds "[Phone]\r\n" and,
  // through the last line, "1=1\r\n".
  std::string line;
  for (char c : extra) {
    if (c == '\n') {
      text += line + "\r\n";
      line.clear();
    } else {
      line += c;
    }
  }
  // A last line without a trailing newline still gets CR LF; an empty `extra` adds nothing.
  return text + (line.empty() ? "" : line + "\r\n");
}

// Each case must load (exit 0), print a line starting "warning: " with the expected text, fail
// under --strict with 1, and list at least one warning in the JSON report.
TEST_F(CheckCliTest, WarnsOfWhatLoadsButDoesNotWorkAsMeant) {
  struct Case {
    std::string name;
    std::string file;  // the whole template
    std::string warning;
  };
  // Cases that need their own FieldCount or next-page Type give the whole file; "a section given
  // twice" relies on the base's [NextPage] plus the appended one.
  const std::vector<Case> cases = {
      {"misspelt section", lintTemplate("[Phone]\n1=1"),
       "unknown section [Phone] (did you mean Phones?); its keys are not read"},
      {"misspelt key", lintTemplate("[WebSource]\nULR=http://dir.test/"),
       "unknown key [WebSource] ULR (did you mean URL?)"},
      {"unknown type",
       "[Fields]\r\nFieldCount=1\r\n0=SPANcname\r\n[NextPage]\r\nType=NextPagebyTxt\r\n"
       "Pattern=Next\r\n",
       "Type=NextPagebyTxt is not a next-page type (did you mean NextPagebyText?)"},
      {"FieldCount below the keys", lintTemplate("[Fields]\n2=SPANphone\n3=Aweb"),
       "FieldCount is 2, but [Fields] has tags for fields 2 and 3, which are not read"},
      {"FieldCount above the keys", "[Fields]\r\nFieldCount=4\r\n0=SPANcname\r\n1=SPANcity\r\n",
       "FieldCount is 4, but fields 2 and 3 have no tag in [Fields]"},
      {"flag on a field that does not exist", lintTemplate("[Phones]\n5=1"),
       "a flag for field 5, which does not exist (FieldCount is 2)"},
      {"flag that reads as off", lintTemplate("[Capitalized]\n0=yes"),
       "[Capitalized] 0=yes reads as off"},
      {"a blank splits the next-page pattern",
       "[Fields]\r\nFieldCount=1\r\n0=SPANcname\r\n[NextPage]\r\nType=NextPagebyText\r\n"
       "Pattern=Next Page\r\n",
       "\"Next Page\" is 2 alternatives, \"Next\" and \"Page\": a blank separates alternatives "
       "as \"|\" does; for one phrase write Pattern='\"Next Page\"'"},
      {"a blank in one of several alternatives",
       "[Fields]\r\nFieldCount=1\r\n0=SPANcname\r\n[NextPage]\r\nType=nextpagebyclass\r\n"
       "Pattern=next|button next\r\n",
       "for one phrase write Pattern=next|\"button next\""},
      {"a parenthesis in a formula", lintTemplate("[Formulas]\n1=({000}) {000}-{0000}"),
       "\"(\" is read as a group of the regular expression"},
      {"an anchor in the middle", lintTemplate("[Formulas]\n1={*} $ {*}"), "can never match"},
      {"a formula on field 0", lintTemplate("[Formulas]\n0={*} {*}"),
       "field 0: formula \"{*} {*}\" is never applied"},
      {"a formula on a phone field", lintTemplate("[Formulas]\n1={*}\n[Phones]\n1=1"),
       "is never applied: the field's value is cleaned as a phone number instead"},
      {"a section given twice", lintTemplate("[NextPage]\nDelay=1"),
       "the section [NextPage] appears a second time; only the first one is read"},
      {"a link type in lower case",
       "[Fields]\r\nFieldCount=1\r\n0=SPANcname\r\n[NextPage]\r\nType=NextPagebyID\r\n"
       "Pattern=go\r\nLinkType=input\r\n",
       "LinkType=input never equals a tag name"},
  };
  for (const Case& c : cases) {
    // Every case writes to the same name, lint.qvt.
    const std::string path = createFile("lint.qvt", c.file);
    const auto r = runCommand(QUOR_BINARY, {"check", path});
    EXPECT_EQ(r.exitStatus, 0) << c.name << "\n" << r.err;
    EXPECT_NE(r.err.find("warning: "), std::string::npos) << c.name;
    EXPECT_NE(r.err.find(c.warning), std::string::npos) << c.name << "\n" << r.err;
    // --strict turns any warning into exit status 1 while the plain run stays at 0.
    const auto strict = runCommand(QUOR_BINARY, {"check", "--strict", path});
    EXPECT_EQ(strict.exitStatus, 1) << c.name;
    const auto json = runCommand(QUOR_BINARY, {"check", "--json", path});
    EXPECT_FALSE(nlohmann::json::parse(json.out)["warnings"].empty()) << c.name;
  }

  // The writer's next-page row counts in FieldCount without a tag, and other names are fine.
  const std::string sound =
      createFile("sound.qvt",
                 "[fields]\r\nfieldcount=3\r\n0=SPANcname\r\n1=SPANcity\r\n[WebSource]\r\nURL=\r\n"
                 "[Author]\r\nName=Desk [1/2/2024]\r\n[Formulas]\r\n1={*}, {AA}\r\n[NextPage]\r\n"
                 "Type=NextPagebyText\r\nPattern=Next|\"Next Page\"\r\n[Multiple]\r\n1=0x10\r\n");
  // Lower-case section and key names, an empty URL, a quoted alternative and the value 0x10 all
  // pass under --strict with nothing at all on standard error.
  const auto r = runCommand(QUOR_BINARY, {"check", "--strict", sound});
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.err, "");
}

// A directory page whose Next link reads "Next Page", at the top and the bottom.
const char kNextPagePage[] =
    "<html><body><a href='p2.html' class='button'>Next Page</a>"
    "<div><h3>Harbor Books</h3><span class='city'>New York, NY 10004</span></div>"
    "<div><h3>Lantern Cafe</h3><span class='city'>New York</span></div>"
    "<div><h3>Quay Hardware</h3><span class='city'>Brooklyn, NY 11201</span></div>"
    "<a href='p2.html' class='button'>Next Page</a></body></html>";

// The page has three records; Lantern Cafe's city lacks the state and ZIP, so field 1's formula
// misses once, and no SPANphone exists, so field 2 never matches.
TEST_F(CheckCliTest, PageReportNamesTheLinkTheRuleMissesAndHowToWriteIt) {
  const std::string page = createFile("page1.html", kNextPagePage);
  const std::string path = createFile(
      "t.qvt",
      "[Fields]\r\nFieldCount=3\r\n0=H3\r\n1=SPANcity\r\n2=SPANphone\r\n[Formulas]\r\n"
      "1={*}, {AA} {00000}\r\n[NextPage]\r\nType=NextPagebyText\r\nPattern=Next Page\r\n");
  // --page takes a local file path here, not a URL.
  const auto r = runCommand(QUOR_BINARY, {"check", path, "--page", page});
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  // The template warning still goes to standard error, while the page report goes to standard
  // output.
  EXPECT_NE(r.err.find("warning: [NextPage] Pattern \"Next Page\" is 2 alternatives"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.out.find("records:    3"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("0  H3  filled in 3 of 3"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("1  SPANcity  filled in 3 of 3"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("the formula did not match 1 of them (first: \"New York\")"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("never matched: field 2"), std::string::npos) << r.out;
  // The report counts record 2 as short, and the JSON below lists the same record in shortRows.
  EXPECT_NE(r.out.find("fewer cells: 1 of 3 rows have fewer than 5 cells (records 2)"),
            std::string::npos)
      << r.out;
  // With Pattern=Next Page read as two alternatives, no element is picked, and the report lists
  // the nearest candidate instead.
  EXPECT_NE(r.out.find("no element matches NextPagebyText \"Next Page\"; nearest:"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("A \"Next Page\" -> file://"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("to click it: Type=NextPagebyText Pattern='\"Next Page\"'"),
            std::string::npos)
      << r.out;

  // Written as the report says, the rule picks the link.
  const std::string fixed =
      createFile("fixed.qvt",
                 "[Fields]\r\nFieldCount=1\r\n0=H3\r\n[NextPage]\r\nType=NextPagebyText\r\n"
                 "Pattern='\"Next Page\"'\r\n");
  // The quoted pattern raises no warning, so even --strict exits 0, and the report now says which
  // element would be clicked.
  const auto ok = runCommand(QUOR_BINARY, {"check", "--strict", fixed, "--page", page});
  EXPECT_EQ(ok.exitStatus, 0) << ok.err;
  EXPECT_NE(ok.out.find("would click A \"Next Page\" -> file://"), std::string::npos) << ok.out;
  // The clicked element's line ends with the alternative that matched it.
  EXPECT_NE(ok.out.find("/p2.html (alternative \"Next Page\")"), std::string::npos) << ok.out;

  const auto json = runCommand(QUOR_BINARY, {"check", "--json", path, "--page", page});
  const auto j = nlohmann::json::parse(json.out);
  EXPECT_EQ(j["page"]["records"], 3);
  ASSERT_EQ(j["page"]["nearest"].size(), 1u);
  // The JSON gives the suggested pattern in the same quoted form the text report prints.
  EXPECT_EQ(j["page"]["nearest"][0]["pattern"], "'\"Next Page\"'");
  EXPECT_EQ(j["page"]["shortRows"], nlohmann::json::array({2}));
}

// Both warnings come from matching the page's three records, yet each must appear exactly once on
// standard error.
TEST_F(CheckCliTest, PageWarningsComeOncePerTemplateNotPerRecord) {
  const std::string page = createFile("page1.html", kNextPagePage);
  // "city" is the end of the signature SPANcity; "SPAN(" does not compile; the formula of
  // field 3 ends in a "$" that is not at its end.
  const std::string path =
      createFile("t.qvt",
                 "[Fields]\r\nFieldCount=3\r\n0=H3\r\n1=city\r\n2=SPANcity\r\n[Formulas]\r\n"
                 "2={*}$, {AA}\r\n");
  const auto r = runCommand(QUOR_BINARY, {"check", path, "--page", page});
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  const std::string substring =
      "field 1: tag \"city\" also matches inside the longer signature SPANcity (3 lines of the "
      "page)";
  const std::string anchor = "can never match";
  // For each warning, the first occurrence must exist and a search from just past it must find
  // none, so a repeat anywhere after it fails.
  for (const std::string& w : {substring, anchor}) {
    const std::size_t first = r.err.find(w);
    EXPECT_NE(first, std::string::npos) << w << "\n" << r.err;
    EXPECT_EQ(r.err.find(w, first + 1), std::string::npos) << w << "\n" << r.err;
  }
  // The sample template fits its own site.
  const auto sample = runCommand(
      QUOR_BINARY, {"check", "--strict", std::string(QUOR_SOURCE_DIR) + "/examples/sample.qvt",
                    "--page", std::string(QUOR_SOURCE_DIR) + "/examples/site/page1.html"});
  // The sample template under --strict against its own first page: 4 records and a Next link to
  // click.
  EXPECT_EQ(sample.exitStatus, 0) << sample.err;
  EXPECT_NE(sample.out.find("records:    4"), std::string::npos) << sample.out;
  EXPECT_NE(sample.out.find("would click A \"Next\""), std::string::npos) << sample.out;

  // A page that cannot be loaded is input that cannot be used.
  const auto missing = runCommand(QUOR_BINARY, {"check", path, "--page", path + ".missing"});
  // A --page file that does not exist exits 2, like other unusable input, with the verb's prefix
  // on the message.
  EXPECT_EQ(missing.exitStatus, 2);
  EXPECT_NE(missing.err.find("quor check: "), std::string::npos) << missing.err;
}

TEST_F(CheckCliTest, UnusableInputExitsWithTwo) {
  struct Case {
    std::string path;
    const char* says;
  } cases[] = {
      {(m_dir / "missing.qvt").string(), "no such template file"},
      {createFile("neg.qvt", "[Fields]\r\nFieldCount=-2\r\n"), "cannot be loaded"},
      {createFile("big.qvt", "[Fields]\r\nFieldCount=300\r\n"), "cannot be loaded"},
      // Loads, but captures nothing: match and extract refuse it with 2 as well.
      {createFile("none.qvt", "[WebSource]\r\nURL=http://dir.test/\r\n"), "has no fields"}};
  for (const Case& c : cases) {
    const auto r = runCommand(QUOR_BINARY, {"check", c.path});
    EXPECT_EQ(r.exitStatus, 2) << c.path;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
  // check without a template is a bad argument (2); --help exits 0 and names the --json option.
  EXPECT_EQ(runCommand(QUOR_BINARY, {"check"}).exitStatus, 2);
  const auto help = runCommand(QUOR_BINARY, {"check", "--help"});
  EXPECT_EQ(help.exitStatus, 0);
  EXPECT_NE(help.out.find("--json"), std::string::npos);
}

}  // namespace
}  // namespace quor
