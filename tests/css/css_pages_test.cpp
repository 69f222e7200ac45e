// Whole pages through the style pass: the CSS test pages and the real directory pages against
// Chromium's page texts saved in the fixtures, style sheets loaded over http, and the bounds on
// CSS work.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "browser/static/css/style.h"
#include "browser/static/html_parser.h"
#include "browser/static/inner_text.h"
#include "browser/static/static_browser.h"
#include "extractor/engine/page_text.h"
#include "tests/support/loopback_server.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_folder.h"

namespace quor {
namespace {

namespace fs = std::filesystem;
using testing::HttpRequest;
using testing::HttpResponse;
using testing::LoopbackServer;

// The fixture root comes from the QUOR_TEST_DATA macro that the build defines.
const fs::path kCssFixtures = fs::path(QUOR_TEST_DATA) / "css";

// Reads in binary mode so "\r\n" in fixtures stays byte-for-byte. A file that cannot be opened
// yields an empty string, which lines() turns into no lines.
std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Splits on "\r\n" only, so a lone "\n" stays inside a line. A trailing "\r\n" adds no empty last
// line, while "\r\n\r\n" keeps the blank one. For example, "a\r\n\r\nb\r\n" gives {"a", "", "b"},
// and "" gives {}.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(start, end - start));
    // For the last line, `end` is text.size(), so `start` passes the end and the loop stops.
    start = end + 2;
  }
  return out;
}

// The page text of the page at `address` as the static browser shows it.
std::string pageTextOf(Browser& browser, const std::string& address) {
  // Navigates, then pumps events in 50 ms slices for at most 20 seconds. A page still busy at the
  // deadline is read as it stands, and the load-error check below reports what went wrong.
  EXPECT_TRUE(browser.navigate(address));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (browser.busy() && std::chrono::steady_clock::now() < deadline) {
    browser.processEvents(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(browser.lastLoadError(), std::nullopt) << address;
  // With no document there is nothing to read, and the empty text fails the comparisons that
  // follow.
  if (browser.document() == nullptr) return {};
  Result<std::string> text = GetValidHTML(*browser.document());
  EXPECT_TRUE(text) << address;
  return text ? *text : std::string();
}

// Lines the two texts have in common (longest common subsequence) over the longer one's lines.
double agreement(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  std::vector<std::size_t> previous(b.size() + 1, 0);
  std::vector<std::size_t> current(b.size() + 1, 0);
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      // Index 0 of both rows is never written, so it stays 0 through the swaps. Every other cell
      // of `current` is overwritten before it is read.
      current[j] =
          a[i - 1] == b[j - 1] ? previous[j - 1] + 1 : std::max(previous[j], current[j - 1]);
    }
    // After the swap, `previous` holds the row just finished. After the last row,
    // previous[b.size()] is the full subsequence length.
    std::swap(previous, current);
  }
  const std::size_t longer = std::max(a.size(), b.size());
  return longer == 0 ? 1.0 : static_cast<double>(previous[b.size()]) / static_cast<double>(longer);
}

// The first lines where two texts part, for a failure message.
std::string firstDifference(const std::vector<std::string>& expected,
                            const std::vector<std::string>& got) {
  // Walks to the longer text's length and marks a missing side as "(none)". It reports the first
  // differing line with a 1-based line number.
  for (std::size_t i = 0; i < std::max(expected.size(), got.size()); ++i) {
    const std::string e = i < expected.size() ? expected[i] : "(none)";
    const std::string g = i < got.size() ? got[i] : "(none)";
    if (e != g)
      return "line " + std::to_string(i + 1) + ":\n  Chromium: " + e + "\n  static:   " + g;
  }
  return "no difference";
}

