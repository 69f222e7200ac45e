// The Chromium backend against small fixture pages. Chromium starts once for the whole program
// (StartWebEngine is once per process); each test opens its own page.

#include "browser/webengine/webengine_browser.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/loopback_server.h"

namespace quor {
namespace {

using std::chrono::milliseconds;
using testing::HttpRequest;
using testing::HttpResponse;
using testing::LoopbackServer;

std::string fixtureUrl(const std::string& name) {
  return "file://" + std::string(QUOR_TEST_DATA) + "/webengine/" + name;
}

class WebEngineTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const Status started = StartWebEngine();
    ASSERT_TRUE(started) << started.toString();
  }

  void SetUp() override { m_browser = open(); }

  static std::unique_ptr<WebEngineBrowser> open(WebEngineOptions options = {}) {
    Result<std::unique_ptr<WebEngineBrowser>> made = WebEngineBrowser::create(options);
    EXPECT_TRUE(made) << made.status().toString();
    return made ? std::move(made).value() : nullptr;
  }

  // Runs the browser until the shown document is complete or the limit passes.
  static bool waitReady(Browser& browser, milliseconds limit = milliseconds(10000)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (browser.readyState() != Browser::kReadyStateComplete) {
      const auto left =
          std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      browser.processEvents(left);
    }
    return true;
  }

  void load(const std::string& url) {
    ASSERT_TRUE(m_browser->navigate(url));
    ASSERT_TRUE(waitReady(*m_browser)) << url;
    ASSERT_FALSE(m_browser->lastLoadError()) << *m_browser->lastLoadError();
  }

  WebEngineDocument& doc() { return *m_browser->webEngineDocument(); }

  std::map<std::string, ElementData> snapshotById(SnapshotCaps caps = {}) {
    Result<BodySnapshot> snapshot = doc().bodySnapshot(caps);
    EXPECT_TRUE(snapshot) << snapshot.status().toString();
    std::map<std::string, ElementData> byId;
    if (!snapshot) return byId;
    for (const ElementData& e : snapshot->elements) {
      if (!e.id.empty()) byId[e.id] = e;
    }
    return byId;
  }

  std::unique_ptr<WebEngineBrowser> m_browser;
};

