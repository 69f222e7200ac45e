/*
 * End-to-end tests of `suggest`, which builds a template from one sample page. The first test
 * writes the template, then runs check --strict and extract on it unchanged to show that it
 * matches its page and follows the Next links. It also confirms that printing to standard output
 * gives the same bytes as the file. The second test covers a page with no repeating record (exit
 * 1) and a page that does not exist (exit 2); in both cases nothing is written.
 */
#include <gtest/gtest.h>

#include <string>

#include "tests/support/run_command.h"
#include "tests/support/temp_folder.h"

namespace quor {
namespace {

using testing::runCommand;
using SuggestCliTest = testing::TempFolderTest;

// The sample site is the one shipped in the source tree's examples, not the test data.
const std::string kSite = std::string(QUOR_SOURCE_DIR) + "/examples/site/";

TEST_F(SuggestCliTest, TheSuggestedTemplateCapturesTheSampleSite) {
  const std::string qvt = path("site.qvt");
  const auto made = runCommand(QUOR_BINARY, {"suggest", kSite + "page1.html", "-o", qvt});
  ASSERT_EQ(made.exitStatus, 0) << made.err;
  // The template finds 4 records of 6 fields on page 1; check must report the same 4 records.
  EXPECT_NE(made.err.find("4 records of 6 fields"), std::string::npos) << made.err;
  const std::string file = testing::slurp(qvt);
  EXPECT_NE(file.find("0=H2\r\n"), std::string::npos) << file;
  EXPECT_NE(file.find("URL=" + kSite + "page1.html\r\n"), std::string::npos) << file;
  // The template records where it came from and how to reach the next page: by the link text
  // "Next".
  EXPECT_NE(file.find("[NextPage]\r\nType=NextPagebyText\r\nPattern=Next\r\n"), std::string::npos)
      << file;

  // The linter finds nothing to say about it on its own page.
  const auto checked =
      runCommand(QUOR_BINARY, {"check", "--strict", qvt, "--page", kSite + "page1.html"});
  EXPECT_EQ(checked.exitStatus, 0) << checked.err;
  EXPECT_NE(checked.out.find("records:    4"), std::string::npos) << checked.out;

  // Unchanged, it follows the Next links through the three pages.
  const auto extracted = runCommand(QUOR_BINARY, {"extract", qvt});
  ASSERT_EQ(extracted.exitStatus, 0) << extracted.err;
  EXPECT_NE(extracted.err.find("8 rows from 3 pages"), std::string::npos) << extracted.err;
  EXPECT_NE(extracted.out.find("\"Acme Plumbing\",\"12 Main St\",\"Austin, TX 78701\",\" (512) "
                               "555-0100 \",\"info@acme.test\",\"http://www.acme.test/\"\r\n"),
            std::string::npos)
      << extracted.out;

  // Without -o the template goes to standard output.
  const auto printed = runCommand(QUOR_BINARY, {"suggest", kSite + "page1.html"});
  EXPECT_EQ(printed.exitStatus, 0);
  // Standard output must hold exactly the bytes written with -o.
  EXPECT_EQ(printed.out, file);
}

TEST_F(SuggestCliTest, PagesWithoutRecordsAndPagesThatDoNotLoad) {
  struct Case {
    std::string page;
    int status;
    std::string says;
  };
  const Case cases[] = {
      {createFile("about.html", "<html><body><h1>About</h1><p>We fix pipes.</p></body></html>"), 1,
       "no repeating record found"},
      {path("missing.html"), 2, "quor suggest: "},
  };
  for (const Case& c : cases) {
    const auto r = runCommand(QUOR_BINARY, {"suggest", c.page, "-o", path("out.qvt")});
    EXPECT_EQ(r.exitStatus, c.status) << c.page << "\n" << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty());
  }
  // Neither failure creates out.qvt.
  EXPECT_FALSE(std::filesystem::exists(path("out.qvt")));
}

}  // namespace
}  // namespace quor
