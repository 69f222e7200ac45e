/*
 * Runs the built binary's fields command as a child process and checks its stdout, stderr and exit
 * status. Rows go to stdout, one per line as number, tag, option and sample joined by tabs, and
 * the useful-field count goes to stderr. The JSON form carries the same data without escapes.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "tests/support/loopback_server.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_folder.h"

namespace quor {
namespace {

using testing::runCommand;
namespace fs = std::filesystem;

using FieldsCliTest = testing::TempFolderTest;

// Fixture page under the test data directory, also compared verbatim against the JSON source
// field.
const std::string kResultPage =
    (fs::path(QUOR_TEST_DATA) / "authoring" / "result_page.html").string();

// The grid's rows of the fixture result page, as the text form prints them.
constexpr char kResultPageRows[] =
    "1\tH1\tSingle Extraction\tPlumbers in Springfield\n"
    "2\tDIVlisting\tSingle Extraction\tAcme Plumbing(217) 555-0101acme.test\n"
    "3\tSPANname\tSingle Extraction\tAcme Plumbing\n"
    "4\tSPANphone\tSingle Extraction\t(217) 555-0101\n"
    "5\tAwebOH\tSingle Extraction\tclass=\"web\" href=\"http://acme.test/\">acme.test\n"
    "6\tAwebIT\tSingle Extraction\tacme.test\n"
    "7\tDIVlisting\tSingle Extraction\tBest Pipes(217) 555-0102\n"
    "8\tSPANname\tSingle Extraction\tBest Pipes\n"
    "9\tSPANphone\tSingle Extraction\t(217) 555-0102\n"
    "10\tPhours\tSingle Extraction\tOpen daily\xC2\xB7\xC2\xB7"
    "8 to 6\n"
    "11\tAmapOH\tSingle Extraction\tid=\"map\" href=\"map.html\">Map<br>and directions\n"
    "12\tAmapIT\tSingle Extraction\tMap\\r\\nand directions\n"
    "13\tAnextOH\tSingle Extraction\tid=\"next\" href=\"page2.html\">Next\n"
    "14\tAnextIT\tSingle Extraction\tNext\n";

// Exit status is asserted first, so a failing run reports its stderr instead of a misleading text
// diff.
TEST_F(FieldsCliTest, PrintsTheGridRowsOfAPage) {
  const auto r = runCommand(QUOR_BINARY, {"fields", kResultPage});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.out, kResultPageRows);
  EXPECT_EQ(r.err, "Useful fields: 14\n");
}

// Index 11 is row number 12. Its sample holds a real CR LF here, while the text form prints the
// same pair as the escapes \r\n.
TEST_F(FieldsCliTest, JsonHoldsTheTextsExactly) {
  const auto r = runCommand(QUOR_BINARY, {"fields", "--json", kResultPage});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  const auto j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j["usefulFields"], 14);
  EXPECT_EQ(j["source"], kResultPage);
  ASSERT_EQ(j["rows"].size(), 14u);
  EXPECT_EQ(j["rows"][0]["number"], 1);
  EXPECT_EQ(j["rows"][11]["tag"], "AmapIT");
  EXPECT_EQ(j["rows"][11]["sample"], "Map\r\nand directions");  // a link's text as it is
  EXPECT_EQ(j["rows"][11]["options"], "Single Extraction");
}

// A backslash in a cell is doubled, so a\b becomes a\\b. The tab joining two cells' text becomes
// the two characters \t. A TBODY row is expected even though the served markup has none.
TEST_F(FieldsCliTest, TabsAndBackslashesInTextsAreEscaped) {
  testing::LoopbackServer server([](const testing::HttpRequest&) {
    return testing::HttpResponse::html("<table><tr><td>a\\b</td><td>c</td></tr></table>");
  });
  const auto r = runCommand(QUOR_BINARY, {"fields", server.url("/list")});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.out,
            "1\tTABLE\tSingle Extraction\ta\\\\b\\tc\n"
            "2\tTBODY\tSingle Extraction\ta\\\\b\\tc\n"
            "3\tTR\tSingle Extraction\ta\\\\b\\tc\n"
            "4\tTD\tSingle Extraction\ta\\\\b\n"
            "5\tTD\tSingle Extraction\tc\n");
}

// Exit 1 means the source loaded but was not HTML or gave no useful fields. Exit 2 covers a
// missing file, a missing SOURCE and a rejected --browser value.
TEST_F(FieldsCliTest, PagesWithoutFieldsAndBadSourcesSaySo) {
  const std::string empty = createFile("empty.html", "<html><body><p> </p></body></html>");
  const std::string image = createFile("logo.png", "\x89PNG\r\n");
  const struct {
    std::vector<std::string> args;
    int exitStatus;
    const char* inMessage;
  } cases[] = {
      {{"fields", empty}, 1, "Useful fields: 0"},
      {{"fields", image}, 1, "Invalid HTML document"},
      {{"fields", path("missing.html")}, 2, "does not exist"},
      {{"fields"}, 2, "SOURCE is required"},
      {{"fields", "--browser", "gecko", empty}, 2, "gecko"},
  };
  // Failures are labelled with the last argument. Stdout must be empty in every case, and the
  // message only has to appear somewhere in stderr.
  for (const auto& c : cases) {
    const auto r = runCommand(QUOR_BINARY, c.args);
    EXPECT_EQ(r.exitStatus, c.exitStatus) << c.args.back() << ": " << r.err;
    EXPECT_EQ(r.out, "") << c.args.back();
    EXPECT_NE(r.err.find(c.inMessage), std::string::npos) << r.err;
  }
}

}  // namespace
}  // namespace quor
