// Bad input in the extractor window: a next page that cannot load, a renderer that dies while a
// page loads, a disk that is full on save, and a template of another field count loaded over
// captured rows. Each one gets a clear message and loses no row; the window stays usable.

#include <signal.h>

#include <QFile>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <chrono>
#include <string>
#include <thread>

#include "browser/webengine/webengine_browser.h"
#include "extractor/app/result_pane.h"
#include "extractor/results/csv_export.h"
#include "tests/app/window_fixture.h"
#include "tests/support/fixture_site.h"
#include "tests/support/loopback_server.h"
#include "tests/support/slurp.h"

namespace quor::app::testing {
namespace {

using quor::testing::HttpRequest;
using quor::testing::HttpResponse;
using quor::testing::LoopbackServer;
using std::chrono::milliseconds;

const std::string kSite = std::string(QUOR_TEST_DATA) + "/site/";
const std::string kExamples = std::string(QUOR_TEST_DATA) + "/../../examples/";

// The first two rows every chain fixture page 1 holds, as the writer lays them out.
std::string firstTwoRows() {
  QFile file(QString::fromStdString(kSite + "chain.csv"));
  EXPECT_TRUE(file.open(QIODevice::ReadOnly));
  const QList<QByteArray> lines = file.readAll().split('\n');
  return lines[0].toStdString() + "\n" + lines[1].toStdString() + "\n";
}

class WindowBadInputTest : public WindowTest {
 protected:
  // Opens the window on the chain template started at startUrl and waits for that page.
  void openChain(const std::string& startUrl) {
    const QString path = m_dir.path() + "/chain.qvt";
    writeChainTemplate(path, startUrl);
    openWindow();
    m_window->startUp(path);
    m_window->show();
    ASSERT_TRUE(waitForPage());
    m_dialogs.messages.clear();
  }

