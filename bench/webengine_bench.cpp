// One fresh process of the Chromium backend on a generated directory page: the time from main()
// to a browser whose page answers scripts, the load of the page, one body snapshot with the
// engine's caps (cold, then repeated), the per-element list, and the engine's page text. Prints one
// line of key=value figures; the medians over fresh processes come from bench/webengine_bench.sh.
//
//   webengine_bench [LISTINGS] [OUT_DIR]      (default 200 listings, about 450 KB)

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "browser/webengine/webengine_browser.h"
#include "extractor/engine/page_text.h"

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A result page as directory sites lay them out: per listing a name link, address, phone, an
// hours table, categories and a description; about 2.3 KB a listing.
std::string generatePage(int listings) {
  static const char* const kWords[] = {"reliable", "licensed", "insured", "family",  "owned",
                                       "service",  "repair",   "install", "drain",   "water",
                                       "heater",   "leak",     "pipe",    "kitchen", "bath"};
  std::string page =
      "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Results</title>"
      "<style>.listing{margin:4px}</style></head><body><div id=\"results\">\n";
  unsigned seed = 7;
  auto word = [&] {
    seed = seed * 1103515245u + 12345u;
    return kWords[(seed >> 16) % 15];
  };
  for (int i = 1; i <= listings; ++i) {
    const std::string n = std::to_string(i);
    page += "<div class=\"listing\" id=\"l" + n + "\"><h2 class=\"title\"><a href=\"/biz/" + n +
            "\" class=\"name\">Business " + n + " &amp; Sons</a></h2>\n<span class=\"addr\">" + n +
            " Main St, Springfield, ST 1" + n + "</span><br><span class=\"phone\">(555) 010-" +
            std::to_string(1000 + i) + "</span>\n<table class=\"hours\">";
    for (const char* day : {"Mon", "Tue", "Wed", "Thu", "Fri"}) {
      page += std::string("<tr><td class=\"day\">") + day +
              "</td><td class=\"time\">8:00 am - 5:00 pm</td></tr>";
    }
    page += "</table><ul class=\"cats\">";
    for (int c = 0; c < 3; ++c) page += std::string("<li>") + word() + " services</li>";
    page += "</ul><p class=\"desc\">";
    for (int w = 0; w < 215; ++w) page += std::string(word()) + ' ';
    page += "</p><a class=\"web\" href=\"http://www.example" + n + ".com/\">Website</a></div>\n";
  }
  page +=
      "<div class=\"pager\"><a href=\"?page=2\" class=\"next\">Next</a></div></div></body>"
      "</html>\n";
  return page;
}

}  // namespace

int main(int argc, char** argv) {
  const Clock::time_point start = Clock::now();
  const int listings = argc > 1 ? std::atoi(argv[1]) : 200;
  const std::string dir = argc > 2 ? argv[2] : "/tmp";

  auto made = quor::WebEngineBrowser::create();
  if (!made) {
    std::fprintf(stderr, "webengine_bench: %s\n", made.status().message().c_str());
    return 1;
  }
  quor::WebEngineBrowser& browser = **made;
  const double startup = msSince(start);

  const std::string page = generatePage(listings);
  const std::string path = dir + "/webengine_bench_page.html";
  std::ofstream(path, std::ios::binary) << page;

  Clock::time_point t = Clock::now();
  if (!browser.navigate(path)) return 1;
  while (browser.readyState() != quor::Browser::kReadyStateComplete) {
    browser.processEvents(std::chrono::milliseconds(1000));
    if (msSince(t) > 60000) {
      std::fprintf(stderr, "webengine_bench: the page did not load\n");
      return 1;
    }
  }
  const double load = msSince(t);

  quor::WebEngineDocument& document = *browser.webEngineDocument();
  const quor::SnapshotCaps caps;  // the engine's caps
  t = Clock::now();
  auto cold = document.bodySnapshot(caps);
  const double snapshotCold = msSince(t);
  t = Clock::now();
  auto warm = document.bodySnapshot(caps);
  const double snapshotWarm = msSince(t);
  t = Clock::now();
  auto text = quor::GetValidHTML(document);
  const double pageText = msSince(t);
  if (!cold || !warm || !text) {
    std::fprintf(stderr, "webengine_bench: the snapshot failed\n");
    return 1;
  }
  std::printf(
      "page_bytes=%zu elements=%zu startup_ms=%.1f load_ms=%.1f snapshot_cold_ms=%.1f "
      "snapshot_warm_ms=%.1f page_text_ms=%.1f\n",
      page.size(), cold->elements.size(), startup, load, snapshotCold, snapshotWarm, pageText);
  return 0;
}
