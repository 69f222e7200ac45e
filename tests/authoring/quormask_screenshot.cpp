// Takes a screenshot of the authoring window after analysing the fixture result page and ticking
// a few fields: quormask_screenshot OUTPUT_FILE. Run on an X display
// (scripts/window_screenshots.sh starts one with xvfb-run); the screen is read with
// ImageMagick's import.

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

#include "authoring/field_grid_model.h"
#include "authoring/main_window.h"
#include "browser/webengine/webengine_browser.h"
#include "tests/authoring/mask_window_fixture.h"

namespace {

void settle(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

}  // namespace

int main(int argc, char** argv) {
  // Qt WebEngine needs this attribute set before the QApplication is constructed, so it comes
  // first in main.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication application(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: quormask_screenshot OUTPUT_FILE\n");
    return 2;
  }
  const QString output = QString::fromLocal8Bit(argv[1]);
  // The engine is started before any browser is created; a start failure exits with 1, apart from
  // 2 for a missing argument.
  if (quor::Status started = quor::StartWebEngine(); !started) {
    std::fprintf(stderr, "Chromium does not start: %s\n", started.message().c_str());
    return 1;
  }
  auto browser = quor::WebEngineBrowser::create();
  if (!browser) return 1;
  QTemporaryDir dir;
  // The window works in a throwaway folder holding a copy of quorMain.htm, so its settings file
  // and anything it writes disappear with dir.
  QFile::copy(QString(QUOR_SOURCE_DIR) + "/authoring/quorMain.htm", dir.path() + "/quorMain.htm");
  quor::app::testing::FakeDialogs dialogs;
  quor::authoring::testing::FakeFieldEditor editor;
  bool ok = true;
  {
    using quor::authoring::FieldGridModel;
    // The window lives in this block so it is destroyed before main returns, while dialogs, editor
    // and the application it uses still exist.
    quor::authoring::TfrmQuorMask window(
        dialogs, editor, std::move(browser).value(), dir.path(),
        std::make_unique<QSettings>(dir.path() + "/QuorMask.conf", QSettings::IniFormat));
    window.move(0, 0);
    window.show();
    settle(300);
    window.addressBox()->setText(QString::fromStdString(
        quor::authoring::testing::fileUrl(quor::authoring::testing::resultPagePath())));
    window.goButton()->click();
    settle(100);
    while (window.browser().busy()) settle(50);
    window.analyzeButton()->click();
    FieldGridModel& grid = window.grid();
    // Row numbers refer to the grid the analysis builds from the fixture page; three of the ticked
    // rows also get an option below.
    for (int row : {2, 3, 5, 13}) {
      grid.setData(grid.index(row, FieldGridModel::kSelect), Qt::Checked, Qt::CheckStateRole);
    }
    grid.setData(grid.index(3, FieldGridModel::kOptions), "Phone Number");
    grid.setData(grid.index(5, FieldGridModel::kOptions), "HTTP mask");
    grid.setData(grid.index(13, FieldGridModel::kOptions), "Next Page by Text");
    settle(1000);
    // import grabs the whole X root window, which is why the window was moved to 0,0; a nonzero
    // status, including -2 when import cannot start, fails the run.
    const int status = QProcess::execute("import", {"-window", "root", output});
    if (status != 0) std::fprintf(stderr, "import failed for %s\n", qPrintable(output));
    ok = status == 0;
  }
  return ok ? 0 : 1;
}
