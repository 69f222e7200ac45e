// The static backend against Chromium: each fixture page of tests/fixtures/agreement is read by
// both backends and its page text compared line for line. Pages that need no scripts and no CSS
// must read the same; the pages that do are listed with the reason and the line that tells the
// two apart, and the test holds them to differing exactly there, so that a static backend that
// learns to read more shows up here as a case to move into agreement.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "browser/document.h"
#include "browser/static/static_browser.h"
#include "browser/webengine/webengine_browser.h"
#include "extractor/engine/page_text.h"

namespace quor {
namespace {

using std::chrono::milliseconds;

// What a page needs beyond HTML for the static backend to read it as Chromium does.
// kNothingYetDiffers: a page of plain HTML that the static backend still reads otherwise; each
// such case names its cause in the reason.
enum class Needs { kNothing, kScripts, kCss, kNothingYetDiffers };

struct AgreementCase {
  const char* page;
  // When set, the element with this id is clicked once the page has loaded, and the page text
  // is read after whatever the click started.
  const char* clickId;
  Needs needs;
  // For a known difference: why the backends differ, a line only Chromium's page text holds,
  // and (when not null) a line only the static backend's holds.
  const char* reason;
  const char* chromiumOnlyLine;
  const char* staticOnlyLine;
};

const AgreementCase kCases[] = {
    {"table.html", nullptr, Needs::kNothing, nullptr, nullptr, nullptr},
    {"nested_divs.html", nullptr, Needs::kNothing, nullptr, nullptr, nullptr},
    {"line_breaks.html", nullptr, Needs::kNothing, nullptr, nullptr, nullptr},
    {"hidden_attribute.html", nullptr, Needs::kNothing, nullptr, nullptr, nullptr},
    {"lists.html", nullptr, Needs::kNothing, nullptr, nullptr, nullptr},
    {"link_markup.html", nullptr, Needs::kNothing, nullptr, nullptr, nullptr},
    {"entities.html", nullptr, Needs::kNothing, nullptr, nullptr, nullptr},
    {"whitespace.html", nullptr, Needs::kNothing, nullptr, nullptr, nullptr},
    {"pre.html", nullptr, Needs::kNothing, nullptr, nullptr, nullptr},
    {"select_option.html", nullptr, Needs::kNothing, nullptr, nullptr, nullptr},
    {"images_alt.html", nullptr, Needs::kNothing, nullptr, nullptr, nullptr},
    {"inline_block.html", nullptr, Needs::kNothing, nullptr, nullptr, nullptr},
    {"odd_elements.html", nullptr, Needs::kNothing, nullptr, nullptr, nullptr},
    {"details.html", nullptr, Needs::kNothing, nullptr, nullptr, nullptr},
    {"form_controls.html", nullptr, Needs::kNothing, nullptr, nullptr, nullptr},
    {"text_runs.html", nullptr, Needs::kNothing, nullptr, nullptr, nullptr},
    {"display_none.html", nullptr, Needs::kNothing, nullptr, nullptr, nullptr},
    {"svg_text.html", nullptr, Needs::kNothingYetDiffers,
     "the static backend lays an SVG drawing out as an image without text and gives its TEXT "
     "element an innerText; Chromium puts the drawing's text on a line of its own in the "
     "surrounding text and gives SVG elements none",
     "DIVdrawing: Logo ··SVG text·· end", "text: SVG text"},
    {"wide_line_break.html", nullptr, Needs::kNothingYetDiffers,
     "the static backend drops a collapsed line break between two East Asian wide characters; "
     "this Chromium keeps it as a space",
     "Pcjk: 東京 都", "Pcjk: 東京都"},
    {"script_phone.html", nullptr, Needs::kScripts,
     "scripts do not run, so the number a script writes into the page is never shown",
     "SPANtel1tel: (555) 600-7000", "SPANtel1tel: Show number"},
    {"onclick_phone.html", "show", Needs::kScripts,
     "scripts do not run, so clicking a link whose onclick reveals the number changes nothing",
     "SPANteltel: (555) 700-8000", "SPANteltel: ***"},
    {"input_button.html", "next", Needs::kScripts,
     "scripts do not run, so an INPUT button whose onclick sets location.href does not navigate",
     "SPANname: Page two listing", "SPANname: Page one listing"},
};

// Names the page in gtest's messages instead of dumping the struct's bytes.
void PrintTo(const AgreementCase& c, std::ostream* os) { *os << c.page; }

std::string fixtureUrl(const std::string& name) {
  return "file://" + std::string(QUOR_TEST_DATA) + "/agreement/" + name;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return out;
}

bool hasLine(const std::string& text, const std::string& line) {
  for (const std::string& each : lines(text)) {
    if (each == line) return true;
  }
  return false;
}

bool waitReady(Browser& browser) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (browser.readyState() != Browser::kReadyStateComplete) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    browser.processEvents(milliseconds(100));
  }
  return true;
}

