/*
 * Runs a template built from the editor's rows over a page's text and gathers the outcome into a
 * TemplatePreview: kept rows, per-field fill counts, field failures and a final status.
 * CountingSink is the sink the matcher feeds; it counts each record as it arrives, apart from what
 * the result list keeps, so the summary can report records and kept rows separately.
 * previewSummary turns the gathered counts into one status line.
 */
#include "authoring/editor/template_preview.h"

#include <utility>

#include "extractor/engine/result_row.h"

namespace quor::authoring {
namespace {

// Counts each record's filled fields and hands its row on to the result list.
class CountingSink : public RecordSink {
 public:
  explicit CountingSink(TemplatePreview& preview) : m_preview(preview) {}

  void addRow(ResultRow row) override {
    // Counted for every record, whatever the list then keeps.
    ++m_preview.records;
    // Stops at the shorter of the row and the field list.
    for (std::size_t i = 0; i < row.size() && i < m_preview.filled.size(); ++i) {
      if (hasText(row[i])) ++m_preview.filled[i];
    }
    m_preview.rows->Append(std::move(row));
  }
  void templateFailed(const TemplateFailure& failure) override {
    m_preview.failures.push_back(failure);
  }

 private:
  // A formula that does not match leaves only the separators of its groups.
  static bool hasText(const std::string& cell) {
    // A cell counts as filled when it holds any character other than the joiner's first one; a
    // cell of joiner characters only stays unfilled.
    return cell.find_first_not_of(kValueJoiner[0]) != std::string::npos;
  }

  TemplatePreview& m_preview;
};

}  // namespace

TemplatePreview previewTemplate(const std::vector<FieldRow>& rows, std::string_view pageText,
                                Collation collation) {
  TemplatePreview preview;
  // Made before any early return, so every preview has a list for the model and the summary.
  preview.rows = std::make_unique<ResultList>(std::move(collation));
  Result<ExtractionTemplate> made = templateFromRows(rows, "", "", "");
  if (!made) {
    preview.status = made.status();
    return preview;
  }
  preview.tmpl = std::move(made).value();
  // One zero counter per field, ready before any record arrives.
  preview.filled.assign(preview.tmpl.fields.size(), 0);
  // Columns are set before the checks below, so the view shows the field headers even when nothing
  // is matched.
  preview.rows->applyTemplateColumns(preview.tmpl);
  if (preview.tmpl.fields.empty()) {
    preview.status = Status::error("The list has no fields: there is nothing to match.");
    return preview;
  }
  if (pageText.empty()) {
    preview.status = Status::error("There is no page text to match.");
    return preview;
  }
  RecordMatcher matcher(preview.tmpl);
  CountingSink sink(preview);
  // Counts and failures gathered before a failing status stay in the preview.
  preview.status = matcher.AnalyzeNewData(pageText, sink);
  return preview;
}

std::string previewSummary(const TemplatePreview& preview) {
  // Only a failure with no records reduces the summary to its reason; with records the counts come
  // first and the reason follows as "stopped".
  if (!preview.status && preview.records == 0) return "No preview: " + preview.status.message();
  // E.g. 1 record with 1 row kept reads "1 record, 1 row kept".
  std::string text = std::to_string(preview.records) +
                     (preview.records == 1 ? " record, " : " records, ") +
                     std::to_string(preview.rows->size()) +
                     (preview.rows->size() == 1 ? " row kept" : " rows kept");
  for (const TemplateFailure& f : preview.failures) {
    // Each failure adds its field number, record count and reason.
    text += "; field " + std::to_string(f.field) + " failed in " + std::to_string(f.records) +
            (f.records == 1 ? " record (" : " records (") + f.reason + ")";
  }
  if (!preview.status) text += "; stopped: " + preview.status.message();
  return text;
}

}  // namespace quor::authoring
