// The real directory pages kept in the shared folder beside the repository load without error
// and give plausible page text.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "browser/static/static_browser.h"
#include "extractor/engine/page_text.h"

namespace quor {
namespace {

namespace fs = std::filesystem;

const fs::path kPagesCandidates[] = {fs::path(QUOR_SOURCE_DIR) / ".." / "shared" / "pages",
                                     fs::path("/work/shared/pages")};

fs::path pagesFolder() {
  for (const fs::path& candidate : kPagesCandidates) {
    std::error_code error;
    if (fs::is_directory(candidate, error)) return candidate;
  }
  return {};
}

struct RealPage {
  const char* file;
  std::vector<std::string> expectedLines;  // lines (without CR LF) the page text must hold
};

class RealPageTest : public ::testing::TestWithParam<RealPage> {};

TEST_P(RealPageTest, LoadsAndGivesPlausiblePageText) {
  const fs::path folder = pagesFolder();
  // A missing folder fails: a skipped test would pass a run that never looked at a real page.
  ASSERT_FALSE(folder.empty()) << "the shared pages folder is missing; looked in "
                               << kPagesCandidates[0] << " and " << kPagesCandidates[1];
  const fs::path page = folder / GetParam().file;
  auto browser = createStaticBrowser();
  ASSERT_TRUE(browser->navigate(page.string()));
  while (browser->busy()) browser->processEvents(std::chrono::milliseconds(50));
  ASSERT_EQ(browser->lastLoadError(), std::nullopt);
  ASSERT_NE(browser->document(), nullptr);
  Result<std::string> text = GetValidHTML(*browser->document());
  ASSERT_TRUE(text) << text.status().toString();
  ASSERT_EQ(text->rfind("Key?\r\n", 0), 0u);
  ASSERT_GE(text->size(), 2u);
  EXPECT_EQ(text->substr(text->size() - 2), "\r\n");
  // Every line ends in CR LF; no text spans lines.
  std::size_t lines = 0;
  for (std::size_t i = 0; i < text->size(); ++i) {
    if ((*text)[i] == '\n') {
      EXPECT_TRUE(i > 0 && (*text)[i - 1] == '\r') << "bare LF at " << i;
      ++lines;
    } else if ((*text)[i] == '\r') {
      EXPECT_TRUE(i + 1 < text->size() && (*text)[i + 1] == '\n') << "bare CR at " << i;
    }
  }
  EXPECT_GT(lines, 20u);
  for (const std::string& line : GetParam().expectedLines) {
    EXPECT_NE(text->find("\r\n" + line + "\r\n"), std::string::npos) << line;
  }
}

const RealPage kRealPages[] = {
    {"aetical-es-1.html",
     {"TDdoc_titulo: \xC3\x81"
      "BACO, C.E. INFORM\xC3\x81TICOS, S.L."}},
    {"ajinomoto-1.html", {}},
    {"baliseauto-1.html", {}},
    {"canyonvillehotel-1.html", {}},
    {"chamber-nyc-1.html", {"AbuttonIT: Next Page"}},
    {"chamber-nyc-2.html", {"AbuttonIT: Previous Page", "AbuttonIT: Next Page"}},
    {"chamber-nyc-3.html", {"AbuttonIT: Previous Page"}},
    {"firstcal-1.html", {}},
    {"nymag-1.html", {}},
    {"yp-com-hk-1.html", {"Abluelink overunderIT: Next"}},
};

INSTANTIATE_TEST_SUITE_P(SharedPages, RealPageTest, ::testing::ValuesIn(kRealPages));

}  // namespace
}  // namespace quor
