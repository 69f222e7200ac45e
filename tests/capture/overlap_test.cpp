// The capture chain on the static browser with the next page loading on a worker thread while
// the rows of the page before are matched (CaptureOptions::loadNextPageWhileMatching): the rows,
// the CSV bytes and every call the host sees are those of the chain that loads one page after
// the other, on the fixture site over loopback and on a generated directory of file:// pages.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "browser/static/static_browser.h"
#include "extractor/capture/capture_driver.h"
#include "extractor/capture/load_wait.h"
#include "extractor/engine/page_text.h"
#include "extractor/results/collation.h"
#include "extractor/results/csv_export.h"
#include "extractor/results/result_list.h"
#include "template/template.h"
#include "tests/support/fixture_site.h"
#include "tests/support/loopback_server.h"
#include "tests/support/slurp.h"
#include "tests/support/temp_folder.h"

namespace quor {
namespace {

using std::chrono::milliseconds;
using testing::LoopbackServer;

// The command line's kind of host: no caption to animate, the browser's loads run in
// processEvents. Every call but the waiting itself (processEvents, the clock), whose number
// depends on how long the loads take, goes into the trace.
class TracingHost : public CaptureHost {
 public:
  TracingHost(Browser& browser, const ResultList& rows, int autoPages)
      : m_browser(browser), m_rows(rows), m_autoPages(autoPages) {}

  mutable std::vector<std::string> trace;  // autoMode, a reading, is traced too
  int pages = 0;

  std::string caption() const override { return m_caption; }
  void setCaption(const std::string& caption) override {
    m_caption = caption;
    trace.push_back("caption " + caption);
  }
  Cursor cursor() const override { return m_cursor; }
  void setCursor(Cursor cursor) override {
    m_cursor = cursor;
    trace.push_back(cursor == Cursor::kBusy ? "busy" : "normal");
  }
  bool captureEnabled() const override { return m_enabled; }
  void setCaptureEnabled(bool enabled) override {
    m_enabled = enabled;
    trace.push_back(enabled ? "enable" : "disable");
  }
  bool autoMode() const override {
    trace.push_back("autoMode");
    return autoModeAfter(pages);
  }
  bool autoModeAfter(int captured) const { return m_autoPages <= 0 || captured < m_autoPages; }
  void showMessage(const std::string& text) override { trace.push_back("message " + text); }
  void showError(const std::string& text) override { trace.push_back("error " + text); }
  void setStatusText(int panel, const std::string& text) override {
    trace.push_back("status " + std::to_string(panel) + " " + text);
  }
  void appendDebugLine(const std::string& line) override { trace.push_back("debug " + line); }
  void displaycount() override {
    m_caption = kIdleCaption;
    trace.push_back("displaycount " + std::to_string(m_rows.size()));
  }
  void pageCaptured(int pageNumber, const std::string& url) override {
    pages = pageNumber;
    trace.push_back("page " + std::to_string(pageNumber) + " " + url);
  }
  void processEvents(milliseconds maxWait) override {
    if (m_browser.busy()) m_browser.processEvents(maxWait);
  }
  milliseconds tickCount() const override {
    return std::chrono::duration_cast<milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
  }
  bool animatesCaption() const override { return false; }

