// Fills the extractor window's result list with rows in captures of 200, as a long automatic
// run would, then scrolls the list from top to bottom, offscreen. Prints the fill time, the
// slowest and the mean scroll frame, the filter bar on the full list, and the peak memory
// (bench/app_result_list_bench.sh).
//
//   app_result_list_bench [ROWS] [FRAMES] [ROWS_PER_CAPTURE]
//
// Each capture is followed by the repaint the window would make, so with small captures the
// fill time is mostly painting.

#include <sys/resource.h>
#include <time.h>

#include <QApplication>
#include <QScrollBar>
#include <QTableView>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "extractor/app/dialogs.h"
#include "extractor/app/result_list_model.h"
#include "extractor/app/result_pane.h"
#include "extractor/results/collation.h"

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The CPU time of this thread, in ms: on a shared machine a frame's wall time also holds the time
// other processes had the core, which the thread's own time leaves out.
double threadCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Answers nothing; the benchmark never saves.
class NoDialogs : public quor::app::Dialogs {
 public:
  void message(const QString&, const QString&) override {}
  Answer ask(const QString&, const QString&) override { return Answer::kCancel; }
  std::optional<QString> saveFileName(FileRequest&) override { return std::nullopt; }
  std::optional<QString> openFileName(FileRequest&) override { return std::nullopt; }
};

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  const std::size_t rows = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1000000;
  const int frames = argc > 2 ? std::atoi(argv[2]) : 500;
  const std::size_t kRowsPerCapture =
      std::max<std::size_t>(1, argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 200);
  QApplication app(argc, argv);

  auto collation = quor::Collation::open("");
  if (!collation) {
    std::fprintf(stderr, "%s\n", collation.status().toString().c_str());
    return 1;
  }
  quor::ResultList list(std::move(collation).value());
  NoDialogs dialogs;
  quor::app::ResultPane pane(list, dialogs);
  pane.resize(1280, 800);
  pane.show();
  app.processEvents();

  // Names in scattered order, so that each row lands somewhere inside the list.
  const Clock::time_point fillStart = Clock::now();
  double slowestCapture = 0;
  for (std::size_t i = 0; i < rows;) {
    const Clock::time_point captureStart = Clock::now();
    for (std::size_t k = 0; k < kRowsPerCapture && i < rows; ++k, ++i) {
      const std::size_t n = (i * 2654435761u) % 1000003u;
      list.Append({"Company " + std::to_string(n), "Main Street " + std::to_string(i % 977),
                   std::to_string(10000 + i % 89999), "Springfield", "+1 555 " + std::to_string(i),
                   "", "http://www.example" + std::to_string(i) + ".com",
                   "info" + std::to_string(i) + "@example.com"});
    }
    pane.rowsChanged();
    app.processEvents();
    slowestCapture = std::max(slowestCapture, msSince(captureStart));
  }
  const double fillMs = msSince(fillStart);

  QTableView* view = pane.view();
  QScrollBar* bar = view->verticalScrollBar();
  double firstFrame = 0;  // glyph caches are filled here, so it is reported apart
  double slowestFrame = 0;
  double totalFrames = 0;
  double slowestFrameCpu = 0;
  int framesOver50 = 0;
  for (int f = 0; f < frames; ++f) {
    const Clock::time_point frameStart = Clock::now();
    const double cpuStart = threadCpuMs();
    bar->setValue(static_cast<int>(static_cast<long long>(bar->maximum()) * f / (frames - 1)));
    view->viewport()->repaint();
    const double ms = msSince(frameStart);
    if (f == 0) {
      firstFrame = ms;
    } else {
      slowestFrame = std::max(slowestFrame, ms);
      slowestFrameCpu = std::max(slowestFrameCpu, threadCpuMs() - cpuStart);
      if (ms > 50) ++framesOver50;
    }
    totalFrames += ms;
  }

  // The filter bar: a filter set over the whole list (one pass), then captures of 200 rows while
  // it is set (each extends the rows shown), then the filter cleared.
  quor::app::ResultListModel* model = pane.model();
  Clock::time_point t = Clock::now();
  pane.setFilter(0, "company 12");
  const double filterFew = msSince(t);
  const int shownFew = model->rowCount();
  t = Clock::now();
  pane.setFilter(0, QString());
  pane.setFilter(3, "SPRING");
  const double filterAll = msSince(t);
  double slowestFilteredCapture = 0;
  for (std::size_t c = 0; c < 20; ++c) {
    const Clock::time_point captureStart = Clock::now();
    for (std::size_t k = 0; k < 200; ++k) {
      const std::size_t i = rows + c * 200 + k;
      model->sink().addRow({"Company " + std::to_string((i * 2654435761u) % 1000003u),
                            "Side Street", "20000", "Springfield"});
    }
    pane.rowsChanged();
    app.processEvents();
    slowestFilteredCapture = std::max(slowestFilteredCapture, msSince(captureStart));
  }
  t = Clock::now();
  pane.setFilter(3, QString());
  const double filterCleared = msSince(t);

  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("rows %zu (captures of %zu)\n", list.size(), kRowsPerCapture);
  std::printf("fill %.0f ms, slowest capture %.1f ms\n", fillMs, slowestCapture);
  std::printf(
      "scroll %d frames: first %.2f ms, slowest after it %.2f ms (%d over 50 ms), mean %.2f ms; "
      "slowest in this thread's CPU time %.2f ms\n",
      frames, firstFrame, slowestFrame, framesOver50, totalFrames / frames, slowestFrameCpu);
  std::printf(
      "filter: \"company 12\" on Name %.0f ms (%d rows shown), \"SPRING\" on City %.0f ms (every "
      "row shown), cleared %.1f ms; captures of 200 rows with it set: slowest %.1f ms\n",
      filterFew, shownFew, filterAll, filterCleared, slowestFilteredCapture);
  std::printf("peak memory %.0f MiB\n", usage.ru_maxrss / 1024.0);
  return 0;
}
