/*
 * Tests for the field editor dialog: fill() loads a FieldEditorRequest into the row table, source
 * choices and URL box, the Delete key removes the selected row, and a save click asks FakeDialogs
 * for a name, writes a .qvt template and closes the dialog. Saved files are read back through
 * readTemplate or IniFile to check renumbering, kinds, author, URL and kept sections. A live
 * preview built from the request's page text is checked against its summary and cells, and against
 * the rows that the `quor match` binary gives for the saved template. The fixture points
 * XDG_DOCUMENTS_DIR at a temp folder, so the template folder is created there. A reply has to be
 * queued before each save click.
 */
#include "authoring/editor/field_testing.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QButtonGroup>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <string>
#include <vector>

#include "authoring/editor/preview_model.h"
#include "extractor/results/csv_export.h"
#include "template/ini_file.h"
#include "tests/authoring_editor/fake_dialogs.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_folder.h"

// Failures show the texts, not their code units.
inline void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}

namespace quor::authoring {
namespace {

using quor::testing::slurp;
using testing::FakeDialogs;

// The rows a user ticks on a result page: four fields and the next-page control.
const std::vector<FieldRow> kRows = {
    {"SPANname", "Joe's Bar", "C"},
    {"SPANaddr", "123 Main St", "S"},
    {"SPANcity", "{*}, {AA} {00000}", "S"},
    {"SPANphone", "(512) 555-0100", "P"},
    {"ApagerIT", "Next", "Next Page by Text"},
};

// The page text of that result page: a repeated listing, a listing without an address, one
// whose phone line has no number, and a name in lower case.
std::string listingPage() {
  // Each line is "tag: text" ended by CRLF after a first header line; the first and third listings
  // are identical, so the four records keep three rows.
  std::string text = "Key?\r\n";
  // DIVhead belongs to none of the kRows tags.
  for (const char* line : {
           "DIVhead: 4 results",
           "SPANname: joe's bar",
           "SPANaddr: 123 Main St",
           "SPANcity: Austin, TX 78701",
           "SPANphone: Call (512) 555-0100 now",
           "SPANname: Moe's Tavern",
           "SPANcity: Dallas, TX 75201",
           "SPANphone: (214) 555-0199",
           "SPANname: joe's bar",
           "SPANaddr: 123 Main St",
           "SPANcity: Austin, TX 78701",
           "SPANphone: Call (512) 555-0100 now",
           "SPANname: alpha cafe",
           "SPANaddr: 1 First Ave",
           "SPANcity: Houston",
           "SPANphone: ask inside",
           "ApagerIT: Next",
       }) {
    text += std::string(line) + "\r\n";
  }
  return text;
}

// Both source choices are fixed; the second holds an "&", which the tests use to check how a
// choice is shown and copied. The url equals the first choice, so a fresh fill shows that address
// in the URL box.
FieldEditorRequest request(std::vector<FieldRow> rows, std::string page = std::string()) {
  FieldEditorRequest r;
  r.fields = std::move(rows);
  r.sourceChoices = QStringList{"http://typed.example/search", "http://shown.example/list?p=1&q=2"};
  r.url = "http://typed.example/search";
  r.pageText = std::move(page);
  return r;
}

class FieldTestingTest : public quor::testing::TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    // Pointing the documents folder into the temp folder makes the editor create Documents/Quor
    // there instead of in the real home; setenv's 1 overwrites any value already set.
    m_documents = path("Documents");
    ::setenv("XDG_DOCUMENTS_DIR", m_documents.c_str(), 1);
    // Set once before any fill, so the tests can check that each fill keeps the author.
    m_editor.edAuthor()->setText("Research desk");
  }
  void TearDown() override {
    ::unsetenv("XDG_DOCUMENTS_DIR");
    TempFolderTest::TearDown();
  }