 private:
  Browser& m_browser;
  const ResultList& m_rows;
  int m_autoPages;
  std::string m_caption;
  Cursor m_cursor = Cursor::kNormal;
  bool m_enabled = true;
};

struct ChainRun {
  std::vector<std::string> trace;
  std::string csv;
  int pages = 0;
  ChainEnd end = ChainEnd::kNotStarted;
  std::string status;
};

struct RunSettings {
  bool overlap = false;
  int autoPages = 0;     // automatic mode ends after this many pages; 0: never
  int failPageDone = 0;  // pageDone fails on this page; 0: never
};

ChainRun runChain(const std::string& templatePath, const std::string& start, RunSettings settings) {
  ChainRun run;
  Result<ExtractionTemplate> tmpl = readTemplate(templatePath);
  EXPECT_TRUE(tmpl) << tmpl.status().message();
  if (!tmpl) return run;
  ResultList rows(std::move(Collation::open("")).value());
  StaticBrowserOptions browserOptions;
  browserOptions.keepReplacedDocument = settings.overlap;
  std::unique_ptr<Browser> browser = createStaticBrowser(browserOptions);
  EXPECT_TRUE(browser->navigate(start));
  EXPECT_TRUE(waitForLoad(*browser, EventLoop::of(*browser), milliseconds(10000)));
  TracingHost host(*browser, rows, settings.autoPages);
  CaptureOptions options;
  options.pageLoadTimeout = milliseconds(10000);
  options.endOnRepeatedPage = true;
  options.failOnHttpError = true;
  options.loadNextPageWhileMatching = settings.overlap;
  options.autoModeAfterPage = [&host](int page) { return host.autoModeAfter(page); };
  options.pageDone = [&](int page, const std::string&, std::uint64_t) {
    host.trace.push_back("done " + std::to_string(page));
    return page == settings.failPageDone ? Status::error("the journal is full") : Status::ok();
  };
  CaptureDriver driver(host, *browser, rows, options);
  const ChainReport report = driver.btnNewCaptureClick(&tmpl.value());
  run.trace = host.trace;
  run.csv = csvText(rows);
  run.pages = report.pages;
  run.end = report.end;
  run.status = report.status ? std::string() : report.status.message();
  return run;
}

void expectSameRun(const ChainRun& serial, const ChainRun& overlapped) {
  EXPECT_EQ(overlapped.trace, serial.trace);
  EXPECT_EQ(overlapped.csv, serial.csv);
  EXPECT_EQ(overlapped.pages, serial.pages);
  EXPECT_EQ(overlapped.end, serial.end);
  EXPECT_EQ(overlapped.status, serial.status);
}

const std::string kSiteFolder = std::string(QUOR_TEST_DATA) + "/site";

class OverlapSiteTest : public ::testing::Test {
 protected:
  LoopbackServer m_server{testing::fixtureSite(kSiteFolder, milliseconds(0))};
  const std::string m_template = kSiteFolder + "/chain.qvt";

