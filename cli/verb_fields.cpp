// quor fields SOURCE: loads a page with the chosen browser and prints the candidate fields the
// authoring window's grid lists for it (number, field tag, option, sample), made by the same
// function, so that a template can be written from them without a display.

#include <chrono>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "authoring/core/field_candidates.h"
#include "browser/static/static_browser.h"
#include "cli/browser_choice.h"
#include "cli/verbs.h"
#include "extractor/capture/load_wait.h"

namespace quor::cli {
namespace {

struct FieldsOptions {
  std::string source;
  bool json = false;
  double timeoutSeconds = 60;
  BrowserKind browser = BrowserKind::kStatic;
};

// One text of a row on one line: tab, CR, LF and backslash written as \t, \r, \n and \\.
std::string escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        out += c;
    }
  }
  return out;
}

void printText(const std::vector<authoring::FieldCandidate>& rows) {
  std::string out;
  for (const authoring::FieldCandidate& row : rows) {
    out += std::to_string(row.number);
    out += '\t';
    out += escaped(row.tag);
    out += '\t';
    out += escaped(row.options);
    out += '\t';
    out += escaped(row.sample);
    out += '\n';
  }
  std::cout.write(out.data(), static_cast<std::streamsize>(out.size()));
}

void printJson(const std::string& source, const std::string& url,
               const std::vector<authoring::FieldCandidate>& rows) {
  nlohmann::json list = nlohmann::json::array();
  for (const authoring::FieldCandidate& row : rows) {
    list.push_back({{"number", row.number},
                    {"tag", row.tag},
                    {"options", row.options},
                    {"sample", row.sample}});
  }
  const nlohmann::json out = {
      {"source", source}, {"url", url}, {"usefulFields", rows.size()}, {"rows", std::move(list)}};
  // A page's bytes that are not UTF-8 show as U+FFFD rather than ending the run.
  std::cout << out.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
}

int loadAndList(const FieldsOptions& options) {
  if (!canMake(options.browser)) {
    handOverToWebEngineBinary("fields");
    return 2;
  }
  const std::chrono::milliseconds timeout(static_cast<long long>(options.timeoutSeconds * 1000.0));
  Result<std::unique_ptr<Browser>> made = makeBrowser(options.browser, timeout);
  if (!made) {
    std::cerr << "quor fields: the " << browserName(options.browser)
              << " browser cannot start: " << made.status().message() << "\n";
    return 2;
  }
  const std::unique_ptr<Browser> browser = std::move(made).value();
  if (const Status started = browser->navigate(options.source); !started) {
    std::cerr << "quor fields: " << started.message() << "\n";
    return 2;
  }
  // The static browser's own time-out ends a load that takes too long; Chromium has none.
  const bool ready = waitForLoad(*browser, EventLoop::of(*browser),
                                 options.browser == BrowserKind::kStatic
                                     ? std::nullopt
                                     : std::optional<std::chrono::milliseconds>(timeout));
  if (!ready) {
    std::cerr << "quor fields: " << options.source << ": the page did not finish loading within "
              << options.timeoutSeconds << " s\n";
    return 2;
  }
  if (auto error = browser->lastLoadError()) {
    // The static browser's messages name the address; Chromium's give the reason only.
    const bool named = options.browser == BrowserKind::kStatic;
    std::cerr << "quor fields: " << (named ? std::string() : options.source + ": ") << *error
              << "\n";
    return 2;
  }
  Document* document = browser->document();
  const Result<std::vector<authoring::FieldCandidate>> rows =
      authoring::SetDataFieldsInGrid(document);
  if (!rows) {
    std::cerr << "quor fields: " << options.source << ": " << rows.status().message() << "\n";
    return 1;
  }
  if (options.json) {
    printJson(options.source, document->url(), *rows);
  } else {
    printText(*rows);
  }
  std::cout.flush();
  std::cerr << authoring::usefulFieldsText(rows->size()) << "\n";
  if (!std::cout) return 1;
  return rows->empty() ? 1 : 0;
}

}  // namespace

void registerFields(CLI::App& app, int& exitStatus) {
  auto* cmd = app.add_subcommand(
      "fields",
      "Load a page and print its candidate fields as the authoring window's grid lists them: one "
      "line per row, tab-separated: number, field tag, option, sample value (tab, CR, LF and "
      "backslash inside a text written as \\t, \\r, \\n and \\\\). \"Useful fields: N\" goes to "
      "standard error. Exit status 1 when the page has no candidate fields or cannot be analysed, "
      "2 when it cannot be loaded.");
  auto options = std::make_shared<FieldsOptions>();
  cmd->add_option("SOURCE", options->source, "the page's address or file path")->required();
  cmd->add_flag("--json", options->json,
                "print one JSON object: source, url, usefulFields and rows (number, tag, "
                "options, sample), the texts exactly as the grid holds them");
  cmd->add_option("--timeout", options->timeoutSeconds,
                  "seconds a load may take before it fails (default 60)")
      ->check(CLI::PositiveNumber);
  addBrowserOption(*cmd, options->browser);
  cmd->callback([options, &exitStatus] { exitStatus = loadAndList(*options); });
}

}  // namespace quor::cli