  // After a chain that ended on an error: one message that names it, the window idle again.
  void expectOneErrorAndIdle(const std::string& named) {
    ASSERT_EQ(m_dialogs.messages.size(), 1u);
    EXPECT_NE(m_dialogs.messages[0].text.toStdString().find(named), std::string::npos)
        << m_dialogs.messages[0].text.toStdString();
    EXPECT_EQ(m_dialogs.messages[0].title, "QuorPages Error");
    EXPECT_FALSE(m_window->capturing());
    EXPECT_TRUE(m_window->captureButton()->isEnabled());
    EXPECT_EQ(m_window->cursor(), Cursor::kNormal);
  }
};

TEST_F(WindowBadInputTest, ANextLinkToAMissingPageEndsTheChainWithTheFirstPageRowsKept) {
  openChain("file://" + kSite + "deadend1.html");
  m_window->captureButton()->click();

  expectOneErrorAndIdle("did not load");
  EXPECT_EQ(csvText(m_window->rows()), firstTwoRows());
  EXPECT_EQ(m_window->resultPane()->model()->rowCount(), 2);
  EXPECT_EQ(m_window->statusText(1), " 2 entries");
}

// A next page that the server answers with 404: the window, unlike the command line, shows the
// error page itself to the person at it, captures nothing from it and ends the chain there, with
// the first page's rows kept and Capture enabled again.
TEST_F(WindowBadInputTest, ANextPageAnsweredWith404IsShownAndEndsTheChainWithTheRowsKept) {
  LoopbackServer server([](const HttpRequest& request) {
    if (request.path() == "/broken1.html") {
      return HttpResponse::html(quor::testing::slurp(kSite + "broken1.html"));
    }
    return HttpResponse::notFound();
  });
  openChain(server.url("/broken1.html"));
  m_window->captureButton()->click();

  EXPECT_TRUE(m_dialogs.messages.empty())
      << (m_dialogs.messages.empty() ? "" : m_dialogs.messages[0].text.toStdString());
  EXPECT_FALSE(m_window->capturing());
  EXPECT_TRUE(m_window->captureButton()->isEnabled());
  EXPECT_EQ(m_window->cursor(), Cursor::kNormal);
  EXPECT_EQ(m_window->browser().httpStatus(), 404);
  EXPECT_EQ(m_window->browser().document()->url(), server.url("/slow.html"));
  EXPECT_EQ(csvText(m_window->rows()), firstTwoRows());
  EXPECT_EQ(m_window->statusText(1), " 2 entries");
}

// A next page that never answers: the wait for it ends after the page-load time-out with a
// message that says so, page 1's rows are kept, and Capture is enabled again.
TEST_F(WindowBadInputTest, ANextPageThatNeverAnswersEndsTheWaitAfterTheTimeOut) {
  // /slow.html would answer long after the test has ended (the server stops it first).
  LoopbackServer server(quor::testing::fixtureSite(kSite, std::chrono::seconds(60)));
  openChain(server.url("/broken1.html"));
  m_window->setPageLoadTimeout(milliseconds(600));
  m_window->captureButton()->click();

  expectOneErrorAndIdle("The next page did not finish loading within 600 ms.");
  bool asked = false;
  for (const HttpRequest& r : server.requests()) asked = asked || r.path() == "/slow.html";
  EXPECT_TRUE(asked);
  EXPECT_EQ(csvText(m_window->rows()), firstTwoRows());
  EXPECT_EQ(m_window->statusText(1), " 2 entries");
}

TEST_F(WindowBadInputTest, ARendererThatDiesMidChainKeepsTheRowsAndTheWindowUsable) {
  // /slow.html answers only after a few seconds, long after the test has killed the renderer
  // that waits for it.
  LoopbackServer server(quor::testing::fixtureSite(kSite, std::chrono::seconds(4)));
  openChain(server.url("/broken1.html"));

  // Once page 1's rows are in and the next page is asked for, the renderer is killed.
  long long killed = 0;
  bool scheduled = false;
  QObject::connect(m_window->resultPane(), &ResultPane::countChanged, [&] {
    if (scheduled || !m_window->capturing() || m_window->rows().empty()) return;
    scheduled = true;
    QTimer::singleShot(0, [&] {
      const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(3);
      bool asked = false;
      while (!asked && std::chrono::steady_clock::now() < giveUp) {
        for (const HttpRequest& r : server.requests()) asked = asked || r.path() == "/slow.html";
        if (!asked) m_window->processEvents(milliseconds(20));
      }
      killed = m_window->browser().rendererProcessId();
      if (killed > 0) ::kill(static_cast<pid_t>(killed), SIGKILL);
    });
  });
  m_window->captureButton()->click();

  ASSERT_GT(killed, 0) << "no renderer process was known";
  expectOneErrorAndIdle("renderer");
  EXPECT_EQ(csvText(m_window->rows()), firstTwoRows());

  // The window goes on: a page loads and captures into the same list.
  m_dialogs.messages.clear();
  m_window->autoModeSwitch()->click();
  ASSERT_FALSE(m_window->autoMode());
  m_window->browser().navigate(siteUrl("chain2.html"));
  ASSERT_TRUE(waitForPage());
  m_window->captureButton()->click();
  EXPECT_TRUE(m_dialogs.messages.empty());
  EXPECT_EQ(m_window->rows().size(), 4u);  // Birch Books is already in the list
}

TEST_F(WindowBadInputTest, AFullDiskOnSaveSaysSoAndLeavesRowsAndCheckMarks) {
  openChain(siteUrl("chain1.html"));
  m_window->autoModeSwitch()->click();
  m_window->captureButton()->click();
  ASSERT_EQ(m_window->rows().size(), 2u);
  m_window->rows().setChecked(1, true);
  const std::string before = csvText(m_window->rows());

  // A name with the .csv extension that leads to the full device.
  const QString path = m_dir.path() + "/full.csv";
  ASSERT_TRUE(QFile::link("/dev/full", path));
  for (bool checkedOnly : {false, true}) {
    SCOPED_TRACE(checkedOnly ? "checked rows only" : "every row");
    m_dialogs.messages.clear();
    m_dialogs.saveAnswers.push_back(path);
    EXPECT_FALSE(checkedOnly ? m_window->resultPane()->saveChecked()
                             : m_window->resultPane()->save());
    ASSERT_EQ(m_dialogs.messages.size(), 1u);
    EXPECT_EQ(m_dialogs.messages[0].text.toStdString(), cannotBeSavedMessage(path.toStdString()));
    EXPECT_EQ(csvText(m_window->rows()), before);
    EXPECT_FALSE(m_window->rows().isChecked(0));
    EXPECT_TRUE(m_window->rows().isChecked(1));
    EXPECT_TRUE(m_window->resultPane()->hasUnsavedRows());
  }
}

TEST_F(WindowBadInputTest, ATemplateOfAnotherFieldCountKeepsEveryRow) {
  openChain(siteUrl("chain1.html"));
  m_window->autoModeSwitch()->click();
  m_window->captureButton()->click();
  ASSERT_EQ(m_window->rows().size(), 2u);
  const std::string before = csvText(m_window->rows());
  const int columnsBefore = m_window->resultPane()->model()->columnCount();

  struct Case {
    const char* name;
    QByteArray fields;
    int columnsAfter;
  };
  // The list has eight standard columns: a template of ten fields adds two, and a later one of
  // a single field takes none away, as rows of every width stay in the list.
  ASSERT_EQ(columnsBefore, 8);
  QByteArray tenFields = "FieldCount=10\r\n0=SPANname\r\n1=SPANphone\r\n2=AmailIT\r\n";
  for (int i = 3; i < 10; ++i) tenFields += QByteArray::number(i) + "=H1x\r\n";
  const Case cases[] = {
      {"ten fields", tenFields, 10},
      {"one field", "FieldCount=1\r\n0=SPANname\r\n", 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QFile source(QString::fromStdString(kSite + "chain.qvt"));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    QByteArray text = source.readAll();
    text.replace("FieldCount=3\r\n0=SPANname\r\n1=SPANphone\r\n2=AmailIT\r\n", c.fields);
    const QString path = m_dir.path() + "/other.qvt";
    QFile target(path);
    ASSERT_TRUE(target.open(QIODevice::WriteOnly | QIODevice::Truncate));
    target.write(text);
    target.close();

    const Status loaded = m_window->OpenCurrentQVTini(path);
    ASSERT_TRUE(loaded) << loaded.toString();
    EXPECT_EQ(m_window->resultPane()->model()->columnCount(), c.columnsAfter);
    EXPECT_EQ(m_window->resultPane()->model()->rowCount(), 2);
    EXPECT_EQ(csvText(m_window->rows()), before);
    EXPECT_EQ(m_window->statusText(1), " 2 entries");
  }
}

TEST_F(WindowBadInputTest, SaveAfterAutomaticCaptureOfTheScriptSiteWritesTheCommandLineBytes) {
  QFile source(QString::fromStdString(kExamples + "script-site.qvt"));
  ASSERT_TRUE(source.open(QIODevice::ReadOnly));
  QByteArray text = source.readAll();
  const std::string start = "file://" + kExamples + "script-site/page1.html";
  text.replace("URL=examples/script-site/page1.html", QByteArray("URL=") + start.c_str());
  ASSERT_TRUE(text.contains(start.c_str()));
  const QString qvt = m_dir.path() + "/script site.qvt";
  QFile target(qvt);
  ASSERT_TRUE(target.open(QIODevice::WriteOnly));
  target.write(text);
  target.close();

  openWindow();
  m_window->startUp(qvt);
  m_window->show();
  ASSERT_TRUE(waitForPage());
  m_dialogs.messages.clear();
  ASSERT_TRUE(m_window->autoMode());
  m_window->captureButton()->click();
  EXPECT_TRUE(m_dialogs.messages.empty())
      << (m_dialogs.messages.empty() ? "" : m_dialogs.messages[0].text.toStdString());

  // Save asks for a checked row, and writes every row.
  m_window->rows().setChecked(0, true);
  const QString out = m_dir.path() + "/rows.csv";
  m_dialogs.saveAnswers.push_back(out);
  ASSERT_TRUE(m_window->resultPane()->save());
  EXPECT_EQ(quor::testing::slurp(out.toStdString()),
            quor::testing::slurp(kExamples + "script-site/expected.csv"));
}

}  // namespace
}  // namespace quor::app::testing
