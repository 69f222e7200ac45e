/*
 * Turns a template and a page text into rows. SplitIntoRecords copies the page text with a marker
 * before each match of field 0's tag and cuts it into records at those markers; extractRow then
 * fills one cell per field from each record, cleaning values by formula, e-mail, web-link or phone
 * rules. Both AnalyzeNewData overloads run the same analyze template, which shares one MatchBudget
 * among every search of the page and groups failures by field; the kExplain instantiation also
 * tells a MatchTrace about every cell. All patterns come from the matcher's PatternCache through
 * recordStartPattern, tagPattern and applyFormula, so checkPatterns compiles exactly what matching
 * uses and leaves it cached.
 */
#include "extractor/engine/record_matcher.h"

#include <algorithm>
#include <type_traits>

#include "template/text.h"

namespace quor {
namespace {

constexpr std::string_view kMarker = kRecordMarker;
// What follows a signature on a line that holds an element's text.
constexpr char kValueSuffix[] = ": (.+)";

// The search resumes after the inserted text, so a replacement that holds `from` is not rewritten
// again; "a*b*" with "*" to "(.+)" gives "a(.+)b(.+)".
void replaceAll(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t i = 0; (i = text.find(from, i)) != std::string::npos; i += to.size()) {
    text.replace(i, from.size(), to);
  }
}

// ApplyFormula; matched (when given) tells whether the formula matched.
Result<std::string> applyFormula(std::string_view value, std::string_view formula,
                                 PatternCache* cache, MatchBudget* budget, bool* matched) {
  // An empty formula compiles and searches nothing, and leaves *matched as the caller set it.
  if (formula.empty()) return std::string(value);
  const std::string source = FormulaToRegex(formula);
  // Without a cache the pattern is compiled afresh on every call; extractRow and checkPatterns
  // pass the matcher's cache.
  auto pattern = cache != nullptr ? cache->get(source) : Pattern::compile(source);
  if (!pattern) return pattern.status();
  auto found = pattern->find(value, 0, budget);
  if (!found) return found.status();
  // A formula that does not match keeps the whole value, and matched stays false, which the trace
  // shows as formulaMatched.
  if (!found->has_value()) return std::string(value);
  if (matched != nullptr) *matched = true;
  const Match& match = **found;
  std::string joined;
  // Groups count from 1: formula "{AA}-{000}" on value "AB-123" gives "AB", kValueJoiner, "123".
  for (int g = 1; g <= match.groupCount(); ++g) {
    if (g > 1) joined += kValueJoiner;
    joined += match.group(g);
  }
  return joined;
}

// Line breaks as the page text's newline convention (ANY) counts them: LF, CR LF, a lone CR.
int countLineBreaks(std::string_view text) {
  int breaks = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A CR counts only when no LF follows it, so CR LF counts once: "a\r\nb\rc\n" gives 3.
    if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))) {
      ++breaks;
    }
  }
  return breaks;
}

// The value at offset `at` of record, for a trace: the line holding it and its number.
TracedValue tracedValue(std::string_view record, std::size_t at, int firstLine) {
  // Searching from at - 1 finds the line end just before the value's line; at 0 there is nothing
  // before it, and position 0 itself could be a CR, so begin is forced to 0 then.
  const std::size_t start = record.find_last_of("\r\n", at == 0 ? 0 : at - 1);
  const std::size_t begin = (start == std::string_view::npos || at == 0) ? 0 : start + 1;
  const std::size_t end = record.find_first_of("\r\n", at);
  TracedValue traced;
  // Example: record "X: a\r\nY: b" with at = 6 gives begin 6, one break before it, so line is
  // firstLine + 1 and lineText is "Y: b".
  traced.line = firstLine + countLineBreaks(record.substr(0, begin));
  traced.lineText = record.substr(begin, end == std::string_view::npos ? end : end - begin);
  return traced;
}

}  // namespace

const char* cleanerName(Cleaner cleaner) {
  switch (cleaner) {
    case Cleaner::kNone:
      return "none";
    case Cleaner::kFormula:
      return "formula";
    case Cleaner::kEmail:
      return "e-mail";
    case Cleaner::kWebLink:
      return "web link";
    case Cleaner::kPhone:
      return "phone";
  }
  // Reached only for a value outside the enumerators, such as one cast from an integer.
  return "none";
}

