#pragma once

// Record matching: cuts the page text into records at each occurrence of field 0's tag and
// extracts one ResultRow per record, cleaning each cell as its field says.

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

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

// The CPU time that the searches on one page may take together. A sound template matches a
// page of a megabyte in milliseconds; a pattern that backtracks catastrophically at every line
// would take minutes, and is stopped here instead.
inline constexpr std::chrono::milliseconds kPageMatchBudget{2000};

// Records of one page whose extraction failed at one field.
struct TemplateFailure {
  int record = 0;      // 0-based index of the first such record on the page
  int field = 0;       // 0-based field index
  std::string reason;  // why the first such record failed
  int records = 1;     // how many records of the page failed at this field
};

// Where the matcher sends its output.
class RecordSink {
 public:
  virtual ~RecordSink() = default;
  // Every record's row, also an empty or partly filled one.
  virtual void addRow(ResultRow row) = 0;
  // Records whose extraction failed at one field; their partial rows went to addRow. Record
  // matching reports each failing field once per page, after the rows of the page.
  virtual void templateFailed(const TemplateFailure& failure) = 0;
};

// ---- Explaining: what matching did with each cell, for a template author

// How a single value was cleaned (the first of the field's options that applies).
enum class Cleaner { kNone, kFormula, kEmail, kWebLink, kPhone };

// "none", "formula", "e-mail", "web link", "phone".
const char* cleanerName(Cleaner cleaner);

// One value a field took from a record.
struct TracedValue {
  int line = 0;                 // the page-text line it came from, counted from 1 ("Key?" is 1)
  std::string_view lineText;    // that line as matching saw it, without its line end
  std::string raw;              // the text after the signature and ": "
  std::string value;            // what it became after cleaning (joined groups for a formula)
  bool formulaMatched = false;  // kFormula: whether the formula matched (else raw was kept whole)
};

// How one cell of a row was made.
struct CellTrace {
  int field = 0;
  bool skipped = false;  // the field has no tag: its cell stays empty
  bool multiple = false;
  Cleaner cleaner = Cleaner::kNone;
  bool capitalized = false;
  std::string tagPattern;           // the pattern searched, the tag followed by ": (.+)"
  std::vector<TracedValue> values;  // empty when no line of the record matched
  std::string cell;  // the cell's text: the values joined by kValueJoiner, or the filler
};

// Told, record by record, how matching made each row. The views it is given stay valid for the
// call only.
class MatchTrace {
 public:
  virtual ~MatchTrace() = default;
  // A record begins; index counts the page's records from 0, firstLine is its first page-text
  // line.
  virtual void recordStarted(int index, int firstLine) = 0;
  // A cell was made, in field order. A record whose field 0 finds no value line gets only field
  // 0's cell (the others stay empty); a record whose extraction stops gets none for the field
  // that failed and the ones after it.
  virtual void cellMade(const CellTrace& cell) = 0;
  // The record's extraction ended, ok or with the error that stopped it at field; its row goes
  // to the sink right after this call.
  virtual void recordEnded(int index, const Status& status, int field) = 0;
};

// "*" becomes "(.+)" wherever the tag holds one; otherwise the tag is used unchanged.
std::string TagToRegex(std::string_view tag);
// "{*}" -> "(.+)", "A" -> "[A-Z]", "0" -> "\d", "{" -> "(", "}" -> ")", in that order.
std::string FormulaToRegex(std::string_view formula);
// The groups of the formula's first match in value joined by kValueJoiner; the value unchanged
// when the formula is empty or does not match. Fails when the formula does not compile, cannot be
// searched, or the budget (if any) runs out.
Result<std::string> ApplyFormula(std::string_view value, std::string_view formula,
                                 PatternCache* cache = nullptr, MatchBudget* budget = nullptr);
// One kValueJoiner for each "{" in the formula.
std::string NoMatchFiller(std::string_view formula);

// A pattern of the template that record matching would compile, and why it does not compile.
struct PatternFailure {
  int field = 0;        // 0-based field index
  std::string pattern;  // kRecordStartPattern, kTagPattern or kFormulaPattern
  std::string message;  // the compiler's reason, with the offset in the pattern
};
inline constexpr char kRecordStartPattern[] = "record start";
inline constexpr char kTagPattern[] = "tag";
inline constexpr char kFormulaPattern[] = "formula";

class RecordMatcher {
 public:
  // REQUIRES: tmpl outlives the matcher.
  explicit RecordMatcher(const ExtractionTemplate& tmpl) : m_template(tmpl) {}

  // Splits pageText into records (SplitIntoRecords) and extracts each record's row as AddToGrid
  // does, in page order; the failing fields are reported once each after the page's rows.
  // Fails, producing no row, when the template has no fields or field 0's tag does not compile
  // or cannot be searched. Fails when the page's searches use up the page budget: the rows of
  // the records finished before stay with the sink, the record in progress and the later ones
  // give none, and the message names the field and the reason.
  Status AnalyzeNewData(std::string_view pageText, RecordSink& sink);

  // AnalyzeNewData, telling trace how each row was made. A separate path, so that matching
  // without a trace pays nothing for it; both give the same rows, failures and status.
  Status AnalyzeNewData(std::string_view pageText, RecordSink& sink, MatchTrace& trace);

  // The records of pageText, without their markers, in page order; each view points into the
  // marked copy held in `storage`, which must outlive them.
  Result<std::vector<std::string_view>> SplitIntoRecords(std::string_view pageText,
                                                         std::string& storage,
                                                         MatchBudget* budget = nullptr);

  // Extracts one row from one record, reports a failure of it (recordIndex names the record)
  // and hands the row to the sink.
  void AddToGrid(std::string_view record, int recordIndex, RecordSink& sink);

  // Compiles every pattern that matching with this template uses, exactly as matching compiles
  // it, and returns those that do not compile, by field and in field order: field 0's tag as the
  // record start and, for each field with a tag, the tag followed by ": (.+)" and the formula
  // where the field's cleaning applies one. Empty when every pattern compiles (also when the
  // template has no fields). The compiled patterns are kept for matching.
  std::vector<PatternFailure> checkPatterns();

  // The CPU time each page's searches may take together; kPageMatchBudget unless set.
  void setPageBudget(std::chrono::milliseconds budget) { m_pageBudget = budget; }

 private:
  // One record's row, and what stopped its extraction (ok when nothing did).
  struct Extracted {
    ResultRow row;
    Status status;
    int field = 0;  // the field being extracted when it stopped
  };
  // kExplain: trace is told about every cell; firstLine is the record's first page-text line.
  template <bool kExplain>
  Extracted extractRow(std::string_view record, MatchBudget* budget, MatchTrace* trace = nullptr,
                       int firstLine = 0);
  template <bool kExplain>
  Status analyze(std::string_view pageText, RecordSink& sink, MatchTrace* trace);

  // The patterns matching compiles, one function each, so that checkPatterns compiles what
  // matching uses and nothing else.
  // REQUIRES: the template has fields.
  Result<Pattern> recordStartPattern();
  Result<Pattern> tagPattern(const TemplateField& field);
  // Whether the field's cleaning applies its formula: not when the formula is empty, nor for a
  // single value that is cleaned as an e-mail address, web link or phone number instead.
  static bool usesFormula(const TemplateField& field);

  const ExtractionTemplate& m_template;
  PatternCache m_cache;
  std::chrono::milliseconds m_pageBudget = kPageMatchBudget;
};

}  // namespace quor