std::optional<ElementHandle> handleById(Document& document, const std::string& id) {
  Result<BodySnapshot> snapshot = document.bodySnapshot(SnapshotCaps{});
  if (!snapshot) return std::nullopt;
  for (const ElementData& element : snapshot->elements) {
    if (element.id == id) return element.handle;
  }
  return std::nullopt;
}

// Loads the case's page in the browser, clicks when the case says so, and returns the page
// text; a failure on the way is a test failure and an empty result.
std::optional<std::string> pageText(Browser& browser, const AgreementCase& c) {
  EXPECT_TRUE(browser.navigate(fixtureUrl(c.page)));
  EXPECT_TRUE(waitReady(browser)) << "the page did not finish loading";
  if (browser.document() == nullptr) {
    ADD_FAILURE() << "no document shown";
    return std::nullopt;
  }
  if (c.clickId != nullptr) {
    const std::optional<ElementHandle> handle = handleById(*browser.document(), c.clickId);
    if (!handle) {
      ADD_FAILURE() << "no element with id " << c.clickId;
      return std::nullopt;
    }
    const Status clicked = browser.document()->click(*handle);
    EXPECT_TRUE(clicked) << clicked.toString();
    // A click's navigation, if any, starts in the events that follow; a script's change of the
    // page is already done.
    browser.processEvents(milliseconds(300));
    EXPECT_TRUE(waitReady(browser)) << "the page did not finish loading after the click";
  }
  Document* document = browser.document();
  if (document == nullptr) {
    ADD_FAILURE() << "no document shown";
    return std::nullopt;
  }
  Result<std::string> text = GetValidHTML(*document);
  if (!text) {
    ADD_FAILURE() << text.status().toString();
    return std::nullopt;
  }
  return *text;
}

class BackendAgreementTest : public ::testing::TestWithParam<AgreementCase> {
 protected:
  static void SetUpTestSuite() {
    Result<std::unique_ptr<WebEngineBrowser>> made = WebEngineBrowser::create();
    if (made) s_chromium = std::move(made).value();
  }
  static void TearDownTestSuite() { s_chromium.reset(); }
  static inline std::unique_ptr<WebEngineBrowser> s_chromium;
};

TEST_P(BackendAgreementTest, StaticPageTextEqualsChromiumExceptWhereListed) {
  const AgreementCase& c = GetParam();
  ASSERT_NE(s_chromium, nullptr) << "Chromium did not start";
  std::unique_ptr<Browser> staticBrowser = createStaticBrowser();
  const std::optional<std::string> chromium = pageText(*s_chromium, c);
  const std::optional<std::string> embedded = pageText(*staticBrowser, c);
  ASSERT_TRUE(chromium && embedded);

  if (c.needs == Needs::kNothing) {
    EXPECT_EQ(lines(*embedded), lines(*chromium)) << "static:\n"
                                                  << *embedded << "chromium:\n"
                                                  << *chromium;
    return;
  }
  // A known difference: the page texts differ, and exactly where the reason says.
  SCOPED_TRACE(c.reason);
  EXPECT_NE(*embedded, *chromium);
  if (c.chromiumOnlyLine != nullptr) {
    EXPECT_TRUE(hasLine(*chromium, c.chromiumOnlyLine)) << *chromium;
    EXPECT_FALSE(hasLine(*embedded, c.chromiumOnlyLine)) << *embedded;
  }
  if (c.staticOnlyLine != nullptr) {
    EXPECT_TRUE(hasLine(*embedded, c.staticOnlyLine)) << *embedded;
    EXPECT_FALSE(hasLine(*chromium, c.staticOnlyLine)) << *chromium;
  }
}

std::string caseName(const ::testing::TestParamInfo<AgreementCase>& info) {
  std::string name;
  for (const char* p = info.param.page; *p != '\0' && *p != '.'; ++p) {
    if (*p != '_') name.push_back(*p);
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(FixturePages, BackendAgreementTest, ::testing::ValuesIn(kCases), caseName);

}  // namespace
}  // namespace quor