// Only "*" is rewritten; every other character of the tag is read as pattern syntax, so "DIV*"
// becomes "DIV(.+)" and a "." in a tag matches any character.
std::string TagToRegex(std::string_view tag) {
  std::string pattern(tag);
  replaceAll(pattern, "*", "(.+)");
  return pattern;
}

// "{*}" goes first, before the braces become parentheses; "{AA}-{000}" becomes
// "([A-Z][A-Z])-(\d\d\d)", and because each pass skips what it inserted, the "A" inside "[A-Z]" is
// not rewritten again.
std::string FormulaToRegex(std::string_view formula) {
  std::string pattern(formula);
  replaceAll(pattern, "{*}", "(.+)");
  replaceAll(pattern, "A", "[A-Z]");
  replaceAll(pattern, "0", "\\d");
  replaceAll(pattern, "{", "(");
  replaceAll(pattern, "}", ")");
  return pattern;
}

Result<std::string> ApplyFormula(std::string_view value, std::string_view formula,
                                 PatternCache* cache, MatchBudget* budget) {
  return applyFormula(value, formula, cache, budget, nullptr);
}

// Example: "{AA}-{000}" gives two kValueJoiner, and a formula without braces gives an empty
// filler.
std::string NoMatchFiller(std::string_view formula) {
  std::string filler;
  for (const char c : formula) {
    if (c == '{') filler += kValueJoiner;
  }
  return filler;
}

Result<std::vector<std::string_view>> RecordMatcher::SplitIntoRecords(std::string_view pageText,
                                                                      std::string& storage,
                                                                      MatchBudget* budget) {
  using Records = std::vector<std::string_view>;
  // Field 0 is indexed below without a check, so an empty field list has to stop here.
  if (m_template.fields.empty()) {
    return Result<Records>::failure(
        "the template has no fields, so nothing marks where a record begins");
  }
  // The record start is field 0's tag as it stands, compiled caseless and dot-all; its "*" is not
  // rewritten as it is for the value patterns.
  auto start = recordStartPattern();
  if (!start) return start.status();

  // Put a marker in front of every match of field 0's tag.
  storage.clear();
  // Room for the copy plus one five-character marker per 160 characters of page text, as a guess
  // of the markers' share.
  storage.reserve(pageText.size() + pageText.size() / 32);
  std::size_t copied = 0;
  // from may equal the page size, so a pattern able to match at the very end is still tried; each
  // pass copies up to the match, adds a marker, and leaves the matched text for the next copy.
  for (std::size_t from = 0; from <= pageText.size();) {
    auto found = start->find(pageText, from, budget);
    if (!found) return found.status();
    if (!found->has_value()) break;
    const Match& match = **found;
    storage.append(pageText, copied, match.begin() - copied);
    storage += kMarker;
    copied = match.begin();
    from = match.end();
  }
  storage.append(pageText, copied, std::string_view::npos);

  // A marker within the first five characters yields no records (the page text always begins
  // with "Key?" and a line break, so that happens only for a tag matching there).
  Records records;
  std::size_t marker = storage.find(kMarker);
  // Text before the first marker, the "Key?" line among it, belongs to no record and is dropped.
  if (marker == std::string::npos || marker < kMarker.size()) return records;
  const std::string_view marked(storage);
  // Each record runs from just after its marker to the next marker or the end, so it begins with
  // the text its start tag matched.
  while (marker != std::string::npos) {
    const std::size_t begin = marker + kMarker.size();
    const std::size_t next = marked.find(kMarker, begin);
    records.push_back(marked.substr(begin, next == std::string::npos ? next : next - begin));
    marker = next;
  }
  return records;
}

Status RecordMatcher::AnalyzeNewData(std::string_view pageText, RecordSink& sink) {
  return analyze<false>(pageText, sink, nullptr);
}

Status RecordMatcher::AnalyzeNewData(std::string_view pageText, RecordSink& sink,
                                     MatchTrace& trace) {
  return analyze<true>(pageText, sink, &trace);
}

