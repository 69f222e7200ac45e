// Capture in the window on the three-page fixture site: one page with automatic mode off, the
// whole chain with it on, and a chain the user stops by switching automatic mode off while the
// next page loads.

#include <QFile>
#include <QPushButton>
#include <QTimer>
#include <set>

#include "extractor/app/result_pane.h"
#include "extractor/results/csv_export.h"
#include "tests/app/window_fixture.h"

namespace quor::app::testing {
namespace {

class WindowCaptureTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    const QString path = m_dir.path() + "/chain.qvt";
    writeChainTemplate(path, siteUrl("chain1.html"));
    openWindow();
    m_window->startUp(path);
    m_window->show();
    ASSERT_TRUE(waitForPage());
    m_dialogs.messages.clear();
    QObject::connect(m_window.get(), &QWidget::windowTitleChanged,
                     [this](const QString& title) { m_titles.insert(title.toStdString()); });
  }

  // What the window looks like each time a page's rows arrive.
  struct Seen {
    std::size_t rows;
    Cursor cursor;
    bool captureEnabled;
  };
  void watchPages() {
    QObject::connect(m_window->resultPane(), &ResultPane::countChanged, [this](const QString&) {
      if (m_window->capturing()) {
        m_seen.push_back(
            {m_window->rows().size(), m_window->cursor(), m_window->captureButton()->isEnabled()});
      }
    });
  }

  void expectIdleAfterwards() {
    EXPECT_TRUE(m_dialogs.messages.empty())
        << (m_dialogs.messages.empty() ? "" : m_dialogs.messages[0].text.toStdString());
    EXPECT_EQ(m_window->windowTitle(), "QuorPages Extractor 2.0.3");
    EXPECT_EQ(m_window->cursor(), Cursor::kNormal);
    EXPECT_TRUE(m_window->captureButton()->isEnabled());
    EXPECT_FALSE(m_window->capturing());
  }

  std::string expectedCsv(std::size_t lines) {
    QFile file(QString(QUOR_TEST_DATA) + "/site/chain.csv");
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> all = file.readAll().split('\n');
    std::string text;
    for (std::size_t i = 0; i < lines; ++i) text += all[static_cast<int>(i)].toStdString() + "\n";
    return text;
  }

  // Whether the title bar scrolled the collecting marquee at some point.
  bool sawMarquee() const {
    for (const std::string& t : m_titles) {
      if (t.find("D.A.T.A") != std::string::npos) return true;
    }
    return false;
  }

  std::set<std::string> m_titles;
  std::vector<Seen> m_seen;
};

TEST_F(WindowCaptureTest, SinglePageWithAutoModeOff) {
  watchPages();
  m_window->autoModeSwitch()->click();
  EXPECT_EQ(m_window->autoModeSwitch()->text(), "Off");
  m_window->captureButton()->click();

  expectIdleAfterwards();
  EXPECT_EQ(csvText(m_window->rows()), expectedCsv(2));
  EXPECT_EQ(m_window->statusText(1), " 2 entries");
  EXPECT_EQ(m_window->browser().document()->url(), siteUrl("chain1.html"));
  ASSERT_FALSE(m_seen.empty());
  EXPECT_EQ(m_seen.back().cursor, Cursor::kBusy);
  EXPECT_FALSE(m_seen.back().captureEnabled);
  EXPECT_TRUE(sawMarquee());
}

TEST_F(WindowCaptureTest, AutomaticModeFollowsEveryPage) {
  watchPages();
  m_window->captureButton()->click();

  expectIdleAfterwards();
  // The same rows, in the same bytes, as the command line writes for the site.
  EXPECT_EQ(csvText(m_window->rows()), expectedCsv(5));
  EXPECT_EQ(m_window->statusText(1), " 5 entries");
  EXPECT_EQ(m_window->browser().document()->url(), siteUrl("chain3.html"));
  std::vector<std::size_t> rowsPerPage;
  for (const Seen& s : m_seen) rowsPerPage.push_back(s.rows);
  EXPECT_EQ(rowsPerPage, (std::vector<std::size_t>{2, 4, 5}));
  EXPECT_TRUE(sawMarquee());
  // The flash before each next page starts by blanking the title.
  EXPECT_TRUE(m_titles.count(""));
}

TEST_F(WindowCaptureTest, SwitchingAutoModeOffMidChainStopsAfterThePageThatLoads) {
  // Once the first page's rows are in, the user switches automatic mode off: the click is queued
  // and handled by the window's wait for the second page.
  bool clicked = false;
  QObject::connect(m_window->resultPane(), &ResultPane::countChanged, [this, &clicked] {
    if (!clicked && m_window->capturing() && !m_window->rows().empty()) {
      clicked = true;
      QTimer::singleShot(0, m_window->autoModeSwitch(), &QPushButton::click);
    }
  });
  m_window->captureButton()->click();

  expectIdleAfterwards();
  EXPECT_TRUE(clicked);
  EXPECT_FALSE(m_window->autoMode());
  EXPECT_EQ(csvText(m_window->rows()), expectedCsv(4));
  EXPECT_EQ(m_window->browser().document()->url(), siteUrl("chain2.html"));
}

TEST_F(WindowCaptureTest, ClosingMidChainEndsTheChainAndKeepsTheWindowAndRows) {
  // The window is asked to close while the second page loads: the chain stops after that page,
  // the window stays, and a later close asks about the rows.
  bool asked = false;
  QObject::connect(m_window->resultPane(), &ResultPane::countChanged, [this, &asked] {
    if (!asked && m_window->capturing() && !m_window->rows().empty()) {
      asked = true;
      QTimer::singleShot(0, m_window.get(), &QWidget::close);
    }
  });
  m_window->captureButton()->click();

  expectIdleAfterwards();
  EXPECT_TRUE(asked);
  EXPECT_TRUE(m_window->isVisible());
  EXPECT_EQ(csvText(m_window->rows()), expectedCsv(4));
  EXPECT_TRUE(m_dialogs.questions.empty());

  m_dialogs.answers.push_back(Dialogs::Answer::kNo);
  EXPECT_TRUE(m_window->close());
  EXPECT_EQ(m_dialogs.questions.size(), 1u);
}

}  // namespace
}  // namespace quor::app::testing
