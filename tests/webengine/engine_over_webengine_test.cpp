// The engine over the Chromium backend: page text, phone toggling and the next-page finder work
// unchanged, each read of the page costing one round trip.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "browser/webengine/webengine_browser.h"
#include "extractor/capture/next_page.h"
#include "extractor/engine/page_text.h"
#include "extractor/engine/phone_toggle.h"
#include "tests/capture/fake_host.h"

namespace quor {
namespace {

using std::chrono::milliseconds;

std::string fixtureUrl(const std::string& name) {
  return "file://" + std::string(QUOR_TEST_DATA) + "/webengine/" + name;
}

// Pumps events in 200 ms slices until the page reports complete, giving up after about ten
// seconds. The deadline is checked only between slices, so a wait can run one slice past it. A
// timeout returns false and leaves failing to the caller.
bool waitReady(Browser& browser) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (browser.readyState() != Browser::kReadyStateComplete) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    browser.processEvents(milliseconds(200));
  }
  return true;
}

// Waits for whatever load a phone link's click started, as the window does.
class WaitingToggleHost : public ToggleHost {
 public:
  explicit WaitingToggleHost(Browser& browser) : m_browser(browser) {}
  void setBusyCursor() override {}
  // Records the link index before waiting, so the test sees the order of clicks; a timeout becomes
  // an error Status handed back to CheckToggleTel.
  Status waitAfterToggle(int linkIndex) override {
    clicked.push_back(linkIndex);
    return waitReady(m_browser) ? Status::ok() : Status::error("the page did not finish");
  }
  std::vector<int> clicked;

 private:
  Browser& m_browser;
};

class EngineOverWebEngineTest : public ::testing::Test {
 protected:
  // A new Chromium browser for every test keeps a page turned by one test from carrying into the
  // next.
  void SetUp() override {
    Result<std::unique_ptr<WebEngineBrowser>> made = WebEngineBrowser::create();
    ASSERT_TRUE(made) << made.status().toString();
    m_browser = std::move(made).value();
  }
  void load(const std::string& name) {
    ASSERT_TRUE(m_browser->navigate(fixtureUrl(name)));
    ASSERT_TRUE(waitReady(*m_browser));
  }
  std::unique_ptr<WebEngineBrowser> m_browser;
};

TEST_F(EngineOverWebEngineTest, PageTextShowsWhatChromiumRenders) {
  load("page2.html");
  Result<std::string> text = GetValidHTML(*m_browser->document());
  ASSERT_TRUE(text) << text.status().toString();
  // The whole text is compared, including the CRLF after every line, so any change to line order
  // or separators in GetValidHTML fails here. The anchor gives two lines, one holding its markup
  // and one its text.
  EXPECT_EQ(*text,
            "Key?\r\n"
            "Psecond: Second page\r\n"
            "AbackOH: <a id=\"back\" href=\"phone.html\">Back</a>\r\n"
            "AbackIT: Back\r\n");
}

TEST_F(EngineOverWebEngineTest, PhoneToggleRevealsNumbersAndTheInputButtonTurnsThePage) {
  load("phone.html");
  WaitingToggleHost toggles(*m_browser);
  // With the two phone links on phone.html, the host is called once per click, giving indices 0
  // and 1 in order.
  ASSERT_TRUE(CheckToggleTel(*m_browser, "\"Show number\"", toggles));
  EXPECT_EQ(toggles.clicked, (std::vector<int>{0, 1}));
  Result<std::string> text = GetValidHTML(*m_browser->document());
  ASSERT_TRUE(text);
  EXPECT_NE(text->find("SPANtel1: (555) 123-4567\r\n"), std::string::npos) << *text;
  EXPECT_NE(text->find("SPANtel2: (555) 987-6543\r\n"), std::string::npos) << *text;

  testing::FakeHost host;
  const NextPageRule rule{"next", "NextPagebyID", "INPUT", false};
  Result<bool> turned = TurnToNextPage(*m_browser, rule, host);
  ASSERT_TRUE(turned) << turned.status().toString();
  EXPECT_TRUE(*turned);
  // TurnToNextPage returns once the navigation has started, not when it has finished, so the test
  // must wait before reading the new URL.
  EXPECT_NE(m_browser->readyState(), Browser::kReadyStateComplete);  // the load has begun
  ASSERT_TRUE(waitReady(*m_browser));
  EXPECT_EQ(m_browser->document()->url(), fixtureUrl("page2.html"));
}

}  // namespace
}  // namespace quor
