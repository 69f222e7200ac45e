// The preview under the field grid: the rows the ticked grid rows capture from the page shown,
// renewed a moment after the ticks, options, tags or the page change, and the same rows that
// `quor match` gives for the template the editor would save and the same page text.

#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QTableView>
#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "authoring/editor/preview_model.h"
#include "authoring/field_grid_model.h"
#include "authoring/main_window.h"
#include "extractor/results/csv_export.h"
#include "template/template.h"
#include "tests/authoring/mask_window_fixture.h"
#include "tests/support/run_command.h"

namespace quor::authoring::testing {
namespace {

using std::chrono::milliseconds;

struct Tick {
  int row;             // the grid's number
  const char* option;  // nullptr: the option the grid gave the row
};

class MaskPreviewTest : public MaskWindowTest {
 protected:
  // Opens the window on the fixture result page and analyses it.
  void analyzeResultPage() {
    openWindow();
    ASSERT_TRUE(goTo(fileUrl(resultPagePath())));
    m_window->analyzeButton()->click();
  }

  FieldGridModel& grid() { return m_window->grid(); }

  void tick(const Tick& t, bool checked = true) {
    ASSERT_TRUE(grid().setData(grid().index(t.row - 1, FieldGridModel::kSelect),
                               checked ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole));
    if (t.option != nullptr) {
      ASSERT_TRUE(grid().setData(grid().index(t.row - 1, FieldGridModel::kOptions), t.option));
    }
  }

  // Runs the window's events until the preview's delay has passed and it was renewed.
  void waitForPreview() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (m_window->previewPending() && std::chrono::steady_clock::now() < deadline) {
      settle(milliseconds(20));
    }
    EXPECT_FALSE(m_window->previewPending());
  }

  const TemplatePreview& preview() const { return m_window->previewModel().preview(); }
  QString summary() const { return m_window->previewSummary()->text(); }

  // The text of the preview's column `column`, row by row.
  std::vector<std::string> column(int column) const {
    std::vector<std::string> cells;
    const PreviewModel& model = m_window->previewModel();
    for (int r = 0; r < model.rowCount(); ++r) cells.push_back(model.cell(r, column).toStdString());
    return cells;
  }

