// Pages made to hurt a browser: documents that decode to nothing, nesting without end, pages
// bigger than memory allows, links into local files, special files and loads interrupted by
// the user. Each fails cleanly or parses as browsers parse it.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "browser/static/html_parser.h"
#include "browser/static/static_browser.h"
#include "browser/static/url.h"
#include "tests/browser/test_pages.h"
#include "tests/support/loopback_server.h"

namespace quor {
namespace {

using namespace std::chrono_literals;
using testing::elementById;
using testing::HttpRequest;
using testing::HttpResponse;
using testing::LoopbackServer;
namespace fs = std::filesystem;

// Polls the browser in 50 ms steps for at most 20 seconds. Because ASSERT_FALSE sits in a helper,
// a load still busy at the deadline records the failure and returns from this helper only, so the
// caller goes on to its own checks.
void waitForLoad(Browser& browser) {
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (browser.busy() && std::chrono::steady_clock::now() < deadline) {
    browser.processEvents(50ms);
  }
  ASSERT_FALSE(browser.busy()) << "the load did not finish";
}

// Substitutes "(no error)" when no error was recorded, so a find() for the expected message fails
// and the streamed output shows that nothing was reported.
std::string loadError(Browser& browser) { return browser.lastLoadError().value_or("(no error)"); }

std::string repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// The depth of the deepest node and the number of elements of a tree.
struct Shape {
  std::size_t depth = 0;
  std::size_t elements = 0;
};

// Computes each node's depth from its parent's depth in one forward pass. This relies on every
// parent having a lower index than its children, as the tree stores them. Node 0, the document,
// has depth 0, so html is 1 and body is 2.
Shape shapeOf(const dom::Tree& tree) {
  Shape shape;
  std::vector<std::size_t> depth(tree.size(), 0);
  for (std::uint32_t n = 1; n < tree.size(); ++n) {
    depth[n] = depth[tree.node(n).parent] + 1;
    shape.depth = std::max(shape.depth, depth[n]);
    if (tree.node(n).kind == dom::NodeKind::kElement) ++shape.elements;
  }
  return shape;
}

// Each case gives the bytes, the transport charset, the serialized document expected and the
// encoding expected. A byte order mark, or a UTF-16 label with no bytes at all, must yield the
// bare html/head/body frame rather than a failure.
TEST(HostileParseTest, DocumentsThatDecodeToNothingParseAsEmptyDocuments) {
  constexpr char kEmptyPage[] = "<html><head></head><body></body></html>";
  const struct {
    std::string bytes;
    std::string charset;
    std::string html;
    std::string encoding;
  } cases[] = {
      {std::string("\xFF\xFE", 2), "", kEmptyPage, "UTF-16LE"},
      {std::string("\xFE\xFF", 2), "", kEmptyPage, "UTF-16BE"},
      {std::string("\xFF\xFE\x00\x00", 4), "", kEmptyPage, "UTF-16LE"},
      {"", "utf-16", kEmptyPage, "UTF-16LE"},
      {"", "utf-16be", kEmptyPage, "UTF-16BE"},
      // What does decode is kept: U+4100, and a last odd byte as U+FFFD.
      {std::string("\xFF\xFE\x00\x41", 4), "",
       "<html><head></head><body>\xE4\x84\x80</body></html>", "UTF-16LE"},
      {std::string("\xFF\xFE\x41", 3), "", "<html><head></head><body>\xEF\xBF\xBD</body></html>",
       "UTF-16LE"},
      {std::string("\xFE\xFF\x00<\x00p\x00>\x00h\xD8\x00", 12), "",
       "<html><head></head><body><p>h\xEF\xBF\xBD</p></body></html>", "UTF-16BE"},
  };
  for (const auto& c : cases) {
    auto document = parseStaticDocument(c.bytes, "about:blank", c.charset);
    auto html = document->documentHtml();
    ASSERT_TRUE(html) << c.html;
    EXPECT_EQ(*html, c.html);
    EXPECT_EQ(dom::parseHtmlBytes(c.bytes, c.charset).encoding, c.encoding) << c.html;
  }
}

// The test checks three things: the parse is not stopped, the depth stays within kMaxOpenElements
// plus a few levels for the frame, and at least 3000 elements remain. Together these show that
// elements past the cap are placed shallower, not dropped.
TEST(HostileParseTest, NestingPastTheDepthCapKeepsEveryElementAtBoundedDepth) {
  // Unclosed elements of several kinds, nested far past the cap; the text at the bottom stays.
  for (const std::string open : {"<div>", "<span><b>", "<table><tr><td>", "<svg><g>"}) {
    const std::string page = repeat(open, 3000) + "deep";
    const dom::ParsedHtml parsed = dom::parseHtmlBytes(page, "utf-8");
    ASSERT_EQ(parsed.stopped, dom::ParseStop::kNone) << open;
    const Shape shape = shapeOf(parsed.tree);
    EXPECT_LE(shape.depth, dom::kMaxOpenElements + 4) << open;
    EXPECT_GE(shape.elements, 3000u) << open;
    auto document = parseStaticDocument(page);
    auto html = document->documentHtml();
    ASSERT_TRUE(html);
    EXPECT_NE(html->find("deep"), std::string::npos) << open;
  }
  // Below the cap nothing changes: 400 nested divs stay nested.
  const Shape shallow = shapeOf(dom::parseHtmlBytes(repeat("<div>", 400) + "x", "utf-8").tree);
  // Document depth 0, html 1, body 2, the 400 divs 3 to 402, and the text 403, which gives 400 +
  // 3.
  EXPECT_EQ(shallow.depth, 400u + 3);  // html, body, the divs, the text
}

// Each stopped case expects zero elements, which means a stopped parse leaves no partial body
// behind. The unstopped case expects 5003 elements: the 5000 <i> plus html, head and body.
TEST(HostileParseTest, LimitsStopTheParseAndSayWhy) {
  const std::string page = repeat("<i>x</i>", 5000);
  std::atomic<bool> interrupted{true};
  struct {
    dom::ParseLimits limits;
    dom::ParseStop expected;
  } cases[4];
  cases[0].limits.maxNodes = 1000;
  cases[0].expected = dom::ParseStop::kTooManyNodes;
  // A deadline equal to now has already passed when the parser checks it, so the parse stops at
  // its first check.
  cases[1].limits.deadline = std::chrono::steady_clock::now();
  cases[1].expected = dom::ParseStop::kDeadline;
  // The flag is already true before parsing begins, so this case stops as interrupted without any
  // other thread being involved.
  cases[2].limits.interrupted = &interrupted;
  cases[2].expected = dom::ParseStop::kInterrupted;
  cases[3].limits.maxNodes = 20000;  // enough: 5000 <i>, 5000 texts and the frame
  cases[3].expected = dom::ParseStop::kNone;
  for (const auto& c : cases) {
    const dom::ParsedHtml parsed = dom::parseHtmlBytes(page, "utf-8", c.limits);
    EXPECT_EQ(parsed.stopped, c.expected);
    EXPECT_EQ(shapeOf(parsed.tree).elements, c.expected == dom::ParseStop::kNone ? 5003u : 0u);
  }
  // Attributes count against the limit as nodes do: 200 elements fit in 1000, their 2000
  // attributes do not.
  dom::ParseLimits limits;
  limits.maxNodes = 1000;
  // Each <p> here carries ten attributes, so the page needs 200 elements plus 2000 attributes, far
  // past the limit of 1000. The bare <p> page below needs only about 200 nodes plus the frame.
  const std::string withAttributes = repeat("<p a b c d e f g h i j>", 200);
  EXPECT_EQ(dom::parseHtmlBytes(withAttributes, "utf-8", limits).stopped,
            dom::ParseStop::kTooManyNodes);
  EXPECT_EQ(dom::parseHtmlBytes(repeat("<p>", 200), "utf-8", limits).stopped,
            dom::ParseStop::kNone);
}

TEST(HostileParseTest, SlicedParsingReadsTagsAndTextAcrossSliceEnds) {
  // Longer than a slice: end tags, character references and multi-byte characters fall on
  // every offset; the result equals that of the same markup parsed piece by piece.
  std::string page;
  // Builds a page of at least 300 KiB. The run of 'x' grows by i % 7 on each round, so the tag
  // boundaries, the &lt; and &eacute; references and the three-byte character shift against the
  // slice boundaries from one round to the next.
  for (int i = 0; page.size() < 300 * 1024; ++i) {
    page += "<textarea>t &lt; " + std::to_string(i) + "</textarea><p title=\"caf\xC3\xA9\">" +
            std::string(i % 7, 'x') + "&eacute;\xE6\x97\xA5</p>";
  }
  page += "<plaintext>" + repeat("a <b> ", 20000);
  auto document = parseStaticDocument(page, "about:blank", "utf-8");
  auto html = document->documentHtml();
  ASSERT_TRUE(html);
  // If a </textarea> split across a slice boundary were read as text, it would be serialized as
  // "&lt;/textarea". Its absence shows that every end tag was recognized.
  EXPECT_EQ(html->find("&lt;/textarea"), std::string::npos);
  const auto body = document->bodySnapshot(SnapshotCaps{200000, 2048});
  ASSERT_TRUE(body);
  std::size_t textareas = 0;
  std::size_t bolds = 0;
  for (const ElementData& e : body->elements) {
    textareas += e.tagName == "TEXTAREA" ? 1 : 0;
    bolds += e.tagName == "B" ? 1 : 0;
    if (e.tagName == "PLAINTEXT") {
      EXPECT_EQ(e.innerText, repeat("a <b> ", 20000));
    }
  }
  EXPECT_EQ(bolds, 0u);  // everything after <plaintext> is text
  std::size_t expected = 0;
  // Counts the <textarea> openings in the source so the comparison does not depend on how many
  // rounds the builder loop ran.
  for (std::size_t at = page.find("<textarea>"); at != std::string::npos;
       at = page.find("<textarea>", at + 1)) {
    ++expected;
  }
  EXPECT_EQ(textareas, expected);
}

// A gzip member holding the text in stored (uncompressed) deflate blocks: the decoded size is
// what the size cap must measure, whatever the compression.
std::string gzipStored(const std::string& text) {
  // A standard CRC-32 with the reflected polynomial 0xEDB88320, computed bit by bit. The mask 0u -
  // (crc & 1u) is all ones when the low bit is set and zero otherwise, so the loop needs no
  // branch.
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const unsigned char c : text) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  crc ^= 0xFFFFFFFFu;
  std::string out("\x1F\x8B\x08\x00\x00\x00\x00\x00\x00\xFF", 10);
  // Writes stored blocks of at most 65535 bytes, the largest length a stored block can declare.
  // The "at == 0" test makes an empty text still produce one final empty block. For example, 70000
  // bytes become a block of 65535 and a final block of 4465.
  for (std::size_t at = 0; at < text.size() || at == 0; at += 65535) {
    const std::size_t size = std::min<std::size_t>(65535, text.size() - at);
    // This first byte is the block header. Its low bit, BFINAL, is set only on the block that
    // reaches the end of the text, and the zero type bits mark the block as stored.
    out += static_cast<char>(at + size >= text.size() ? 1 : 0);
    out += static_cast<char>(size & 0xFF);
    out += static_cast<char>(size >> 8);
    // NLEN is the one's complement of LEN in two little-endian bytes; a decoder checks it against
    // LEN.
    out += static_cast<char>(~size & 0xFF);
    out += static_cast<char>((~size >> 8) & 0xFF);
    out += text.substr(at, size);
  }
  const std::size_t size = text.size();
  // The gzip trailer holds the CRC and then the uncompressed size modulo 2^32, both little-endian.
  for (int i = 0; i < 4; ++i) out += static_cast<char>((crc >> (8 * i)) & 0xFF);
  for (int i = 0; i < 4; ++i) out += static_cast<char>((size >> (8 * i)) & 0xFF);
  return out;
}

// Serves pages for the browser tests below.
HttpResponse hostileSite(const HttpRequest& r) {
  // Routes by path, not by query, so "/search?q=..." reaches the prefix check further down.
  const std::string path = r.path();
  if (path == "/links") {
    return HttpResponse::html(
        "<a id=passwd href=\"file:///etc/passwd\">x</a>"
        "<form id=f action=\"file:///etc/passwd\"><input type=submit id=go></form>"
        "<a id=web href=\"/plain\">y</a>");
  }
  // Redirects to a local file, which the browser must refuse because the target scheme is neither
  // http nor https.
  if (path == "/to-file") return HttpResponse::redirect("file:///etc/passwd");
  if (path == "/plain") return HttpResponse::html("<p id=p>plain</p>");
  if (path == "/empty-utf16") return HttpResponse::html("", 200, "text/html; charset=utf-16");
  if (path == "/elements") return HttpResponse::html(repeat("<i>x</i>", 20000));
  if (path == "/gzip") {
    HttpResponse packed = HttpResponse::html(gzipStored(repeat("<i>x</i>", 20000)));
    packed.headers.emplace_back("Content-Encoding", "gzip");
    return packed;
  }
  if (path == "/never") {
    HttpResponse slow = HttpResponse::html("<p>late</p>");
    // The reply is held back for 10 seconds, well under the 30-second timeout set by the
    // interruption test, so in that test the load can only end early through the interrupt.
    slow.delay = 10s;
    return slow;
  }
  // Echoes the raw query text, which lets a test see exactly what the browser sent after it
  // encoded the address.
  if (path.rfind("/search", 0) == 0) return HttpResponse::html("<p id=q>" + r.query() + "</p>");
  return HttpResponse::notFound();
}

TEST(HostileBrowserTest, PagesFromTheWebCannotOpenLocalFiles) {
  LoopbackServer server(hostileSite);
  auto browser = createStaticBrowser();
  ASSERT_TRUE(browser->navigate(server.url("/links")));
  waitForLoad(*browser);
  // Both the link and the form's submit button point at a local file. Each click must fail at
  // once, start no load and leave the document at /links.
  for (const char* id : {"passwd", "go"}) {
    const auto element = elementById(*browser->document(), id);
    ASSERT_TRUE(element) << id;
    const Status clicked = browser->document()->click(element->handle());
    EXPECT_FALSE(clicked) << id;
    EXPECT_NE(clicked.message().find("may not open local files"), std::string::npos)
        << clicked.message();
    EXPECT_FALSE(browser->busy()) << id;
    EXPECT_EQ(browser->document()->url(), server.url("/links"));
  }
  // Links to the web still work.
  ASSERT_TRUE(testing::clickById(*browser->document(), "web"));
  waitForLoad(*browser);
  EXPECT_EQ(browser->document()->url(), server.url("/plain"));

  // A redirection to a local file fails the load.
  ASSERT_TRUE(browser->navigate(server.url("/to-file")));
  waitForLoad(*browser);
  EXPECT_NE(loadError(*browser).find("not http or https"), std::string::npos)
      << loadError(*browser);
  // A failed load leaves the browser with no document rather than keeping the previous page.
  EXPECT_EQ(browser->document(), nullptr);
}

TEST(HostileBrowserTest, LocalPagesMayLinkToLocalFiles) {
  // The process id in the folder name keeps test runs on the same machine from sharing files.
  const fs::path dir = fs::temp_directory_path() / ("quor-hostile-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "a.html") << "<a id=next href=\"b.html\">b</a>";
  std::ofstream(dir / "b.html") << "<p id=b>second</p>";
  auto browser = createStaticBrowser();
  ASSERT_TRUE(browser->navigate((dir / "a.html").string()));
  waitForLoad(*browser);
  // The relative href "b.html" is resolved against the local file's own address, so a local page
  // may follow a link to a sibling file.
  ASSERT_TRUE(testing::clickById(*browser->document(), "next"));
  waitForLoad(*browser);
  EXPECT_TRUE(elementById(*browser->document(), "b")) << loadError(*browser);
  fs::remove_all(dir);
}

TEST(HostileBrowserTest, OnlyRegularFilesAreReadAsPages) {
  const fs::path dir = fs::temp_directory_path() / ("quor-special-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path fifo = dir / "pipe.html";
  // A FIFO with no writer is used because opening it for blocking reads would hang. The browser
  // must refuse it as not a regular file.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    std::string address;
    std::string inError;
  } cases[] = {
      {"/dev/zero", "not a regular file"},
      {"/dev/null", "not a regular file"},
      {"file:///dev/stdin", "not a regular file"},
      {fifo.string(), "not a regular file"},  // would wait for a writer if opened blocking
      {dir.string(), "folder"},
  };
  for (const auto& c : cases) {
    // A fresh browser for each case keeps one case's error from carrying over into the next.
    auto browser = createStaticBrowser();
    ASSERT_TRUE(browser->navigate(c.address)) << c.address;
    waitForLoad(*browser);
    EXPECT_NE(loadError(*browser).find(c.inError), std::string::npos) << loadError(*browser);
    EXPECT_EQ(browser->document(), nullptr) << c.address;
  }
  fs::remove_all(dir);
}

TEST(HostileBrowserTest, SizeCapAndMemoryBudgetFailThePageWithAClearMessage) {
  LoopbackServer server(hostileSite);
  const fs::path file = fs::temp_directory_path() / ("quor-big-" + std::to_string(::getpid()));
  std::ofstream(file) << repeat("<i>x</i>", 20000);
  const struct {
    std::string address;
    std::size_t maxPageBytes;
    std::size_t budget;
    std::string inError;
  } cases[] = {
      // 20000 elements and their texts need more nodes than 1 MB allows (at 400 bytes a node).
      {server.url("/elements"), 1 << 20, 1 << 20, "more than can be read within the 1 MB"},
      {file.string(), 1 << 20, 1 << 20, "more than can be read within the 1 MB"},
      // The page alone is larger than the budget allows.
      {server.url("/elements"), 1 << 20, 100 << 10, "too large to be read within"},
      // Larger than the size cap: stopped while it arrives.
      {server.url("/elements"), 50 << 10, 1 << 30, "larger than 51200 bytes"},
      {server.url("/gzip"), 50 << 10, 1 << 30, "larger than 51200 bytes"},
      {server.url("/gzip"), 1 << 20, 1 << 20, "more than can be read within the 1 MB"},
      {file.string(), 50 << 10, 1 << 30, "too large to be shown"},
  };
  for (const auto& c : cases) {
    StaticBrowserOptions options;
    options.maxPageBytes = c.maxPageBytes;
    options.memoryBudgetBytes = c.budget;
    auto browser = createStaticBrowser(options);
    ASSERT_TRUE(browser->navigate(c.address));
    waitForLoad(*browser);
    EXPECT_NE(loadError(*browser).find(c.inError), std::string::npos) << loadError(*browser);
    EXPECT_EQ(browser->document(), nullptr);
  }
  // Within the default budget the same pages load.
  for (const char* path : {"/elements", "/gzip"}) {
    auto browser = createStaticBrowser();
    ASSERT_TRUE(browser->navigate(server.url(path)));
    waitForLoad(*browser);
    ASSERT_NE(browser->document(), nullptr) << loadError(*browser);
    const auto* shown = dynamic_cast<const staticbrowser::StaticDocument*>(browser->document());
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->page().elementCount(), 20003u) << path;
  }
  fs::remove(file);
}

TEST(HostileBrowserTest, EmptyUtf16ResponseIsAnEmptyPage) {
  LoopbackServer server(hostileSite);
  auto browser = createStaticBrowser();
  ASSERT_TRUE(browser->navigate(server.url("/empty-utf16")));
  waitForLoad(*browser);
  ASSERT_NE(browser->document(), nullptr) << loadError(*browser);
  EXPECT_EQ(*browser->document()->documentHtml(), "<html><head></head><body></body></html>");
}

TEST(HostileBrowserTest, InterruptionEndsALoadAtOnceUntilCleared) {
  LoopbackServer server(hostileSite);
  StaticBrowserOptions options;
  // The 30-second timeout outlasts both the server's 10-second delay and waitForLoad's 20-second
  // limit, so a timeout cannot end the load first.
  options.timeout = 30s;
  auto browser = createStaticBrowser(options);
  ASSERT_TRUE(browser->navigate(server.url("/never")));
  browser->processEvents(100ms);  // the request is under way
  ASSERT_TRUE(browser->busy());
  // The interrupt comes from another thread while the main thread waits in processEvents, so it
  // must end the pending request without waiting for the server's reply.
  std::thread interrupter([] {
    std::this_thread::sleep_for(100ms);
    interruptStaticBrowsers();
  });
  waitForLoad(*browser);
  interrupter.join();
  EXPECT_NE(loadError(*browser).find("interrupted"), std::string::npos) << loadError(*browser);
  EXPECT_EQ(browser->document(), nullptr);

  // Loads started while interrupted fail too, files included; clearing lets them run again.
  const std::string page = (fs::path(QUOR_TEST_DATA) / "page_text" / "listing.html").string();
  // The interrupt stays in force until it is cleared, so even a local file load started now fails
  // with "interrupted".
  ASSERT_TRUE(browser->navigate(page));
  waitForLoad(*browser);
  EXPECT_NE(loadError(*browser).find("interrupted"), std::string::npos) << loadError(*browser);
  clearStaticBrowserInterrupt();
  ASSERT_TRUE(browser->navigate(page));
  waitForLoad(*browser);
  // After clearStaticBrowserInterrupt the same file loads with no error.
  EXPECT_EQ(browser->lastLoadError(), std::nullopt);
}

TEST(UrlFromUserInputTest, WebAddressesArePercentEncodedAfterTheHost) {
  const struct {
    const char* typed;
    const char* loadable;
  } cases[] = {
      {"http://example.com/search?q=a b", "http://example.com/search?q=a%20b"},
      {"  https://example.com/a b/c\"d<e>#f g ", "https://example.com/a%20b/c%22d%3Ce%3E#f%20g"},
      {"http://example.com/caf\xC3\xA9", "http://example.com/caf%C3%A9"},
      {"http://example.com/a%20b?x=1&y=2", "http://example.com/a%20b?x=1&y=2"},
      {"http://example.com", "http://example.com"},
      {"http://example.com?q=a b", "http://example.com?q=a%20b"},
      {"mailto:a b@example.com", "mailto:a b@example.com"},
  };
  for (const auto& c : cases) EXPECT_EQ(url::fromUserInput(c.typed), c.loadable) << c.typed;
}

TEST(UrlFromUserInputTest, AStartAddressWithABlankLoads) {
  LoopbackServer server(hostileSite);
  auto browser = createStaticBrowser();
  ASSERT_TRUE(browser->navigate(server.url("/search?q=two words")));
  waitForLoad(*browser);
  ASSERT_NE(browser->document(), nullptr) << loadError(*browser);
  // The server sees the blank already encoded as %20, which shows that the start address was
  // encoded before the request was sent.
  EXPECT_EQ(elementById(*browser->document(), "q")->innerText(), "q=two%20words");
}

}  // namespace
}  // namespace quor