  std::vector<std::string> listedTags() const {
    std::vector<std::string> tags;
    for (const FieldRow& row : m_editor.rows()) tags.push_back(row.tag);
    return tags;
  }
  void selectRow(int row) { m_editor.clb()->selectRow(row); }
  // The key goes to the table itself, which is where the editor handles Delete.
  void pressDelete() { QTest::keyClick(m_editor.clb(), Qt::Key_Delete); }
  // Saves through the dialog to name in the temp folder; returns the path.
  std::string save(const std::string& name) {
    // FakeDialogs pops the front reply when the save dialog is asked; with none queued the click
    // would count as cancelled and nothing would be written.
    const std::string file = path(name);
    m_dialogs.saveReplies.push_back(QString::fromStdString(file));
    m_editor.btnSaveQVT()->click();
    return file;
  }
  ExtractionTemplate readBack(const std::string& file) {
    // EXPECT instead of ASSERT lets a helper that returns a value report the failure; callers then
    // see an empty template.
    Result<ExtractionTemplate> read = readTemplate(file);
    EXPECT_TRUE(read) << read.status().toString();
    return read ? *read : ExtractionTemplate{};
  }

  std::string m_documents;
  FakeDialogs m_dialogs;
  // Declared after m_dialogs, which is therefore constructed before the editor that holds it and
  // destroyed after it.
  TfrmFieldTesting m_editor{m_dialogs};
};

TEST_F(FieldTestingTest, IsLaidOutAsTheAuthorExpects) {
  EXPECT_EQ(m_editor.windowTitle(), "   QVT file - Extraction template");
  EXPECT_EQ(m_editor.size(), QSize(494, 475));
  EXPECT_TRUE(m_editor.windowFlags().testFlag(Qt::WindowStaysOnTopHint));

  QTableWidget* clb = m_editor.clb();
  ASSERT_EQ(clb->columnCount(), 3);
  const char* headers[] = {"Field Name/Tag", "Value and/or Formula", "Option"};
  const int widths[] = {150, 250, 75};
  // Headers and widths are checked pairwise by column index, so both arrays must keep the table's
  // column order.
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(clb->horizontalHeaderItem(c)->text(), headers[c]);
    EXPECT_EQ(clb->columnWidth(c), widths[c]);
  }
  EXPECT_TRUE(clb->showGrid());
  EXPECT_FALSE(clb->isSortingEnabled());
  EXPECT_EQ(clb->selectionMode(), QAbstractItemView::SingleSelection);
  EXPECT_EQ(clb->selectionBehavior(), QAbstractItemView::SelectRows);

  QTabWidget* pages = m_editor.pages();
  ASSERT_EQ(pages->count(), 3);
  EXPECT_EQ(pages->tabText(0), "Basic Elements");
  EXPECT_EQ(pages->tabText(1), "Advanced Elements");
  EXPECT_EQ(pages->tabText(2), "Preview");
  EXPECT_EQ(pages->currentIndex(), 0);
  EXPECT_TRUE(pages->widget(0)->isAncestorOf(clb));
  EXPECT_TRUE(pages->widget(1)->isAncestorOf(m_editor.rdURI()));
  EXPECT_TRUE(pages->widget(1)->isAncestorOf(m_editor.edURL()));
  EXPECT_TRUE(pages->widget(1)->isAncestorOf(m_editor.edAuthor()));

  EXPECT_EQ(m_editor.rdURI()->title(), "   Source URL for this QVT template   ");
  EXPECT_EQ(m_editor.sourceChoice(0)->text(), "Full Address");
  EXPECT_EQ(m_editor.sourceChoice(1)->text(), "Street Address only");

  const struct {
    QLabel* label;
    const char* text;
  } labels[] = {
      {m_editor.topCaption(),
       "<B>Step 3</B>: Verify that the QVT elements are corect, and press "
       "<B><U>SAVE</U></B>..."},
      {m_editor.topStatus(), "You may delete fields/lines if necessary..."},
      {m_editor.bottomCaption(),
       "That's it, <B>your job is finished</B> after this page... and clicking on this button! "},
      {m_editor.bottomStatus(),
       "All you need to do now is test your newly created QVT with QuorPages Extractor"},
      {m_editor.authorLabel(), "You may add your <b>Name</b> and <B>Em@il </B>address here:"},
  };
  for (const auto& l : labels) {
    EXPECT_EQ(l.label->text(), l.text);
    EXPECT_EQ(l.label->textFormat(), Qt::RichText) << l.text;
  }
  for (QPushButton* button : {m_editor.btnSaveQVT(), m_editor.btnSaveQVT2()}) {
    EXPECT_EQ(button->text(), "Save this QVT Extraction Mask to Disk");
  }
  // Before any save, the remembered path is only the default name that the save dialog offers.
  EXPECT_EQ(m_editor.savedTemplatePath(), "quorsite.qvt");

  m_editor.show();
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  // The shown frame's centre must lie within 2 pixels (x plus y) of the available screen's centre.
  EXPECT_LE((m_editor.frameGeometry().center() - screen.center()).manhattanLength(), 2);
  m_editor.hide();
}

