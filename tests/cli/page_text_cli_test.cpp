/*
 * End-to-end tests of `page-text`, which loads a page from a file or an http address and prints
 * its page text: the "Key?" line, then one CRLF-ended line per piece of the page, or the parsed
 * document with --html. The tests feed it local fixtures and loopback servers with fixed answers.
 * A failed load gives exit 2 with a message on standard error and nothing on standard output.
 * Other cases covered are odd sources, an address-space limit, a blank in the address and the
 * --timeout option.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/loopback_server.h"
#include "tests/support/run_command.h"

namespace quor {
namespace {

using testing::runCommand;
namespace fs = std::filesystem;

// Fixture page whose expected page text is listing.txt in the same folder.
const fs::path kListing = fs::path(QUOR_TEST_DATA) / "page_text" / "listing.html";

TEST(PageTextCliTest, PrintsThePageTextOfAFile) {
  const auto r = runCommand(QUOR_BINARY, {"page-text", kListing.string()});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.out,
            testing::slurp((fs::path(QUOR_TEST_DATA) / "page_text" / "listing.txt").string()));
}

TEST(PageTextCliTest, PrintsThePageTextOfAnAddress) {
  // The server gives the same HTML for every request. Per the expected output, the paragraph
  // yields one line, and the link yields two: its markup, with the href now quoted, and its text.
  testing::LoopbackServer server([](const testing::HttpRequest&) {
    return testing::HttpResponse::html("<p class=x>caf\xC3\xA9</p><a href=/n>Next</a>");
  });
  const auto r = runCommand(QUOR_BINARY, {"page-text", server.url("/list")});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.out, "Key?\r\nPx: caf\xC3\xA9\r\nAOH: <a href=\"/n\">Next</a>\r\nAIT: Next\r\n");
}

// --html prints the tree after parsing: html, head, body and tbody are added, the open td and tr
// are closed, &amp; stays escaped, and one newline ends the output.
TEST(PageTextCliTest, HtmlPrintsTheDocumentAsParsed) {
  testing::LoopbackServer server([](const testing::HttpRequest&) {
    return testing::HttpResponse::html("<title>t</title><table><tr><td>a &amp; b</table>");
  });
  const auto r = runCommand(QUOR_BINARY, {"page-text", "--html", server.url("/")});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.out,
            "<html><head><title>t</title></head><body><table><tbody><tr><td>a &amp; b</td></tr>"
            "</tbody></table></body></html>\n");
}

// The probe server is destroyed at the end of its block, so its port no longer accepts connections
// and the load there is expected to be refused.
TEST(PageTextCliTest, LoadFailuresExitWithTwo) {
  int closedPort = 0;
  {
    testing::LoopbackServer probe(
        [](const testing::HttpRequest&) { return testing::HttpResponse::notFound(); });
    closedPort = probe.port();
  }
  const struct {
    std::vector<std::string> args;
    const char* inMessage;
  } cases[] = {
      {{"page-text", "/no/such/page.html"}, "does not exist"},
      {{"page-text", "http://127.0.0.1:" + std::to_string(closedPort) + "/"}, "refused"},
      {{"page-text", "ftp://127.0.0.1/x"}, "only http, https and file"},
  };
  for (const auto& c : cases) {
    const auto r = runCommand(QUOR_BINARY, c.args);
    EXPECT_EQ(r.exitStatus, 2) << c.args[1];
    EXPECT_EQ(r.out, "") << c.args[1];
    EXPECT_NE(r.err.find(c.inMessage), std::string::npos) << r.err;
  }
}

// A source without usable bytes either fails with exit 2 and a reason, or is read as a page with
// no text, giving only the "Key?" line and exit 0.
TEST(PageTextCliTest, HostileSourcesFailCleanlyOrReadAsEmptyPages) {
  const fs::path dir = fs::temp_directory_path() / ("quor-page-text-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path bomOnly = dir / "bom.html";
  // Writes just these two bytes and nothing else.
  std::ofstream(bomOnly, std::ios::binary) << "\xFF\xFE";
  const struct {
    std::string source;
    int exitStatus;
    std::string out;
    const char* inMessage;
  } cases[] = {
      {bomOnly.string(), 0, "Key?\r\n", ""},  // a UTF-16 page that decodes to nothing
      {"/dev/zero", 2, "", "not a regular file"},
      {"/dev/stdin", 2, "", "not a regular file"},
      {dir.string(), 2, "", "is a folder"},
  };
  for (const auto& c : cases) {
    const auto r = runCommand(QUOR_BINARY, {"page-text", c.source});
    EXPECT_EQ(r.exitStatus, c.exitStatus) << c.source << ": " << r.err;
    EXPECT_EQ(r.out, c.out) << c.source;
    EXPECT_NE(r.err.find(c.inMessage), std::string::npos) << r.err;
  }
  fs::remove_all(dir);
}

// GCC says so with __SANITIZE_ADDRESS__, clang through __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define QUOR_TEST_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUOR_TEST_UNDER_ASAN 1
#endif
#endif

// The test limits the address space of the binary, which the sanitizer cannot work under.
TEST(PageTextCliTest, RunningOutOfMemoryFailsTheLoadWithAMessage) {
#if defined(QUOR_TEST_UNDER_ASAN)
  GTEST_SKIP() << "the address sanitizer needs more address space than the limit leaves";
#endif
  // A sparse file: 150 MB long, no disk used, more than the limit lets the program hold.
  const fs::path page = fs::temp_directory_path() / ("quor-sparse-" + std::to_string(::getpid()));
  { std::ofstream create(page); }
  // 150 << 20 is 157,286,400 bytes, while the limit below is 150,000 KiB, or 153,600,000 bytes, so
  // the file is larger than all the address space the binary may use.
  fs::resize_file(page, std::uintmax_t{150} << 20);
  // The shell passes QUOR_BINARY as $0 and the page as $1. exec replaces the shell, so the limit
  // applies to the binary, and its exit status is the one returned.
  const auto r = runCommand("/bin/sh", {"-c", "ulimit -v 150000 && exec \"$0\" page-text \"$1\"",
                                        QUOR_BINARY, page.string()});
  fs::remove(page);
  EXPECT_EQ(r.exitStatus, 2) << r.err;
  EXPECT_NE(r.err.find("not enough memory"), std::string::npos) << r.err;
}

TEST(PageTextCliTest, StartAddressWithABlankIsEncoded) {
  testing::LoopbackServer server([](const testing::HttpRequest& r) {
    return testing::HttpResponse::html("<p class=q>" + r.target + "</p>");
  });
  // The server echoes the request target, so the output shows the blank sent as %20.
  const auto r = runCommand(QUOR_BINARY, {"page-text", server.url("/find?what=two words")});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.out, "Key?\r\nPq: /find?what=two%20words\r\n");
}

TEST(PageTextCliTest, TimeoutOptionLimitsTheLoad) {
  testing::LoopbackServer server([](const testing::HttpRequest&) {
    testing::HttpResponse slow = testing::HttpResponse::html("<p>late</p>");
    slow.delay = std::chrono::milliseconds(5000);
    return slow;
  });
  // A 0.5 s limit against a 5000 ms delayed answer ends the load early with exit 2.
  const auto r = runCommand(QUOR_BINARY, {"page-text", "--timeout", "0.5", server.url("/")});
  EXPECT_EQ(r.exitStatus, 2);
  EXPECT_NE(r.err.find("no complete answer"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace quor
