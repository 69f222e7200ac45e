/*
 * Tests SaveCommand with a ResultList and FakeDialogs. Each test fills the list, queues dialog
 * replies in saveReplies, calls run with a scope, then checks the recorded requests and messages
 * and the exact bytes on disk. Replies are used in order, and an empty queue acts as a cancelled
 * dialog. Each test gets its own temporary folder, which SetUp and TearDown wipe.
 */
#include "extractor/app/save_command.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/app/save_fake_dialogs.h"

namespace quor::app {
namespace {

namespace fs = std::filesystem;
using testing::FakeDialogs;
using testing::rootCollation;

// Reads in binary mode so that the CRLF line ends and the leading bytes of the written file
// compare byte for byte.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class SaveCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep parallel runs and separate tests out of each other's
    // folders.
    m_dir = fs::temp_directory_path() /
            ("quor_save_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clearing first removes leftovers from an earlier aborted run, which would otherwise break
    // the fs::is_empty check after a cancel.
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
  }
  void TearDown() override { fs::remove_all(m_dir); }

  // The rows are appended out of name order. The collated list sorts them, so indices 0, 1 and 2
  // mean alpha, beta and gamma from here on.
  void addRows() {
    m_list.Append({"beta", "B St 2"});
    m_list.Append({"alpha", "A St 1"});
    m_list.Append({"gamma", "G St 3"});
  }
  QString path(const std::string& name) const {
    return QString::fromStdString((m_dir / name).string());
  }

