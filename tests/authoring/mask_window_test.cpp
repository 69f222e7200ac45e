/*
 * End-to-end tests of the authoring window, TfrmQuorMask, over a real Chromium page and the
 * fixture's fakes. They check captions, menus and the source pane. They check that Analyze fills
 * the field grid with the rows the page gives, that those rows match what the quor fields command
 * prints, and how a selection or a page without fields is handled. They check that Create sends
 * the ticked rows, their kinds and the addresses to the editor, and that Test Current launches the
 * extractor with the saved path. Settings persistence, keys, download progress and Find are
 * covered as well.
 */
#include <Qsci/qscilexer.h>
#include <Qsci/qsciscintilla.h>

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QWebEngineView>
#include <string>
#include <vector>

#include "authoring/core/field_candidates.h"
#include "authoring/field_grid_model.h"
#include "authoring/find_dialog.h"
#include "authoring/main_window.h"
#include "browser/webengine/webengine_browser.h"
#include "tests/authoring/mask_window_fixture.h"

namespace quor::authoring::testing {
namespace {

using std::chrono::milliseconds;

// Holds only the number, tag and sample of a grid row. The defaulted equality lets whole vectors
// be compared in one EXPECT_EQ.
struct GridRow {
  int number;
  std::string tag;
  std::string sample;
  bool operator==(const GridRow&) const = default;
};

// gtest finds this through argument-dependent lookup and uses it to print rows readably in failure
// messages.
void PrintTo(const GridRow& r, std::ostream* out) {
  *out << r.number << ' ' << r.tag << " = \"" << r.sample << '"';
}

// Drops the checked and options fields, which tests check on their own where needed.
std::vector<GridRow> gridRows(const FieldGridModel& grid) {
  std::vector<GridRow> rows;
  for (const FieldGridModel::Row& r : grid.rows()) {
    rows.push_back({r.number, r.tag.toStdString(), r.sample.toStdString()});
  }
  return rows;
}

const std::string kDot = "\xC2\xB7";

// The fixture result page's rows: the candidates of the field grid, as Chromium renders them.
const std::vector<GridRow> kResultPageRows = {
    {1, "H1", "Plumbers in Springfield"},
    {2, "DIVlisting", "Acme Plumbing(217) 555-0101acme.test"},
    {3, "SPANname", "Acme Plumbing"},
    {4, "SPANphone", "(217) 555-0101"},
    {5, "AwebOH", "class=\"web\" href=\"http://acme.test/\">acme.test"},
    {6, "AwebIT", "acme.test"},
    {7, "DIVlisting", "Best Pipes(217) 555-0102"},
    {8, "SPANname", "Best Pipes"},
    {9, "SPANphone", "(217) 555-0102"},
    {10, "Phours", "Open daily" + kDot + kDot + "8 to 6"},
    {11, "AmapOH", "id=\"map\" href=\"map.html\">Map<br>and directions"},
    {12, "AmapIT", "Map\r\nand directions"},
    {13, "AnextOH", "id=\"next\" href=\"page2.html\">Next"},
    {14, "AnextIT", "Next"},
};

TEST_F(MaskWindowTest, WindowShowsItsPartsWithTheirCaptions) {
  openWindow();
  EXPECT_EQ(m_window->windowTitle(), kMaskCaption);
  EXPECT_EQ(m_window->pages()->tabText(0), " Internet Browser");
  EXPECT_EQ(m_window->pages()->tabText(1), "HTML Code  for this Page");
  EXPECT_EQ(m_window->addressBox()->placeholderText(), kAddressPlaceholder);
  // The settings file is fresh for this test, so the box holds the first run's address.
  EXPECT_EQ(m_window->addressBox()->text(), kInitialAddress);  // the first run's address
  QStringList menus;
  for (QAction* a : m_window->menuBar()->actions()) menus << a->text();
  EXPECT_EQ(menus, (QStringList{"File", "Edit", "Help", "Test Current"}));
  const struct {
    const char* action;
    QKeySequence shortcut;
  } entries[] = {{"Exit1", QKeySequence("Ctrl+Q")},
                 {"Find1", QKeySequence("Ctrl+F")},
                 {"OnlineHelp1", QKeySequence()},
                 {"AboutQV1", QKeySequence()}};
  // Actions are looked up by object name. An empty QKeySequence means the entry has no shortcut.
  for (const auto& e : entries) {
    const auto* action = m_window->findChild<QAction*>(e.action);
    ASSERT_NE(action, nullptr) << e.action;
    EXPECT_EQ(action->shortcut(), e.shortcut) << e.action;
  }
  // The online help's address is the entry's hint.
  EXPECT_EQ(m_window->findChild<QAction*>("OnlineHelp1")->statusTip(),
            "https://quorpages.example.org/help/index.html");
  // The fake dialogs record the message instead of showing it, so its text can be compared.
  m_window->AboutQV1Click();
  ASSERT_EQ(m_dialogs.messages.size(), 1u);
  EXPECT_EQ(m_dialogs.messages[0].text, kAboutText);
  // Before the first analysis: the header and one empty row without a check box.
  const FieldGridModel& grid = m_window->grid();
  // rowCount is 1 while rows() is empty: the grid shows a placeholder row that has no tick box.
  EXPECT_EQ(grid.rowCount(), 1);
  EXPECT_FALSE(grid.flags(grid.index(0, FieldGridModel::kSelect)) & Qt::ItemIsUserCheckable);
  QStringList headers;
  for (int c = 0; c < grid.columnCount(); ++c)
    headers << grid.headerData(c, Qt::Horizontal).toString();
  EXPECT_EQ(headers, (QStringList{"#", "Select", "Field Tags", "Options", "Field Sample Value"}));
  // The source pane: 4-digit gutter, tab 4, no wrap.
  QsciScintilla* pane = m_window->sourcePane();
  // Margin 0 is the line-number gutter, and a width above zero shows it is visible.
  EXPECT_EQ(pane->marginType(0), QsciScintilla::NumberMargin);
  EXPECT_TRUE(pane->marginLineNumbers(0));
  EXPECT_GT(pane->marginWidth(0), 0);
  EXPECT_EQ(pane->tabWidth(), 4);
  EXPECT_EQ(pane->wrapMode(), QsciScintilla::WrapNone);
  EXPECT_NE(pane->lexer(), nullptr);
  EXPECT_STREQ(pane->lexer()->language(), "HTML");
}

TEST_F(MaskWindowTest, StartPageBesideTheProgramIsShown) {
  const QString program = m_dir.path() + "/installed";
  // openWindow copies quorMain.htm into this folder, and the window must load it from there.
  openWindow(program);
  Document* document = m_window->browser().document();
  ASSERT_NE(document, nullptr);
  EXPECT_EQ(document->url(), "file://" + program.toStdString() + "/quorMain.htm");
  EXPECT_TRUE(m_window->browser().lastLoadError() == std::nullopt);
}

TEST_F(MaskWindowTest, AnalyzeFillsTheGridWithThePageRows) {
  openWindow();
  ASSERT_TRUE(goTo(fileUrl(resultPagePath())));
  m_window->analyzeButton()->click();
  // The grid must list the page's 14 candidates in document order, each unticked and with the
  // single-extraction option.
  EXPECT_EQ(gridRows(m_window->grid()), kResultPageRows);
  for (const FieldGridModel::Row& r : m_window->grid().rows()) {
    EXPECT_FALSE(r.checked);
    EXPECT_EQ(r.options, kSingleExtraction);
  }
  // Status panel 1 counts the grid rows, 14 here.
  EXPECT_EQ(m_window->statusText(1), "Useful fields: 14");
  // The source pane holds the body's markup with CR LF line breaks, and the count is of that.
  const QString pane = m_window->sourcePane()->text();
  EXPECT_TRUE(pane.contains("<h1>Plumbers in Springfield</h1>\r\n<div class=\"listing\">"));
  // The pattern matches a line feed preceded by anything but a carriage return, so no match means
  // every break is CR LF.
  EXPECT_FALSE(pane.contains(QRegularExpression("[^\r]\n")));
  // The count is QString::size of the pane text, so it counts the CR LF pairs as two characters
  // each.
  EXPECT_EQ(m_window->statusText(0), "Characters: " + QString::number(pane.size()));
  EXPECT_TRUE(m_dialogs.messages.empty());
  // Analysing again gives the same rows, numbered from 1 again.
  m_window->analyzeButton()->click();
  EXPECT_EQ(gridRows(m_window->grid()), kResultPageRows);
}

TEST_F(MaskWindowTest, QuorFieldsPrintsTheRowsTheGridShows) {
  openWindow();
  ASSERT_TRUE(goTo(fileUrl(resultPagePath())));
  m_window->analyzeButton()->click();
  QProcess quor;
  // The command line tool must list the same rows as the grid, field by field, for the same file.
  quor.start(QUOR_BINARY, {"fields", "--json", QString::fromStdString(resultPagePath())});
  ASSERT_TRUE(quor.waitForFinished(10000));
  // stderr is printed on failure so the tool's own error is visible.
  ASSERT_EQ(quor.exitCode(), 0) << quor.readAllStandardError().toStdString();
  const QJsonArray printed =
      QJsonDocument::fromJson(quor.readAllStandardOutput())["rows"].toArray();
  const std::vector<FieldGridModel::Row>& shown = m_window->grid().rows();
  ASSERT_EQ(printed.size(), static_cast<qsizetype>(shown.size()));
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const QJsonObject row = printed[static_cast<qsizetype>(i)].toObject();
    EXPECT_EQ(row["number"].toInt(), shown[i].number);
    EXPECT_EQ(row["tag"].toString(), shown[i].tag);
    EXPECT_EQ(row["options"].toString(), shown[i].options);
    EXPECT_EQ(row["sample"].toString(), shown[i].sample) << shown[i].tag.toStdString();
  }
}

TEST_F(MaskWindowTest, SourcePaneShowsThePageMarkupWhenShown) {
  openWindow();
  ASSERT_TRUE(goTo(fileUrl(resultPagePath())));
  // Showing the source tab fills the pane with the whole document, doctype and head included,
  // unlike the body-only text left by Analyze.
  m_window->pages()->setCurrentIndex(1);
  const QString pane = m_window->sourcePane()->text();
  EXPECT_TRUE(pane.startsWith("<!DOCTYPE html><html><head><meta charset=\"utf-8\">"))
      << pane.left(80).toStdString();
  EXPECT_TRUE(pane.contains("<title>Plumbers in Springfield</title>"));
  // A page loaded while the pane is shown replaces it.
  ASSERT_TRUE(goTo(fileUrl(m_dir.path().toStdString() + "/program/quorMain.htm")));
  // The pane is refilled on a later event-loop turn, so events must run before it is read.
  settle(milliseconds(20));
  EXPECT_TRUE(m_window->sourcePane()->text().contains("<title>Quor Mask Creator</title>"));
}

TEST_F(MaskWindowTest, AnalyzeOnAPageWithoutFieldsLeavesTheEmptyRow) {
  openWindow();
  const QString page = m_dir.path() + "/empty.html";
  QFile file(page);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // Both elements give no useful field: the paragraph holds only a blank and the link holds only
  // an image.
  file.write("<html><body><p> </p><a href=x><img src=none.png></a></body></html>");
  file.close();
  ASSERT_TRUE(goTo(fileUrl(page.toStdString())));
  m_window->analyzeButton()->click();
  EXPECT_TRUE(m_window->grid().rows().empty());
  // The empty result still leaves the placeholder row on view.
  EXPECT_EQ(m_window->grid().rowCount(), 1);
  EXPECT_EQ(m_window->statusText(1), "Useful fields: 0");
  EXPECT_FALSE(m_window->busyCursor());
}

TEST_F(MaskWindowTest, DocumentWithoutBodyIsReportedAndTheGridEmptied) {
  openWindow();
  ASSERT_TRUE(goTo(fileUrl(resultPagePath())));
  m_window->analyzeButton()->click();
  // The first analysis fills the grid, so the later emptying can be seen.
  ASSERT_EQ(m_window->grid().rows().size(), kResultPageRows.size());
  // An SVG picture shown on its own is a document without a body.
  const QString picture = m_dir.path() + "/logo.svg";
  QFile file(picture);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("<svg xmlns=\"http://www.w3.org/2000/svg\"><text>Acme</text></svg>");
  file.close();
  ASSERT_TRUE(goTo(fileUrl(picture.toStdString())));
  m_window->analyzeButton()->click();
  // Exactly one message must be shown, and the grid must be cleared instead of keeping the earlier
  // rows.
  ASSERT_EQ(m_dialogs.messages.size(), 1u);
  EXPECT_EQ(m_dialogs.messages[0].text, kNoBodyElement);
  EXPECT_TRUE(m_window->grid().rows().empty());
  EXPECT_FALSE(m_window->busyCursor());  // the cursor comes back, also after an error
}

TEST_F(MaskWindowTest, AnalyzingASelectionShowsThePreviewPageAndItsRows) {
  openWindow();
  ASSERT_TRUE(goTo(fileUrl(resultPagePath())));
  // The user selects the first listing.
  EXPECT_EQ(evaluate("(() => { const r = document.createRange();"
                     " r.selectNode(document.querySelector('.listing'));"
                     " const s = getSelection(); s.removeAllRanges(); s.addRange(r);"
                     " return s.toString(); })()"),
            "\"Acme Plumbing(217) 555-0101acme.test\\n\"");
  // With a selection, Analyze loads a preview page that wraps it. The first two rows are the
  // wrapper elements, and the listing's own rows follow.
  m_window->analyzeButton()->click();
  const std::vector<GridRow> rows = gridRows(m_window->grid());
  const std::vector<GridRow> selectionRows = {
      {1, "DIVglobal11", "Acme Plumbing(217) 555-0101acme.test"},
      {2, "SPANrow", "Acme Plumbing(217) 555-0101acme.test"},
      {3, "DIVlisting", "Acme Plumbing(217) 555-0101acme.test"},
      {4, "SPANname", "Acme Plumbing"},
      {5, "SPANphone", "(217) 555-0101"},
      {6, "AwebOH", "class=\"web\" href=\"http://acme.test/\">acme.test"},
      {7, "AwebIT", "acme.test"},
  };
  // At least three rows must follow the seven selection rows: the paragraph and the two rows of
  // its link.
  ASSERT_GE(rows.size(), selectionRows.size() + 3);
  EXPECT_EQ(std::vector<GridRow>(rows.begin(), rows.begin() + 7), selectionRows);
  // The maker's paragraph and its link follow.
  EXPECT_EQ(rows[7].tag, "P");
  EXPECT_NE(rows[7].sample.find("quorpages.example.org"), std::string::npos);
  EXPECT_EQ(rows[8].tag, "AOH");
  // rows[9] is grid number 10, because numbering starts at 1.
  EXPECT_EQ(rows[9], (GridRow{10, "AIT", "quorpages.example.org"}));
  EXPECT_EQ(m_window->statusText(1), "Useful fields: " + QString::number(rows.size()));
  // The source pane shows the preview page's body with the selection in its placeholder.
  const QString pane = m_window->sourcePane()->text();
  EXPECT_TRUE(
      pane.contains("<div id=\"global11\">\r\n<span class=\"row\">\r\n<div class=\"listing\">"));
  EXPECT_TRUE(pane.contains("Go Back..."));
  // The placeholder must be replaced by the selection, so its text must not remain.
  EXPECT_FALSE(pane.contains(kDatalinePlaceholder));
  // The preview has no selection: analysing it again lists the same rows.
  m_window->analyzeButton()->click();
  EXPECT_EQ(gridRows(m_window->grid()), rows);
}

TEST_F(MaskWindowTest, BlankSelectionCountsAsNone) {
  openWindow();
  ASSERT_TRUE(goTo(fileUrl(resultPagePath())));
  // Select the line break and blanks between the heading and the first listing.
  evaluate(
      "(() => { const h = document.querySelector('h1'); const r = document.createRange();"
      " r.setStartAfter(h); r.setEndBefore(h.nextElementSibling);"
      " const s = getSelection(); s.removeAllRanges(); s.addRange(r); return 0; })()");
  m_window->analyzeButton()->click();
  // A white-space selection counts as no selection, so the whole page is analysed.
  EXPECT_EQ(gridRows(m_window->grid()), kResultPageRows);
}

TEST_F(MaskWindowTest, TickedRowsGoToTheEditorWithTheirKinds) {
  openWindow();
  ASSERT_TRUE(goTo(fileUrl(resultPagePath())));
  const QString typed = m_window->addressBox()->text();
  m_window->analyzeButton()->click();
  FieldGridModel& grid = m_window->grid();
  const struct {
    int row;
    const char* option;  // nullptr: the generated "Single Extraction"
  } ticks[] = {
      {3, nullptr},
      {4, "Phone Number"},
      {6, "HTTP mask"},
      {2, "Multiple extraction"},
      {14, "Next Page by Text"},
  };
  for (const auto& t : ticks) {
    ASSERT_TRUE(grid.setData(grid.index(t.row - 1, FieldGridModel::kSelect), Qt::Checked,
                             Qt::CheckStateRole));
    if (t.option != nullptr) {
      ASSERT_TRUE(grid.setData(grid.index(t.row - 1, FieldGridModel::kOptions), t.option));
    }
  }
  // A tag edited by the user goes as edited.
  ASSERT_TRUE(grid.setData(grid.index(2, FieldGridModel::kTag), "SPANname.*"));
  m_window->createButton()->click();
  ASSERT_EQ(m_editor.requests.size(), 1u);
  const FieldEditorRequest& request = m_editor.requests[0];
  // Kinds are codes for single (S), multiple (M), phone (P) and HTTP (H). The next-page option is
  // passed as its full text.
  const std::vector<FieldRow> expected = {
      {"DIVlisting", "Acme Plumbing(217) 555-0101acme.test", "M"},
      {"SPANname.*", "Acme Plumbing", "S"},
      {"SPANphone", "(217) 555-0101", "P"},
      {"AwebIT", "acme.test", "H"},
      {"AnextIT", "Next", "Next Page by Text"},
  };
  ASSERT_EQ(request.fields.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(request.fields[i].tag, expected[i].tag) << i;
    EXPECT_EQ(request.fields[i].value, expected[i].value) << i;
    EXPECT_EQ(request.fields[i].kind, expected[i].kind) << i;
  }
  // The first choice is the address box text, and the second is the URL of the page shown. Here
  // both are the same address.
  EXPECT_EQ(request.sourceChoices,
            (QStringList{typed, QString::fromStdString(fileUrl(resultPagePath()))}));
  EXPECT_EQ(request.url, typed);
  // The page text begins with a "Key?" line, then one line per row as tag, colon and sample, with
  // CR LF breaks.
  EXPECT_TRUE(request.pageText.starts_with("Key?\r\nH1: Plumbers in Springfield\r\n"));
  // The grid is read, not changed.
  EXPECT_TRUE(grid.rows()[2].checked);
}

TEST_F(MaskWindowTest, NoTickedRowsOpenTheEditorEmptyWithTheStaleAddress) {
  openWindow();
  ASSERT_TRUE(goTo(fileUrl(resultPagePath())));
  m_window->analyzeButton()->click();
  // The user follows a link: the address box keeps what was typed.
  evaluate("document.getElementById('next').href = 'result_page.html?page=2'; 0");
  // goTo types the address into the box itself, so the box ends on ?page=2 until it is overwritten
  // below.
  ASSERT_TRUE(goTo(fileUrl(resultPagePath()) + "?page=2"));
  m_window->addressBox()->setText("typed but not visited");
  m_window->createButton()->click();
  ASSERT_EQ(m_editor.requests.size(), 1u);
  // With nothing ticked, the editor still opens, with no fields.
  EXPECT_TRUE(m_editor.requests[0].fields.empty());
  EXPECT_EQ(m_editor.requests[0].sourceChoices,
            (QStringList{"typed but not visited",
                         QString::fromStdString(fileUrl(resultPagePath()) + "?page=2")}));
  // The URL sent is the box text even though it was never loaded.
  EXPECT_EQ(m_editor.requests[0].url, "typed but not visited");
}

TEST_F(MaskWindowTest, OptionsTakeOnlyTheDropDownEntries) {
  openWindow();
  ASSERT_TRUE(goTo(fileUrl(resultPagePath())));
  m_window->analyzeButton()->click();
  QTableView* view = m_window->gridView();
  const QModelIndex cell = m_window->grid().index(0, FieldGridModel::kOptions);
  view->setCurrentIndex(cell);
  view->edit(cell);
  // The editor for the Options column is a combo box with the object name OptionsEditor.
  auto* combo = view->findChild<QComboBox*>("OptionsEditor");
  ASSERT_NE(combo, nullptr);
  QStringList entries;
  for (int i = 0; i < combo->count(); ++i) entries << combo->itemText(i);
  EXPECT_EQ(entries, (QStringList{"Single extraction", "Multiple extraction", "Next Page by ID",
                                  "Next Page by Class", "Next Page by Text", "Next Page by Title",
                                  "Email mask", "HTTP mask", "Phone Number", "Capitalize field",
                                  "Toggle Phone"}));
  // A combo that is not editable means no free text can be typed.
  EXPECT_FALSE(combo->isEditable());
  EXPECT_EQ(combo->currentText(), "Single extraction");
  // Index 10 is the last entry, "Toggle Phone".
  combo->setCurrentIndex(10);
  // Leaving the cell commits the choice.
  QTest::keyClick(combo, Qt::Key_Tab);
  EXPECT_EQ(m_window->grid().rows()[0].options, "Toggle Phone");
  // Text pasted into the column that is no entry is refused; the cell keeps its entry.
  EXPECT_FALSE(m_window->grid().setData(cell, "Sometimes"));
  EXPECT_FALSE(m_window->grid().setData(cell, ""));
  EXPECT_EQ(m_window->grid().rows()[0].options, "Toggle Phone");
}

TEST_F(MaskWindowTest, TestCurrentStartsTheExtractorOnTheSavedTemplate) {
  openWindow(m_dir.path() + "/bin");
  // Nothing saved yet.
  m_window->btnnextClick();
  ASSERT_EQ(m_dialogs.messages.size(), 1u);
  EXPECT_EQ(m_dialogs.messages[0].text, kSaveFirst);
  EXPECT_TRUE(m_launches.empty());
  // Saved as "quorsite.qvt" in a folder with blanks: the full path, as one argument.
  m_editor.savedPath = m_dir.path() + "/My Templates/quorsite.qvt";
  m_window->btnnextClick();
  ASSERT_EQ(m_launches.size(), 1u);
  // The program is the program folder plus "/quorpages". The path is passed as one argument,
  // blanks and all.
  EXPECT_EQ(m_launches[0].program, m_dir.path() + "/bin/quorpages");
  EXPECT_EQ(m_launches[0].arguments, QStringList{m_editor.savedPath});
  // A successful launch adds no message.
  EXPECT_EQ(m_dialogs.messages.size(), 1u);
  // An extractor that cannot be started is reported.
  m_launchFailure = QString("No such file or directory");
  m_window->btnnextClick();
  ASSERT_EQ(m_dialogs.messages.size(), 2u);
  // The launcher's error text is wrapped in a message that names the full program path.
  EXPECT_EQ(m_dialogs.messages[1].text, "QProcess error raised, with message : Can't start " +
                                            m_dir.path() +
                                            "/bin/quorpages: No such file or directory");
}

TEST_F(MaskWindowTest, RealLauncherStartsTheProgramWithThePathAsOneArgument) {
  // A stand-in extractor that writes its arguments, one a line.
  const QString bin = m_dir.path() + "/bin";
  ASSERT_TRUE(QDir().mkpath(bin));
  const QString out = m_dir.path() + "/args.txt";
  QFile script(bin + "/quorpages");
  ASSERT_TRUE(script.open(QIODevice::WriteOnly));
  // The script writes each argument on its own line to a temporary file and then renames it, so
  // the polled file appears only once complete.
  script.write(("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + out +
                "'.tmp && mv '" + out + ".tmp' '" + out + "'\n")
                   .toUtf8());
  script.close();
  // The owner needs execute permission for the script to be started.
  script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  Result<std::unique_ptr<WebEngineBrowser>> browser = WebEngineBrowser::create();
  ASSERT_TRUE(browser);
  // The path holds blanks, a semicolon, a command substitution and single quotes. Getting it back
  // unchanged on one line shows it arrived as a single argument with none of these expanded.
  m_editor.savedPath = m_dir.path() + "/a b; $(touch x) 'c'.qvt";
  // This window is built without setLauncher, so its own launcher starts the script.
  TfrmQuorMask window(m_dialogs, m_editor, std::move(browser).value(), bin,
                      std::make_unique<QSettings>(settingsPath(), QSettings::IniFormat));
  window.btnnextClick();
  // The launch is asynchronous, so the output file is polled for up to 100 × 20 ms, about two
  // seconds.
  for (int i = 0; i < 100 && !QFile::exists(out); ++i) settle(milliseconds(20));
  QFile written(out);
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  EXPECT_EQ(QString::fromUtf8(written.readAll()), m_editor.savedPath + "\n");
  EXPECT_TRUE(m_dialogs.messages.empty());
}

TEST_F(MaskWindowTest, AddressAndColumnWidthsAreKeptBetweenRuns) {
  openWindow();
  m_window->addressBox()->setText(QString::fromStdString(fileUrl(resultPagePath())));
  m_window->goButton()->click();
  waitForPage();
  const int numberWidth = m_window->gridView()->columnWidth(FieldGridModel::kNumber);
  // At least 21 pixels: the design width, or more if four digits need it.
  EXPECT_GE(numberWidth, 21);  // the design width, or what four digits need
  m_window->gridView()->setColumnWidth(FieldGridModel::kTag, 150);
  // Closing writes the settings, so they can be read straight from the file afterwards.
  closeWindow();
  QSettings stored(settingsPath(), QSettings::IniFormat);
  EXPECT_EQ(stored.value("MaskEditButton/Text").toString().toStdString(),
            fileUrl(resultPagePath()));
  // The widths are stored as a list, and entry 2 is the kTag column.
  EXPECT_EQ(stored.value("QVT-Grid/ColumnWidths").toList().value(2).toInt(), 150);
  openWindow();
  EXPECT_EQ(m_window->addressBox()->text().toStdString(), fileUrl(resultPagePath()));
  EXPECT_EQ(m_window->gridView()->columnWidth(FieldGridModel::kTag), 150);
  // The number column, which was not touched, must come back at the width it had.
  EXPECT_EQ(m_window->gridView()->columnWidth(FieldGridModel::kNumber), numberWidth);
  EXPECT_TRUE(m_window->gridView()->horizontalHeader()->stretchLastSection());
}

TEST_F(MaskWindowTest, EnterInTheAddressBoxNavigatesTheTextUnchanged) {
  openWindow();
  const std::string address = fileUrl(resultPagePath());
  m_window->addressBox()->setText(QString::fromStdString(address));
  // Typing a letter only edits the box, so the page must not change.
  QTest::keyClick(m_window->addressBox(), Qt::Key_A, Qt::NoModifier);  // types "a": no load
  settle(milliseconds(50));
  EXPECT_NE(m_window->browser().document()->url(), address);
  m_window->addressBox()->setText(QString::fromStdString(address));
  // Return loads exactly the box text and leaves the text as it was.
  QTest::keyClick(m_window->addressBox(), Qt::Key_Return);
  settle(milliseconds(20));
  ASSERT_TRUE(waitForPage());
  EXPECT_EQ(m_window->browser().document()->url(), address);
  EXPECT_EQ(m_window->addressBox()->text().toStdString(), address);
}

TEST_F(MaskWindowTest, DownloadsDisableTheCommandsAndShowProgress) {
  openWindow();
  EXPECT_TRUE(m_window->analyzeButton()->isEnabled());
  // A download in progress disables Analyze and Create and shows the busy cursor and the progress
  // text.
  m_window->wbDownloadBegin();
  EXPECT_FALSE(m_window->analyzeButton()->isEnabled());
  EXPECT_FALSE(m_window->createButton()->isEnabled());
  EXPECT_TRUE(m_window->busyCursor());
  EXPECT_TRUE(m_window->progressTextShown());
  const struct {
    int progress;
    int maximum;
    int position;
  } cases[] = {{50, 200, 25}, {0, 0, 0},       {-1, 100, 0},
               {150, 100, 0}, {100, 100, 100}, {2000000000, 2000000000, 100}};
  for (const auto& c : cases) {
    m_window->wbProgressChange(c.progress, c.maximum);
    EXPECT_EQ(m_window->progressPosition(), c.position) << c.progress << " of " << c.maximum;
  }
  // Download complete re-enables the commands and restores the cursor, but the progress text stays
  // until the document is complete.
  m_window->wbDownloadComplete();
  EXPECT_TRUE(m_window->analyzeButton()->isEnabled());
  EXPECT_TRUE(m_window->createButton()->isEnabled());
  EXPECT_FALSE(m_window->busyCursor());
  m_window->wbDocumentComplete();
  EXPECT_FALSE(m_window->progressTextShown());
}

TEST_F(MaskWindowTest, FindSearchesTheGrid) {
  openWindow();
  ASSERT_TRUE(goTo(fileUrl(resultPagePath())));
  m_window->analyzeButton()->click();
  m_window->Find1Click();
  FindDialog* fd = m_window->findDialog();
  EXPECT_TRUE(fd->isVisible());
  EXPECT_EQ(fd->windowTitle(), kFindCaption);
  // The dialog opens with kFindDefaultText, which no cell holds, so the first Find Next reports
  // kTextNotFound.
  EXPECT_EQ(fd->textBox()->text(), kFindDefaultText);
  EXPECT_FALSE(fd->findNext());
  ASSERT_EQ(m_dialogs.messages.size(), 1u);
  EXPECT_EQ(m_dialogs.messages[0].text, kTextNotFound);
  fd->textBox()->setText("best pipes");
  ASSERT_TRUE(fd->findNext());
  // The match ignores case. Index 6 is grid number 7, the second listing, whose sample starts with
  // "Best Pipes".
  EXPECT_EQ(m_window->gridView()->currentIndex(),
            m_window->grid().index(6, FieldGridModel::kSample));
  ASSERT_TRUE(fd->findNext());
  EXPECT_EQ(m_window->gridView()->currentIndex(),
            m_window->grid().index(7, FieldGridModel::kSample));
  // After the last match a Find Next fails, and the message names the text searched for.
  EXPECT_FALSE(fd->findNext());
  ASSERT_EQ(m_dialogs.messages.size(), 2u);
  EXPECT_EQ(m_dialogs.messages[1].text, QString(kNoMoreOccurrences) + "best pipes");
  // The next search starts over from the top.
  ASSERT_TRUE(fd->findNext());
  EXPECT_EQ(m_window->gridView()->currentIndex(),
            m_window->grid().index(6, FieldGridModel::kSample));
}

TEST_F(MaskWindowTest, BackspaceLeftAndRightEditThePageAndNeverStepHistory) {
  openWindow();
  const QString page = m_dir.path() + "/form.html";
  QFile file(page);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("<html><body><input id=q value=abc autofocus></body></html>");
  file.close();
  // The result page is loaded first so the history has a page to go back to.
  ASSERT_TRUE(goTo(fileUrl(resultPagePath())));
  ASSERT_TRUE(goTo(fileUrl(page.toStdString())));
  m_window->show();
  m_window->view()->setFocus();
  evaluate(
      "(() => { const q = document.getElementById('q'); q.focus();"
      " q.setSelectionRange(3, 3); return 0; })()");
  // Focus and the caret position reach Chromium asynchronously, so events run before any key is
  // sent.
  settle(milliseconds(100));
  // The view's focus proxy is the widget Chromium takes keys from, so keys are sent to it.
  QWidget* target = m_window->view()->focusProxy();
  ASSERT_NE(target, nullptr);
  // Left, Right, Backspace with the caret at the end: "ab" is left; Left, Backspace: "b".
  for (Qt::Key key :
       {Qt::Key_Left, Qt::Key_Right, Qt::Key_Backspace, Qt::Key_Left, Qt::Key_Backspace}) {
    QTest::keyClick(target, key);
    settle(milliseconds(30));
  }
  settle(milliseconds(200));
  // If any key had stepped back in history, the URL would have changed or a load would be running.
  EXPECT_EQ(m_window->browser().document()->url(), fileUrl(page.toStdString()));
  EXPECT_FALSE(m_window->browser().busy());
  EXPECT_EQ(evaluate("document.getElementById('q').value"), "\"b\"");
  // The history still holds the page before: the keys did not step it.
  EXPECT_TRUE(m_window->browser().goBack());
  ASSERT_TRUE(waitForPage());
  EXPECT_EQ(m_window->browser().document()->url(), fileUrl(resultPagePath()));
}

}  // namespace
}  // namespace quor::authoring::testing