TEST_F(FieldTestingTest, EachOpeningReplacesTheRowsAndChoicesAndKeepsTheAuthor) {
  // State that the second fill must reset: a checked source choice and the Advanced tab.
  m_editor.fill(request(kRows));
  m_editor.sourceChoice(0)->click();
  m_editor.pages()->setCurrentIndex(1);

  FieldEditorRequest second = request({{"DIVx", "x", "M"}});
  second.sourceChoices = QStringList{"http://a.example/", "http://b.example/"};
  second.url = "http://a.example/";
  m_editor.fill(second);

  ASSERT_EQ(m_editor.rows().size(), 1u);
  EXPECT_EQ(m_editor.rows()[0].tag, "DIVx");
  EXPECT_EQ(m_editor.rows()[0].value, "x");
  EXPECT_EQ(m_editor.rows()[0].kind, "M");
  EXPECT_EQ(m_editor.sourceChoice(0)->text(), "http://a.example/");
  EXPECT_EQ(m_editor.sourceChoice(1)->text(), "http://b.example/");
  // A refill unchecks both choices even though one was checked before.
  EXPECT_FALSE(m_editor.sourceChoice(0)->isChecked());
  EXPECT_FALSE(m_editor.sourceChoice(1)->isChecked());
  EXPECT_EQ(m_editor.edURL()->text(), "http://a.example/");
  EXPECT_EQ(m_editor.edAuthor()->text(), "Research desk");
  EXPECT_EQ(m_editor.pages()->currentIndex(), 0);

  // An empty request: no rows, the two choices still there.
  m_editor.fill(request({}));
  EXPECT_EQ(m_editor.clb()->rowCount(), 0);
  // A single "&" in button text marks a shortcut in Qt, so the choice shows it doubled to keep the
  // text visible.
  EXPECT_EQ(m_editor.sourceChoice(1)->text(), "http://shown.example/list?p=1&&q=2");
}

TEST_F(FieldTestingTest, TheDeleteKeyDeletesTheSelectedRowAndSavingRenumbers) {
  const struct {
    const char* name;
    std::vector<int> deleteRows;  // selected and deleted in turn; -1: nothing selected
    std::vector<std::string> tags;
  } cases[] = {
      {"a middle row", {1}, {"SPANname", "SPANcity", "SPANphone", "--"}},
      {"the first and then the last", {0, 3}, {"SPANaddr", "SPANcity", "SPANphone"}},
      {"nothing selected", {-1}, {"SPANname", "SPANaddr", "SPANcity", "SPANphone", "--"}},
  };
  for (const auto& c : cases) {
    m_editor.fill(request(kRows));
    for (const int row : c.deleteRows) {
      // Clearing first makes the -1 case press Delete with no selection, which must delete
      // nothing.
      m_editor.clb()->clearSelection();
      if (row >= 0) selectRow(row);
      pressDelete();
    }
    // Every case saves to the same file name; it is overwritten each time and read back with the
    // fields renumbered from 0.
    const ExtractionTemplate saved = readBack(save("renumbered.qvt"));
    std::vector<std::string> tags;
    for (const TemplateField& f : saved.fields) tags.push_back(f.tag);
    EXPECT_EQ(tags, c.tags) << c.name;
  }
  // The fields keep their kinds at their new places: the phone row moved from 3 to 2.
  m_editor.fill(request(kRows));
  selectRow(1);
  pressDelete();
  const ExtractionTemplate saved = readBack(save("kinds.qvt"));
  ASSERT_EQ(saved.fields.size(), 4u);
  // Field 0 is still the capitalised name, and the city formula now sits at index 1.
  EXPECT_TRUE(saved.fields[0].capitalized);
  EXPECT_EQ(saved.fields[1].formula, "{*}, {AA} {00000}");
  EXPECT_TRUE(saved.fields[2].phone);
  EXPECT_FALSE(saved.fields[1].phone);
}