// What Chromium renders for each construct, as innerText with CR LF line breaks.
TEST_F(WebEngineTest, BodySnapshotCarriesRenderedTextOfEachConstruct) {
  load(fixtureUrl("structure.html"));
  std::map<std::string, ElementData> byId = snapshotById();
  struct Case {
    const char* id;
    const char* tag;
    const char* innerText;
  };
  const Case cases[] = {
      {"table", "TABLE", "Name\tPhone\r\nAcme & Co\t555-0100"},
      {"c1", "TD", "Name"},
      {"outer", "DIV", "Outer\r\nInner deep\r\ntail"},
      {"deep", "SPAN", "deep"},
      {"br", "P", "Line one\r\nLine two\r\nLine three"},
      {"hidden", "DIV", "Hidden text"},
      {"parent", "DIV", "Shown end"},
      {"hiddenchild", "SPAN", "secret"},
      {"list", "UL", "First\r\nSecond"},
      {"entities", "P", "<tag> \"q\" \xC3\xA9t\xC3\xA9 \xC2\xA0x \xE2\x82\xAC"},
      {"marked", "A", "Next page \xC2\xBB"},
      {"svg", "svg", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    ASSERT_TRUE(byId.count(c.id));
    const ElementData& e = byId[c.id];
    EXPECT_EQ(e.tagName, c.tag);
    ASSERT_TRUE(e.innerText.has_value());
    EXPECT_EQ(*e.innerText, c.innerText);
  }
  // Element order is document order, the body itself excluded, with the first snapshot's
  // handles numbering the elements from 0.
  Result<BodySnapshot> snapshot = doc().bodySnapshot({});
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(snapshot->elements.front().id, "table");
  for (std::size_t i = 0; i < snapshot->elements.size(); ++i) {
    EXPECT_EQ(snapshot->elements[i].handle.index, i);
  }
}

// A page script that cuts a text inside a character pair leaves a lone surrogate: that text
// reads with the replacement character, and the rest of the page reads as before.
TEST_F(WebEngineTest, ALoneSurrogateInAPageTextReadsAsTheReplacementCharacter) {
  load(fixtureUrl("structure.html"));
  ASSERT_TRUE(
      doc().evaluate("document.getElementById('c1').textContent = 'cut \\ud83d'; "
                     "document.getElementById('marked').title = '\\ude00 end'; 0"));
  std::map<std::string, ElementData> byId = snapshotById();
  ASSERT_TRUE(byId.count("c1"));
  EXPECT_EQ(byId["c1"].innerText, "cut \xEF\xBF\xBD");
  EXPECT_EQ(byId["marked"].title, "\xEF\xBF\xBD end");
  EXPECT_EQ(byId["deep"].innerText, "deep");
  Result<std::vector<NextPageCandidate>> candidates = doc().nextPageCandidates("TD", 0);
  ASSERT_TRUE(candidates) << candidates.status().toString();
  bool sawCut = false;
  for (const NextPageCandidate& c : *candidates) {
    if (c.id == "c1") {
      sawCut = true;
      EXPECT_EQ(c.innerText, "cut \xEF\xBF\xBD");
    }
  }
  EXPECT_TRUE(sawCut);
}

TEST_F(WebEngineTest, BodySnapshotReadsAttributesLinksAndSvgClasses) {
  load(fixtureUrl("structure.html"));
  std::map<std::string, ElementData> byId = snapshotById();
  const ElementData& link = byId["marked"];
  EXPECT_EQ(link.title, "Go on");
  EXPECT_EQ(link.href, fixtureUrl("next.html?x=1&y=2"));
  ASSERT_TRUE(link.outerHtml.has_value());
  EXPECT_EQ(*link.outerHtml,
            "<a id=\"marked\" href=\"next.html?x=1&amp;y=2\" title=\"Go on\">Next <b>page</b> "
            "\xC2\xBB</a>");
  EXPECT_EQ(byId["area"].href, fixtureUrl("area.html"));
  EXPECT_TRUE(byId["area"].outerHtml.has_value());
  // Not links: no markup, no href.
  EXPECT_FALSE(byId["outer"].outerHtml.has_value());
  EXPECT_EQ(byId["outer"].href, "");
  EXPECT_EQ(byId["hidden"].className, "gone");
  // An SVG element's className is an object; the attribute is what a rule compares.
  EXPECT_EQ(byId["svg"].className, "icon big");
}

// Caps count UTF-16 units of the CR LF text; a text over its cap is left out, not cut.
TEST_F(WebEngineTest, SnapshotCapsCountUtf16UnitsAndLeaveLongTextsOut) {
  load(fixtureUrl("structure.html"));
  struct Case {
    const char* id;
    std::size_t cap;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"long", 10, "0123456789"},
      {"long", 9, std::nullopt},
      {"emoji", 4, "ab\xF0\x9F\x98\x80"},  // the emoji is two UTF-16 units
      {"emoji", 3, std::nullopt},
      {"br", 30, "Line one\r\nLine two\r\nLine three"},  // 28 characters, 30 with CR LF
      {"br", 29, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.id) + " cap " + std::to_string(c.cap));
    std::map<std::string, ElementData> byId = snapshotById({c.cap, 2048});
    EXPECT_EQ(byId[c.id].innerText, c.expected);
  }
  std::map<std::string, ElementData> tight = snapshotById({254, 20});
  EXPECT_FALSE(tight["marked"].outerHtml.has_value());
}

TEST_F(WebEngineTest, LinksCarryTheirRenderedTextAndResolvedHref) {
  load(fixtureUrl("structure.html"));
  Result<std::vector<LinkData>> links = doc().links();
  ASSERT_TRUE(links) << links.status().toString();
  ASSERT_EQ(links->size(), 2u);
  EXPECT_EQ((*links)[0].innerText, "Next page \xC2\xBB");
  EXPECT_EQ((*links)[0].href, fixtureUrl("next.html?x=1&y=2"));
  EXPECT_EQ((*links)[1].href, fixtureUrl("area.html"));
}

