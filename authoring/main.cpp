// quormask: the authoring program's window. Settings go through QSettings under the user's config
// folder ($XDG_CONFIG_HOME/QuorPages/QuorMask.conf): the address box's text in section
// MaskEditButton and the grid's column widths in section QVT-Grid.

#include <QApplication>
#include <QCoreApplication>
#include <QSettings>
#include <memory>

#include "authoring/editor/field_testing.h"
#include "authoring/main_window.h"
#include "browser/webengine/webengine_browser.h"
#include "extractor/app/dialogs_qt.h"

namespace {

constexpr char kProgramName[] = "QuorMask";

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication application(argc, argv);
  QApplication::setOrganizationName(quor::authoring::kSettingsKey);
  QApplication::setApplicationName(kProgramName);
  QApplication::setApplicationDisplayName(quor::authoring::kMaskApplicationTitle);
  quor::app::QtDialogs dialogs;

  if (quor::Status started = quor::StartWebEngine(); !started) {
    dialogs.message(QString::fromStdString("The browser cannot start: " + started.message()));
    return 1;
  }
  auto browser = quor::WebEngineBrowser::create();
  if (!browser) {
    dialogs.message(
        QString::fromStdString("The browser cannot start: " + browser.status().message()));
    return 1;
  }
  // The template editor window, hidden until "Create Current Extraction Mask" shows it.
  quor::authoring::TfrmFieldTesting editor(dialogs);
  int status = 0;
  {
    quor::authoring::TfrmQuorMask window(dialogs, editor, std::move(browser).value(),
                                         QCoreApplication::applicationDirPath(),
                                         std::make_unique<QSettings>());
    dialogs.setParent(&window);
    window.showMaximized();
    status = QApplication::exec();
  }
  return status;
}