TEST_F(FieldTestingTest, OtherKeysDeleteNothing) {
  m_editor.fill(request(kRows));
  selectRow(2);
  // Backspace, a letter and an arrow key reach the same table, and none of them may remove a row.
  for (const Qt::Key key : {Qt::Key_Backspace, Qt::Key_D, Qt::Key_Down}) {
    QTest::keyClick(m_editor.clb(), key);
  }
  EXPECT_EQ(m_editor.clb()->rowCount(), 5);
}

TEST_F(FieldTestingTest, DeletingEveryRowSavesFieldCountZeroAndNoFieldKeys) {
  m_editor.fill(request(kRows));
  for (int i = 0; i < 5; ++i) {
    selectRow(0);
    pressDelete();
  }
  ASSERT_EQ(m_editor.clb()->rowCount(), 0);
  // Delete on an empty table must be harmless.
  pressDelete();  // on an empty list
  const std::string file = save("empty.qvt");
  auto ini = IniFile::load(file);
  ASSERT_TRUE(ini);
  // The "missing" default tells an absent key from an empty one: FieldCount is written as "0",
  // while key "0" and the NextPage section are absent.
  EXPECT_EQ(ini->readString("Fields", "FieldCount", "missing"), "0");
  EXPECT_EQ(ini->readString("Fields", "0", "missing"), "missing");
  EXPECT_FALSE(ini->hasSection("NextPage"));
  EXPECT_TRUE(readBack(file).fields.empty());
}

TEST_F(FieldTestingTest, ASourceChoiceFillsTheUrlBoxAndTheBoxAsEditedIsSaved) {
  m_editor.fill(request(kRows));
  EXPECT_EQ(m_editor.edURL()->text(), "http://typed.example/search");
  // Clicking a choice copies its address into the URL box and checks it; the choices are
  // exclusive, so clicking the other one unchecks it.
  m_editor.sourceChoice(1)->click();
  // The "&" of the address is shown doubled on the button but copied as it is.
  EXPECT_EQ(m_editor.edURL()->text(), "http://shown.example/list?p=1&q=2");
  EXPECT_TRUE(m_editor.sourceChoice(1)->isChecked());
  m_editor.sourceChoice(0)->click();
  EXPECT_EQ(m_editor.edURL()->text(), "http://typed.example/search");
  EXPECT_FALSE(m_editor.sourceChoice(1)->isChecked());

  m_editor.sourceChoice(1)->click();
  // What is saved is the box text at save time, even when it was edited after a choice.
  m_editor.edURL()->setText("http://shown.example/list?p=2");
  EXPECT_EQ(readBack(save("url.qvt")).sourceUrl, "http://shown.example/list?p=2");
}

TEST_F(FieldTestingTest, TheAuthorIsSavedWithTodaysDateAlsoWhenEmpty) {
  const struct {
    const char* author;
    std::string expected;
  } cases[] = {
      {"Research desk <desk@example.com>",
       "Research desk <desk@example.com> [" + shortDateToday() + "]"},
      {"", " [" + shortDateToday() + "]"},
  };
  for (const auto& c : cases) {
    m_editor.fill(request(kRows));
    m_editor.edAuthor()->setText(c.author);
    EXPECT_EQ(readBack(save("author.qvt")).author, c.expected) << c.author;
  }
}

