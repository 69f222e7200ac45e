// The extractor window's capture, offscreen: the time from Capture pressed to the captured rows
// painted in the result list, for one result page, with the title bar's marquee and flashes off
// (they pause on purpose). Each run starts from an empty list, so every run adds every row.
// Prints the first run (cold page scripts) and the median and slowest of the rest, and beside them
// the median of the page text alone (the browser's part: one snapshot of the page and its text).
//
//   app_capture_bench TEMPLATE [RUNS]        (bench/app_capture_bench.sh makes the page)

#include <QApplication>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "browser/webengine/webengine_browser.h"
#include "extractor/app/dialogs.h"
#include "extractor/app/main_window.h"
#include "extractor/app/result_pane.h"
#include "extractor/engine/page_text.h"

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Answers nothing; counts the messages, which a clean run never shows after start-up.
class NoDialogs : public quor::app::Dialogs {
 public:
  void message(const QString& text, const QString&) override {
    std::fprintf(stderr, "message: %s\n", text.toUtf8().constData());
    ++messages;
  }
  Answer ask(const QString&, const QString&) override { return Answer::kNo; }
  std::optional<QString> saveFileName(FileRequest&) override { return std::nullopt; }
  std::optional<QString> openFileName(FileRequest&) override { return std::nullopt; }
  int messages = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: app_capture_bench TEMPLATE [RUNS]\n");
    return 2;
  }
  const int runs = std::max(2, argc > 2 ? std::atoi(argv[2]) : 11);
  // As quorpages starts: the widgets' application first, then Chromium.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication application(argc, argv);
  if (quor::Status started = quor::StartWebEngine(); !started) {
    std::fprintf(stderr, "app_capture_bench: %s\n", started.message().c_str());
    return 1;
  }
  auto browser = quor::WebEngineBrowser::create();
  if (!browser) {
    std::fprintf(stderr, "app_capture_bench: %s\n", browser.status().message().c_str());
    return 1;
  }
  NoDialogs dialogs;
  std::vector<double> times;
  std::vector<double> pageText;
  std::size_t rows = 0;
  {
    quor::app::TQuorAddonPage window(dialogs, std::move(browser).value(), QString());
    window.startUp(QString::fromLocal8Bit(argv[1]));
    window.setCaptionAnimation(false);
    window.autoModeSwitch()->setChecked(false);  // one page per capture
    window.resize(1280, 800);
    window.show();
    quor::Browser& shown = window.browser();
    const Clock::time_point loadStart = Clock::now();
    while (shown.busy() || shown.readyState() != quor::Browser::kReadyStateComplete) {
      window.processEvents(std::chrono::milliseconds(50));
      if (msSince(loadStart) > 60000) {
        std::fprintf(stderr, "app_capture_bench: the page did not load\n");
        return 1;
      }
    }
    dialogs.messages = 0;
    // The list is in view, as when a user watches the rows arrive; Capture runs the slot that
    // the button's click runs.
    window.pages()->setCurrentIndex(1);
    QTableView* view = window.resultPane()->view();
    for (int run = 0; run < runs; ++run) {
      window.resultPane()->selectAll();
      window.resultPane()->deleteSelection();
      QApplication::processEvents();
      const Clock::time_point start = Clock::now();
      window.btnNewCaptureClick();
      view->viewport()->repaint();
      times.push_back(msSince(start));
      rows = window.rows().size();
    }
    for (int run = 0; run < runs; ++run) {
      const Clock::time_point start = Clock::now();
      if (!quor::GetValidHTML(*shown.document())) return 1;
      pageText.push_back(msSince(start));
    }
  }
  if (dialogs.messages != 0 || rows == 0) {
    std::fprintf(stderr, "app_capture_bench: the capture failed (%zu rows)\n", rows);
    return 1;
  }
  const double first = times.front();
  std::vector<double> rest(times.begin() + 1, times.end());
  std::sort(rest.begin(), rest.end());
  std::sort(pageText.begin(), pageText.end());
  std::printf(
      "rows %zu, runs %d: first %.1f ms, median of the rest %.1f ms, slowest %.1f ms; page text "
      "alone median %.1f ms\n",
      rows, runs, first, rest[rest.size() / 2], rest.back(), pageText[pageText.size() / 2]);
  return 0;
}
