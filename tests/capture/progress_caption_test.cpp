/*
 * Tests the timed caption helpers against FakeHost and FakeBrowser, checking the exact fake time
 * each one takes and every caption it shows. PumpWait passes the host's event loop the time left
 * until a deadline. scrollcaption runs a fixed 50-step marquee, one step every 50 ms, and then
 * puts the old caption back. FlashCaption and flashUntilReady blank the caption and, while the
 * browser is still loading, show a message after the blank. A host whose animatesCaption is false
 * gets no captions, and a headless flash only waits until the browser is ready.
 */
#include "extractor/capture/progress_caption.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "extractor/capture/capture_driver.h"
#include "tests/capture/fake_host.h"
#include "tests/support/fake_browser.h"

namespace quor::testing {
namespace {

using std::chrono::milliseconds;

TEST(PumpWaitTest, ProcessesEventsUntilTheTimeIsUpAndNoLonger) {
  FakeHost host;
  host.eventStep = milliseconds(7);
  PumpWait(host, milliseconds(50));
  // The last call is given only the 1 ms left, so the clock stops at 50 ms rather than
  // overshooting to 56.
  EXPECT_EQ(host.now, milliseconds(50));
  EXPECT_EQ(host.processEventsCalls, 8);  // 7 x 7 ms, then the remaining 1 ms

  // A zero wait must not pump events even once.
  FakeHost idle;
  PumpWait(idle, milliseconds(0));
  EXPECT_EQ(idle.processEventsCalls, 0);
}

TEST(PumpWaitTest, HandlersRunDuringThePause) {
  FakeHost host;
  host.eventStep = milliseconds(10);
  int handled = 0;
  host.onEvents = [&] { ++handled; };
  PumpWait(host, milliseconds(30));
  // 30 ms in 10 ms steps gives three processEvents calls, and onEvents runs in each, so handlers
  // run inside the pause rather than after it.
  EXPECT_EQ(handled, 3);
}

TEST(ScrollCaptionTest, MarqueeStepsRestartsAndRestores) {
  // Step 1 puts 22 of these spaces before the text and each step one fewer, so step 23 shows the
  // bare text and each later step cuts one character from its front: by step 50 a 35-character
  // text has lost 27 and keeps 8.
  const std::string lead(23, ' ');
  struct Case {
    std::string name;
    std::string text;
    std::string captionBefore;
    std::string captionAfter;
    std::map<int, std::string> steps;  // 1-based step -> caption shown
  };
  // Once the shown text has run empty, the next step starts over with step 1's layout: 26
  // characters are empty at step 49, so step 50 restarts; "abc" is empty at 26, restarts at 27,
  // and by step 50 has lost one character again.
  const std::vector<Case> cases = {
      {"toggling text (35) keeps its last 8 characters",
       kTogglingMarquee,
       "Idle",
       "Idle",
       {{1, lead.substr(1) + kTogglingMarquee}, {23, kTogglingMarquee}, {50, "mbers..."}}},
      {"collecting text (32) keeps its last 5 characters",
       kCollectingMarquee,
       "Idle",
       "Idle",
       {{24, "uorPages collecting  D.A.T.A..."}, {50, ".A..."}}},
      {"27 characters run out at the last step",
       std::string(27, 'x'),
       "Idle",
       "Idle",
       {{49, "x"}, {50, ""}}},
      {"26 characters restart from the full text",
       std::string(26, 'y'),
       "Idle",
       "Idle",
       {{48, "y"}, {49, ""}, {50, lead.substr(1) + std::string(26, 'y')}}},
      {"an empty caption is replaced afterwards",
       "abc",
       "",
       kEmptyCaptionReplacement,
       {{25, "c"}, {26, ""}, {27, lead.substr(1) + "abc"}, {50, "bc"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHost host;
    host.captionText = c.captionBefore;
    scrollcaption(host, c.text);
    const std::vector<std::string> shown = host.captionTexts();
    // 50 marquee steps, plus the caption put back afterwards.
    ASSERT_EQ(shown.size(), 51u);
    for (const auto& [step, text] : c.steps) EXPECT_EQ(shown[step - 1], text) << "step " << step;
    for (int k = 1; k <= 50; ++k) {
      // Each step is shown 50 ms after the one before it, and the pause after step 50 brings the
      // total to 2500 ms.
      EXPECT_EQ(host.captions[k - 1].at, milliseconds(50 * (k - 1))) << "step " << k;
    }
    // The caption held before is restored, except that an empty one comes back as
    // kEmptyCaptionReplacement.
    EXPECT_EQ(shown[50], c.captionAfter);
    EXPECT_EQ(host.now, milliseconds(2500));
  }
}

TEST(ScrollCaptionTest, MovesByCharacterNotByte) {
  FakeHost host;
  host.captionText = "Idle";
  scrollcaption(host, "\u00A4\u00A4");  // two characters, four bytes
  const std::vector<std::string> shown = host.captionTexts();
  // Step 23 shows the bare text; steps 24 and 25 each drop one whole two-byte character, never
  // half of one.
  EXPECT_EQ(shown[22], "\u00A4\u00A4");
  EXPECT_EQ(shown[23], "\u00A4");
  EXPECT_EQ(shown[24], "");
}

TEST(ScrollCaptionTest, HeadlessHostShowsNothingAndTakesNoTime) {
  FakeHost host;
  host.animates = false;
  host.captionText = "Idle";
  scrollcaption(host, kCollectingMarquee);
  EXPECT_TRUE(host.captions.empty());
  EXPECT_EQ(host.now, milliseconds(0));
}

FakeDocumentPtr page(const std::string& url) { return std::make_shared<FakeDocument>(url); }

TEST(FlashCaptionTest, LoadedPageShowsOnlyABlankCaption) {
  FakeBrowser browser;
  browser.addPage(page("fake://a"));
  browser.show("fake://a");
  FakeHost host(&browser);
  host.captionText = "Idle";
  // A browser that is not loading gets a blank caption for 50 ms and then its old caption back,
  // with no message shown.
  FlashCaption(host, browser, "Writing records to grid...");
  EXPECT_EQ(host.captionTexts(), (std::vector<std::string>{"", "Idle"}));
  EXPECT_EQ(host.captions[1].at, milliseconds(50));
}

TEST(FlashCaptionTest, LoadingPageShowsTheTextWithTheSuffix) {
  FakeBrowser browser;
  browser.addPage(page("fake://a"));
  browser.loadTime = milliseconds(500);
  ASSERT_TRUE(browser.navigate("fake://a").isOk());
  FakeHost host(&browser);
  host.captionText = "";
  // While the page loads, the message with kFlashSuffix follows the blank, each shown for 50 ms,
  // so one flash takes 100 ms; the empty caption comes back replaced.
  FlashCaption(host, browser, "Working");
  EXPECT_EQ(host.captionTexts(),
            (std::vector<std::string>{"", std::string("Working") + kFlashSuffix,
                                      kEmptyCaptionReplacement}));
  EXPECT_EQ(host.now, milliseconds(100));
}

TEST(FlashCaptionTest, HeadlessFlashEndsAsSoonAsTheBrowserIsReady) {
  FakeBrowser browser;
  browser.addPage(page("fake://a"));
  FakeHost host(&browser);
  host.animates = false;
  host.eventStep = milliseconds(10);

  browser.show("fake://a");
  FlashCaption(host, browser, "x");
  EXPECT_EQ(host.now, milliseconds(0)) << "a loaded page costs nothing";

  browser.loadTime = milliseconds(30);
  ASSERT_TRUE(browser.navigate("fake://a").isOk());
  // Headless, the flash sets no caption and only waits for the load: 30 ms here, three 10 ms event
  // steps.
  FlashCaption(host, browser, "x");
  EXPECT_EQ(host.now, milliseconds(30));
  EXPECT_TRUE(host.captions.empty());
}

TEST(FlashUntilReadyTest, FlashesAtLeastOnceAndUntilTheLoadCompletes) {
  FakeBrowser browser;
  browser.addPage(page("fake://a"));
  FakeHost host(&browser);
  host.captionText = "Idle";

  browser.show("fake://a");
  // With no timeout given and the page already loaded, a single flash of blank and restore is all
  // that happens.
  ASSERT_TRUE(flashUntilReady(host, browser, "Next", std::nullopt, "The page").isOk());
  EXPECT_EQ(host.captions.size(), 2u) << "one flash on a loaded page";

  host.captions.clear();
  // 320 ms at 100 ms per full flash: after three flashes the page is still loading at 300 ms, so a
  // fourth one begins.
  browser.loadTime = milliseconds(320);
  ASSERT_TRUE(browser.navigate("fake://a").isOk());
  ASSERT_TRUE(flashUntilReady(host, browser, "Next", std::nullopt, "The page").isOk());
  EXPECT_EQ(browser.readyState(), Browser::kReadyStateComplete);
  // Three full flashes (300 ms), then a fourth finds the page loaded after its blank.
  EXPECT_EQ(host.captions.size(), 3u * 3u + 2u);
}

TEST(FlashUntilReadyTest, TimeoutEndsTheWaitWithAMessage) {
  FakeBrowser browser;
  browser.addPage(page("fake://a"));
  browser.neverLoad("fake://a");
  ASSERT_TRUE(browser.navigate("fake://a").isOk());
  FakeHost host(&browser);
  Status waited = flashUntilReady(host, browser, "Next", milliseconds(2000), "The next page");
  ASSERT_FALSE(waited.isOk());
  // The message joins the caller's subject with the limit in whole seconds.
  EXPECT_EQ(waited.message(), "The next page did not finish loading within 2 s.");
  // The wait ends at the first check past 2 s, which comes less than one 100 ms flash late.
  EXPECT_GE(host.now, milliseconds(2000));
  EXPECT_LT(host.now, milliseconds(2100));
}

}  // namespace
}  // namespace quor::testing