template <bool kExplain>
Status RecordMatcher::analyze(std::string_view pageText, RecordSink& sink, MatchTrace* trace) {
  // One budget for the whole page: splitting and every record's searches draw from it, so
  // exhaustion at any point ends the page.
  MatchBudget budget(m_pageBudget);
  auto outOfTime = [&](int field, const std::string& what) {
    const TemplateField& f = m_template.fields[static_cast<std::size_t>(field)];
    return Status::error("field " + std::to_string(field) + " (tag \"" + f.tag +
                         "\"): " + budget.reason() + " " + what);
  };
  std::string storage;
  auto records = SplitIntoRecords(pageText, storage, &budget);
  if (!records) {
    // Running out while splitting is charged to field 0, since only its tag is searched then.
    if (budget.exhausted()) return outOfTime(0, "while the page was cut into records; no rows");
    return records.status();
  }

  // The failures of the page by field, in the order the fields first failed.
  std::vector<TemplateFailure> failures;
  // Called on each way out after splitting, so every failing field is reported even when the
  // budget ends the page early.
  auto reportFailures = [&] {
    for (const TemplateFailure& f : failures) sink.templateFailed(f);
  };
  const int total = static_cast<int>(records->size());
  // kExplain: the page-text line where the next record begins, found by counting the line breaks
  // of the marked text from where the last count stopped (markers hold none).
  [[maybe_unused]] int line = 1;
  // The record views point into storage, so counting breaks from its start to each record's start
  // covers the "Key?" line and all text of earlier records.
  [[maybe_unused]] const char* counted = storage.data();
  for (int index = 0; index < total; ++index) {
    const std::string_view record = (*records)[static_cast<std::size_t>(index)];
    if constexpr (kExplain) {
      line += countLineBreaks(std::string_view(counted, record.data() - counted));
      counted = record.data();
      trace->recordStarted(index, line);
    }
    Extracted extracted = extractRow<kExplain>(record, &budget, trace, line);
    if constexpr (kExplain) trace->recordEnded(index, extracted.status, extracted.field);
    if (!extracted.status.isOk()) {
      // On an exhausted budget the record's partial row is dropped; after any other failure the
      // partial row still reaches the sink below.
      if (budget.exhausted()) {
        reportFailures();
        return outOfTime(extracted.field, "at record " + std::to_string(index + 1) + " of " +
                                              std::to_string(total) + "; the rows of the " +
                                              std::to_string(index) +
                                              " records before it are kept");
      }
      // Grouped by field: the first failing record's index and reason are kept, and later records
      // failing at the same field only raise the count.
      auto same = std::find_if(failures.begin(), failures.end(), [&](const TemplateFailure& f) {
        return f.field == extracted.field;
      });
      if (same == failures.end()) {
        failures.push_back(TemplateFailure{index, extracted.field, extracted.status.message()});
      } else {
        ++same->records;
      }
    }
    sink.addRow(std::move(extracted.row));
  }
  reportFailures();
  return Status::ok();
}

void RecordMatcher::AddToGrid(std::string_view record, int recordIndex, RecordSink& sink) {
  // No budget and no trace: one record is matched without a time limit, and its failure is
  // reported at once instead of being grouped.
  Extracted extracted = extractRow<false>(record, nullptr);
  if (!extracted.status.isOk()) {
    sink.templateFailed(TemplateFailure{recordIndex, extracted.field, extracted.status.message()});
  }
  sink.addRow(std::move(extracted.row));
}

