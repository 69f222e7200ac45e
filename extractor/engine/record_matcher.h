#pragma once

// Record matching: cuts the page text into records at each occurrence of field 0's tag and
// extracts one ResultRow per record, cleaning each cell as its field says.

#include <functional>
#include <string>
#include <string_view>

#include "extractor/engine/result_row.h"
#include "template/pattern.h"
#include "template/status.h"
#include "template/template.h"

namespace quor {

// Put in front of every record start.
inline constexpr char kRecordMarker[] = "--+--";

// The message shown for a record whose extraction failed.
inline constexpr char kTemplateFailureMessage[] =
    "Your QVT template does not work properly. Kindly revise it!";

// Which record and field failed and why.
struct TemplateFailure {
  int record = 0;  // 0-based index of the record on the page
  int field = 0;   // 0-based field index
  std::string reason;
};

// Where the matcher sends its output.
class RecordSink {
 public:
  virtual ~RecordSink() = default;
  // Every record's row, also an empty or partly filled one.
  virtual void addRow(ResultRow row) = 0;
  // A record whose extraction failed; its partial row still goes to addRow afterwards.
  virtual void templateFailed(const TemplateFailure& failure) = 0;
};

// "*" becomes "(.+)" wherever the tag holds one; otherwise the tag is used unchanged.
std::string TagToRegex(std::string_view tag);
// "{*}" -> "(.+)", "A" -> "[A-Z]", "0" -> "\d", "{" -> "(", "}" -> ")", in that order.
std::string FormulaToRegex(std::string_view formula);
// The groups of the formula's first match in value joined by kValueJoiner; the value unchanged
// when the formula is empty or does not match. Fails when the formula does not compile.
Result<std::string> ApplyFormula(std::string_view value, std::string_view formula,
                                 PatternCache* cache = nullptr);
// One kValueJoiner for each "{" in the formula.
std::string NoMatchFiller(std::string_view formula);

class RecordMatcher {
 public:
  // REQUIRES: tmpl outlives the matcher.
  explicit RecordMatcher(const ExtractionTemplate& tmpl) : m_template(tmpl) {}

  // Splits pageText into records (SplitIntoRecords) and runs AddToGrid on each in page order.
  // Fails, producing no row, when the template has no fields or field 0's tag does not compile
  // or cannot be searched.
  Status AnalyzeNewData(std::string_view pageText, RecordSink& sink);

  // The records of pageText, without their markers, in page order; each view points into the
  // marked copy held in `storage`, which must outlive them.
  Result<std::vector<std::string_view>> SplitIntoRecords(std::string_view pageText,
                                                         std::string& storage);

  // Extracts one row from one record and hands it to the sink (recordIndex names the record in
  // failure reports).
  void AddToGrid(std::string_view record, int recordIndex, RecordSink& sink);

 private:
  const ExtractionTemplate& m_template;
  PatternCache m_cache;
};

}  // namespace quor
