// What counts as a page with scripts, for the static browser's note that it ran none.

#include "cli/browser_choice.h"

#include <gtest/gtest.h>

#include <string>

namespace quor::cli {
namespace {

TEST(MarkupHasScriptsTest, FindsScriptsWhereverAPageKeepsThem) {
  struct Case {
    const char* markup;
    bool scripts;
  };
  const Case cases[] = {
      {"<p>plain <a href=\"p2.html\">Next</a></p>", false},
      {"<SCRIPT src=\"app.js\"></SCRIPT>", true},
      {"<a href=\"#\" onclick=\"reveal(this)\">Show number</a>", true},
      {"<input type=button ONCLICK = \"location.href='p2.html'\">", true},
      {"<a href=\"JavaScript:next()\">Next</a>", true},
      // Words in the text that look like attributes are not.
      {"<p>call on=weekdays; turn onclick=off</p>", false},
      {"<p title=\"x\"> online </p>", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(markupHasScripts(c.markup), c.scripts) << c.markup;
  }
}

}  // namespace
}  // namespace quor::cli
