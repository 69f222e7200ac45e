// Start-up of the extractor's window: without a template, with one named on the command line,
// with one that cannot be loaded; the debug pane; File > Open.

#include <QAction>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QWebEnginePage>
#include <chrono>

#include "extractor/app/result_pane.h"
#include "tests/app/window_fixture.h"
#include "tests/support/fixture_site.h"

namespace quor::app::testing {
namespace {

// startUp with an empty path shows no message, keeps no template, and leaves the window on its
// first tab with automatic mode on.
TEST_F(WindowTest, StartsWithoutTemplateOnTheBrowserPage) {
  openWindow();
  m_window->startUp(QString());
  m_window->show();

  EXPECT_TRUE(m_dialogs.messages.empty());
  EXPECT_TRUE(m_window->currentTemplatePath().isEmpty());
  EXPECT_EQ(m_window->windowTitle(), "QuorPages Extractor 2.0.3");
  EXPECT_EQ(m_window->statusText(1), " 0 entries");
  EXPECT_EQ(m_window->pages()->currentIndex(), 0);
  // In Qt tab text "&&" shows one literal ampersand rather than marking a shortcut key.
  EXPECT_EQ(m_window->pages()->tabText(0), "  S u r f  &&  C o l l e c t   ");
  EXPECT_EQ(m_window->pages()->tabText(1), "   S e l e c t  &&  S a v e   ");
  EXPECT_EQ(m_window->captureButton()->text(), "  Capture");
  EXPECT_TRUE(m_window->captureButton()->isEnabled());
  EXPECT_TRUE(m_window->autoMode());
  EXPECT_EQ(m_window->autoModeSwitch()->text(), "On");
  // The report of an obsolete template needs a template.
  emit m_window->helpMenu()->aboutToShow();
  // The action is read right after aboutToShow, because the test relies on the window updating it
  // when the Help menu opens.
  EXPECT_FALSE(m_window->obsoleteTemplateAction()->isEnabled());
}

// No startUp was called, so a capture only shows one message and collects no rows.
TEST_F(WindowTest, CaptureWithoutTemplateAsksForOne) {
  openWindow();
  m_window->show();
  m_window->captureButton()->click();
  ASSERT_EQ(m_dialogs.messages.size(), 1u);
  EXPECT_EQ(m_dialogs.messages[0].text, "Open a QVT extraction template first!");
  EXPECT_TRUE(m_window->rows().empty());
}

TEST_F(WindowTest, TemplateOnCommandLineIsLoadedAndAnnounced) {
  // A path with blanks, as a quoted command-line argument arrives.
  ASSERT_TRUE(QDir(m_dir.path()).mkpath("path/with blanks"));
  const QString path = m_dir.path() + "/path/with blanks/site.qvt";
  writeChainTemplate(path, siteUrl("chain1.html"));
  openWindow();
  // startUp announces the template with a message that names only the file name, then begins
  // loading its start page.
  m_window->startUp(path);

  ASSERT_EQ(m_dialogs.messages.size(), 1u);
  EXPECT_EQ(m_dialogs.messages[0].text,
            "Now opening QVT file: \nsite.qvt\nKindly wait for the page to load... ");
  EXPECT_EQ(m_window->currentTemplatePath(), path);
  EXPECT_EQ(m_window->statusText(4), "QVT extraction template created by Unknown Author");
  const std::vector<std::string>& columns = m_window->rows().columns();
  // The template defines the row columns; the test checks the count and three positions.
  ASSERT_EQ(columns.size(), 8u);
  EXPECT_EQ(columns[0], "SPANname");
  EXPECT_EQ(columns[2], "AmailIT");
  EXPECT_EQ(columns[3], "--");
  // The page is awaited only now, because startUp returns before the load ends.
  ASSERT_TRUE(waitForPage());
  EXPECT_EQ(m_window->browser().document()->url(), siteUrl("chain1.html"));
  emit m_window->helpMenu()->aboutToShow();
  EXPECT_TRUE(m_window->obsoleteTemplateAction()->isEnabled());
}

// reasonPart is a piece of text that the error message must contain.
struct BadTemplateCase {
  const char* name;
  const char* content;
  const char* reasonPart;
};

class BadTemplateTest : public WindowTest, public ::testing::WithParamInterface<BadTemplateCase> {};

TEST_P(BadTemplateTest, StillOpensTheWindowAndNamesPathAndReason) {
  // A name with blanks and '&' shows that the message repeats the path exactly as given.
  const QString path = m_dir.path() + "/bad & odd.qvt";
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(GetParam().content);
  file.close();
  openWindow();
  m_window->startUp(path);
  m_window->show();

  ASSERT_EQ(m_dialogs.messages.size(), 1u);
  const QString text = m_dialogs.messages[0].text;
  // The message must begin with "Can't load", the full path and a line break, with the reason
  // after that.
  EXPECT_TRUE(text.startsWith("Can't load " + path + "\n")) << text.toStdString();
  EXPECT_TRUE(text.contains(GetParam().reasonPart)) << text.toStdString();
  EXPECT_EQ(m_window->currentTemplatePath(), path);
  EXPECT_TRUE(m_window->isVisible());
  EXPECT_EQ(m_window->windowTitle(), "QuorPages Extractor 2.0.3");
}

// A negative and an oversized FieldCount are both rejected with a reason that mentions FieldCount.
INSTANTIATE_TEST_SUITE_P(
    Window, BadTemplateTest,
    ::testing::Values(BadTemplateCase{"negative", "[Fields]\nFieldCount=-1\n", "FieldCount"},
                      BadTemplateCase{"tooMany", "[Fields]\nFieldCount=9999\n", "FieldCount"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(WindowTest, DebugPaneFollowsTheMarkerBesideTheProgram) {
  openWindow();
  EXPECT_TRUE(m_window->debugPane()->isHidden());
  // Destroying the first window lets the next one look at the program folder again once the marker
  // exists.
  m_window.reset();

  // The marker is an empty file in the program folder, which openWindow defaults to the test's
  // temporary folder.
  QFile marker(m_dir.path() + "/quor.dbg");
  ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
  marker.close();
  openWindow();
  m_window->show();
  EXPECT_TRUE(m_window->debugPane()->isVisible());
  EXPECT_EQ(m_window->debugMemo()->toPlainText(), "Debug Window\n------------------");
  m_window->appendDebugLine("next page: chain2.html");
  // appendDebugLine adds its text as a new line after what the pane already shows.
  EXPECT_TRUE(m_window->debugMemo()->toPlainText().endsWith("\nnext page: chain2.html"));
}

TEST_F(WindowTest, FileOpenLoadsTheChosenTemplateOrSaysItIsInvalid) {
  const QString good = m_dir.path() + "/good.qvt";
  writeChainTemplate(good, siteUrl("chain1.html"));
  const QString bad = m_dir.path() + "/bad.qvt";
  QFile file(bad);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("[Fields]\nFieldCount=-3\n");
  file.close();
  openWindow();
  // Starting on the second tab shows that a good load switches back to the first.
  m_window->pages()->setCurrentIndex(1);

  // One queued answer is used per click: the good file, then the bad one, then a cancel.
  m_dialogs.openAnswers = {good, bad, std::nullopt};
  m_window->OpenaQuorPageQVT1Click();
  ASSERT_EQ(m_dialogs.openRequests.size(), 1u);
  EXPECT_EQ(m_dialogs.openRequests[0].caption, "Open a QuorPage (QVT file)");
  EXPECT_EQ(m_dialogs.openRequests[0].fileName, "*.qvt");
  EXPECT_TRUE(m_dialogs.messages.empty());
  EXPECT_EQ(m_window->currentTemplatePath(), good);
  EXPECT_EQ(m_window->pages()->currentIndex(), 0);
  EXPECT_EQ(m_window->rows().columns()[1], "SPANphone");

  m_window->OpenaQuorPageQVT1Click();
  ASSERT_EQ(m_dialogs.messages.size(), 1u);
  // The invalid file is still recorded as the current template path.
  EXPECT_EQ(m_dialogs.messages[0].text, "Invalid QVT file");
  EXPECT_EQ(m_window->currentTemplatePath(), bad);

  // Cancelled: no template is current any more.
  m_window->OpenaQuorPageQVT1Click();
  EXPECT_TRUE(m_window->currentTemplatePath().isEmpty());
  EXPECT_EQ(m_dialogs.messages.size(), 1u);
}

// Status panel 2 shows the page's download: a progress bar from the start of a load to its end,
// the text of three spaces before and after.
TEST_F(WindowTest, PanelTwoShowsTheDownloadWhileAPageLoads) {
  // The server delays the slow page by 1500 ms, so the progress bar stays visible long enough to
  // observe.
  quor::testing::LoopbackServer server(quor::testing::fixtureSite(
      std::string(QUOR_TEST_DATA) + "/site/", std::chrono::milliseconds(1500)));
  openWindow();
  m_window->show();
  QProgressBar* progress = m_window->downloadProgress();
  // Panel 2 is a stacked widget that switches between the bar and the three-space text.
  auto* panel = qobject_cast<QStackedWidget*>(progress->parentWidget());
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(m_window->statusText(2), "   ");
  EXPECT_NE(panel->currentWidget(), progress);

  m_window->browser().navigate(server.url(quor::testing::kSlowPage));
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // Checks every 20 ms, for at most 5 s, until the bar becomes the panel's current widget.
  while (panel->currentWidget() != progress && std::chrono::steady_clock::now() < giveUp) {
    m_window->processEvents(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(panel->currentWidget(), progress);
  EXPECT_EQ(m_window->statusText(2), "");
  EXPECT_FALSE(progress->isTextVisible());

  // Reports outside 0 to 100 put the bar back to its start.
  QWebEnginePage* page = m_window->browser().page();
  const struct {
    int reported;
    int shown;
  } reports[] = {{40, 40}, {100, 100}, {150, 0}, {-1, 0}, {0, 0}};
  for (const auto& r : reports) {
    emit page->loadProgress(r.reported);
    EXPECT_EQ(progress->value(), r.shown) << r.reported;
  }

  // After the load ends the panel shows its text again and the bar is back at 0.
  ASSERT_TRUE(waitForPage());
  EXPECT_NE(panel->currentWidget(), progress);
  EXPECT_EQ(m_window->statusText(2), "   ");
  EXPECT_EQ(progress->value(), 0);
}

}  // namespace
}  // namespace quor::app::testing