TEST_F(WebEngineTest, NextPageCandidatesAreLinksTheRuleTypeAndWhatFollows) {
  load(fixtureUrl("phone.html"));
  Result<std::vector<NextPageCandidate>> candidates = doc().nextPageCandidates("INPUT", 0);
  ASSERT_TRUE(candidates) << candidates.status().toString();
  std::vector<std::string> ids;
  for (const NextPageCandidate& c : *candidates) ids.push_back(c.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"show1", "show2", "next"}));
  const NextPageCandidate& input = candidates->back();
  EXPECT_EQ(input.tagName, "INPUT");
  EXPECT_NE(input.outerHtml.find("onclick=\"location.href='page2.html'\""), std::string::npos);

  // With a look-ahead, the elements right after each match come too, each once.
  Result<std::vector<NextPageCandidate>> ahead = doc().nextPageCandidates("", 1);
  ASSERT_TRUE(ahead);
  ASSERT_EQ(ahead->size(), 4u);
  EXPECT_EQ((*ahead)[0].id, "show1");
  EXPECT_EQ((*ahead)[1].className, "listing");  // the second listing follows the first link
  EXPECT_EQ((*ahead)[1].position + 3, (*ahead)[2].position);  // DIV, SPAN, SPAN, A
  EXPECT_EQ((*ahead)[3].tagName, "FORM");
}

TEST_F(WebEngineTest, ClickingShowNumberRevealsThePhoneInTheNextSnapshot) {
  load(fixtureUrl("phone.html"));
  EXPECT_EQ(*snapshotById()["tel1"].innerText, "Call us");
  Result<std::vector<LinkData>> links = doc().links();
  ASSERT_TRUE(links);
  ASSERT_EQ(links->size(), 2u);
  ASSERT_EQ((*links)[0].innerText, "Show number");
  ASSERT_TRUE(doc().click((*links)[0].handle));
  // The handles stay good for the same document: a second read of the links, then a click.
  Result<std::vector<LinkData>> again = doc().links();
  ASSERT_TRUE(again);
  ASSERT_TRUE(doc().click((*again)[1].handle));
  EXPECT_EQ(m_browser->readyState(), Browser::kReadyStateComplete);  // nothing navigated
  std::map<std::string, ElementData> byId = snapshotById();
  EXPECT_EQ(*byId["tel1"].innerText, "(555) 123-4567");
  EXPECT_EQ(*byId["tel2"].innerText, "(555) 987-6543");
}

TEST_F(WebEngineTest, InputButtonNavigationRaisesLoadEvents) {
  load(fixtureUrl("phone.html"));
  std::vector<std::string> seen;
  BrowserEvents events;
  events.beforeNavigate = [&](const std::string& url) { seen.push_back("before " + url); };
  events.documentComplete = [&](const std::string& url) { seen.push_back("complete " + url); };
  int progressCalls = 0;
  events.progressChange = [&](int, int maximum) {
    ++progressCalls;
    EXPECT_EQ(maximum, 100);
  };
  m_browser->setEvents(events);
  std::map<std::string, ElementData> byId = snapshotById();
  ASSERT_TRUE(doc().click(byId["next"].handle));
  // The navigation is known when the click returns: the page reads as loading.
  EXPECT_NE(m_browser->readyState(), Browser::kReadyStateComplete);
  EXPECT_TRUE(m_browser->busy());
  ASSERT_TRUE(waitReady(*m_browser));
  EXPECT_EQ(doc().url(), fixtureUrl("page2.html"));
  EXPECT_EQ(seen, (std::vector<std::string>{"before " + fixtureUrl("page2.html"),
                                            "complete " + fixtureUrl("page2.html")}));
  EXPECT_GT(progressCalls, 0);
  EXPECT_EQ(*snapshotById()["second"].innerText, "Second page");
}

