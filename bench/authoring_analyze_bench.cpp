// "Analyze Page Data Structure" in the authoring window on a generated 450 KB result page of 200
// listings, offscreen over Chromium: the time from the click to the filled grid (the call
// returns with the grid, the source pane and the counts set; the grid's repaint is included),
// and the share of it spent reading the page. Usage: authoring_analyze_bench [LISTINGS] [RUNS]
// (bench/authoring_analyze_bench.sh runs it).

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "authoring/core/field_candidates.h"
#include "authoring/field_editor.h"
#include "authoring/field_grid_model.h"
#include "authoring/main_window.h"
#include "browser/webengine/webengine_browser.h"
#include "extractor/app/dialogs.h"

namespace {

// Dialogs that answer nothing. Messages are printed to stderr so that any unexpected one shows in
// the run's output; questions answer Cancel and file requests give no name.
class SilentDialogs final : public quor::app::Dialogs {
 public:
  void message(const QString& text, const QString&) override {
    std::fprintf(stderr, "message: %s\n", qPrintable(text));
  }
  Answer ask(const QString&, const QString&) override { return Answer::kCancel; }
  std::optional<QString> saveFileName(FileRequest&) override { return std::nullopt; }
  std::optional<QString> openFileName(FileRequest&) override { return std::nullopt; }
};

// An editor that opens nothing and reports the unsaved template's file name.
class NoEditor final : public quor::authoring::FieldEditor {
 public:
  void edit(const quor::authoring::FieldEditorRequest&) override {}
  QString savedTemplatePath() const override { return "quorsite.qvt"; }
};

// A result page of `listings` listings of about 2.2 KB each: a name link, address, phone, web
// and mail links, categories and a long description, as directory sites lay them out.
std::string resultPage(int listings) {
  // The page opens with a header and the results container. The closing tags after the pager close
  // that container, the body and the document.
  std::string page =
      "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Results</title></head><body>"
      "<div id=\"header\"><h1>Plumbers in Springfield</h1></div><div id=\"results\">\n";
  const std::string words =
      "Family run plumbing and heating business serving the county with emergency repairs, "
      "boiler servicing, bathroom fitting, drain clearance and gas safety checks. ";
  // Listings are numbered from 1. Each listing's number goes into its id, link, address, phone,
  // website and mail address, so no two listings share a field value.
  for (int i = 1; i <= listings; ++i) {
    const std::string n = std::to_string(i);
    page +=
        "<div class=\"listing\" id=\"l" + n + "\"><table class=\"card\"><tr><td class=\"left\">";
    page += "<h3 class=\"name\"><a href=\"/biz/" + n + "?ref=list\" class=\"bizlink\">Business " +
            n + " Plumbing &amp; Heating</a></h3>\n";
    page += "<span class=\"addr\">" + n + " Main Street, Springfield, ST 1" + n + "</span><br>\n";
    page += "<span class=\"phone\">(555) 010-" + n + "</span></td>\n<td class=\"right\">";
    page += "<a class=\"web\" href=\"http://www.business" + n + ".example/\">Website</a> ";
    page += "<a class=\"mail\" href=\"mailto:info@business" + n + ".example\">E-mail</a>\n<ul>";
    for (const char* c : {"Plumbers", "Heating", "Boilers", "Drains", "Bathrooms"}) {
      page += "<li class=\"cat\"><a href=\"/cat/" + std::string(c) + "\">" + c + "</a></li>";
    }
    page += "</ul>\n<p class=\"desc\">";
    // Nine copies of the sentence make the long description, which is most of each listing's size.
    for (int w = 0; w < 9; ++w) page += words;
    page += "</p></td></tr></table></div>\n";
  }
  page += "<div class=\"pager\"><a href=\"?page=2\" class=\"next\">Next</a></div></div>";
  page += "</body></html>\n";
  return page;
}

// Runs the event loop for ms milliseconds instead of sleeping, so the page keeps loading and the
// window keeps painting meanwhile.
void settle(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

}  // namespace

int main(int argc, char** argv) {
  // The shared OpenGL contexts attribute must be set before the QApplication is created, and
  // Chromium is started only after it exists.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication application(argc, argv);
  // atoi gives 0 for text that is not a number, so bad or non-positive counts become 1.
  const int listings = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
  if (quor::Status started = quor::StartWebEngine(); !started) {
    std::fprintf(stderr, "Chromium does not start: %s\n", started.message().c_str());
    return 1;
  }
  // The page file and the settings file live in this folder, which is removed when dir is
  // destroyed. dir is declared before the window, so it outlives it.
  QTemporaryDir dir;
  const std::string html = resultPage(listings);
  QFile file(dir.path() + "/results.html");
  if (!file.open(QIODevice::WriteOnly)) return 1;
  file.write(html.data(), static_cast<qint64>(html.size()));
  file.close();

  auto browser = quor::WebEngineBrowser::create();
  if (!browser) return 1;
  SilentDialogs dialogs;
  NoEditor editor;
  std::vector<double> totals;
  std::vector<double> reads;
  std::size_t rows = 0;
  {
    // The temporary folder also serves as the program folder, so the start page and the extractor
    // are looked for there. The settings file there keeps this run away from the user's saved
    // address and column widths.
    quor::authoring::TfrmQuorMask window(
        dialogs, editor, std::move(browser).value(), dir.path(),
        std::make_unique<QSettings>(dir.path() + "/QuorMask.conf", QSettings::IniFormat));
    window.resize(1128, 742);
    window.show();
    window.addressBox()->setText("file://" + file.fileName());
    window.goButton()->click();
    // Waits 100 ms so the load can begin before busy() is polled, then until the browser is idle,
    // then 200 ms more for the page to settle.
    settle(100);
    while (window.browser().busy()) settle(20);
    settle(200);
    for (int run = 0; run < runs; ++run) {
      QElapsedTimer timer;
      timer.start();
      // The click runs the analyze handler, which returns with the grid filled. processEvents then
      // lets the grid repaint inside the timed span.
      window.analyzeButton()->click();
      QCoreApplication::processEvents();  // the grid repaints
      totals.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
      // Read after every run; only the last run's count is printed.
      rows = window.grid().rows().size();
      timer.restart();
      // Times the page read alone on the same document. The result is only checked for failure and
      // does not reach the grid.
      const auto read = quor::authoring::SetDataFieldsInGrid(window.browser().document());
      reads.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
      if (!read) return 1;
      // Lets pending events drain between runs, so one run's leftovers do not count toward the
      // next.
      settle(50);
    }
  }
  // After sorting, size()/2 is the median: with 7 runs it is index 3, the fourth-fastest run.
  std::sort(totals.begin(), totals.end());
  std::sort(reads.begin(), reads.end());
  std::printf("page: %zu bytes, %d listings; grid rows: %zu\n", html.size(), listings, rows);
  std::printf("click to filled grid: median %.1f ms, best %.1f ms, worst %.1f ms (%d runs)\n",
              totals[totals.size() / 2], totals.front(), totals.back(), runs);
  std::printf("of which reading the page's candidates: median %.1f ms\n", reads[reads.size() / 2]);
  return 0;
}