TEST_F(FieldTestingTest, SavingWritesTheTemplateInTheTemplateFolderAndCloses) {
  m_editor.fill(request(kRows));
  m_editor.show();
  const std::string file = save("my site.qvt");

  ASSERT_EQ(m_dialogs.saveRequests.size(), 1u);
  const app::Dialogs::FileRequest& asked = m_dialogs.saveRequests[0];
  // The dialog starts in Documents/Quor, which the editor creates when it is missing.
  EXPECT_EQ(asked.directory.toStdString(), m_documents + "/Quor");
  EXPECT_TRUE(std::filesystem::is_directory(m_documents + "/Quor"));
  EXPECT_EQ(asked.fileName, "quorsite.qvt");
  EXPECT_EQ(asked.filters, QStringList{"Quor Filter File (*.qvt)"});
  EXPECT_EQ(asked.defaultSuffix, "qvt");
  EXPECT_TRUE(asked.confirmOverwrite);
  EXPECT_TRUE(m_dialogs.messages.empty());

  // A successful save hides the dialog, accepts it and stores the chosen path.
  EXPECT_FALSE(m_editor.isVisible());
  EXPECT_EQ(m_editor.result(), QDialog::Accepted);
  EXPECT_EQ(m_editor.savedTemplatePath().toStdString(), file);

  const ExtractionTemplate t = readBack(file);
  ASSERT_EQ(t.fields.size(), 5u);
  const std::vector<std::string> tags = {"SPANname", "SPANaddr", "SPANcity", "SPANphone", "--"};
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(t.fields[i].tag, tags[i]) << i;
  EXPECT_TRUE(t.fields[0].capitalized);
  EXPECT_EQ(t.fields[1].formula, "");  // a sample value is no formula
  EXPECT_EQ(t.fields[2].formula, "{*}, {AA} {00000}");
  EXPECT_TRUE(t.fields[3].phone);
  // The "Next Page by Text" option is saved as the type name without blanks, and the row's value
  // "Next" becomes the pattern.
  EXPECT_EQ(t.nextPageType, "NextPagebyText");
  EXPECT_EQ(t.nextPagePattern, "Next");
  EXPECT_EQ(t.sourceUrl, "http://typed.example/search");
  EXPECT_EQ(t.author, "Research desk [" + shortDateToday() + "]");

  // The next save starts in the template folder again and offers the last name.
  m_editor.fill(request(kRows));
  save("again.qvt");
  ASSERT_EQ(m_dialogs.saveRequests.size(), 2u);
  EXPECT_EQ(m_dialogs.saveRequests[1].directory.toStdString(), m_documents + "/Quor");
  // The second dialog offers the name of the last saved file but still starts in the template
  // folder, not in the temp folder where that file was written.
  EXPECT_EQ(m_dialogs.saveRequests[1].fileName, "my site.qvt");
}

TEST_F(FieldTestingTest, SavingOverATemplateReplacesItsFieldsAndKeepsItsOtherSections) {
  const std::string file =
      createFile("old.qvt",
                 "[Notes]\r\nWhy=kept by hand\r\n[Fields]\r\nFieldCount=9\r\n8=DIVold\r\n"
                 "[Phones]\r\n8=1\r\n");
  m_editor.fill(request({{"SPANname", "n", "S"}}));
  m_dialogs.saveReplies.push_back(QString::fromStdString(file));
  m_editor.btnSaveQVT()->click();
  auto ini = IniFile::load(file);
  ASSERT_TRUE(ini);
  EXPECT_EQ(ini->readString("Notes", "Why", ""), "kept by hand");
  EXPECT_EQ(ini->readString("Fields", "FieldCount", ""), "1");
  // The Fields section is rewritten, not merged: key 8 of the old file is gone and Phones is
  // dropped, while Notes is left as it was.
  EXPECT_EQ(ini->readString("Fields", "8", "missing"), "missing");
  EXPECT_FALSE(ini->hasSection("Phones"));
}