  // What `quor match` prints for the template the editor saves from the ticked rows, on the
  // page text the editor is given: the same text the preview matched.
  std::string quorMatch(const std::string& name) {
    m_editor.requests.clear();
    m_window->createButton()->click();
    EXPECT_EQ(m_editor.requests.size(), 1u);
    if (m_editor.requests.empty()) return {};
    const FieldEditorRequest& request = m_editor.requests[0];
    const std::string base = m_dir.path().toStdString() + "/" + name;
    const Status written = writeTemplate(base + ".qvt", request.fields, request.url.toStdString(),
                                         "", shortDateToday());
    EXPECT_TRUE(written) << written.toString();
    std::ofstream(base + ".txt", std::ios::binary) << request.pageText;
    const auto matched =
        quor::testing::runCommand(QUOR_BINARY, {"match", base + ".qvt", base + ".txt"});
    EXPECT_EQ(matched.exitStatus, 0) << matched.err;
    return matched.out;
  }
};

TEST_F(MaskPreviewTest, TickedRowsShowTheRowsQuorMatchGives) {
  const struct {
    const char* name;
    std::vector<Tick> ticks;
    const char* summary;
    std::vector<std::size_t> filled;
  } cases[] = {
      {"name, phone, web site and hours",
       {{3, nullptr}, {4, "Phone Number"}, {6, "HTTP mask"}, {10, nullptr}},
       "Preview: 2 records, 2 rows kept",
       {2, 2, 1, 1}},
      {"listing as multiple, name capitalized",
       {{2, "Multiple extraction"}, {3, "Capitalize field"}},
       "Preview: 2 records, 2 rows kept",
       {2, 2}},
      {"name, phone and the next-page link",
       {{3, nullptr}, {4, nullptr}, {14, "Next Page by Text"}},
       "Preview: 2 records, 2 rows kept",
       {2, 2, 0}},
  };
  analyzeResultPage();
  for (const auto& c : cases) {
    for (const FieldGridModel::Row& r : grid().rows()) tick({r.number, nullptr}, false);
    for (const Tick& t : c.ticks) tick(t);
    // The preview waits for the ticks to settle.
    EXPECT_TRUE(m_window->previewPending()) << c.name;
    waitForPreview();
    EXPECT_EQ(summary(), c.summary) << c.name;
    EXPECT_EQ(preview().records, 2u) << c.name;
    EXPECT_EQ(preview().filled, c.filled) << c.name;
    EXPECT_EQ(m_window->previewModel().rowCount(), 2) << c.name;
    EXPECT_EQ(csvText(*preview().rows), quorMatch("match")) << c.name;
  }
}

TEST_F(MaskPreviewTest, UntickingEmptiesThePreview) {
  analyzeResultPage();
  EXPECT_EQ(summary(), kPreviewNoTicks);
  tick({3, nullptr});
  tick({4, nullptr});
  waitForPreview();
  ASSERT_EQ(m_window->previewModel().rowCount(), 2);
  EXPECT_EQ(column(0), (std::vector<std::string>{"Acme Plumbing", "Best Pipes"}));
  tick({3, nullptr}, false);
  waitForPreview();
  // Field 0 is now the phone: its records are the phone lines.
  EXPECT_EQ(column(0), (std::vector<std::string>{"(217) 555-0101", "(217) 555-0102"}));
  tick({4, nullptr}, false);
  waitForPreview();
  EXPECT_EQ(m_window->previewModel().rowCount(), 0);
  EXPECT_EQ(m_window->previewModel().columnCount(), 0);
  EXPECT_EQ(summary(), kPreviewNoTicks);
}

// A next-page row keeps its place among the fields without a tag, so its column stays empty; a
// phone-toggle row is a field as a single one is, its value only naming the links to click.
TEST_F(MaskPreviewTest, TheOptionDecidesWhatTheFieldFills) {
  const struct {
    const char* option;
    const char* header;
    std::vector<std::string> phones;
  } cases[] = {
      {"Phone Number", "SPANphone\n2 of 2", {"(217) 555-0101", "(217) 555-0102"}},
      {"Toggle Phone", "SPANphone\n2 of 2", {"(217) 555-0101", "(217) 555-0102"}},
      {"Next Page by Text", "--\n0 of 2", {"", ""}},
      {"Next Page by ID", "--\n0 of 2", {"", ""}},
      {"Next Page by Class", "--\n0 of 2", {"", ""}},
  };
  analyzeResultPage();
  tick({3, nullptr});
  for (const auto& c : cases) {
    tick({4, c.option});
    waitForPreview();
    ASSERT_EQ(m_window->previewModel().columnCount(), 2) << c.option;
    EXPECT_EQ(m_window->previewModel().columnHeader(1), c.header) << c.option;
    EXPECT_EQ(column(1), c.phones) << c.option;
    EXPECT_EQ(column(0), (std::vector<std::string>{"Acme Plumbing", "Best Pipes"})) << c.option;
    EXPECT_EQ(csvText(*preview().rows), quorMatch("option")) << c.option;
  }
}

TEST_F(MaskPreviewTest, EditedTagsRenewThePreview) {
  analyzeResultPage();
  tick({3, nullptr});
  tick({4, nullptr});
  waitForPreview();
  ASSERT_EQ(preview().records, 2u);
  // Field 0 marks where records begin: a tag that no line has leaves none.
  ASSERT_TRUE(grid().setData(grid().index(2, FieldGridModel::kTag), "SPANnowhere"));
  EXPECT_TRUE(m_window->previewPending());
  waitForPreview();
  EXPECT_EQ(preview().records, 0u);
  EXPECT_EQ(m_window->previewModel().rowCount(), 0);
  EXPECT_EQ(summary(), "Preview: 0 records, 0 rows kept");
  // The tag put back gives the records back.
  ASSERT_TRUE(grid().setData(grid().index(2, FieldGridModel::kTag), "SPANname"));
  waitForPreview();
  EXPECT_EQ(column(0), (std::vector<std::string>{"Acme Plumbing", "Best Pipes"}));
}

// The preview is of the page now shown: a further page of the same site is previewed with the
// ticked rows without a new analysis.
TEST_F(MaskPreviewTest, ANewPageIsPreviewedWithTheTickedRows) {
  analyzeResultPage();
  tick({3, nullptr});
  tick({4, nullptr});
  waitForPreview();
  ASSERT_EQ(preview().records, 2u);
  const QString page2 = m_dir.path() + "/page2.html";
  {
    QFile file(page2);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(
        "<html><body>"
        "<div class=\"listing\"><span class=\"name\">Cold Taps</span>"
        "<span class=\"phone\">(217) 555-0103</span></div>"
        "<div class=\"listing\"><span class=\"name\">Drain Kings</span>"
        "<span class=\"phone\">(217) 555-0104</span></div>"
        "<div class=\"listing\"><span class=\"name\">Elbow Joint</span></div>"
        "</body></html>");
  }
  ASSERT_TRUE(goTo(fileUrl(page2.toStdString())));
  waitForPreview();
  EXPECT_EQ(preview().records, 3u);
  EXPECT_EQ(column(0), (std::vector<std::string>{"Cold Taps", "Drain Kings", "Elbow Joint"}));
  EXPECT_EQ(preview().filled, (std::vector<std::size_t>{3, 2}));
  EXPECT_EQ(csvText(*preview().rows), quorMatch("page2"));
}

// At the window's design size the grid keeps rows in view above the preview.
TEST_F(MaskPreviewTest, ThePreviewLeavesTheGridRowsInView) {
  analyzeResultPage();
  tick({3, nullptr});
  waitForPreview();
  m_window->resize(1128, 742);
  m_window->show();
  settle(milliseconds(50));
  QTableView* gridView = m_window->gridView();
  const int rowHeight = gridView->verticalHeader()->defaultSectionSize();
  EXPECT_GE(gridView->viewport()->height(), 5 * rowHeight);
  EXPECT_TRUE(m_window->previewTable()->isVisible());
  EXPECT_GE(m_window->previewTable()->viewport()->height(), 2 * rowHeight);
  m_window->hide();
}

}  // namespace
}  // namespace quor::authoring::testing
