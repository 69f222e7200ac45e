// Takes a screenshot of each page of the extractor's window after an automatic capture of the
// fixture site: window_screenshots OUTPUT_DIR. Run on an X display (scripts/window_screenshots.sh
// starts one with xvfb-run); the screen is read with ImageMagick's import.

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

#include "browser/webengine/webengine_browser.h"
#include "extractor/app/main_window.h"
#include "tests/app/window_fixture.h"

namespace {

using quor::app::TQuorAddonPage;

// Runs the window's timed event loop, then one more pass over Qt's queue for events posted during
// that time.
void settle(TQuorAddonPage& window, int ms) {
  window.processEvents(std::chrono::milliseconds(ms));
  QCoreApplication::processEvents();
}

// Reads the whole X root window through ImageMagick's import; a non-zero exit status is printed to
// stderr and gives false.
bool shoot(const QString& file) {
  const int status = QProcess::execute("import", {"-window", "root", file});
  if (status != 0) std::fprintf(stderr, "import failed for %s\n", qPrintable(file));
  return status == 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Qt requires this attribute before the application object exists, and its web engine needs
  // shared OpenGL contexts.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication application(argc, argv);
  // Exit status 2 means wrong usage; 1 means the browser could not start or a shot failed.
  if (argc < 2) {
    std::fprintf(stderr, "usage: window_screenshots OUTPUT_DIR\n");
    return 2;
  }
  const QString output = QString::fromLocal8Bit(argv[1]);
  if (quor::Status started = quor::StartWebEngine(); !started) {
    std::fprintf(stderr, "Chromium does not start: %s\n", started.message().c_str());
    return 1;
  }
  auto browser = quor::WebEngineBrowser::create();
  if (!browser) return 1;
  QTemporaryDir dir;
  const QString templatePath = dir.path() + "/chain.qvt";
  quor::app::testing::writeChainTemplate(templatePath, quor::app::testing::siteUrl("chain1.html"));
  quor::app::testing::FakeDialogs dialogs;
  bool ok = true;
  {
    // The window lives in this inner scope, so it is destroyed before the dialogs and the
    // temporary folder it uses.
    TQuorAddonPage window(dialogs, std::move(browser).value(), dir.path());
    window.startUp(templatePath);
    window.move(0, 0);
    window.show();
    while (window.browser().busy()) settle(window, 50);
    window.captureButton()->click();
    // A fixed 1.5 s wait gives the capture time to run before the first shot; nothing waits for
    // the chain to end.
    settle(window, 1500);
    ok &= shoot(output + "/surf-and-collect.png");
    // Index 1 is the second tab; the extra wait lets it paint before the second shot.
    window.pages()->setCurrentIndex(1);
    settle(window, 500);
    ok &= shoot(output + "/select-and-save.png");
  }
  return ok ? 0 : 1;
}
