// quor match TEMPLATE PAGETEXT... [-o OUT.csv]: record matching on saved page text, the rows
// kept free of duplicates in one result list, written as the extractor's CSV file (or in another
// --format). With --explain it tells, cell by cell, how each row was made.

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
  OutputChoice choice;
  bool explain = false;
};

// Hands rows to the list and reports each failed record on standard error.
class ReportingSink : public RecordSink {
 public:
  ReportingSink(ResultList& list, const std::string& page) : m_list(list), m_page(page) {}
  void addRow(ResultRow row) override { lastAppend = m_list.Append(std::move(row)); }
  void templateFailed(const TemplateFailure& f) override {
    std::cerr << "quor match: " << m_page << ": record " << f.record + 1 << ", field " << f.field
              << ": " << kTemplateFailureMessage << " (" << f.reason;
    if (f.records > 1)
      std::cerr << "; " << f.records << " records of the page failed at this field";
    std::cerr << ")\n";
    m_failed = true;
  }
  bool failed() const { return m_failed; }
  // What became of the last row handed over.
  AppendResult lastAppend;

 private:
  ResultList& m_list;
  const std::string& m_page;
  bool m_failed = false;
};

// A text as --explain quotes it: between double quotes, a quote or backslash inside escaped.
std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// A cell as --explain shows it: its values quoted, joined by " | ", or "empty".
std::string shownCell(std::string_view cell) {
  if (cell.empty()) return "empty";
  std::string out;
  for (std::size_t from = 0;;) {
    const std::size_t joiner = cell.find(kValueJoiner[0], from);
    out += quoted(cell.substr(from, joiner == std::string_view::npos ? joiner : joiner - from));
    if (joiner == std::string_view::npos) break;
    out += " | ";
    from = joiner + 1;
  }
  return out;
}

// Prints, record by record on standard output, the page-text line each cell came from, the field
// and formula that made it and its cleaning, and the record's fate: a new row, a duplicate, or
// the field it failed at and why.
class Explainer : public MatchTrace {
 public:
  Explainer(const ExtractionTemplate& tmpl, const std::string& page, const ReportingSink& sink)
      : m_template(tmpl), m_page(page), m_sink(sink) {}

  void recordStarted(int index, int firstLine) override {
    m_index = index;
    m_firstLine = firstLine;
    m_cells.clear();
    m_pending = true;
  }

  void cellMade(const CellTrace& cell) override {
    const TemplateField& f = m_template.fields[static_cast<std::size_t>(cell.field)];
    std::string how = "  field " + std::to_string(cell.field) + " " +
                      (f.tag.empty() ? std::string("(no tag)") : f.tag);
    std::vector<std::string> options;
    if (cell.multiple) options.push_back("multiple");
    if (cell.cleaner == Cleaner::kFormula) {
      options.push_back("formula " + f.formula);
    } else if (cell.cleaner != Cleaner::kNone) {
      options.push_back(std::string(cleanerName(cell.cleaner)));
    }
    if (cell.capitalized) options.push_back("capitalized");
    if (!options.empty()) {
      how += " [";
      for (std::size_t i = 0; i < options.size(); ++i) how += (i ? ", " : "") + options[i];
      how += "]";
    }
    how += ":";
    if (cell.skipped) {
      m_cells += how + " no tag, stays empty\n";
      return;
    }
    if (cell.values.empty()) {
      if (cell.field == 0) {
        m_cells += how + " no line of the record reads " + cell.tagPattern +
                   ", so every cell stays empty\n";
        return;
      }
      m_cells += how + " no line of the record matches " + cell.tagPattern + " -> " +
                 (cell.cell.empty() ? std::string("empty")
                                    : shownCell(cell.cell) + " (the formula's filler)") +
                 "\n";
      return;
    }
    const bool oneLine = cell.values.size() == 1;
    if (!oneLine) m_cells += how + "\n";
    for (const TracedValue& v : cell.values) {
      std::string line = (oneLine ? how + " " : std::string("    ")) + "line " +
                         std::to_string(v.line) + " " + quoted(v.lineText) + " -> " +
                         shownCell(v.value);
      if (cell.cleaner == Cleaner::kFormula && !v.formulaMatched) {
        line += " (the formula did not match: the text is kept whole)";
      }
      m_cells += line + "\n";
    }
  }

