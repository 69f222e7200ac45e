// quorpages [TEMPLATE]: the extractor's window. The optional argument is the template to open.
// Settings, when the window keeps any, go through QSettings under the user's config folder
// ($XDG_CONFIG_HOME/QuorPages/QuorPages.conf), named by the organisation and application below.

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QMessageBox>
#include <cstdio>
#include <memory>

#include "browser/webengine/webengine_browser.h"
#include "extractor/app/dialogs_qt.h"
#include "extractor/app/main_window.h"

namespace {

// The folder under the user's config folder that QSettings keeps the program's settings in.
constexpr char kOrganizationName[] = "QuorPages";
// The installed desktop entry and icon (quorpages.desktop, icons/hicolor/.../quorpages.svg).
constexpr char kDesktopName[] = "quorpages";

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication application(argc, argv);
  QApplication::setOrganizationName(kOrganizationName);
  QApplication::setApplicationName(quor::app::kApplicationTitle);
  QGuiApplication::setDesktopFileName(kDesktopName);
  QApplication::setWindowIcon(QIcon::fromTheme(kDesktopName));
  quor::app::QtDialogs dialogs;

  if (quor::Status started = quor::StartWebEngine(); !started) {
    dialogs.message(QString::fromStdString("The browser cannot start: " + started.message()),
                    quor::app::kHelpErrorTitle);
    return 1;
  }
  auto browser = quor::WebEngineBrowser::create();
  if (!browser) {
    dialogs.message(
        QString::fromStdString("The browser cannot start: " + browser.status().message()),
        quor::app::kHelpErrorTitle);
    return 1;
  }
  const QStringList arguments = QApplication::arguments();
  int status = 0;
  {
    quor::app::TQuorAddonPage window(dialogs, std::move(browser).value(),
                                     QCoreApplication::applicationDirPath());
    window.startUp(arguments.size() > 1 ? arguments.at(1) : QString());
    dialogs.setParent(&window);
    window.show();
    status = QApplication::exec();
  }
  return status;
}
