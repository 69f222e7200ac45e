// The obsolete-template mail keeps the template's name inside its body; closing the window with
// rows never saved asks first.

#include <QAction>
#include <QCloseEvent>
#include <QUrlQuery>

#include "extractor/app/result_pane.h"
#include "extractor/app/site_links.h"
#include "tests/app/window_fixture.h"

namespace quor::app::testing {
namespace {

// One file name for the mail test; label becomes the test instance's name.
struct MailCase {
  const char* label;
  const char* fileName;
};

class ObsoleteMailTest : public ::testing::TestWithParam<MailCase> {};

// obsoleteTemplateMail is given a full path, but the body must contain only the file name, and
// after full decoding it must read exactly as written, whatever characters it holds.
TEST_P(ObsoleteMailTest, FileNameStaysInsideTheBody) {
  const QString name = QString::fromUtf8(GetParam().fileName);
  const QUrl mail = obsoleteTemplateMail("/home/u/Quor/" + name);
  EXPECT_EQ(mail.scheme(), "mailto");
  EXPECT_EQ(mail.path(), kSupportAddress);
  const QUrlQuery query(mail);
  const auto items = query.queryItems(QUrl::FullyDecoded);
  // Exactly two query items: a name holding '&', '?', '#' or an encoded line break must neither
  // add items nor cut the query short.
  ASSERT_EQ(items.size(), 2) << mail.toString().toStdString();
  EXPECT_EQ(items[0].first, "subject");
  EXPECT_EQ(items[0].second, "Your QVT doesn't work!");
  EXPECT_EQ(items[1].first, "body");
  EXPECT_EQ(items[1].second, "QVT template " + name +
                                 " doesn't seem to be working. Will you please look into it?\n\n"
                                 "That would be cool! ;-)\n\nDon't forget to leave your full "
                                 "name...");
}

// The name generator returns the label, so labels hold only characters that gtest allows in test
// names.
INSTANTIATE_TEST_SUITE_P(Window, ObsoleteMailTest,
                         ::testing::Values(MailCase{"plain", "site.qvt"},
                                           MailCase{"blanks", "my site.qvt"},
                                           MailCase{"ampersand", "a&cc=evil@x.test.qvt"},
                                           MailCase{"escapedNewline", "x%0ABcc: evil@x.test.qvt"},
                                           MailCase{"hashAndQuestion", "q?a#b.qvt"},
                                           MailCase{"nonAscii", "Café Zürich.qvt"}),
                         [](const auto& p) { return std::string(p.param.label); });

// Without a template the click opens nothing; once a template is loaded, exactly one URL opens,
// the same mail obsoleteTemplateMail builds for that path, with '&' in the name.
TEST_F(WindowTest, ObsoleteMailOpensOnlyWithATemplate) {
  openWindow();
  std::vector<QUrl> opened;
  // The opener records each URL instead of handing it to the system; returning true reports that
  // the open succeeded.
  m_window->setExternalOpener([&opened](const QUrl& url) {
    opened.push_back(url);
    return true;
  });
  m_window->QVTfileObsoleteClick();
  EXPECT_TRUE(opened.empty());

  const QString path = m_dir.path() + "/a&b.qvt";
  // An empty start address leaves the template's URL line blank, so this test never waits for a
  // page.
  writeChainTemplate(path, "");
  m_window->startUp(path);
  m_window->QVTfileObsoleteClick();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], obsoleteTemplateMail(path));
}

// The program folder is the test's empty temporary folder, so no help file can be found there.
TEST_F(WindowTest, HelpFileMissingIsReported) {
  openWindow();
  m_window->setExternalOpener([](const QUrl&) { return true; });
  m_window->OpenHelpFile1Click();
  ASSERT_EQ(m_dialogs.messages.size(), 1u);
  EXPECT_EQ(m_dialogs.messages[0].text, "Couldn't find the help file!");
  EXPECT_EQ(m_dialogs.messages[0].title, "QuorPages Error");
}

// closes is the expected result of close(), and saved is whether the CSV file exists afterwards.
struct CloseCase {
  const char* label;
  bool withRows;
  std::optional<Dialogs::Answer> answer;  // nullopt: no question expected
  bool saveChosen;                        // the save dialog's answer after Yes
  bool closes;
  bool saved;
};

class CloseQuestionTest : public WindowTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(CloseQuestionTest, AsksBeforeLosingRows) {
  const CloseCase& c = GetParam();
  openWindow();
  m_window->show();
  if (c.withRows) {
    m_window->rows().addRow({"Alder Bakery", "(512) 555-0101", "alder@bakery.test"});
    m_window->resultPane()->rowsChanged();
    m_window->resultPane()->selectAll();  // Save writes only when a row is checked
  }
  const QString target = m_dir.path() + "/rows.csv";
  // Only the cases that pick a file queue a path; with an empty queue the fake reports the save
  // dialog as cancelled.
  if (c.saveChosen) m_dialogs.saveAnswers.push_back(target);
  // With no queued answer the fake would answer kCancel, so only the cases that expect a question
  // queue one.
  if (c.answer) m_dialogs.answers.push_back(*c.answer);

  const bool closed = m_window->close();
  EXPECT_EQ(closed, c.closes);
  EXPECT_EQ(m_window->isVisible(), !c.closes);
  if (c.answer) {
    ASSERT_EQ(m_dialogs.questions.size(), 1u);
    EXPECT_EQ(m_dialogs.questions[0], kUnsavedRowsQuestion);
  } else {
    EXPECT_TRUE(m_dialogs.questions.empty());
  }
  // The file exists only after Yes, when the save dialog also returned a path.
  EXPECT_EQ(QFile::exists(target), c.saved);
  // Whatever the answer, the captured rows are still there until the window goes.
  EXPECT_EQ(m_window->rows().size(), c.withRows ? 1u : 0u);
}

// For example, yesButSaveCancelled: the window asks, Yes opens the save dialog, its empty queue
// cancels it, so close returns false, the window stays visible and no file is written.
INSTANTIATE_TEST_SUITE_P(
    Window, CloseQuestionTest,
    ::testing::Values(CloseCase{"noRows", false, std::nullopt, false, true, false},
                      CloseCase{"no", true, Dialogs::Answer::kNo, false, true, false},
                      CloseCase{"cancel", true, Dialogs::Answer::kCancel, false, false, false},
                      CloseCase{"yesSaved", true, Dialogs::Answer::kYes, true, true, true},
                      CloseCase{"yesButSaveCancelled", true, Dialogs::Answer::kYes, false, false,
                                false}),
    [](const auto& p) { return std::string(p.param.label); });

// A successful save marks the rows as saved, so the following close returns true without asking.
TEST_F(WindowTest, SavedRowsCloseWithoutQuestion) {
  openWindow();
  m_window->show();
  m_window->rows().addRow({"Alder Bakery", "(512) 555-0101", "alder@bakery.test"});
  m_window->resultPane()->rowsChanged();
  m_window->resultPane()->selectAll();
  m_dialogs.saveAnswers.push_back(m_dir.path() + "/rows.csv");
  ASSERT_TRUE(m_window->resultPane()->save());
  EXPECT_TRUE(m_window->close());
  EXPECT_TRUE(m_dialogs.questions.empty());
}

}  // namespace
}  // namespace quor::app::testing