  void recordEnded(int index, const Status& status, int field) override {
    m_status = status;
    m_failedField = field;
    (void)index;
  }

  // After the sink took the record's row: prints the record.
  void rowTaken() {
    std::string fate;
    if (!m_status) {
      fate = "failed at field " + std::to_string(m_failedField) + ": " + m_status.message() +
             "; its partial row ";
    }
    fate += m_sink.lastAppend.kind == AppendResult::Kind::kDuplicate
                ? "is a duplicate of an earlier row and is dropped"
                : "is a new row";
    print(fate);
  }

  // After the page: a record whose row never reached the sink (matching stopped on it, the
  // page's time used up) is printed with why.
  void pageEnded(const Status& matched) {
    if (m_pending && !matched) print("matching stopped here, no row: " + matched.message());
  }

 private:
  void print(const std::string& fate) {
    std::cout << m_page << ": record " << m_index + 1 << " (from line " << m_firstLine
              << "): " << fate << "\n"
              << m_cells;
    m_pending = false;
  }

  const ExtractionTemplate& m_template;
  const std::string& m_page;
  const ReportingSink& m_sink;
  bool m_pending = false;  // a record started and not printed
  int m_index = 0;
  int m_firstLine = 0;
  std::string m_cells;
  Status m_status;
  int m_failedField = 0;
};

// Hands each row on to the reporting sink, then lets the explainer print its record.
class ExplainingSink : public RecordSink {
 public:
  ExplainingSink(ReportingSink& sink, Explainer& explainer)
      : m_sink(sink), m_explainer(explainer) {}
  void addRow(ResultRow row) override {
    m_sink.addRow(std::move(row));
    m_explainer.rowTaken();
  }
  void templateFailed(const TemplateFailure& f) override { m_sink.templateFailed(f); }

 private:
  ReportingSink& m_sink;
  Explainer& m_explainer;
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
    Status matched;
    if (o.explain) {
      Explainer explainer(*tmpl, o.pages[i], sink);
      ExplainingSink explaining(sink, explainer);
      matched = matcher.AnalyzeNewData(withoutByteOrderMark(texts[i]), explaining, explainer);
      explainer.pageEnded(matched);
      std::cout.flush();
    } else {
      matched = matcher.AnalyzeNewData(withoutByteOrderMark(texts[i]), sink);
    }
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
  // The explanation took standard output: the rows go only to a named output.
  if (o.explain && o.output.empty()) return failed ? 1 : 0;
  // The rows can be matched again from the files, so a failed write keeps no rescue copy.
  if (!writeRows(kVerb, list, o.output, rowExportFor(o.choice, *tmpl), OnWriteFailure::kReport)) {
    return 1;
  }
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
      "in Name order; or explain how each row was made. Exit status 1 when a record or page failed "
      "to match (the other rows are "
      "still written) or no row was found, 2 when the template or a page file cannot be used.");
  auto options = std::make_shared<MatchOptions>();
  cmd->add_option("TEMPLATE", options->templatePath, "the extraction template (.qvt)")->required();
  cmd->add_option("PAGETEXT", options->pages,
                  "page-text files (UTF-8, one \"SIGNATURE: text\" line per element), matched "
                  "in the order given")
      ->required();
  cmd->add_option("-o,--output", options->output,
                  "write the CSV file here (replaced as a whole) instead of to standard output");
  addOutputOptions(*cmd, options->choice);
  cmd->add_flag("--explain", options->explain,
                "print on standard output, for each record, the page-text line each cell came "
                "from, the field and formula that made it, its cleaning, and why a record "
                "failed; the rows are then written only with -o");
  cmd->callback([options, &exitStatus] { exitStatus = runMatch(*options); });
}

}  // namespace quor::cli