  fs::path m_dir;
  ResultList m_list{rootCollation()};
  FakeDialogs m_dialogs;
  SaveCommand m_save{m_list, m_dialogs};
};

// Both scopes refuse in the same way: an empty list gives the no-data message, and rows with none
// checked give the no-selection message. In both cases the title is empty and no file dialog is
// opened.
TEST_F(SaveCommandTest, RefusesBeforeTheDialog) {
  const struct {
    const char* name;
    bool rows;
    bool check;
    const char* message;
  } cases[] = {
      {"empty list", false, false, "No data to be saved!"},
      {"nothing checked", true, false, "No selection checked in grid!"},
  };
  for (const auto& c : cases) {
    for (const auto scope : {SaveCommand::Scope::kAllRows, SaveCommand::Scope::kCheckedRows}) {
      ResultList list(rootCollation());
      FakeDialogs dialogs;
      SaveCommand save(list, dialogs);
      // The row is appended after the command is built, so the refusal depends on the list's state
      // when run is called.
      if (c.rows) list.Append({"a"});
      EXPECT_FALSE(save.run(scope)) << c.name;
      ASSERT_EQ(dialogs.messages.size(), 1u) << c.name;
      EXPECT_EQ(dialogs.messages[0].text, c.message) << c.name;
      EXPECT_EQ(dialogs.messages[0].title, QString()) << c.name;  // the default title
      EXPECT_TRUE(dialogs.saveRequests.empty()) << c.name;
    }
  }
}

// A nullopt reply acts as a cancel: run returns false after one request, with no message and no
// file in the folder.
TEST_F(SaveCommandTest, ACancelledDialogWritesNothingAndSaysNothing) {
  addRows();
  m_list.setChecked(0, true);
  m_dialogs.saveReplies.push_back({std::nullopt, -1});
  EXPECT_FALSE(m_save.run(SaveCommand::Scope::kAllRows));
  EXPECT_EQ(m_dialogs.saveRequests.size(), 1u);
  EXPECT_TRUE(m_dialogs.messages.empty());
  EXPECT_TRUE(fs::is_empty(m_dir));
}

TEST_F(SaveCommandTest, TheDialogOffersTheTwoTypesAndTheDefaultName) {
  addRows();
  m_list.setChecked(0, true);
  m_save.run(SaveCommand::Scope::kAllRows);
  ASSERT_EQ(m_dialogs.saveRequests.size(), 1u);
  const Dialogs::FileRequest& request = m_dialogs.saveRequests[0];
  EXPECT_EQ(request.filters,
            (QStringList{"Excel Spreadsheet (*.xls)", "Excel CSV format (*.csv)"}));
  // selectedFilter indexes the filters list, so 1 selects the CSV entry.
  EXPECT_EQ(request.selectedFilter, 1);  // the CSV type
  EXPECT_EQ(request.fileName, "QuorPages Data");
  EXPECT_EQ(request.defaultSuffix, "csv");
  EXPECT_TRUE(request.confirmOverwrite);
  EXPECT_EQ(request.caption, QString());  // the platform's title
}

// An extension is added only to a name that has none. Type 0 gives .xls and type 1 gives .csv.
// Type -1 keeps the request's default of 1, so "list" becomes "list.csv". Names that already have
// an extension, such as "list.txt" or "my.list", are left unchanged.
TEST_F(SaveCommandTest, TheChosenTypeGivesABareNameItsExtension) {
  const struct {
    const char* typed;
    int type;  // the type picked in the dialog, -1 for untouched
    const char* written;
  } cases[] = {
      {"list", 0, "list.xls"},     {"list", 1, "list.csv"},   {"list", -1, "list.csv"},
      {"list.txt", 0, "list.txt"}, {"my.list", 1, "my.list"},
  };
  for (const auto& c : cases) {
    ResultList list(rootCollation());
    FakeDialogs dialogs;
    SaveCommand save(list, dialogs);
    list.Append({"a", "1"});
    list.setChecked(0, true);
    dialogs.saveReplies.push_back({path(c.typed), c.type});
    ASSERT_TRUE(save.run(SaveCommand::Scope::kAllRows)) << c.typed;
    EXPECT_EQ(save.lastWritten(), path(c.written)) << c.typed;
    // Both types hold the same CSV text.
    EXPECT_EQ(readFile(m_dir / c.written), csvText(list)) << c.typed;
    // Removing the file keeps each case's check to its own output, since two cases both write
    // list.csv.
    fs::remove(m_dir / c.written);
  }
}

// Within one SaveCommand, the second request starts from the first save's result. It shows the
// full path written, with the added extension, along with that save's type and suffix.
TEST_F(SaveCommandTest, TheDialogKeepsItsStateBetweenSaves) {
  addRows();
  m_list.setChecked(1, true);
  m_dialogs.saveReplies.push_back({path("first"), 0});
  ASSERT_TRUE(m_save.run(SaveCommand::Scope::kAllRows));
  m_dialogs.saveReplies.push_back({std::nullopt, -1});
  m_save.run(SaveCommand::Scope::kAllRows);
  ASSERT_EQ(m_dialogs.saveRequests.size(), 2u);
  const Dialogs::FileRequest& second = m_dialogs.saveRequests[1];
  EXPECT_EQ(second.fileName, path("first.xls"));
  EXPECT_EQ(second.selectedFilter, 0);
  EXPECT_EQ(second.defaultSuffix, "xls");
}

// Checks 0 and 2 are alpha and gamma. Each field is quoted and each line ends in CRLF, whichever
// scope is used.
TEST_F(SaveCommandTest, SaveWritesEveryRowAndCheckedOnlyJustTheChecked) {
  addRows();  // list order: alpha, beta, gamma
  m_list.setChecked(0, true);
  m_list.setChecked(2, true);
  m_dialogs.saveReplies.push_back({path("all.csv"), -1});
  m_dialogs.saveReplies.push_back({path("checked.csv"), -1});
  ASSERT_TRUE(m_save.run(SaveCommand::Scope::kAllRows));
  ASSERT_TRUE(m_save.run(SaveCommand::Scope::kCheckedRows));
  EXPECT_EQ(readFile(m_dir / "all.csv"),
            "\xEF\xBB\xBF\"alpha\",\"A St 1\"\r\n\"beta\",\"B St 2\"\r\n"
            "\"gamma\",\"G St 3\"\r\n");
  EXPECT_EQ(readFile(m_dir / "checked.csv"),
            "\xEF\xBB\xBF\"alpha\",\"A St 1\"\r\n\"gamma\",\"G St 3\"\r\n");
  EXPECT_TRUE(m_dialogs.messages.empty());
  // Saving changes nothing in the list.
  EXPECT_EQ(m_list.size(), 3u);
  EXPECT_EQ(m_list.checkedCount(), 2u);
}

// Two scopes times two targets gives four runs. Each run fails with one message that embeds the
// target path.
TEST_F(SaveCommandTest, AFailedWriteSaysSoAndKeepsTheOldFileAndTheRows) {
  addRows();
  m_list.setChecked(1, true);
  // A folder where the file should go: it cannot be replaced, and what it holds stays.
  fs::create_directories(m_dir / "taken.csv");
  std::ofstream(m_dir / "taken.csv" / "old") << "old content";
  // A file where a folder should be: the file cannot even be created.
  std::ofstream(m_dir / "plain") << "x";
  for (const auto scope : {SaveCommand::Scope::kAllRows, SaveCommand::Scope::kCheckedRows}) {
    for (const QString& target : {path("taken.csv"), path("plain/out.csv")}) {
      // Clearing the messages on every pass lets each run be checked for exactly one message.
      m_dialogs.messages.clear();
      m_dialogs.saveReplies.push_back({target, -1});
      EXPECT_FALSE(m_save.run(scope)) << target.toStdString();
      ASSERT_EQ(m_dialogs.messages.size(), 1u) << target.toStdString();
      EXPECT_EQ(m_dialogs.messages[0].text,
                "File " + target +
                    " cannot be saved! \n\rPlease retry later, or save to a different location "
                    "on your computer...");
    }
  }
  EXPECT_EQ(readFile(m_dir / "taken.csv" / "old"), "old content");
  EXPECT_EQ(readFile(m_dir / "plain"), "x");
  EXPECT_EQ(m_list.size(), 3u);
  EXPECT_TRUE(m_list.isChecked(1));
  // No run succeeded, so lastWritten stays empty.
  EXPECT_EQ(m_save.lastWritten(), QString());
}

// The old file holds 1000 bytes, far more than the new content. An exact match therefore shows the
// file was truncated, not overwritten in place or appended to.
TEST_F(SaveCommandTest, AnExistingFileIsReplacedNotAppendedTo) {
  m_list.Append({"a"});
  m_list.setChecked(0, true);
  std::ofstream(m_dir / "out.csv") << std::string(1000, 'z');
  m_dialogs.saveReplies.push_back({path("out.csv"), -1});
  ASSERT_TRUE(m_save.run(SaveCommand::Scope::kCheckedRows));
  EXPECT_EQ(readFile(m_dir / "out.csv"), "\xEF\xBB\xBF\"a\"\r\n");
}

}  // namespace
}  // namespace quor::app
