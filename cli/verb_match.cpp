// quor match TEMPLATE PAGETEXT... [-o OUT.csv]: record matching on saved page text, the rows
// kept free of duplicates in one result list, written as the extractor's CSV file.

#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/verb_support.h"
#include "cli/verbs.h"
#include "extractor/engine/record_matcher.h"
#include "extractor/results/collation.h"
#include "extractor/results/result_list.h"
#include "template/atomic_file.h"
#include "template/template.h"

namespace quor::cli {
namespace {

constexpr char kVerb[] = "match";

struct MatchOptions {
  std::string templatePath;
  std::vector<std::string> pages;
  std::string output;
};

// Hands rows to the list and reports each failed record on standard error.
class ReportingSink : public RecordSink {
 public:
  ReportingSink(ResultList& list, const std::string& page) : m_list(list), m_page(page) {}
  void addRow(ResultRow row) override { m_list.Append(std::move(row)); }
  void templateFailed(const TemplateFailure& f) override {
    std::cerr << "quor match: " << m_page << ": record " << f.record + 1 << ", field " << f.field
              << ": " << kTemplateFailureMessage << " (" << f.reason;
    if (f.records > 1)
      std::cerr << "; " << f.records << " records of the page failed at this field";
    std::cerr << ")\n";
    m_failed = true;
  }
  bool failed() const { return m_failed; }

 private:
  ResultList& m_list;
  const std::string& m_page;
  bool m_failed = false;
};

// Page text as the page-text verb saves it; a UTF-8 byte-order mark in front is not page text.
std::string_view withoutByteOrderMark(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  return text;
}

int runMatch(const MatchOptions& o) {
  // The output must not be one of the files this run reads: writing it would destroy an input.
  if (!o.output.empty()) {
    std::vector<std::pair<std::string, const char*>> inputs = {{o.templatePath, "template"}};
    for (const std::string& page : o.pages) inputs.emplace_back(page, "page-text input");
    for (const auto& [input, what] : inputs) {
      if (!isSameFile(o.output, input)) continue;
      std::cerr << "quor match: the output " << o.output << " is the " << what << " " << input
                << "; choose another file (nothing was run)\n";
      return 2;
    }
  }
  const std::optional<ExtractionTemplate> tmpl =
      loadTemplateFor(kVerb, o.templatePath, FieldsRule::kRequired);
  if (!tmpl) return 2;
  // Every page is read before any is matched, so unusable input writes nothing.
  std::vector<std::string> texts;
  for (const std::string& page : o.pages) {
    auto text = readWholeFile(page);
    if (!text) {
      std::cerr << "quor match: " << text.status().message() << "\n";
      return 2;
    }
    texts.push_back(std::move(text).value());
  }
  auto collation = Collation::open(userCollationLocale());
  if (!collation) {
    std::cerr << "quor match: " << collation.status().message() << "\n";
    return 2;
  }

  ResultList list(std::move(collation).value());
  list.applyTemplateColumns(*tmpl);
  RecordMatcher matcher(*tmpl);
  bool failed = false;
  for (std::size_t i = 0; i < o.pages.size(); ++i) {
    ReportingSink sink(list, o.pages[i]);
    const Status matched = matcher.AnalyzeNewData(withoutByteOrderMark(texts[i]), sink);
    if (!matched) {
      std::cerr << "quor match: " << o.pages[i] << ": " << matched.message() << "\n";
      failed = true;
    }
    failed = failed || sink.failed();
  }

  if (list.empty()) {
    // As the extractor's Save: no rows, no file; an earlier OUT.csv stays as it was. Nothing
    // found is a failed job, as in extract.
    std::cerr << "quor match: no rows; nothing written\n";
    return 1;
  }
  // The rows can be matched again from the files, so a failed write keeps no rescue copy.
  if (!writeRows(kVerb, list, o.output, OnWriteFailure::kReport)) return 1;
  if (!o.output.empty()) {
    std::cerr << "quor match: wrote" << entryCountText(list.size()) << " to " << o.output << "\n";
  }
  return failed ? 1 : 0;
}

}  // namespace

void registerMatch(CLI::App& app, int& exitStatus) {
  auto* cmd = app.add_subcommand(
      "match",
      "Match saved page text against a template and write the rows as CSV, duplicates dropped, "
      "in Name order. Exit status 1 when a record or page failed to match (the other rows are "
      "still written) or no row was found, 2 when the template or a page file cannot be used.");
  auto options = std::make_shared<MatchOptions>();
  cmd->add_option("TEMPLATE", options->templatePath, "the extraction template (.qvt)")->required();
  cmd->add_option("PAGETEXT", options->pages,
                  "page-text files (UTF-8, one \"SIGNATURE: text\" line per element), matched "
                  "in the order given")
      ->required();
  cmd->add_option("-o,--output", options->output,
                  "write the CSV file here (replaced as a whole) instead of to standard output");
  cmd->callback([options, &exitStatus] { exitStatus = runMatch(*options); });
}

}  // namespace quor::cli
