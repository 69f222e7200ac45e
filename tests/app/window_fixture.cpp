/*
 * Implements the helpers shared by the window tests: addresses on the fixture site under the test
 * data folder, a copy of the chain template with its start address filled in, and the fixture's
 * window lifecycle. A test calls openWindow, usually startUp on a template, and then waitForPage,
 * which runs the window's own event loop until the browser reports a finished page. TearDown
 * destroys the window while the rest of the fixture still exists.
 */
#include "tests/app/window_fixture.h"

#include <QCoreApplication>
#include <QFile>
#include <chrono>

namespace quor::app::testing {

using std::chrono::milliseconds;

std::string siteUrl(const std::string& page) {
  return "file://" + std::string(QUOR_TEST_DATA) + "/site/" + page;
}

void writeChainTemplate(const QString& path, const std::string& startUrl) {
  QFile source(QString(QUOR_TEST_DATA) + "/site/chain.qvt");
  ASSERT_TRUE(source.open(QIODevice::ReadOnly));
  QByteArray text = source.readAll();
  // The source template has an empty URL= line ending in CR LF; the replace writes startUrl into
  // it, and an empty startUrl leaves that line unchanged.
  text.replace("URL=\r\n", QByteArray("URL=") + startUrl.c_str() + "\r\n");
  // A non-empty address must now appear in the text, which proves that the empty URL line was
  // found; a failed ASSERT here returns only from this helper.
  ASSERT_TRUE(startUrl.empty() || text.contains(startUrl.c_str()));
  QFile target(path);
  ASSERT_TRUE(target.open(QIODevice::WriteOnly));
  target.write(text);
}

void WindowTest::SetUp() { ASSERT_TRUE(m_dir.isValid()); }

void WindowTest::TearDown() { m_window.reset(); }

void WindowTest::openWindow(const QString& programFolder) {
  Result<std::unique_ptr<WebEngineBrowser>> browser = WebEngineBrowser::create();
  ASSERT_TRUE(browser) << browser.status().toString();
  m_window =
      std::make_unique<TQuorAddonPage>(m_dialogs, std::move(browser).value(),
                                       programFolder.isEmpty() ? m_dir.path() : programFolder);
}

bool WindowTest::waitForPage(milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  Browser& browser = m_window->browser();
  // Waits until all three hold: the browser is not busy, its ready state is complete, and it has a
  // document.
  while (browser.busy() || browser.readyState() != Browser::kReadyStateComplete ||
         browser.document() == nullptr) {
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "no page shown: busy " << browser.busy() << ", ready state "
                    << browser.readyState() << ", load error "
                    << browser.lastLoadError().value_or("none");
      return false;
    }
    // Runs events in 50 ms slices, so the deadline is checked about every 50 ms.
    m_window->processEvents(milliseconds(50));
  }
  return true;
}

}  // namespace quor::app::testing