TEST_F(FieldTestingTest, ACancelledDialogKeepsTheWindowOpenAndWritesNothing) {
  m_editor.fill(request(kRows));
  m_editor.show();
  m_editor.btnSaveQVT2()->click();  // no reply prepared: cancelled
  ASSERT_EQ(m_dialogs.saveRequests.size(), 1u);
  EXPECT_TRUE(m_editor.isVisible());
  EXPECT_EQ(m_editor.savedTemplatePath(), "quorsite.qvt");
  EXPECT_TRUE(m_dialogs.messages.empty());
  // Only Documents exists in the temp folder, so a cancelled dialog leaves no file beside it.
  EXPECT_EQ(entryNames(), std::vector<std::string>{"Documents"});
  m_editor.hide();
}

TEST_F(FieldTestingTest, AWriteFailureSaysSoKeepsTheWindowOpenAndTheOldFile) {
  m_editor.fill(request(kRows));
  m_editor.show();
  const std::string blocker = createFile("plain-file", "not a folder");
  // A path below a plain file cannot be created, which makes the write fail without any permission
  // setup.
  const std::string unwritable = blocker + "/t.qvt";
  m_dialogs.saveReplies.push_back(QString::fromStdString(unwritable));
  m_editor.btnSaveQVT()->click();
  ASSERT_EQ(m_dialogs.messages.size(), 1u);
  // The failure is reported through a single message naming the path, and the dialog stays open
  // with the default path.
  EXPECT_EQ(m_dialogs.messages[0].toStdString(), "Unable to write to " + unwritable);
  EXPECT_TRUE(m_editor.isVisible());
  EXPECT_EQ(m_editor.savedTemplatePath(), "quorsite.qvt");
  // The file that blocked the path is left untouched.
  EXPECT_EQ(slurp(blocker), "not a folder");
  // The rows are still there, and a second try to a good place saves them.
  EXPECT_EQ(m_editor.clb()->rowCount(), 5);
  EXPECT_EQ(readBack(save("good.qvt")).fields.size(), 5u);
  EXPECT_FALSE(m_editor.isVisible());
}

TEST_F(FieldTestingTest, EditShowsTheWindowModallyUntilItIsClosed) {
  bool wasModal = false;
  // edit() blocks in the dialog's own event loop, so this zero-delay timer is what runs inside it:
  // it records whether the dialog is visible and modal, then rejects it; without it edit() would
  // never return.
  QTimer::singleShot(0, &m_editor, [&] {
    wasModal = m_editor.isVisible() && m_editor.isModal();
    m_editor.reject();
  });
  m_editor.edit(request(kRows));
  EXPECT_TRUE(wasModal);
  EXPECT_FALSE(m_editor.isVisible());
  EXPECT_EQ(m_editor.clb()->rowCount(), 5);
  // Closing through reject keeps the rows but leaves the default path.
  EXPECT_EQ(m_editor.savedTemplatePath(), "quorsite.qvt");  // closing saves nothing
}

// ---- The live preview