template <bool kExplain>
RecordMatcher::Extracted RecordMatcher::extractRow(std::string_view record, MatchBudget* budget,
                                                   [[maybe_unused]] MatchTrace* trace,
                                                   [[maybe_unused]] int firstLine) {
  const std::vector<TemplateField>& fields = m_template.fields;
  ResultRow row(fields.size());
  // Shared with the lambdas and returned: it names the field in progress when extraction stops,
  // and equals the field count after a full row.
  int field = 0;
  // kExplain: the cell being made. Without it, nothing: the lambdas are generic so that their
  // bodies exist only where an explaining branch calls them.
  struct NoCell {};
  [[maybe_unused]] std::conditional_t<kExplain, CellTrace, NoCell> cellTrace;
  [[maybe_unused]] auto startCell = [&](auto& traced, const TemplateField& f) {
    traced = CellTrace{};
    traced.field = field;
    traced.multiple = f.multiple && field > 0;
    traced.capitalized = f.capitalized;
    traced.tagPattern = TagToRegex(f.tag) + kValueSuffix;
  };
  [[maybe_unused]] auto endCell = [&](auto& traced, const std::string& cell) {
    traced.cell = cell;
    trace->cellMade(traced);
  };

  // Fills the row; an error names what failed, and the row keeps what was filled before.
  auto extract = [&]() -> Status {
    if (fields.empty()) return Status::ok();
    if constexpr (kExplain) startCell(cellTrace, fields[0]);
    // Field 0's value is the first line of the record that its tag plus ": (.+)" matches, compiled
    // without the caseless flag of the record start, and it gets no cleaning but capitalization.
    auto first = tagPattern(fields[0]);
    if (!first) return first.status();
    auto found = first->find(record, 0, budget);
    if (!found) return found.status();
    // A record whose field 0 has no value line gives an empty row with ok status, and its other
    // fields are not searched.
    if (!found->has_value()) {
      if constexpr (kExplain) endCell(cellTrace, row[0]);
      return Status::ok();
    }
    std::string value((*found)->lastGroup());
    // lastGroup is the ": (.+)" group, which comes after any groups the tag's "*" added.
    row[0] = fields[0].capitalized ? CapitalizeWords(value) : std::move(value);
    if constexpr (kExplain) {
      TracedValue traced = tracedValue(record, (*found)->begin(), firstLine);
      traced.raw = std::string((*found)->lastGroup());
      traced.value = row[0];
      cellTrace.values.push_back(std::move(traced));
      endCell(cellTrace, row[0]);
    }

    // The multiple option applies only from field 1 on; field 0 always takes its first value
    // alone.
    for (field = 1; field < static_cast<int>(fields.size()); ++field) {
      const TemplateField& f = fields[static_cast<std::size_t>(field)];
      if constexpr (kExplain) startCell(cellTrace, f);
      // A field without a tag compiles and searches nothing; its cell stays empty rather than
      // taking the formula filler.
      if (f.tag.empty()) {
        if constexpr (kExplain) {
          cellTrace.skipped = true;
          cellTrace.tagPattern.clear();
          endCell(cellTrace, std::string());
        }
        continue;
      }
      auto pattern = tagPattern(f);
      if (!pattern) return pattern.status();
      std::string& cell = row[static_cast<std::size_t>(field)];

      // A single e-mail, web-link or phone field sets its formula aside; its own cleaning runs
      // instead.
      const std::string_view formula = usesFormula(f) ? std::string_view(f.formula) : "";
      if (f.multiple) {
        if constexpr (kExplain) {
          if (!formula.empty()) cellTrace.cleaner = Cleaner::kFormula;
          cellTrace.capitalized = false;  // no option but the formula applies to a multiple field
        }
        // Every value line of the record is collected, each cleaned by the formula alone and none
        // capitalized, joined by kValueJoiner; each search resumes at the end of the previous
        // match.
        bool any = false;
        for (std::size_t from = 0;;) {
          auto next = pattern->find(record, from, budget);
          if (!next) return next.status();
          if (!next->has_value()) break;
          [[maybe_unused]] bool matched = false;
          auto part = applyFormula((*next)->lastGroup(), formula, &m_cache, budget,
                                   kExplain ? &matched : nullptr);
          if (!part) return part.status();
          if (any) cell += kValueJoiner;
          cell += *part;
          any = true;
          if constexpr (kExplain) {
            TracedValue traced = tracedValue(record, (*next)->begin(), firstLine);
            traced.raw = std::string((*next)->lastGroup());
            traced.value = *part;
            traced.formulaMatched = matched;
            cellTrace.values.push_back(std::move(traced));
          }
          from = (*next)->end();
        }
        // No line matched: the filler stands in, as it does for a single field below.
        if (!any) cell = NoMatchFiller(f.formula);
        if constexpr (kExplain) endCell(cellTrace, cell);
        continue;
      }

      // A single field takes only its first matching line in the record.
      auto match = pattern->find(record, 0, budget);
      if (!match) return match.status();
      if constexpr (kExplain) {
        cellTrace.cleaner = f.email            ? Cleaner::kEmail
                            : f.http           ? Cleaner::kWebLink
                            : f.phone          ? Cleaner::kPhone
                            : !formula.empty() ? Cleaner::kFormula
                                               : Cleaner::kNone;
      }
      if (!match->has_value()) {
        cell = NoMatchFiller(f.formula);
        if constexpr (kExplain) endCell(cellTrace, cell);
        continue;
      }
      const std::string_view raw = (*match)->lastGroup();
      std::string cleaned;
      [[maybe_unused]] bool matched = false;
      // The first option set wins: e-mail, then web link, then phone, then the formula; of these
      // only the web-link cleaning can fail and stop the row here.
      if (f.email) {
        cleaned = ExtractEmail(raw);
      } else if (f.http) {
        auto link = ExtractWebLink(raw);
        if (!link) return link.status();
        cleaned = std::move(*link);
      } else if (f.phone) {
        cleaned = ExtractPhone(raw);
      } else {
        auto applied = applyFormula(raw, formula, &m_cache, budget, kExplain ? &matched : nullptr);
        if (!applied) return applied.status();
        cleaned = std::move(*applied);
      }
      // Capitalization comes after cleaning, so it works on the cleaned text, not the raw line.
      cell = f.capitalized ? CapitalizeWords(cleaned) : std::move(cleaned);
      if constexpr (kExplain) {
        TracedValue traced = tracedValue(record, (*match)->begin(), firstLine);
        traced.raw = std::string(raw);
        traced.value = cell;
        traced.formulaMatched = matched;
        cellTrace.values.push_back(std::move(traced));
        endCell(cellTrace, cell);
      }
    }
    return Status::ok();
  };

  Status status = extract();
  // The row keeps the cells filled before a failure; cells of the fields after the failing one
  // stay empty.
  return Extracted{std::move(row), std::move(status), field};
}

