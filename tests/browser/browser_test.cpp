/*
 * Drives the static browser against a loopback HTTP server whose site function serves a few fixed
 * pages. The tests check loading, event order, link clicks, history, redirects, cookies, gzip,
 * charsets, form submission, stale element handles and load failures. Each test calls navigate or
 * clicks an element, then pumps processEvents through waitForLoad until busy() clears, since a
 * load moves forward only inside processEvents. Standalone tests cover script detection in parsed
 * markup, which tags count as next-page candidates, timeouts, and file paths and file URLs.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "browser/static/static_browser.h"
#include "extractor/engine/page_text.h"
#include "tests/browser/test_pages.h"
#include "tests/support/loopback_server.h"

namespace quor {
namespace {

using namespace std::chrono_literals;
using testing::elementById;
using testing::HttpRequest;
using testing::HttpResponse;
using testing::LoopbackServer;

// Runs the browser's pending work until its load has finished or failed.
void waitForLoad(Browser& browser) {
  // Polls in 50 ms slices for at most 20 seconds, well above the 3 second /slow delay and the 300
  // ms timeout one test sets.
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (browser.busy() && std::chrono::steady_clock::now() < deadline) {
    browser.processEvents(50ms);
  }
  ASSERT_FALSE(browser.busy()) << "the load did not finish";
}

// Empty when no document is shown, as after a failed load, so callers test the result instead of
// dereferencing a null document.
std::optional<staticbrowser::StaticElement> byId(Browser& browser, const std::string& id) {
  if (browser.document() == nullptr) return std::nullopt;
  return elementById(*browser.document(), id);
}

// Gives an error status instead of clicking when no document is loaded.
Status clickById(Browser& browser, const std::string& id) {
  if (browser.document() == nullptr) return Status::error("no document");
  return testing::clickById(*browser.document(), id);
}

// A gzip member holding the text uncompressed (deflate "stored" blocks), enough to check that
// compressed responses are decoded.
std::string gzipStored(const std::string& text) {
  // Computes CRC-32 bit by bit with the reflected polynomial gzip uses. The term 0u - (crc & 1u)
  // is all ones when the low bit is set and zero otherwise, so the polynomial is xored in only
  // then, without a branch.
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const unsigned char c : text) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  crc ^= 0xFFFFFFFFu;
  // The fixed ten-byte gzip header. The length is passed explicitly because the header holds zero
  // bytes, which would end a C string early.
  std::string out("\x1F\x8B\x08\x00\x00\x00\x00\x00\x00\xFF", 10);
  const std::size_t size = text.size();  // below 65536 in these tests: one final block
  // A deflate block header marking the final block as stored, uncompressed.
  out += '\x01';
  // LEN as two little-endian bytes, then NLEN, its ones' complement, which the decoder checks. For
  // the 26-byte compressed test page this gives 1A 00 then E5 FF.
  out += static_cast<char>(size & 0xFF);
  out += static_cast<char>(size >> 8);
  out += static_cast<char>(~size & 0xFF);
  out += static_cast<char>((~size >> 8) & 0xFF);
  out += text;
  // The trailer: the CRC, then the input size, each as four little-endian bytes.
  for (int i = 0; i < 4; ++i) out += static_cast<char>((crc >> (8 * i)) & 0xFF);
  for (int i = 0; i < 4; ++i) out += static_cast<char>((size >> (8 * i)) & 0xFF);
  return out;
}

// A small site: two pages with links between them, forms, a redirect, cookies, errors.
HttpResponse site(const HttpRequest& r) {
  // Routes on the path alone; the query is left for /echo to report.
  const std::string p = r.path();
  if (p == "/") {
    return HttpResponse::html(
        "<html><body><h1 id=title>Home</h1>"
        "<a id=next href=\"/two?x=1\"><span id=inner>Next</span></a>"
        "<a id=script href=\"javascript:void(0)\">Script</a>"
        "<a id=frag href=\"#part\">Part</a>"
        "<a id=mail href=\"mailto:a@b.example\">Mail</a>"
        "<span id=plain>nothing</span>"
        "<map><area id=area href=\"/two?area=1\"></map>"
        "</body></html>");
  }
  if (p == "/two") return HttpResponse::html("<html><body><h1 id=title>Two</h1></body></html>");
  if (p == "/moved") return HttpResponse::redirect("/two?moved=1", 301);
  if (p == "/setcookie") {
    HttpResponse res = HttpResponse::html("<p id=title>set</p>");
    res.headers.emplace_back("Set-Cookie", "session=abc123; Path=/");
    return res;
  }
  if (p == "/echo") {
    // Reports the method, query, body, Cookie header and User-Agent header, joined by '|', in the
    // title element, so tests read back what the browser sent.
    return HttpResponse::html("<pre id=title>" + r.method + " " + r.query() + "|" + r.body + "|" +
                              r.header("cookie") + "|" + r.header("user-agent") + "</pre>");
  }
  if (p == "/gzip") {
    HttpResponse res = HttpResponse::html(gzipStored("<p id=title>compressed</p>"));
    res.headers.emplace_back("Content-Encoding", "gzip");
    return res;
  }
  if (p == "/slow") {
    HttpResponse res = HttpResponse::html("<p id=title>late</p>");
    // Held back 3000 ms, ten times the timeout SlowServerTimesOut sets.
    res.delay = 3000ms;
    return res;
  }
  if (p == "/latin") {
    // Declared windows-1252 in the header; the page's own meta says otherwise and loses.
    return HttpResponse::html("<meta charset=utf-8><p id=title>caf\xE9 \x93q\x94</p>", 200,
                              "text/html; charset=ISO-8859-1");
  }
  if (p == "/latinform") {
    // A windows-1252 page submits its form in windows-1252: "é", "€" (0x80), and a snowman the
    // code page cannot hold, which goes as a numeric character reference.
    return HttpResponse::html(
        "<form action=\"/echo\"><input name=v value=\"\xE9\x80&#9731;\">"
        "<input id=send type=submit></form>",
        200, "text/html; charset=windows-1252");
  }
  if (p == "/form") {
    // The first form fixes the query checked later. Disabled and unnamed inputs and the unchecked
    // box are left out. A checked box with no value sends "on", and the selected option sends its
    // value. The textarea's newline goes as CRLF, and only the clicked button adds its which=
    // pair.
    return HttpResponse::html(
        "<form id=f action=\"/echo\" method=get>"
        "<input name=q value=\"a b&c\"><input type=hidden name=h value=\"\xC3\xA9\">"
        "<input type=checkbox name=c1 checked><input type=checkbox name=c2 value=no>"
        "<input name=off value=x disabled><input value=unnamed>"
        "<select name=s><option>one<option selected value=2>two</select>"
        "<textarea name=t>l1\nl2</textarea>"
        "<button id=b1 name=which value=first>First</button>"
        "<input id=b2 type=submit name=which value=second>"
        "<button id=plainbutton type=button>No</button>"
        "</form>"
        "<form action=\"/echo\" method=post><input name=p value=\"x y\">"
        "<input id=post type=submit></form>"
        "<table><form action=\"/echo\"><tr><td><input name=cell value=1>"
        "<input id=tablesubmit type=submit></td></tr></form></table>"
        "<form action=\"/echo\" enctype=\"multipart/form-data\" method=post>"
        "<input id=multipart type=submit></form>");
  }
  // Any other path, such as /missing, gets the server's 404 page.
  return HttpResponse::notFound();
}

class StaticBrowserTest : public ::testing::Test {
 protected:
  // Each test gets its own server running site.
  StaticBrowserTest() : m_server(site) {}

  // A refused navigate is recorded as a test failure, but the browser is still returned.
  std::unique_ptr<Browser> open(const std::string& path,
                                StaticBrowserOptions options = StaticBrowserOptions()) {
    auto browser = createStaticBrowser(std::move(options));
    EXPECT_TRUE(browser->navigate(m_server.url(path)));
    waitForLoad(*browser);
    return browser;
  }
  // A missing title element yields a marker text that no expected title equals, so the failure
  // message shows what happened.
  std::string title(Browser& browser) {
    const auto t = byId(browser, "title");
    return t ? t->innerText() : std::string("(no title element)");
  }

  LoopbackServer m_server;
};

TEST_F(StaticBrowserTest, NavigateLoadsInsideProcessEventsAndRaisesEventsInOrder) {
  auto browser = createStaticBrowser();
  EXPECT_EQ(browser->document(), nullptr);
  std::vector<std::string> events;
  BrowserEvents handlers;
  handlers.beforeNavigate = [&](const std::string& u) { events.push_back("before " + u); };
  handlers.downloadBegin = [&] { events.push_back("begin"); };
  handlers.navigateComplete = [&](const std::string& u) { events.push_back("navigated " + u); };
  handlers.downloadComplete = [&] { events.push_back("complete"); };
  handlers.documentComplete = [&](const std::string& u) { events.push_back("document " + u); };
  browser->setEvents(handlers);
  ASSERT_TRUE(browser->navigate(m_server.url("/")));
  // navigate only starts the load; the ready state stays short of complete until processEvents
  // runs it.
  EXPECT_NE(browser->readyState(), Browser::kReadyStateComplete);
  EXPECT_TRUE(browser->busy());
  waitForLoad(*browser);
  EXPECT_EQ(browser->readyState(), Browser::kReadyStateComplete);
  ASSERT_NE(browser->document(), nullptr);
  EXPECT_EQ(browser->document()->url(), m_server.url("/"));
  EXPECT_EQ(title(*browser), "Home");
  const std::string u = m_server.url("/");
  EXPECT_EQ(events, (std::vector<std::string>{"before " + u, "begin", "navigated " + u, "complete",
                                              "document " + u}));
}

TEST_F(StaticBrowserTest, ClickFollowsLinksAndHistoryStepsBackAndForward) {
  auto browser = open("/");
  // Nothing has been visited before this page yet.
  EXPECT_FALSE(browser->goBack());
  ASSERT_TRUE(clickById(*browser, "inner"));  // a click inside the link follows it
  // The click only starts a load, like navigate.
  EXPECT_NE(browser->readyState(), Browser::kReadyStateComplete);
  waitForLoad(*browser);
  EXPECT_EQ(title(*browser), "Two");
  EXPECT_EQ(browser->document()->url(), m_server.url("/two?x=1"));
  // The newest entry has nothing after it.
  EXPECT_FALSE(browser->goForward());

  ASSERT_TRUE(browser->goBack());
  waitForLoad(*browser);
  EXPECT_EQ(title(*browser), "Home");
  ASSERT_TRUE(browser->goForward());
  waitForLoad(*browser);
  EXPECT_EQ(title(*browser), "Two");

  ASSERT_TRUE(browser->goBack());
  waitForLoad(*browser);
  // An area inside a map follows its href like a link.
  ASSERT_TRUE(clickById(*browser, "area"));
  waitForLoad(*browser);
  EXPECT_EQ(browser->document()->url(), m_server.url("/two?area=1"));
}

TEST_F(StaticBrowserTest, ClicksThatOnlyAScriptWouldActOnDoNothing) {
  auto browser = open("/");
  // The request count is taken now, to show that none of the clicks below reaches the server.
  const std::size_t before = m_server.requests().size();
  for (const char* id : {"script", "mail", "plain", "title"}) {
    ASSERT_TRUE(clickById(*browser, id)) << id;
    EXPECT_FALSE(browser->busy()) << id;
    EXPECT_EQ(browser->readyState(), Browser::kReadyStateComplete) << id;
  }
  // A fragment link changes the document's URL at once, with no request and no load.
  ASSERT_TRUE(clickById(*browser, "frag"));
  EXPECT_FALSE(browser->busy());
  EXPECT_EQ(browser->document()->url(), m_server.url("/#part"));
  EXPECT_EQ(m_server.requests().size(), before);
}

TEST_F(StaticBrowserTest, ElementsOfAPageNoLongerShownCannotClick) {
  auto browser = open("/");
  const auto next = byId(*browser, "next");
  ASSERT_TRUE(next);
  ASSERT_TRUE(browser->document()->click(next->handle()));
  waitForLoad(*browser);
  const Status stale = browser->document()->click(next->handle());  // its page was replaced
  EXPECT_EQ(stale.message(), "The element belongs to a page that is no longer shown.");
  EXPECT_FALSE(browser->busy()) << "nothing else was clicked";
  EXPECT_EQ(next->innerText(), "Next");  // what was read stays readable

  // The same address shown again is a new page: the handle still refuses.
  ASSERT_TRUE(browser->goBack());
  waitForLoad(*browser);
  EXPECT_EQ(browser->document()->url(), m_server.url("/"));
  EXPECT_FALSE(browser->document()->click(next->handle()));
  EXPECT_FALSE(browser->busy());
  // So does a default handle, and an index the page does not have.
  EXPECT_FALSE(browser->document()->click(ElementHandle{}));
  ElementHandle beyond = byId(*browser, "next")->handle();
  // An index far beyond any element this small page has.
  beyond.index = 1u << 30;
  EXPECT_FALSE(browser->document()->click(beyond));
}

TEST_F(StaticBrowserTest, RedirectsCookiesCompressionAndUserAgent) {
  auto browser = open("/moved");
  // The document URL is the redirect's target, not the address navigated to.
  EXPECT_EQ(browser->document()->url(), m_server.url("/two?moved=1"));
  EXPECT_EQ(title(*browser), "Two");

  // The cookie set by this page must go with the next request to the same server, where /echo
  // reports it.
  ASSERT_TRUE(browser->navigate(m_server.url("/setcookie")));
  waitForLoad(*browser);
  ASSERT_TRUE(browser->navigate(m_server.url("/echo")));
  waitForLoad(*browser);
  const std::string echo = title(*browser);
  EXPECT_NE(echo.find("session=abc123"), std::string::npos) << echo;
  EXPECT_NE(echo.find("Mozilla/5.0"), std::string::npos) << echo;

  ASSERT_TRUE(browser->navigate(m_server.url("/gzip")));
  waitForLoad(*browser);
  EXPECT_EQ(title(*browser), "compressed");
}

TEST_F(StaticBrowserTest, HttpErrorStatusShowsItsPage) {
  auto browser = open("/missing");
  // An HTTP error status is not a load error: the server's page is shown and its status kept.
  EXPECT_EQ(browser->lastLoadError(), std::nullopt);
  EXPECT_EQ(browser->httpStatus(), 404);
  ASSERT_NE(browser->document(), nullptr);
  auto text = GetValidHTML(*browser->document());
  ASSERT_TRUE(text);
  // GetValidHTML gives the page in the extractor's line format: the Key? line, then one tag and
  // its text per line.
  EXPECT_EQ(*text, "Key?\r\nH1: Not Found\r\n");
}

TEST_F(StaticBrowserTest, CharsetFromTheHttpHeaderWins) {
  auto browser = open("/latin");
  EXPECT_EQ(browser->httpStatus(), 200);
  // The expected title is UTF-8 text, so the bytes were decoded with the header's charset, not the
  // one in the meta tag.
  EXPECT_EQ(title(*browser), "caf\xC3\xA9 \xE2\x80\x9Cq\xE2\x80\x9D");
}

TEST_F(StaticBrowserTest, SubmitButtonsSubmitTheirForm) {
  struct Case {
    const char* button;
    const char* expected;  // what /echo saw: method, query, body
  } cases[] = {
      {"b1", "GET q=a+b%26c&h=%C3%A9&c1=on&s=2&t=l1%0D%0Al2&which=first|"},
      {"b2", "GET q=a+b%26c&h=%C3%A9&c1=on&s=2&t=l1%0D%0Al2&which=second|"},
      {"post", "POST |p=x+y"},
      {"tablesubmit", "GET cell=1|"},
  };
  // Each button gets a fresh browser on /form, so one submission cannot affect the next.
  for (const Case& c : cases) {
    auto browser = open("/form");
    ASSERT_TRUE(clickById(*browser, c.button)) << c.button;
    waitForLoad(*browser);
    const std::string echo = title(*browser);
    // Keeps the text up to the second '|', which is the method, query and body, and drops the
    // cookie and user agent. For example, "POST |p=x+y|…" becomes "POST |p=x+y".
    EXPECT_EQ(echo.substr(0, echo.find('|', echo.find('|') + 1)), c.expected) << c.button;
  }
  auto latin = open("/latinform");
  ASSERT_TRUE(clickById(*latin, "send"));
  waitForLoad(*latin);
  // Only the method and query are compared, up to the first '|'.
  EXPECT_EQ(title(*latin).substr(0, title(*latin).find('|')), "GET v=%E9%80%26%239731%3B");

  auto browser = open("/form");
  ASSERT_TRUE(clickById(*browser, "plainbutton"));
  // A type=button button submits nothing, so no load starts.
  EXPECT_FALSE(browser->busy());
  // The multipart form is refused with an error, and the browser stays idle.
  EXPECT_FALSE(clickById(*browser, "multipart"));
  EXPECT_FALSE(browser->busy());
  // The server is shared across this whole test, so the POST made by the post case above is among
  // its requests.
  const auto requests = m_server.requests();
  const auto post = std::find_if(requests.begin(), requests.end(),
                                 [](const HttpRequest& r) { return r.method == "POST"; });
  ASSERT_NE(post, requests.end());
  EXPECT_EQ(post->header("content-type"), "application/x-www-form-urlencoded");
}

// The static browser runs no scripts and says so; it tells which pages carry any from the parsed
// tree: elements and attributes only, so words in the text or comments do not count.
TEST(StaticDocumentScriptsTest, CarriesScriptsReadsElementsAndAttributesOnly) {
  struct Case {
    const char* markup;
    bool scripts;
  };
  const Case cases[] = {
      {"<p>plain <a href=\"p2.html\">Next</a></p>", false},
      {"<SCRIPT src=\"app.js\"></SCRIPT>", true},
      {"<head><script>var x;</script></head><body>x</body>", true},
      {"<svg><script>run()</script></svg>", true},
      {"<a href=\"#\" onclick=\"reveal(this)\">Show number</a>", true},
      {"<input type=button ONCLICK = \"location.href='p2.html'\">", true},
      {"<a href=\"JavaScript:next()\">Next</a>", true},
      {"<a href=\"&#106;avascript:next()\">Next</a>", true},
      {"<form action=\" javascript:void(0)\"></form>", true},
      {"<template><button onclick=\"go()\">Go</button></template>", true},
      // Words in the text or in comments that look like scripts are not.
      {"<p>call on=weekdays; turn onclick=off</p>", false},
      {"<p title=\"x\"> online </p>", false},
      {"<p>Learn javascript: the basics</p>", false},
      {"<!-- <script>old()</script> --><p>x</p>", false},
      {"<p>&lt;script&gt;</p>", false},
      // An attribute named just "on", and values that merely mention scripts.
      {"<div on=\"1\" data-x=\"javascript\" title=\"java script:\">x</div>", false},
  };
  // The markup is parsed straight into a document, with no load. carriesScripts is optional, and
  // each case here must give a definite answer.
  for (const Case& c : cases) {
    const std::unique_ptr<Document> document = parseStaticDocument(c.markup);
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(document->carriesScripts(), std::optional<bool>(c.scripts)) << c.markup;
  }
}

TEST(NextPageCandidateTagTest, ATagsAndTheLinkTypeInAnyLetterCase) {
  struct Case {
    const char* tagName;
    const char* linkType;
    bool candidate;
  };
  // An A tag in any letter case is a candidate. Otherwise the tag must equal the link type
  // ignoring case, and only a link type given in capitals matches, as the Div/div row shows. An
  // empty tag is never a candidate.
  const Case cases[] =
      {
          {"A", "", true},          {"a", "", true},         {"ABBR", "", false},
          {"", "", false},          {"", "DIV", false},      {"div", "DIV", true},
          {"DIV", "DIV", true},     {"a", "DIV", true},      {"INPUT", "DIV", false},
          {"DIVX", "DIV", false},   {"Div", "div", false},  // the link type is given in capitals
          {"input", "INPUT", true}, {"\xC3\xA1", "", false},
      };
  for (const Case& c : cases) {
    EXPECT_EQ(isNextPageCandidateTag(c.tagName, c.linkType), c.candidate)
        << c.tagName << " / " << c.linkType;
  }
}

TEST(StaticBrowserErrorTest, FailedLoadsGiveAClearErrorAndNoDocument) {
  // A port that was free a moment ago: nothing listens there now.
  int closedPort = 0;
  {
    LoopbackServer probe([](const HttpRequest&) { return HttpResponse::notFound(); });
    // The probe is destroyed at the closing brace, so nothing listens on the port before any
    // browser tries it.
    closedPort = probe.port();
  }
  const std::filesystem::path missing =
      std::filesystem::temp_directory_path() / "quor-no-such-page.html";
  struct Case {
    std::string address;
    std::string expectedInError;
  } cases[] = {
      {"http://127.0.0.1:" + std::to_string(closedPort) + "/", "refused"},
      {missing.string(), "does not exist"},
      {std::filesystem::temp_directory_path().string(), "folder"},
  };
  for (const Case& c : cases) {
    auto browser = createStaticBrowser();
    std::string failedUrl;
    std::string failedError;
    BrowserEvents events;
    events.loadFailed = [&](const std::string& u, const std::string& e) {
      failedUrl = u;
      failedError = e;
    };
    browser->setEvents(events);
    // navigate accepts each address; the failure comes later, during processEvents.
    ASSERT_TRUE(browser->navigate(c.address));
    waitForLoad(*browser);
    ASSERT_TRUE(browser->lastLoadError().has_value()) << c.address;
    EXPECT_NE(browser->lastLoadError()->find(c.expectedInError), std::string::npos)
        << *browser->lastLoadError();
    // The loadFailed handler gets the same text that lastLoadError keeps.
    EXPECT_EQ(failedError, *browser->lastLoadError());
    EXPECT_FALSE(failedUrl.empty());
    // A failed load leaves no document, yet it still reaches the complete ready state, which is
    // what lets waitForLoad return.
    EXPECT_EQ(browser->document(), nullptr);
    EXPECT_EQ(browser->readyState(), Browser::kReadyStateComplete);
  }
  auto browser = createStaticBrowser();
  // An unsupported scheme is refused by navigate itself, before any load begins.
  EXPECT_FALSE(browser->navigate("ftp://127.0.0.1/x"));
}

TEST(StaticBrowserErrorTest, SlowServerTimesOut) {
  LoopbackServer server(site);
  StaticBrowserOptions options;
  // Shorter than the 3000 ms /slow delay, so the load must end in a timeout error.
  options.timeout = 300ms;
  auto browser = createStaticBrowser(options);
  ASSERT_TRUE(browser->navigate(server.url("/slow")));
  waitForLoad(*browser);
  ASSERT_TRUE(browser->lastLoadError().has_value());
  EXPECT_NE(browser->lastLoadError()->find("no complete answer"), std::string::npos)
      << *browser->lastLoadError();
}

TEST(StaticBrowserFileTest, LoadsFilePathsAndFileUrls) {
  const std::filesystem::path page =
      std::filesystem::path(QUOR_TEST_DATA) / "page_text" / "listing.html";
  // The same file as a plain path, as a file URL, and as a file URL naming localhost; all three
  // must load alike.
  for (const std::string& address : {page.string(), "file://" + page.string(),
                                     std::string("file://localhost") + page.string()}) {
    auto browser = createStaticBrowser();
    ASSERT_TRUE(browser->navigate(address)) << address;
    waitForLoad(*browser);
    ASSERT_EQ(browser->lastLoadError(), std::nullopt) << address;
    const auto heading = byId(*browser, "heading");
    ASSERT_TRUE(heading) << address;
    EXPECT_EQ(heading->innerText(), "Plumbers & Heating");
    auto links = browser->document()->links();
    ASSERT_TRUE(links);
    ASSERT_EQ(links->size(), 3u);
    EXPECT_EQ((*links)[1].href, "file:///details?id=1");
    // The hrefs come back as absolute file URLs, and the third keeps the page's own path with a
    // new query, whichever address form loaded it.
    EXPECT_EQ((*links)[2].href, "file://" + page.string() + "?page=2");
  }
}

}  // namespace
}  // namespace quor