TEST_F(FieldTestingTest, ThePreviewShowsTheRowsAndIsRenewedWhenARowIsDeleted) {
  m_editor.fill(request(kRows, listingPage()));
  const PreviewModel& model = m_editor.previewModel();
  // The page gives four records; the repeated Joe's Bar listing is dropped, leaving three rows.
  EXPECT_EQ(m_editor.previewSummary()->text(), "4 records, 3 rows kept");
  ASSERT_EQ(model.columnCount(), 5);
  ASSERT_EQ(model.rowCount(), 3);
  EXPECT_EQ(model.columnHeader(0), "SPANname\n4 of 4");
  // Each header is the tag plus how many records have a value: Moe's listing has no address, so 3
  // of 4, and the next-page row matches in no record.
  EXPECT_EQ(model.columnHeader(1), "SPANaddr\n3 of 4");
  EXPECT_EQ(model.columnHeader(3), "SPANphone\n4 of 4");
  EXPECT_EQ(model.columnHeader(4), "--\n0 of 4");
  // Capitalised names in Name order; joined formula groups as the list shows them.
  EXPECT_EQ(model.cell(0, 0), "Alpha Cafe");
  EXPECT_EQ(model.cell(0, 2), "Houston");
  EXPECT_EQ(model.cell(0, 3), "ask inside");
  EXPECT_EQ(model.cell(1, 0), "Joe's Bar");
  // The city formula's three groups are joined by "\",\"", as the list shows them.
  EXPECT_EQ(model.cell(1, 2), "Austin\",\"TX\",\"78701");
  EXPECT_EQ(model.cell(1, 3), " (512) 555-0100 ");  // the phone's run takes the blanks around it
  EXPECT_EQ(model.cell(2, 0), "Moe's Tavern");
  EXPECT_EQ(model.cell(2, 1), "");

  // Without the name row the address begins each record: Moe's listing, which has none, joins
  // the record before it.
  selectRow(0);
  pressDelete();
  // With the address starting each record there are three records; the two identical 123 Main St
  // ones collapse, so two rows remain.
  EXPECT_EQ(m_editor.previewSummary()->text(), "3 records, 2 rows kept");
  ASSERT_EQ(model.columnCount(), 4);
  EXPECT_EQ(model.columnHeader(0), "SPANaddr\n3 of 3");
  // "1 First Ave" sorts before "123 Main St" as text.
  EXPECT_EQ(model.cell(0, 0), "1 First Ave");
  EXPECT_EQ(model.cell(1, 0), "123 Main St");

  // Deleting the four remaining rows empties the list, and the summary then gives the reason there
  // is no preview.
  for (int i = 0; i < 4; ++i) {
    selectRow(0);
    pressDelete();
  }
  EXPECT_EQ(model.rowCount(), 0);
  EXPECT_EQ(m_editor.previewSummary()->text(),
            "No preview: The list has no fields: there is nothing to match.");
}

// The preview is worth only as much as its agreement with what the template then captures:
// the saved template run through `quor match` on the same page text gives the same rows.
TEST_F(FieldTestingTest, ThePreviewGivesTheRowsThatQuorMatchGives) {
  // The binary reads the page text from a file, so the same text is written to the temp folder.
  const std::string page = createFile("page.txt", listingPage());
  const struct {
    const char* name;
    std::vector<int> deleteRows;
  } cases[] = {
      {"all rows", {}},
      {"without the name row", {0}},
      {"without the address and the next-page rows", {1, 3}},
  };
  for (const auto& c : cases) {
    m_editor.fill(request(kRows, listingPage()));
    for (const int row : c.deleteRows) {
      selectRow(row);
      pressDelete();
    }
    // The preview CSV is taken before saving, since a save closes the dialog.
    const std::string previewCsv = csvText(*m_editor.previewModel().preview().rows);
    const std::string file = save("match.qvt");
    const auto matched = quor::testing::runCommand(QUOR_BINARY, {"match", file, page});
    ASSERT_EQ(matched.exitStatus, 0) << c.name << ": " << matched.err;
    EXPECT_EQ(previewCsv, matched.out) << c.name;
    // A positive row count keeps two empty outputs from agreeing trivially.
    EXPECT_GT(m_editor.previewModel().rowCount(), 0) << c.name;
  }
}

// Writes the picture of the editor that the README shows, and one of its preview page.
TEST_F(FieldTestingTest, Screenshot) {
  FieldEditorRequest r = request(kRows, listingPage());
  m_editor.fill(r);
  m_editor.show();
  // Processing events lets the shown dialog lay out and paint before grab().
  QApplication::processEvents();
  // The pictures are written into the source tree, so running the test rewrites the committed
  // screenshots.
  const QString folder = QStringLiteral(QUOR_SOURCE_DIR "/docs/screenshots/");
  std::filesystem::create_directories(folder.toStdString());
  const QPixmap basic = m_editor.grab();
  // The grab must keep the fixed 494 by 475 size that the layout test checks.
  EXPECT_EQ(basic.size(), QSize(494, 475));
  EXPECT_TRUE(basic.save(folder + "quormask-editor.png"));
  // Tab 2 is the Preview page; events are processed again so it is painted before the second grab.
  m_editor.pages()->setCurrentIndex(2);
  QApplication::processEvents();
  EXPECT_TRUE(m_editor.grab().save(folder + "quormask-editor-preview.png"));
  m_editor.hide();
}

}  // namespace
}  // namespace quor::authoring