// The stems of the .html fixtures, sorted so that test names and order do not depend on directory
// order. Each stem becomes a gtest name, so it must be identifier-safe.
std::vector<std::string> cssTestPages() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(kCssFixtures / "pages")) {
    if (entry.path().extension() == ".html") names.push_back(entry.path().stem().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The CSS test pages (a linked sheet with @import, @media and @supports, display:contents,
// flex and floats, visibility, text-transform and white-space, 5,000 listings with :nth-child
// rules) give exactly Chromium's page text.
class CssTestPageTest : public ::testing::TestWithParam<std::string> {};

TEST_P(CssTestPageTest, GivesChromiumsPageText) {
  const fs::path page = kCssFixtures / "pages" / (GetParam() + ".html");
  // Drops the 5 characters of ".html" to find the expected text beside the page.
  const std::vector<std::string> expected =
      lines(slurp(page.string().substr(0, page.string().size() - 5) + ".txt"));
  // A missing or empty .txt gives no lines. This check stops such a case from passing against
  // nothing.
  ASSERT_GT(expected.size(), 1u);
  auto browser = createStaticBrowser();
  const std::vector<std::string> got = lines(pageTextOf(*browser, "file://" + page.string()));
  EXPECT_EQ(got, expected) << firstDifference(expected, got);
}

INSTANTIATE_TEST_SUITE_P(Css, CssTestPageTest, ::testing::ValuesIn(cssTestPages()),
                         [](const auto& test) { return test.param; });

// The real directory pages, served over http from 127.0.0.1 (where their external sheets do not
// load), against Chromium's page texts of the same addresses.
fs::path realPagesFolder() {
  // Tries the folder next to the source tree first, then a fixed path. The error_code overload
  // keeps an unreadable candidate from throwing, and an empty path means neither was found.
  for (const fs::path& candidate :
       {fs::path(QUOR_SOURCE_DIR) / ".." / "shared" / "pages", fs::path("/work/shared/pages")}) {
    std::error_code error;
    if (fs::is_directory(candidate, error)) return candidate;
  }
  return {};
}

// Pages that differ from Chromium for reasons other than CSS, each by one line.
const std::map<std::string, std::string> kKnownDifferences = {
    {"chamber-nyc-3", "undeclared UTF-8 is read as UTF-8, where Chromium guesses windows-1252"},
};

// Every reference text is checked twice: it must share at least 99.5% of lines with the static
// result, and it must match exactly unless the page is listed as a known difference.
TEST(RealPagesTest, AgreeWithChromiumLineForLine) {
  const fs::path folder = realPagesFolder();
  ASSERT_FALSE(folder.empty()) << "the shared pages folder is missing";
  LoopbackServer server([&](const HttpRequest& request) {
    // Drops the leading '/'. A name that still holds a '/' is refused, so only files directly in
    // the folder are served.
    const std::string name = request.path().substr(1);
    const fs::path file = folder / name;
    std::error_code error;
    if (name.find('/') != std::string::npos || !fs::is_regular_file(file, error)) {
      return HttpResponse::notFound();
    }
    return HttpResponse::html(slurp(file), 200, "text/html");
  });
  auto browser = createStaticBrowser();
  std::size_t compared = 0;
  // Each reference file's stem names the page to fetch, so reference texts and pages pair up by
  // name.
  for (const auto& entry : fs::directory_iterator(kCssFixtures / "reference")) {
    const std::string name = entry.path().stem().string();
    const std::vector<std::string> expected = lines(slurp(entry.path()));
    const std::vector<std::string> got =
        lines(pageTextOf(*browser, server.url("/" + name + ".html")));
    // For example, 1000 lines with one of them different give 999/1000 = 0.999, which passes the
    // floor but not the exact check.
    const double share = agreement(expected, got);
    EXPECT_GE(share, 0.995) << name << ": " << firstDifference(expected, got);
    if (kKnownDifferences.count(name) == 0) {
      EXPECT_EQ(got, expected) << name << ": " << firstDifference(expected, got);
    } else {
      // A listed page that now matches fails here, so the list cannot keep stale entries.
      EXPECT_LT(share, 1.0) << name << " now agrees: take it off the known differences ("
                            << kKnownDifferences.at(name) << ")";
    }
    ++compared;
  }
  // Fixes the number of reference texts at 10, so a lost or extra fixture is noticed.
  EXPECT_EQ(compared, 10u);
}

// Style sheets come through the page's own session and are fetched once per run.
TEST(LinkedSheetTest, LoadedWithThePagesCookiesOnceAndSkippedWhenMissing) {
  // Both pages set a session cookie and link the same two sheets. site.css is non-empty only when
  // that cookie comes back, and it imports more.css. gone.css gets a 404.
  LoopbackServer server([](const HttpRequest& request) {
    const std::string path = request.path();
    if (path == "/one.html" || path == "/two.html") {
      HttpResponse page = HttpResponse::html(
          "<html><head><link rel=stylesheet href=site.css><link rel=stylesheet href=gone.css>"
          "</head><body><div id=c>Name <span class=tel>555</span> <span class=x>shown</span>"
          "</div></body></html>");
      // Path=/ lets the cookie go with the sheet requests, so a sheet fetched outside the page's
      // session would come back empty and leave "555" in the text.
      page.headers.emplace_back("Set-Cookie", "session=abc; Path=/");
      return page;
    }
    if (path == "/site.css") {
      HttpResponse sheet;
      sheet.headers.emplace_back("Content-Type", "text/css");
      // The sheet is served only to the session that loaded the page.
      sheet.body = request.header("cookie").find("session=abc") != std::string::npos
                       ? "@import 'more.css'; .tel { display: none }"
                       : "";
      return sheet;
    }
    if (path == "/more.css") {
      HttpResponse sheet;
      sheet.headers.emplace_back("Content-Type", "text/css");
      sheet.body = "#c { text-transform: uppercase }";
      return sheet;
    }
    return HttpResponse::notFound();
  });
  auto browser = createStaticBrowser();
  const std::string one = pageTextOf(*browser, server.url("/one.html"));
  // The second page links the same sheets, and the request counts below show they are reused, not
  // fetched again.
  const std::string two = pageTextOf(*browser, server.url("/two.html"));
  // "555" is hidden by site.css, and the uppercase comes from the imported more.css, so the line
  // proves both sheets applied.
  const std::string expected = "DIVc: NAME SHOWN\r\n";
  EXPECT_NE(one.find(expected), std::string::npos) << one;
  EXPECT_NE(two.find(expected), std::string::npos) << two;
  std::map<std::string, int> asked;
  for (const HttpRequest& request : server.requests()) ++asked[request.path()];
  // Each sheet, the 404 one included, is asked for exactly once across both pages. two.html is
  // also asked for once, so the count reflects only the navigations.
  EXPECT_EQ(asked["/site.css"], 1);
  EXPECT_EQ(asked["/more.css"], 1);
  EXPECT_EQ(asked["/gone.css"], 1);
  EXPECT_EQ(asked["/two.html"], 1);
}

TEST(LinkedSheetTest, AWebPageReadsNoLocalSheet) {
  const fs::path sheet = kCssFixtures / "pages" / "imported.css";  // hides .imported
  LoopbackServer server([&](const HttpRequest&) {
    return HttpResponse::html("<link rel=stylesheet href='file://" + sheet.string() +
                              "'><div id=c>a <span class=imported>b</span></div>");
  });
  auto browser = createStaticBrowser();
  const std::string text = pageTextOf(*browser, server.url("/"));
  EXPECT_NE(text.find("DIVc: a b\r\n"), std::string::npos) << text;
}

// --- Bounds ----------------------------------------------------------------------------------

struct Bounded {
  // When several elements carry id "t", the last one in tree order wins.
  std::string text;  // innerText of the element with id "t"
  // The style map's limit note. It is empty when no limit was reached.
  std::string note;
};

// Styles a page without a browser: it parses as UTF-8, computes styles against a loopback base
// address with the given loader and limits, and reads innerText through a TextIndex built on those
// styles. A missing innerText becomes "".
Bounded styleWithLimits(const std::string& html, const css::StyleLimits& limits,
                        const css::SheetLoader& loader = {}) {
  dom::Tree tree = dom::parseHtmlUtf8(html);
  const css::StyleMap styles = css::StyleMap::compute(tree, "http://127.0.0.1/", loader, limits);
  const dom::TextIndex index(tree, &styles);
  Bounded out;
  out.note = styles.limitNote();
  // Scans every node for an element with id "t", since the tree is searched here by attribute.
  for (std::uint32_t n = 0; n < tree.size(); ++n) {
    if (tree.node(n).kind == dom::NodeKind::kElement && tree.attrOrEmpty(n, "id") == "t") {
      out.text = index.innerText(n).value_or("");
    }
  }
  return out;
}

// The 40-byte limit admits ".x{display:none}" (16 bytes). The commented sheet runs past 40 and is
// skipped whole, so "b" shows, while the short .y sheet after it still hides "c".
TEST(StyleLimitsTest, ASheetPastItsLimitIsSkippedAndSaidSo) {
  css::StyleLimits limits;
  limits.maxSheetBytes = 40;
  const Bounded small =
      styleWithLimits("<style>.x{display:none}</style><p id=t>a<i class=x>b</i></p>", limits);
  EXPECT_EQ(small.text, "a");
  EXPECT_EQ(small.note, "");
  const Bounded large = styleWithLimits(
      "<style>.x{display:none} /* a comment that makes it too long */</style>"
      "<style>.y{display:none}</style><p id=t>a<i class=x>b</i><i class=y>c</i></p>",
      limits);
  EXPECT_EQ(large.text, "ab");
  EXPECT_NE(large.note.find("1 style sheet(s) larger than"), std::string::npos) << large.note;
}

// With two rules allowed, .a and .b are kept and .c is dropped, so only "c" remains.
TEST(StyleLimitsTest, RulesPastTheLimitAreLeftOut) {
  css::StyleLimits limits;
  limits.maxRules = 2;
  const Bounded out = styleWithLimits(
      "<style>.a{display:none} .b{display:none} .c{display:none}</style>"
      "<p id=t><i class=a>a</i><i class=b>b</i><i class=c>c</i></p>",
      limits);
  EXPECT_EQ(out.text, "c");
  EXPECT_NE(out.note.find("first 2"), std::string::npos) << out.note;
}

// Every load returns a sheet that imports itself four times, which would fan out without end.
// Loads are capped at 256 sheets, and the rule at the end still hides "b".
TEST(StyleLimitsTest, SheetsThatImportThemselvesStop) {
  int loads = 0;
  const css::SheetLoader loader = [&](const std::string&) -> std::optional<std::string> {
    ++loads;
    return "@import 'a.css'; @import 'a.css'; @import 'a.css'; @import 'a.css'; .x{display:none}";
  };
  const Bounded out =
      styleWithLimits("<link rel=stylesheet href=a.css><p id=t>a<i class=x>b</i></p>", {}, loader);
  EXPECT_EQ(out.text, "a");
  EXPECT_LE(loads, 256);
  EXPECT_NE(out.note.find("style sheets past the first 256"), std::string::npos) << out.note;
}

// A zero time budget runs out at once, so no sheet rule applies. Tag defaults keep i and span
// inline, giving "xab" on one line.
TEST(StyleLimitsTest, APassOutOfTimeFallsBackToTagDefaults) {
  css::StyleLimits limits;
  limits.maxTime = std::chrono::milliseconds(0);
  const Bounded out = styleWithLimits(
      "<style>.a{display:none} span{display:block}</style><p id=t>x<i "
      "class=a>a</i><span>b</span></p>",
      limits);
  EXPECT_EQ(out.text, "xab");
  EXPECT_NE(out.note.find("default display"), std::string::npos) << out.note;
}

// Hostile CSS ends, and the rest of the sheet still applies where the syntax allows.
TEST(StyleLimitsTest, HostileSheetsEnd) {
  const std::string deepBlocks = std::string(100000, '{') + "}";
  const std::string deepMedia = [] {
    std::string s;
    for (int i = 0; i < 20000; ++i) s += "@media screen{";
    return s + ".x{display:none}";
  }();
  const std::string deepNot = [] {
    std::string s;
    for (int i = 0; i < 5000; ++i) s += ":not(";
    return s + "a" + std::string(5000, ')') + "{display:none}";
  }();
  const std::string hugeSelector = [] {
    std::string s;
    for (int i = 0; i < 20000; ++i) s += "div ";
    return s + "i{display:none}";
  }();
  for (const std::string& sheet :
       {std::string("p [{"), std::string(":not({"), deepBlocks, deepMedia, deepNot, hugeSelector,
        std::string("@import url(") + std::string(10000, '('),
        std::string("@media (((((((((( {") + ".y{display:none}"}) {
    const Bounded out =
        styleWithLimits("<style>" + sheet +
                            "</style><style>.z{display:none}</style>"
                            "<div id=t>a<i class=z>b</i><div><div><i>c</i></div></div></div>",
                        {});
    EXPECT_EQ(out.text, "a\r\nc") << sheet.substr(0, 40);
  }
}

// TempFolderTest provides the temporary folder and createFile used below.
class StyleNoteTest : public testing::TempFolderTest {};

// quor page-text says once, on standard error, that a page's CSS passed a limit.
TEST_F(StyleNoteTest, PageTextSaysSoOnce) {
  // 5 << 20 is 5,242,880 bytes of padding, which is past the 4096 KB limit the note reports. Both
  // copies are skipped, so "b" stays visible.
  const std::string sheet = ".a{display:none}" + std::string(5 << 20, ' ');
  const std::string page =
      createFile("big.html", "<html><head><style>" + sheet + "</style><style>" + sheet +
                                 "</style></head><body><p>a<i class=a>b</i></p></body></html>");
  // Runs the built binary, whose path comes from the QUOR_BINARY macro.
  const testing::CommandResult result = testing::runCommand(QUOR_BINARY, {"page-text", page});
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_NE(result.out.find("P: ab\r\n"), std::string::npos) << result.out;
  const std::string note = "Note: the CSS of";
  const std::size_t at = result.err.find(note);
  EXPECT_NE(at, std::string::npos) << result.err;
  // A second search starting past the first match must fail, so the note appears exactly once even
  // though two sheets were skipped.
  EXPECT_EQ(result.err.find(note, at + 1), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("2 style sheet(s) larger than 4096 KB skipped"), std::string::npos)
      << result.err;
}

}  // namespace
}  // namespace quor