Result<Pattern> RecordMatcher::recordStartPattern() {
  // Caseless and dot-all, flags that the value patterns lack; SplitIntoRecords and checkPatterns
  // both get it from here.
  return m_cache.get(m_template.fields[0].tag, Pattern::kCaseless | Pattern::kDotAll);
}

Result<Pattern> RecordMatcher::tagPattern(const TemplateField& field) {
  return m_cache.get(TagToRegex(field.tag) + kValueSuffix);
}

bool RecordMatcher::usesFormula(const TemplateField& field) {
  if (field.formula.empty()) return false;
  // A multiple field applies its formula even when e-mail, web link or phone is set, since those
  // cleanings run only for single values.
  return field.multiple || !(field.email || field.http || field.phone);
}

std::vector<PatternFailure> RecordMatcher::checkPatterns() {
  std::vector<PatternFailure> failures;
  auto check = [&](int field, const char* what, const Result<Pattern>& compiled) {
    if (!compiled) failures.push_back({field, what, compiled.status().message()});
  };
  const std::vector<TemplateField>& fields = m_template.fields;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const TemplateField& f = fields[i];
    const int index = static_cast<int>(i);
    if (i == 0) {
      // Field 0 always takes part: it cuts the page into records and fills the first cell.
      check(index, kRecordStartPattern, recordStartPattern());
      // Field 0's formula is not checked, as extractRow never applies one to field 0.
      check(index, kTagPattern, tagPattern(f));
      continue;
    }
    if (f.tag.empty()) continue;  // a field without a tag stays empty and compiles nothing
    check(index, kTagPattern, tagPattern(f));
    if (usesFormula(f)) {
      // Through ApplyFormula itself, on an empty value: it compiles the formula as it does for
      // every cell, and fails only when that does not compile.
      const Result<std::string> applied = ApplyFormula("", f.formula, &m_cache);
      if (!applied) failures.push_back({index, kFormulaPattern, applied.status().message()});
    }
  }
  return failures;
}

}  // namespace quor