  std::vector<std::string> requestedPaths() const {
    std::vector<std::string> paths;
    for (const auto& request : m_server.requests()) paths.push_back(request.path());
    return paths;
  }
};

TEST_F(OverlapSiteTest, WholeChainGivesTheSameRowsCsvAndHostCalls) {
  const ChainRun serial = runChain(m_template, m_server.url("/chain1.html"), {});
  const ChainRun overlapped = runChain(m_template, m_server.url("/chain1.html"), {.overlap = true});
  expectSameRun(serial, overlapped);
  EXPECT_EQ(overlapped.pages, 3);
  EXPECT_EQ(overlapped.end, ChainEnd::kNoMatch);
  // The fixture's expected CSV, as the extractor's Save writes it.
  EXPECT_EQ(overlapped.csv, testing::slurp(kSiteFolder + "/chain.csv"));
}

TEST_F(OverlapSiteTest, NoPageIsLoadedAheadWhereAutomaticModeEnds) {
  // Automatic mode ends after page 2: page 3 is never asked for, early or late.
  const ChainRun serial = runChain(m_template, m_server.url("/chain1.html"), {.autoPages = 2});
  const std::vector<std::string> serialRequests = requestedPaths();
  const ChainRun overlapped =
      runChain(m_template, m_server.url("/chain1.html"), {.overlap = true, .autoPages = 2});
  expectSameRun(serial, overlapped);
  EXPECT_EQ(overlapped.end, ChainEnd::kAutoModeOff);
  const std::vector<std::string> all = requestedPaths();
  EXPECT_EQ(std::vector<std::string>(all.begin() + serialRequests.size(), all.end()),
            serialRequests);
  EXPECT_EQ(std::count(all.begin(), all.end(), "/chain3.html"), 0);
}

TEST_F(OverlapSiteTest, AnErrorAfterTheEarlyClickEndsTheChainAsBefore) {
  // The host's work on page 2 fails while page 3 is loading: the chain ends with that error, the
  // rows of pages 1 and 2 kept, and the worker has let go of the browser.
  const ChainRun serial = runChain(m_template, m_server.url("/chain1.html"), {.failPageDone = 2});
  const ChainRun overlapped =
      runChain(m_template, m_server.url("/chain1.html"), {.overlap = true, .failPageDone = 2});
  expectSameRun(serial, overlapped);
  EXPECT_EQ(overlapped.end, ChainEnd::kError);
  EXPECT_EQ(overlapped.status, "the journal is full");
  EXPECT_EQ(overlapped.pages, 2);
}

TEST_F(OverlapSiteTest, AChainEndingOnARepeatedPageEndsTheSameWithNoRequestMore) {
  // loop2's Next leads back to loop1: the chain ends on page 3, a repeat of page 1. Page 3 is at
  // an address seen before, so its next page is not loaded ahead.
  const ChainRun serial = runChain(m_template, m_server.url("/loop1.html"), {});
  const std::vector<std::string> serialRequests = requestedPaths();
  const ChainRun overlapped = runChain(m_template, m_server.url("/loop1.html"), {.overlap = true});
  expectSameRun(serial, overlapped);
  EXPECT_EQ(overlapped.end, ChainEnd::kRepeatedPage);
  EXPECT_EQ(overlapped.pages, 3);
  const std::vector<std::string> all = requestedPaths();
  EXPECT_EQ(std::vector<std::string>(all.begin() + serialRequests.size(), all.end()),
            serialRequests);
}

TEST_F(OverlapSiteTest, AReplacedDocumentStaysReadableUntilTheNextLoadBegins) {
  // What the early click relies on: the page taken before the click still gives its text once
  // the next page is shown.
  StaticBrowserOptions options;
  options.keepReplacedDocument = true;
  std::unique_ptr<Browser> browser = createStaticBrowser(options);
  ASSERT_TRUE(browser->navigate(m_server.url("/chain1.html")));
  ASSERT_TRUE(waitForLoad(*browser, EventLoop::of(*browser), milliseconds(10000)));
  Document* first = browser->document();
  const Result<std::string> before = GetValidHTML(*first);
  ASSERT_TRUE(before);
  ASSERT_TRUE(browser->navigate(m_server.url("/chain2.html")));
  ASSERT_TRUE(waitForLoad(*browser, EventLoop::of(*browser), milliseconds(10000)));
  ASSERT_NE(browser->document(), first);
  const Result<std::string> after = GetValidHTML(*first);
  ASSERT_TRUE(after);
  EXPECT_EQ(after.value(), before.value());
  EXPECT_EQ(first->url(), m_server.url("/chain1.html"));
  EXPECT_NE(GetValidHTML(*browser->document()).value(), before.value());
}

// A generated directory in the layout of bench/extract_bench.sh, small: listings with a name, an
// address, a city split by a formula, a phone, an e-mail link and several categories, a listing
// repeated on every page, chained by "Next" links.
class OverlapDirectoryTest : public testing::TempFolderTest {
 protected:
  std::string generate(int pages, int listings) {
    for (int p = 1; p <= pages; ++p) {
      std::string html = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body>";
      if (p < pages)
        html += "<p><a class=\"next\" href=\"page" + std::to_string(p + 1) + ".html\">Next</a></p>";
      for (int i = 0; i <= listings; ++i) {
        const int n = i == listings ? 0 : p * 1000 + i;  // the last one repeats on every page
        const std::string id = std::to_string(n);
        html += "<div class=\"listing\"><h2><span class=\"cname\">Business " + id +
                " Co</span></h2><p><span class=\"addr\">" + id +
                " Main St</span>, <span class=\"city\">Austin, TX 787" +
                std::to_string(n % 100 + 100).substr(1) +
                "</span></p><p><span class=\"phone\">Call (512) 555-" +
                std::to_string(n % 10000 + 10000).substr(1) +
                "</span></p><a class=\"email\" href=\"mailto:o" + id + "@b.example\">o" + id +
                "@b.example</a><ul><li class=\"cat\">Repair " + id +
                "</li><li class=\"cat\">Install</li></ul></div>\n";
      }
      html += "</body></html>\n";
      createFile("page" + std::to_string(p) + ".html", html);
    }
    return createFile("bench.qvt",
                      "[Fields]\r\nFieldCount=6\r\n0=SPANcname\r\n1=SPANaddr\r\n2=SPANcity\r\n"
                      "3=SPANphone\r\n4=AemailIT\r\n5=LIcat\r\n[WebSource]\r\nURL=\r\n"
                      "[Formulas]\r\n2={*}, {AA} {00000}\r\n[Phones]\r\n3=1\r\n[Emails]\r\n4=1\r\n"
                      "[Multiple]\r\n5=1\r\n[NextPage]\r\nType=NextPagebyText\r\nPattern=Next\r\n");
  }
};

TEST_F(OverlapDirectoryTest, FilePagesGiveTheSameRowsCsvAndHostCalls) {
  const std::string qvt = generate(6, 40);
  const std::string start = "file://" + path("page1.html");
  const ChainRun serial = runChain(qvt, start, {});
  const ChainRun overlapped = runChain(qvt, start, {.overlap = true});
  expectSameRun(serial, overlapped);
  EXPECT_EQ(overlapped.pages, 6);
  // 40 listings a page and the one repeated on all of them, once.
  EXPECT_EQ(std::count(overlapped.csv.begin(), overlapped.csv.end(), '\n'), 6 * 40 + 1);
}

}  // namespace
}  // namespace quor
