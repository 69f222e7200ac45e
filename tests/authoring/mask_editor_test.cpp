// The authoring window with the real template editor: ticked rows are saved as a template that
// the template library reads back, and "Test Current" starts the extractor on it.

#include <stdlib.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <string>

#include "authoring/editor/field_testing.h"
#include "authoring/field_grid_model.h"
#include "authoring/main_window.h"
#include "template/template.h"
#include "tests/authoring/mask_window_fixture.h"

namespace quor::authoring::testing {
namespace {

class MaskEditorTest : public MaskWindowTest {
 protected:
  void SetUp() override {
    MaskWindowTest::SetUp();
    ::setenv("XDG_DOCUMENTS_DIR", (m_dir.path() + "/Documents").toUtf8().constData(), 1);
  }
  void TearDown() override {
    MaskWindowTest::TearDown();
    ::unsetenv("XDG_DOCUMENTS_DIR");
  }
};

TEST_F(MaskEditorTest, TickedRowsAreSavedAndTestedInTheExtractor) {
  TfrmFieldTesting editor(m_dialogs);
  openWindow(m_dir.path() + "/bin", &editor);
  ASSERT_TRUE(goTo(fileUrl(resultPagePath())));
  const QString typed = m_window->addressBox()->text();
  m_window->analyzeButton()->click();
  FieldGridModel& grid = m_window->grid();
  // Four fields and a next-page row.
  const struct {
    int row;
    const char* option;
  } ticks[] = {{3, "Capitalize field"},
               {4, "Phone Number"},
               {6, "HTTP mask"},
               {10, "Single extraction"},
               {14, "Next Page by Text"}};
  for (const auto& t : ticks) {
    ASSERT_TRUE(grid.setData(grid.index(t.row - 1, FieldGridModel::kSelect), Qt::Checked,
                             Qt::CheckStateRole));
    ASSERT_TRUE(grid.setData(grid.index(t.row - 1, FieldGridModel::kOptions), t.option));
  }
  const QString saved = m_dir.path() + "/Documents/Quor/plumbers in springfield.qvt";
  m_dialogs.saveAnswers.push_back(saved);
  // The editor is modal: once it shows, the user enters the author and saves, which closes it.
  // Should the save fail, the editor is closed after a while so that the test ends.
  QTimer user;
  QObject::connect(&user, &QTimer::timeout, &editor, [&] {
    if (!editor.isVisible()) return;
    user.stop();
    editor.edAuthor()->setText("Springfield desk");
    editor.btnSaveQVT()->click();
  });
  user.start(10);
  QTimer::singleShot(5000, &editor, [&] { editor.reject(); });
  m_window->createButton()->click();
  ASSERT_EQ(editor.savedTemplatePath(), saved);
  EXPECT_TRUE(m_dialogs.messages.empty());

  const Result<ExtractionTemplate> read = readTemplate(saved.toStdString());
  ASSERT_TRUE(read) << read.status().toString();
  const ExtractionTemplate& t = *read;
  // The next-page row keeps its place in the field count, with no tag of its own.
  ASSERT_EQ(t.fields.size(), 5u);
  EXPECT_EQ(t.fields[0].tag, "SPANname");
  EXPECT_TRUE(t.fields[0].capitalized);
  EXPECT_EQ(t.fields[1].tag, "SPANphone");
  EXPECT_TRUE(t.fields[1].phone);
  EXPECT_EQ(t.fields[2].tag, "AwebIT");
  EXPECT_TRUE(t.fields[2].http);
  EXPECT_EQ(t.fields[3].tag, "Phours");
  EXPECT_FALSE(t.fields[3].multiple || t.fields[3].email || t.fields[3].http || t.fields[3].phone ||
               t.fields[3].capitalized);
  EXPECT_EQ(t.fields[4].tag, "--");
  EXPECT_EQ(t.nextPageType, "NextPagebyText");
  EXPECT_EQ(t.nextPagePattern, "Next");
  EXPECT_EQ(t.sourceUrl, typed.toStdString());
  EXPECT_EQ(t.author, "Springfield desk [" + shortDateToday() + "]");

  m_window->btnnextClick();
  ASSERT_EQ(m_launches.size(), 1u);
  EXPECT_EQ(m_launches[0].program, m_dir.path() + "/bin/quorpages");
  EXPECT_EQ(m_launches[0].arguments, QStringList{saved});
}

}  // namespace
}  // namespace quor::authoring::testing