TEST_F(WebEngineTest, HandlesOfAnotherDocumentAreRefused) {
  load(fixtureUrl("phone.html"));
  const ElementHandle show = snapshotById()["show1"].handle;
  Result<std::vector<LinkData>> oldLinks = doc().links();
  ASSERT_TRUE(oldLinks);
  load(fixtureUrl("page2.html"));
  const ElementHandle back = snapshotById()["back"].handle;
  ASSERT_NE(show.page, back.page);

  struct Case {
    const char* name;
    ElementHandle handle;
    const char* message;
  };
  const Case cases[] = {
      {"older page", show, "no longer shown"},
      {"never shown", {show.page + 1000, 0}, "names no page"},
      {"no such element", {back.page, 100000}, "no element"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Status clicked = doc().click(c.handle);
    ASSERT_FALSE(clicked);
    EXPECT_NE(clicked.message().find(c.message), std::string::npos) << clicked.message();
  }
  EXPECT_FALSE(doc().click((*oldLinks)[0].handle));
  EXPECT_EQ(doc().url(), fixtureUrl("page2.html"));

  // A document replaced by write/close refuses handles of the one before it.
  ASSERT_TRUE(doc().write("<html><body><p id=w>Written</p>"));
  ASSERT_TRUE(doc().write("</body></html>"));
  ASSERT_TRUE(doc().close());
  EXPECT_FALSE(doc().click(back));
  EXPECT_EQ(*snapshotById()["w"].innerText, "Written");
}

TEST_F(WebEngineTest, WriteSelectionFramesAndDocumentHtml) {
  load(fixtureUrl("frames.html"));
  EXPECT_EQ(doc().framesCount(), 2);
  EXPECT_EQ(doc().selectionType(), "None");
  EXPECT_EQ(doc().selectionText(), "");
  ASSERT_TRUE(doc().evaluate(
      "window.getSelection().selectAllChildren(document.getElementById('pick')), 0"));
  EXPECT_EQ(doc().selectionType(), "Text");
  EXPECT_EQ(doc().selectionText(), "Pick this text");
  EXPECT_EQ(doc().selectionHtml(), "Pick this text");

  ASSERT_TRUE(doc().write("<!DOCTYPE html><html><head></head><body><b>new</b></body></html>"));
  ASSERT_TRUE(doc().close());
  Result<std::string> html = doc().documentHtml();
  ASSERT_TRUE(html);
  EXPECT_EQ(*html, "<!DOCTYPE html><html><head></head><body><b>new</b></body></html>");
  EXPECT_EQ(doc().framesCount(), 0);
  EXPECT_EQ(doc().selectionType(), "None");
  EXPECT_EQ(doc().url(), fixtureUrl("frames.html"));
}

TEST_F(WebEngineTest, BackAndForwardWalkTheHistoryIncludingScriptEntries) {
  EXPECT_FALSE(m_browser->goBack());
  load(fixtureUrl("phone.html"));
  load(fixtureUrl("page2.html"));
  ASSERT_TRUE(m_browser->goBack());
  ASSERT_TRUE(waitReady(*m_browser));
  EXPECT_EQ(doc().url(), fixtureUrl("phone.html"));
  ASSERT_TRUE(m_browser->goForward());
  ASSERT_TRUE(waitReady(*m_browser));
  EXPECT_EQ(doc().url(), fixtureUrl("page2.html"));
  EXPECT_FALSE(m_browser->goForward());

  // An entry a script made (pushState) is a history step of its own.
  ASSERT_TRUE(doc().evaluate("history.pushState({}, '', '#made'), 0"));
  ASSERT_TRUE(waitReady(*m_browser));
  m_browser->processEvents(milliseconds(50));
  EXPECT_EQ(doc().url(), fixtureUrl("page2.html#made"));
  ASSERT_TRUE(m_browser->goBack());
  ASSERT_TRUE(waitReady(*m_browser));
  m_browser->processEvents(milliseconds(50));
  EXPECT_EQ(doc().url(), fixtureUrl("page2.html"));
}

TEST_F(WebEngineTest, HttpStatusAndLoadErrorsAreReported) {
  LoopbackServer server([](const HttpRequest& r) {
    return r.path() == "/" ? HttpResponse::html("<html><body><p id=ok>Fine</p></body></html>")
                           : HttpResponse::notFound();
  });
  load(server.url("/"));
  EXPECT_EQ(m_browser->httpStatus(), 200);
  load(server.url("/missing"));
  EXPECT_EQ(m_browser->httpStatus(), 404);
  EXPECT_FALSE(m_browser->lastLoadError());
  Result<BodySnapshot> notFound = doc().bodySnapshot({});
  ASSERT_TRUE(notFound);
  ASSERT_FALSE(notFound->elements.empty());
  EXPECT_EQ(notFound->elements[0].innerText, "Not Found");
}

// A load that brings no page fails with a readable reason, raised as an event too, and leaves no
// document to read (Chromium's error page is not the site's).
TEST_F(WebEngineTest, FailedLoadsGiveAReadableErrorAndNoDocument) {
  std::string closedUrl;  // a port a server had a moment ago: nothing listens there now
  {
    LoopbackServer closed([](const HttpRequest&) { return HttpResponse::notFound(); });
    closedUrl = closed.url("/");
  }
  struct Case {
    std::string url;
    const char* expected;
  };
  const Case cases[] = {
      {closedUrl, "the connection was refused (net::ERR_CONNECTION_REFUSED)"},
      {fixtureUrl("no-such-page.html"), "the file does not exist (net::ERR_FILE_NOT_FOUND)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    load(fixtureUrl("page2.html"));
    std::string failedUrl, failure;
    BrowserEvents events;
    events.loadFailed = [&](const std::string& url, const std::string& error) {
      failedUrl = url;
      failure = error;
    };
    m_browser->setEvents(events);
    ASSERT_TRUE(m_browser->navigate(c.url));
    ASSERT_TRUE(waitReady(*m_browser));
    ASSERT_TRUE(m_browser->lastLoadError());
    EXPECT_EQ(*m_browser->lastLoadError(), c.expected);
    EXPECT_EQ(failure, c.expected);
    EXPECT_EQ(failedUrl, c.url);
    EXPECT_EQ(m_browser->httpStatus(), 0);
    EXPECT_EQ(m_browser->document(), nullptr);
    m_browser->setEvents({});
  }
}

TEST_F(WebEngineTest, APageThatNeverFinishesStaysLoadingUntilTheWaitEnds) {
  LoopbackServer server([](const HttpRequest& r) {
    if (r.path() == "/slow.png") {
      HttpResponse never = HttpResponse::html("", 200, "image/png");
      never.delay = milliseconds(5000);
      return never;
    }
    return HttpResponse::html("<html><body><p>Loading</p><img src=/slow.png></body></html>");
  });
  ASSERT_TRUE(m_browser->navigate(server.url("/")));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(waitReady(*m_browser, milliseconds(600)));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  EXPECT_NE(m_browser->readyState(), Browser::kReadyStateComplete);
  EXPECT_TRUE(m_browser->busy());
  // A new load replaces the one that hangs.
  load(fixtureUrl("page2.html"));
  EXPECT_EQ(doc().url(), fixtureUrl("page2.html"));
}

TEST_F(WebEngineTest, ScriptFailuresBecomeErrorsAndPageScriptErrorsDoNot) {
  load(fixtureUrl("throws.html"));
  // The page's load handler threw; the page still reads.
  EXPECT_EQ(*snapshotById()["text"].innerText, "Still here");

  Result<std::string> thrown = doc().evaluate("(function () { throw new Error('boom'); })()");
  ASSERT_FALSE(thrown);
  EXPECT_NE(thrown.status().message().find("boom"), std::string::npos);
  EXPECT_EQ(*doc().evaluate("[1, 'two']"), "[1,\"two\"]");

  // The link's own handler throws before it could cancel: the link is still followed.
  ASSERT_TRUE(doc().click(snapshotById()["go"].handle));
  ASSERT_TRUE(waitReady(*m_browser));
  EXPECT_EQ(doc().url(), fixtureUrl("page2.html"));

  // A document without a body (an SVG image) has no body snapshot.
  load(fixtureUrl("drawing.svg"));
  Result<BodySnapshot> none = doc().bodySnapshot({});
  ASSERT_FALSE(none);
  EXPECT_NE(none.status().message().find("no body"), std::string::npos);
  EXPECT_FALSE(doc().bodySnapshot(SnapshotCaps{}));
}

// A click whose page handler never returns: the call ends at the script time-out.
TEST_F(WebEngineTest, AScriptThatRunsForeverTimesOut) {
  std::unique_ptr<WebEngineBrowser> browser = open({milliseconds(400), milliseconds(150)});
  ASSERT_TRUE(browser->navigate(fixtureUrl("hangs.html")));
  ASSERT_TRUE(waitReady(*browser));
  Result<std::vector<LinkData>> links = browser->webEngineDocument()->links();
  ASSERT_TRUE(links);
  const auto start = std::chrono::steady_clock::now();
  const Status clicked = browser->webEngineDocument()->click(links->front().handle);
  ASSERT_FALSE(clicked);
  EXPECT_NE(clicked.message().find("did not answer within 400 ms"), std::string::npos);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  // The renderer spins on; end it (it is this program's child) so no later page shares it.
  ::kill(static_cast<pid_t>(browser->rendererProcessId()), SIGKILL);
  browser->processEvents(milliseconds(200));
}

TEST_F(WebEngineTest, ARendererCrashFailsTheReadInProgressAndTheNextLoadRecovers) {
  load(fixtureUrl("hangs.html"));
  Result<std::vector<LinkData>> links = doc().links();
  ASSERT_TRUE(links);
  const long long pid = m_browser->rendererProcessId();
  ASSERT_GT(pid, 0);
  // The click's handler spins in the renderer when it is killed, in the middle of the call.
  std::thread killer([pid] {
    std::this_thread::sleep_for(milliseconds(300));
    ::kill(static_cast<pid_t>(pid), SIGKILL);
  });
  const Status clicked = doc().click(links->front().handle);
  killer.join();
  ASSERT_FALSE(clicked);
  EXPECT_NE(clicked.message().find("renderer process for the page was killed"), std::string::npos)
      << clicked.message();
  EXPECT_FALSE(doc().links());  // every read fails until the next load
  load(fixtureUrl("page2.html"));
  EXPECT_EQ(*snapshotById()["second"].innerText, "Second page");
}

TEST_F(WebEngineTest, ARendererCrashDuringALoadFailsTheLoad) {
  LoopbackServer server([](const HttpRequest& r) {
    if (r.path() == "/slow.png") {
      HttpResponse never = HttpResponse::html("", 200, "image/png");
      never.delay = milliseconds(5000);
      return never;
    }
    return HttpResponse::html("<html><body><img src=/slow.png></body></html>");
  });
  ASSERT_TRUE(m_browser->navigate(server.url("/")));
  EXPECT_FALSE(waitReady(*m_browser, milliseconds(500)));
  const long long pid = m_browser->rendererProcessId();
  ASSERT_GT(pid, 0);
  ::kill(static_cast<pid_t>(pid), SIGKILL);
  ASSERT_TRUE(waitReady(*m_browser, milliseconds(3000)));
  ASSERT_TRUE(m_browser->lastLoadError());
  EXPECT_NE(m_browser->lastLoadError()->find("renderer process"), std::string::npos);
}

// Chromium's own crash address makes the renderer crash as a bug would.
TEST_F(WebEngineTest, ChromeCrashFailsTheLoadAndKeepsTheBrowserUsable) {
  load(fixtureUrl("page2.html"));
  ASSERT_TRUE(m_browser->navigate("chrome://crash"));
  ASSERT_TRUE(waitReady(*m_browser, milliseconds(5000)));
  ASSERT_TRUE(m_browser->lastLoadError());
  EXPECT_NE(m_browser->lastLoadError()->find("renderer process for the page crashed"),
            std::string::npos)
      << *m_browser->lastLoadError();
  EXPECT_EQ(m_browser->document(), nullptr);
  load(fixtureUrl("phone.html"));
  EXPECT_EQ(*snapshotById()["tel1"].innerText, "Call us");
}

}  // namespace
}  // namespace quor
