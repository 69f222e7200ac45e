/*
 * Fixture helpers for the authoring window tests. SetUp requires a temporary folder, and every
 * file the tests write goes there. openWindow copies the start page into a program folder and
 * builds TfrmQuorMask over a real WebEngineBrowser and an INI settings file in that folder. It
 * swaps in a launcher that only records launches. goTo, waitForPage and settle drive the Qt event
 * loop until the page or a timer is done. evaluate runs a script in the current page and returns
 * its value as JSON text.
 */
#include "tests/authoring/mask_window_fixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "browser/webengine/webengine_browser.h"

namespace quor::authoring::testing {

using std::chrono::milliseconds;

// QUOR_TEST_DATA is a compile-time definition pointing at the test data folder.
std::string resultPagePath() { return std::string(QUOR_TEST_DATA) + "/authoring/result_page.html"; }

std::string fileUrl(const std::string& path) { return "file://" + path; }

// Settings, pages and program folders all live in m_dir, so an invalid folder must stop the test
// at once.
void MaskWindowTest::SetUp() { ASSERT_TRUE(m_dir.isValid()); }

// Destroying the window here means its closing happens while the test is still running, as
// closeWindow does.
void MaskWindowTest::TearDown() { m_window.reset(); }

void MaskWindowTest::openWindow(const QString& programFolder, FieldEditor* editor) {
  // The program's folder holds its start page, as an installed program's does.
  const QString folder = programFolder.isEmpty() ? m_dir.path() + "/program" : programFolder;
  QDir().mkpath(folder);
  // QFile::copy does not replace an existing file, and its result is not checked, so reopening
  // over the same folder keeps the first copy.
  QFile::copy(QString(QUOR_SOURCE_DIR) + "/authoring/quorMain.htm", folder + "/quorMain.htm");
  Result<std::unique_ptr<WebEngineBrowser>> browser = WebEngineBrowser::create();
  ASSERT_TRUE(browser) << browser.status().toString();
  // The settings file sits in the test's own folder. Each test therefore starts from first-run
  // settings unless it reopens the window itself.
  m_window = std::make_unique<TfrmQuorMask>(
      m_dialogs, editor != nullptr ? *editor : m_editor, std::move(browser).value(), folder,
      std::make_unique<QSettings>(settingsPath(), QSettings::IniFormat));
  // Nothing is started. Each launch is recorded, and the reply is m_launchFailure: nullopt is read
  // as success, a string as the error text.
  m_window->setLauncher([this](const QString& program, const QStringList& arguments) {
    m_launches.push_back({program, arguments});
    return m_launchFailure;
  });
  // The result is not checked here, because waitForPage records its own failure.
  waitForPage();
}

void MaskWindowTest::closeWindow() { m_window.reset(); }

bool MaskWindowTest::goTo(const std::string& address) {
  m_window->addressBox()->setText(QString::fromStdString(address));
  m_window->goButton()->click();
  // The load starts on a later turn of the event loop.
  settle(milliseconds(20));
  return waitForPage();
}

bool MaskWindowTest::waitForPage(milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  Browser& browser = m_window->browser();
  // The page counts as shown only when the browser is idle, its ready state is complete, and it
  // has a document. All three are needed, since each can lag behind the others.
  while (browser.busy() || browser.readyState() != Browser::kReadyStateComplete ||
         browser.document() == nullptr) {
    if (std::chrono::steady_clock::now() > deadline) {
      // ADD_FAILURE is not fatal, so the caller gets false and can decide whether to stop.
      ADD_FAILURE() << "no page shown: busy " << browser.busy() << ", ready state "
                    << browser.readyState();
      return false;
    }
    // Events are run in 50 ms slices so the deadline is checked between them.
    browser.processEvents(milliseconds(50));
  }
  // The source pane is filled on the turn after the load completes.
  QCoreApplication::processEvents();
  return true;
}

void MaskWindowTest::settle(milliseconds time) {
  // A nested event loop runs until the single-shot timer quits it. The loop is the timer's context
  // object, so the quit cannot outlive it.
  QEventLoop loop;
  QTimer::singleShot(static_cast<int>(time.count()), &loop, &QEventLoop::quit);
  loop.exec();
}

std::string MaskWindowTest::evaluate(const std::string& script) {
  WebEngineDocument* document = m_window->browser().webEngineDocument();
  // With no document there is nothing to evaluate, so the result is the empty string.
  if (document == nullptr) return {};
  Result<std::string> value = document->evaluate(script);
  EXPECT_TRUE(value) << value.status().toString();
  // A failed evaluation also yields the empty string, after recording a non-fatal failure.
  return value ? *value : std::string();
}

}  // namespace quor::authoring::testing
