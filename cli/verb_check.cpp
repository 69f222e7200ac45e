// quor check TEMPLATE: loads a template, compiles every pattern that record matching uses,
// describes it and warns about what loads but will not work as its author meant (names the
// reader never asks for, a FieldCount that disagrees with the keys, a next-page pattern that
// blanks split, formulas that are never applied). With --page SOURCE it also runs the template on
// that page and reports how well it fits.

#include <algorithm>
#include <iostream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "cli/page_load.h"
#include "cli/verb_support.h"
#include "cli/verbs.h"
#include "extractor/capture/next_page.h"
#include "extractor/capture/next_page_diagnosis.h"
#include "extractor/engine/page_text.h"
#include "extractor/engine/record_matcher.h"
#include "template/ini_file.h"
#include "template/template.h"
#include "template/text.h"

namespace quor::cli {
namespace {

// Filled by CLI11 while registerCheck's options are parsed and read once by runCheck; an empty
// page means --page was not given.
struct CheckOptions {
  std::string path;
  bool json = false;
  bool strict = false;
  std::string page;
};

std::string inQuotes(std::string_view text) { return "\"" + std::string(text) + "\""; }

// Edit distance of the texts with A-Z folded, for "did you mean".
std::size_t distance(std::string_view a, std::string_view b) {
  const std::string x = asciiLower(a);
  const std::string y = asciiLower(b);
  // Uses a single row of the edit-distance table: row[j] holds the distance from the first i
  // letters of x to the first j of y, and diagonal keeps the previous row's row[j-1]. Example:
  // "Feilds" and "Fields" differ by two substitutions, so the result is 2.
  std::vector<std::size_t> row(y.size() + 1);
  for (std::size_t j = 0; j <= y.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= x.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= y.size(); ++j) {
      const std::size_t above = row[j];
      // The three choices are deleting from x, inserting into x, or replacing a letter, which is
      // free when the letters match.
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (x[i - 1] == y[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[y.size()];
}

// " (did you mean X?)" for the known name nearest to name, or nothing when none is near.
std::string nearest(std::string_view name, const std::vector<std::string>& known) {
  // Starting from npos lets the first name always win; a later name replaces it only when strictly
  // nearer, so a tie keeps the earlier one.
  std::size_t best = std::string::npos;
  std::string bestName;
  for (const std::string& k : known) {
    const std::size_t d = distance(name, k);
    if (d < best) {
      best = d;
      bestName = k;
    }
  }
  // Near means within max(2, a third of the suggestion's length). "Feilds" is 2 from "Fields",
  // within the limit 2, so it is suggested; a 14-letter name allows 4. An empty known list gives
  // nothing.
  if (bestName.empty() || best > std::max<std::size_t>(2, bestName.size() / 3)) return {};
  return " (did you mean " + bestName + "?)";
}

// The sections a template has, with the keys of each; an empty list stands for field indexes.
const std::map<std::string, std::vector<std::string>>& knownSections() {
  // Keys are compared without regard to case. [Fields] takes both FieldCount and field indexes.
  static const std::map<std::string, std::vector<std::string>> sections = {
      {"Fields", {"FieldCount"}},
      {"WebSource", {"URL"}},
      {"Author", {"Name"}},
      {"Formulas", {}},
      {"NextPage", {"Type", "Pattern", "Delay", "LinkType"}},
      {"Multiple", {}},
      {"Emails", {}},
      {"HTTPs", {}},
      {"Phones", {}},
      {"Capitalized", {}},
      {"PhoneToggles", {"Pattern"}},
  };
  return sections;
}

// Lower-case, as lintFile compares them against asciiLower(section); [Formulas] is not here, so
// its indexed keys are checked as formulas.
const std::set<std::string> kFlagSections = {"multiple", "emails", "https", "phones",
                                             "capitalized"};

// The field index a key names: decimal digits as the reader writes them ("0", "12"), or -1.
int fieldIndex(std::string_view key) {
  // Accepts one to three digits with no leading zero, so 0 to 999: "12" gives 12, while "007",
  // "1000", "-1" and the empty key give -1.
  if (key.empty() || key.size() > 3 || (key.size() > 1 && key[0] == '0')) return -1;
  int n = 0;
  for (char c : key) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
  }
  return n;
}

// "2, 3 and 5".
std::string listed(const std::vector<int>& numbers) {
  // One number prints alone, and an empty list prints nothing.
  std::string out;
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    if (i > 0) out += i + 1 == numbers.size() ? " and " : ", ";
    out += std::to_string(numbers[i]);
  }
  return out;
}

// The value the template file should hold so that the reader yields text: text in single
// quotes when it begins and ends with the same quote (which the reader would strip).
std::string fileValue(const std::string& text) {
  // Example: text "a b" with its double quotes becomes '"a b"' in single quotes, so the reader
  // strips only the outer pair. A lone quote is too short to wrap.
  if (text.size() >= 2 && text.front() == text.back() &&
      (text.front() == '"' || text.front() == '\'')) {
    return (text.front() == '"' ? "'" : "\"") + text + (text.front() == '"' ? "'" : "\"");
  }
  return text;
}

// Names the file holds that the reader never asks for, keys given twice, a FieldCount that
// disagrees with the field keys, flags that do not read as meant.
void lintFile(const IniFile& ini, const ExtractionTemplate& t, std::vector<std::string>& out) {
  // Suggestions for unknown sections come in the map's order, so among equally near names the
  // alphabetically first wins.
  std::vector<std::string> sectionNames;
  for (const auto& [name, keys] : knownSections()) sectionNames.push_back(name);
  const int fieldCount = static_cast<int>(t.fields.size());
  std::set<std::string> sectionsSeen;
  std::set<std::string> keysSeen;
  std::set<int> tags;
  std::vector<int> tagsBeyond;
  // An entry with an empty key is the section header itself; e.line gives the template file's line
  // for each message.
  for (const IniFile::Entry& e : ini.entries()) {
    const std::string section = asciiLower(e.section);
    const std::string at = "line " + std::to_string(e.line) + ": ";
    if (e.section.empty()) {
      out.push_back(at + "the key " + inQuotes(e.key) +
                    " stands before any section; it is not read");
      continue;
    }
    const auto known =
        std::find_if(knownSections().begin(), knownSections().end(),
                     [&](const auto& s) { return equalsIgnoringAsciiCase(s.first, e.section); });
    // An unknown section is reported once, at its header; its keys are skipped without a message
    // each.
    if (known == knownSections().end()) {
      if (e.key.empty()) {
        out.push_back(at + "unknown section [" + e.section + "]" +
                      nearest(e.section, sectionNames) + "; its keys are not read");
      }
      continue;
    }
    if (e.key.empty()) {
      // Sections are kept lower-cased, so [fields] after [Fields] counts as a repeat.
      if (!sectionsSeen.insert(section).second) {
        out.push_back(at + "the section [" + e.section +
                      "] appears a second time; only the first one is read");
      }
      continue;
    }
    const std::string name = "[" + known->first + "] " + e.key;
    // Section and key are lower-cased and joined by a newline so that the two names cannot run
    // together, which names each key once per section.
    if (!keysSeen.insert(section + "\n" + asciiLower(e.key)).second) {
      out.push_back(at + name + " appears a second time; only the first one is read");
      continue;
    }
    const std::vector<std::string>& keys = known->second;
    // A named key of a known section needs no further check.
    if (std::any_of(keys.begin(), keys.end(),
                    [&](const std::string& k) { return equalsIgnoringAsciiCase(k, e.key); })) {
      continue;
    }
    // Sections with no named keys take only indexes; [Fields] takes both, so a key there that is
    // neither FieldCount nor a number is unknown.
    const bool indexed = keys.empty() || known->first == "Fields";
    const int index = indexed ? fieldIndex(e.key) : -1;
    if (index < 0) {
      std::vector<std::string> suggestions = keys;
      // Adding "0" lets a misspelt index such as "O" be pointed at a number.
      if (indexed) suggestions.push_back("0");
      out.push_back(at + "unknown key " + name + nearest(e.key, suggestions) + "; it is not read");
      continue;
    }
    // Tags are only gathered here; FieldCount is checked against all of them after the loop, in
    // one message.
    if (known->first == "Fields") {
      tags.insert(index);
      if (index >= fieldCount) tagsBeyond.push_back(index);
      continue;
    }
    const bool flag = kFlagSections.count(section) > 0;
    const std::string what = flag ? "flag" : "formula";
    // An index at or beyond FieldCount names no field: with FieldCount 3, a formula for field 3 is
    // reported.
    if (index >= fieldCount) {
      out.push_back(at + "a " + what + " for field " + std::to_string(index) +
                    ", which does not exist (FieldCount is " + std::to_string(fieldCount) + ")");
    } else if (flag) {
      // A value that is no number reads as off, whatever it says.
      const std::string value = ini.readString(e.section, e.key, "");
      // An empty value is not reported; parseProfileInteger decides what counts as a number.
      long long number = 0;
      if (!value.empty() && !parseProfileInteger(value, number)) {
        out.push_back(at + name + "=" + value + " reads as off: a flag is on when it reads as a " +
                      "number other than 0; write 1");
      }
    }
  }
  // Example: FieldCount 3 and tags 0, 1, 2 and 4 give "a tag for field 4, which is not read".
  if (!tagsBeyond.empty()) {
    const bool one = tagsBeyond.size() == 1;
    out.push_back("FieldCount is " + std::to_string(fieldCount) + ", but [Fields] has " +
                  (one ? "a tag for field " : "tags for fields ") + listed(tagsBeyond) +
                  (one ? ", which is not read" : ", which are not read") +
                  "; FieldCount counts every field");
  }
  std::vector<int> missing;
  for (int i = 0; i < fieldCount; ++i) {
    if (tags.count(i) == 0) missing.push_back(i);
  }
  // The authoring program's next-page row counts in FieldCount without a tag of its own.
  const bool nextPageRow = !t.nextPagePattern.empty() || !t.nextPageType.empty();
  // Example: FieldCount 4 with tags 0 to 2 leaves field 3 missing. With a [NextPage] Type or
  // Pattern, that one gap is taken as the next-page row and passes; without one, it is reported.
  if (missing.size() > (nextPageRow ? 1u : 0u)) {
    out.push_back("FieldCount is " + std::to_string(fieldCount) + ", but " +
                  (missing.size() == 1 ? "field " : "fields ") + listed(missing) +
                  (missing.size() == 1 ? " has" : " have") +
                  " no tag in [Fields]: a field without one reads as \"--\" and stays empty");
  }
}

// Characters of a formula that work as regular-expression syntax where the author probably
// meant the character itself.
void lintFormula(int index, const TemplateField& f, std::vector<std::string>& out) {
  // Only the first problem a formula shows is reported, since each check below ends the function.
  const std::string at = "field " + std::to_string(index) + ": formula " + inQuotes(f.formula);
  if (index == 0) {
    out.push_back(at +
                  " is never applied: field 0 only starts the record and takes its value "
                  "as it stands");
    return;
  }
  // The cleaners replace the formula only for a field that is not multiple; with multiple set, the
  // formula is checked below.
  if (!f.multiple && (f.email || f.http || f.phone)) {
    const char* cleaner = f.email ? "e-mail address" : f.http ? "web link" : "phone number";
    out.push_back(at + " is never applied: the field's value is cleaned as " +
                  std::string(f.email ? "an " : "a ") + cleaner + " instead");
    return;
  }
  // Outside the braces, a part of the formula that a value can never hold as written.
  int depth = 0;
  for (std::size_t i = 0; i < f.formula.size(); ++i) {
    const char c = f.formula[i];
    // Braces and everything inside them are skipped; depth counts nesting, so "{a{b}c}" is skipped
    // whole.
    if (c == '{') ++depth;
    if (c == '}') --depth;
    if (depth > 0 || c == '{' || c == '}') continue;
    // A backslash skips the character after it, so "\(" passes as the literal character.
    if (c == '\\') {
      ++i;
      continue;
    }
    if (c == '(' || c == ')') {
      out.push_back(at + ": \"" + std::string(1, c) +
                    "\" is read as a group of the regular expression, not as the character, so "
                    "values that hold it do not match as written; write \"\\" +
                    std::string(1, c) + "\"");
      return;
    }
    // A "^" at the very start and a "$" at the very end are real anchors and pass; "a^b" is
    // reported at its "^".
    if ((c == '^' && i > 0) || (c == '$' && i + 1 < f.formula.size())) {
      out.push_back(at + ": \"" + std::string(1, c) +
                    "\" in the middle anchors to the start or end of the value, so the formula "
                    "can never match; write \"\\" +
                    std::string(1, c) + "\" for the character");
      return;
    }
    if (c == '\r' || c == '\n') {
      out.push_back(at +
                    " holds a line break, which a value never holds (its line breaks "
                    "read as \xC2\xB7), so it can never match");
      return;
    }
  }
  // Reached only when none of the checks above returned.
  if (f.formula.find("{}") != std::string::npos) {
    out.push_back(at + ": \"{}\" is a part that takes nothing; its column stays empty");
  }
}

// A pattern that blanks split into more alternatives than its "|" shows, under a type that
// compares whole texts.
void lintAlternatives(const std::string& what, const std::string& key, const std::string& pattern,
                      std::vector<std::string>& out) {
  // A pattern that already holds a double quote uses quoting and is left alone.
  if (pattern.find('"') != std::string::npos) return;
  // The whole pattern is split by splitDelimitedText, which gives the count and the names for the
  // message.
  const std::vector<std::string> alternatives = splitDelimitedText(pattern);
  std::string fixed;
  bool split = false;
  std::string piece;
  std::size_t start = 0;
  // Walks the "|" pieces, including the empty piece after a trailing "|". Meanwhile it builds
  // fixed, the same pattern with each piece of several words in double quotes.
  while (start <= pattern.size()) {
    std::size_t bar = pattern.find('|', start);
    if (bar == std::string::npos) bar = pattern.size();
    piece = pattern.substr(start, bar - start);
    const std::vector<std::string> words = splitDelimitedText(piece);
    if (start > 0) fixed += '|';
    // Example: Next page|More gives "Next page"|More. Next page alone gives "Next page", which
    // fileValue then wraps in single quotes so the reader keeps the double quotes.
    if (words.size() > 1) {
      split = true;
      std::string phrase = piece;
      // Only blanks and tabs at the piece's ends are trimmed; the inner spacing is kept inside the
      // quotes.
      phrase.erase(0, phrase.find_first_not_of(" \t"));
      phrase.erase(phrase.find_last_not_of(" \t") + 1);
      fixed += "\"" + phrase + "\"";
    } else {
      // A piece of one word keeps that word as splitDelimitedText returns it; an empty piece adds
      // nothing between its bars.
      fixed += words.empty() ? std::string() : words[0];
    }
    start = bar + 1;
  }
  if (!split) return;
  std::string names;
  for (std::size_t i = 0; i < alternatives.size(); ++i) {
    if (i > 0) names += i + 1 == alternatives.size() ? " and " : ", ";
    names += inQuotes(alternatives[i]);
  }
  out.push_back(what + " " + inQuotes(pattern) + " is " + std::to_string(alternatives.size()) +
                " alternatives, " + names +
                ": a blank separates alternatives as \"|\" does; for one phrase write " + key +
                "=" + fileValue(fixed));
}

void lintRules(const ExtractionTemplate& t, std::vector<std::string>& out) {
  for (std::size_t i = 0; i < t.fields.size(); ++i) {
    const TemplateField& f = t.fields[i];
    if (!f.formula.empty()) lintFormula(static_cast<int>(i), f, out);
  }
  // A '*' in field 0's tag is regular-expression syntax, unlike in the other tags, which pass
  // through TagToRegex (see lintTagsOnPage).
  if (!t.fields.empty() && t.fields[0].tag.find('*') != std::string::npos) {
    out.push_back("field 0: tag " + inQuotes(t.fields[0].tag) +
                  " starts records as a regular expression as it stands, where \"*\" repeats the "
                  "character before it (in the other fields' tags it stands for any text)");
  }
  // NextPagebyLink is judged apart from the types knownNextPageType recognises.
  const bool linkRule = t.nextPageType == kNextPageByLink;
  const std::string known = knownNextPageType(t.nextPageType);
  if (!t.nextPageType.empty() && known.empty() && !linkRule) {
    out.push_back("[NextPage] Type=" + t.nextPageType + " is not a next-page type" +
                  nearest(t.nextPageType, {"NextPagebyText", "NextPagebyTitle", "NextPagebyID",
                                           "NextPagebyClass", "NextPagebyImage"}) +
                  "; no element matches it, so a capture stops after the first page");
  }
  if (linkRule && !t.nextPageDelay) {
    out.push_back(
        "[NextPage] Type=NextPagebyLink matches only together with Delay=1; without it "
        "a capture stops after the first page");
  }
  if (!t.nextPageType.empty() && t.nextPagePattern.empty()) {
    out.push_back("[NextPage] has a Type but no Pattern: there is no next-page rule");
  }
  if (t.nextPageType.empty() && !t.nextPagePattern.empty()) {
    out.push_back("[NextPage] has a Pattern but no Type: no element matches it");
  }
  const std::string type = asciiLower(t.nextPageType);
  // The type is lower-cased, so an image rule skips this check whatever its case. Unknown types
  // skip it too.
  if (type != "nextpagebyimage" && (!known.empty() || linkRule)) {
    lintAlternatives("[NextPage] Pattern", "Pattern", t.nextPagePattern, out);
  }
  // Any lower-case letter in LinkType triggers this; an all-capital value passes.
  if (!t.nextPageLinkType.empty() && asciiUpper(t.nextPageLinkType) != t.nextPageLinkType) {
    out.push_back("[NextPage] LinkType=" + t.nextPageLinkType +
                  " never equals a tag name, which is compared in capitals; write " +
                  asciiUpper(t.nextPageLinkType));
  }
  // Phone toggles are checked whatever the next-page rule is.
  lintAlternatives("[PhoneToggles] Pattern", "Pattern", t.phoneTogglePattern, out);
}

// ---- --page: the template run on one page ----

struct FieldHealth {
  // Counts records whose cell is neither empty nor the formula's NoMatchFiller.
  int filled = 0;
  int formulaMissed = 0;          // values the formula did not cut into its parts
  std::string formulaMissSample;  // the first such value
};

// Built by runOnPage and printed as text by printHealth or as JSON by healthJson. Of nextPage,
// nearest and nextPageError, at most one is set, and none is set when the rule has no pattern.
struct PageHealth {
  std::string source;
  int records = 0;
  std::vector<FieldHealth> fields;
  // Records (counted from 1) whose rows have fewer cells than the most any row has.
  std::vector<int> shortRows;
  // The largest cell count over all rows, where a cell of n values counts n.
  std::size_t mostCells = 0;
  std::map<std::size_t, int> cellCounts;  // cells -> rows
  std::vector<std::string> failures;
  std::string matchError;
  std::optional<NextPageCandidate> nextPage;
  std::string nextPageAlternative;
  std::vector<NearCandidate> nearest;
  std::string nextPageError;
};

// Keeps every row and failure that matching reports, so runOnPage can count them after
// AnalyzeNewData returns.
class CollectingSink : public RecordSink {
 public:
  void addRow(ResultRow row) override { rows.push_back(std::move(row)); }
  void templateFailed(const TemplateFailure& f) override { failures.push_back(f); }
  std::vector<ResultRow> rows;
  std::vector<TemplateFailure> failures;
};

// Counts kValueJoiner's first character: a cell with n of them holds n + 1 values.
std::size_t joiners(std::string_view cell) {
  return static_cast<std::size_t>(std::count(cell.begin(), cell.end(), kValueJoiner[0]));
}

// The signature that leads a page-text line (what precedes its first ": "), with the number of
// lines it leads.
std::map<std::string, int> signatures(std::string_view pageText) {
  // Counts each line's signature as pageTextLines gives it, so lintTagsOnPage tries every
  // signature once, however many lines share it.
  std::map<std::string, int> heads;
  for (const PageTextLine& line : pageTextLines(pageText)) ++heads[std::string(line.signature)];
  return heads;
}

// Tags that match the end of longer signatures on the page besides (or instead of) their own.
void lintTagsOnPage(const ExtractionTemplate& t, const std::map<std::string, int>& heads,
                    std::vector<std::string>& out) {
  PatternCache cache;
  for (std::size_t i = 0; i < t.fields.size(); ++i) {
    const std::string& tag = t.fields[i].tag;
    if (tag.empty()) continue;
    // Field 0's tag is compiled raw, caseless and with dot matching all; the other tags go through
    // TagToRegex with ": (.+)" after.
    Result<Pattern> pattern = i == 0 ? cache.get(tag, Pattern::kCaseless | Pattern::kDotAll)
                                     : cache.get(TagToRegex(tag) + ": (.+)");
    // A tag that does not compile is skipped here.
    if (!pattern) continue;
    std::vector<std::string> inside;
    int lines = 0;
    for (const auto& [head, count] : heads) {
      // Each signature is tried as the line "SIGNATURE: x" would read.
      const std::string subject = head + ": x";
      Result<std::optional<Match>> m = pattern->find(subject);
      if (!m || !m->has_value()) continue;
      // Field 0's tag alone starts records; the other fields' patterns must reach ": ".
      const bool whole = (*m)->begin() == 0 && (i > 0 || (*m)->end() >= head.size());
      if (whole) continue;
      inside.push_back(head);
      lines += count;
    }
    if (inside.empty()) continue;
    std::string names;
    // At most three signatures are named; the rest are counted, as in "A, B, C and 2 more".
    for (std::size_t k = 0; k < inside.size() && k < 3; ++k) names += (k ? ", " : "") + inside[k];
    if (inside.size() > 3) names += " and " + std::to_string(inside.size() - 3) + " more";
    out.push_back("field " + std::to_string(i) + ": tag " + inQuotes(tag) +
                  " also matches inside the longer signature" + (inside.size() > 1 ? "s " : " ") +
                  names + " (" + std::to_string(lines) + (lines == 1 ? " line" : " lines") +
                  " of the page); write the whole signature");
  }
}

std::optional<PageHealth> runOnPage(const ExtractionTemplate& t, const std::string& source,
                                    std::vector<std::string>& warnings) {
  // loadPageFor has already said why on standard error; runCheck turns the empty result into exit
  // status 2.
  std::unique_ptr<Browser> browser = loadPageFor("check", source);
  if (!browser) return std::nullopt;
  Document& document = *browser->document();
  Result<std::string> text = GetValidHTML(document);
  if (!text) {
    std::cerr << "quor check: " << source << ": " << text.status().message() << "\n";
    return std::nullopt;
  }
  PageHealth health;
  health.source = source;
  health.fields.resize(t.fields.size());
  // Tag warnings join the template's warnings before matching runs.
  lintTagsOnPage(t, signatures(*text), warnings);

  CollectingSink sink;
  RecordMatcher matcher(t);
  // A matching error is kept for the report instead of ending the check; the rows collected are
  // still counted.
  if (const Status matched = matcher.AnalyzeNewData(*text, sink); !matched) {
    health.matchError = matched.message();
  }
  health.records = static_cast<int>(sink.rows.size());
  for (const ResultRow& row : sink.rows) {
    std::size_t cells = 0;
    // Cells past the template's fields are not counted.
    for (std::size_t i = 0; i < row.size() && i < t.fields.size(); ++i) {
      const TemplateField& f = t.fields[i];
      const std::string& cell = row[i];
      cells += joiners(cell) + 1;
      // An empty cell or the formula's no-match filler counts as not filled.
      if (cell.empty() || cell == NoMatchFiller(f.formula)) continue;
      ++health.fields[i].filled;
      const std::size_t parts =
          static_cast<std::size_t>(std::count(f.formula.begin(), f.formula.end(), '{'));
      // A formula of k parts missed when the cell holds fewer than k values: "{a} {b} {c}" has 3
      // parts, and a cell with no joiner holds 1 value. Field 0 and cleaned fields never apply the
      // formula (see lintFormula), and multiple fields are left out.
      if (i > 0 && !f.multiple && !(f.email || f.http || f.phone) && parts > 1 &&
          joiners(cell) + 1 < parts) {
        // The post-increment keeps the first missed value as the sample.
        if (health.fields[i].formulaMissed++ == 0) health.fields[i].formulaMissSample = cell;
      }
    }
    ++health.cellCounts[cells];
    health.mostCells = std::max(health.mostCells, cells);
  }
  // A second pass is needed because mostCells is known only once every row is seen; records are
  // numbered from 1.
  for (std::size_t r = 0; r < sink.rows.size(); ++r) {
    std::size_t cells = 0;
    for (std::size_t i = 0; i < sink.rows[r].size() && i < t.fields.size(); ++i) {
      cells += joiners(sink.rows[r][i]) + 1;
    }
    if (cells < health.mostCells) health.shortRows.push_back(static_cast<int>(r) + 1);
  }
  // f.record counts from 0, so it is shown plus one.
  for (const TemplateFailure& f : sink.failures) {
    health.failures.push_back("field " + std::to_string(f.field) + " failed in " +
                              std::to_string(f.records) +
                              (f.records == 1 ? " record" : " records") + " (first: record " +
                              std::to_string(f.record + 1) + "): " + f.reason);
  }

  const NextPageRule rule = NextPageRule::fromTemplate(t);
  // Candidates are read only when the rule has a pattern.
  if (!rule.pattern.empty()) {
    Result<std::vector<NextPageCandidate>> candidates =
        document.nextPageCandidates(rule.linkType, nextPageLookAhead(rule));
    if (!candidates) {
      health.nextPageError = candidates.status().message();
    } else if (auto pick = pickNextPageElement(*candidates, rule)) {
      // pick->clicked indexes the candidate list just read.
      health.nextPage = (*candidates)[pick->clicked];
      health.nextPageAlternative = pick->alternative;
    } else {
      health.nearest = nearestNextPageCandidates(*candidates, rule);
    }
  }
  return health;
}

// An element as the report names it: its tag, text and address.
std::string describe(const NextPageCandidate& e) {
  std::string out = asciiUpper(e.tagName) + " " + inQuotes(FlattenLineBreaks(e.innerText));
  if (!e.href.empty()) out += " -> " + e.href;
  return out;
}

void printHealth(const ExtractionTemplate& t, const PageHealth& h) {
  std::cout << "page: " << h.source << "\n"
            << "  records:    " << h.records << "\n";
  std::vector<int> never;
  for (std::size_t i = 0; i < t.fields.size(); ++i) {
    // h.fields has one entry per template field, as runOnPage sized it.
    const FieldHealth& f = h.fields[i];
    std::cout << "    " << i << "  " << t.fields[i].tag << "  filled in " << f.filled << " of "
              << h.records << "\n";
    if (f.filled == 0) never.push_back(static_cast<int>(i));
    if (f.formulaMissed > 0) {
      std::cout << "       the formula did not match " << f.formulaMissed
                << " of them (first: " << inQuotes(f.formulaMissSample)
                << "), kept whole in one cell\n";
    }
  }
  // With no records every field is unfilled, so the list would say nothing new.
  if (h.records > 0 && !never.empty()) {
    std::cout << "  never matched: " << (never.size() == 1 ? "field " : "fields ") << listed(never)
              << "\n";
  }
  if (!h.shortRows.empty()) {
    // At most the first 10 records are listed, with ", ..." when there are more.
    std::vector<int> shown(h.shortRows.begin(),
                           h.shortRows.begin() + std::min<std::size_t>(h.shortRows.size(), 10));
    std::cout << "  fewer cells: " << h.shortRows.size() << " of " << h.records
              << " rows have fewer than " << h.mostCells << " cells (records " << listed(shown)
              << (h.shortRows.size() > shown.size() ? ", ..." : "") << ")\n";
  }
  for (const std::string& f : h.failures) std::cout << "  failed: " << f << "\n";
  if (!h.matchError.empty()) std::cout << "  matching failed: " << h.matchError << "\n";
  std::cout << "  next page:  ";
  if (t.nextPagePattern.empty()) {
    std::cout << "(no rule)\n";
  } else if (!h.nextPageError.empty()) {
    std::cout << "the candidates could not be read: " << h.nextPageError << "\n";
  } else if (h.nextPage) {
    std::cout << "would click " << describe(*h.nextPage) << " (alternative "
              << inQuotes(h.nextPageAlternative) << ")\n";
  } else {
    std::cout << "no element matches " << t.nextPageType << " " << inQuotes(t.nextPagePattern)
              << (h.nearest.empty() ? ", and none comes near\n" : "; nearest:\n");
    for (const NearCandidate& n : h.nearest) {
      std::cout << "    " << describe(n.element) << ": " << n.why << "\n";
      if (!n.pattern.empty()) {
        std::cout << "      to click it: Type=" << n.type << " Pattern=" << n.pattern << "\n";
      }
    }
  }
}

// The JSON counterpart of printHealth; nextPage is null when no element was picked.
nlohmann::json healthJson(const ExtractionTemplate& t, const PageHealth& h) {
  nlohmann::json fields = nlohmann::json::array();
  for (std::size_t i = 0; i < t.fields.size(); ++i) {
    fields.push_back({{"field", i},
                      {"filled", h.fields[i].filled},
                      {"formulaMissed", h.fields[i].formulaMissed}});
  }
  nlohmann::json next = nullptr;
  if (h.nextPage) {
    next = {{"tag", h.nextPage->tagName},
            {"text", h.nextPage->innerText},
            {"href", h.nextPage->href},
            {"alternative", h.nextPageAlternative}};
  }
  nlohmann::json nearest = nlohmann::json::array();
  for (const NearCandidate& n : h.nearest) {
    nearest.push_back({{"tag", n.element.tagName},
                       {"text", n.element.innerText},
                       {"href", n.element.href},
                       {"why", n.why},
                       {"type", n.type},
                       {"pattern", n.pattern}});
  }
  return {{"source", h.source},       {"records", h.records},   {"fields", fields},
          {"shortRows", h.shortRows}, {"failures", h.failures}, {"nextPage", next},
          {"nearest", nearest}};
}

// Puts the template, its pattern failures and all warnings in one object; runCheck adds "page"
// when --page ran.
nlohmann::json toJson(const ExtractionTemplate& t, const std::vector<PatternFailure>& problems,
                      const std::vector<std::string>& warnings) {
  nlohmann::json fields = nlohmann::json::array();
  for (const TemplateField& f : t.fields) {
    fields.push_back({{"tag", f.tag},
                      {"formula", f.formula},
                      {"multiple", f.multiple},
                      {"email", f.email},
                      {"http", f.http},
                      {"phone", f.phone},
                      {"capitalized", f.capitalized}});
  }
  nlohmann::json errors = nlohmann::json::array();
  for (const PatternFailure& p : problems) {
    errors.push_back({{"field", p.field}, {"pattern", p.pattern}, {"message", p.message}});
  }
  return {{"fields", fields},
          {"sourceUrl", t.sourceUrl},
          {"author", t.author},
          {"nextPage",
           {{"pattern", t.nextPagePattern},
            {"type", t.nextPageType},
            {"linkType", t.nextPageLinkType},
            {"delay", t.nextPageDelay}}},
          {"phoneToggles", t.phoneTogglePattern},
          {"errors", errors},
          {"warnings", warnings}};
}

void printSummary(const std::string& path, const ExtractionTemplate& t,
                  const std::vector<PatternFailure>& problems) {
  std::cout << path << "\n"
            << "  author:     " << t.author << "\n"
            << "  start:      " << (t.sourceUrl.empty() ? "(none)" : t.sourceUrl) << "\n"
            << "  fields:     " << t.fields.size() << "\n";
  for (std::size_t i = 0; i < t.fields.size(); ++i) {
    const TemplateField& f = t.fields[i];
    std::string options;
    // Joins the options that are on with commas.
    auto add = [&](bool on, const char* name) {
      if (on) options += options.empty() ? name : std::string(", ") + name;
    };
    add(f.multiple, "multiple");
    add(f.email, "email");
    add(f.http, "web link");
    add(f.phone, "phone");
    add(f.capitalized, "capitalized");
    std::cout << "    " << i << "  " << f.tag;
    if (!f.formula.empty()) std::cout << "  formula " << f.formula;
    if (!options.empty()) std::cout << "  [" << options << "]";
    std::cout << "\n";
  }
  std::cout << "  next page:  ";
  if (t.nextPageType.empty() && t.nextPagePattern.empty()) {
    std::cout << "(none)\n";
  } else {
    std::cout << t.nextPageType << " \"" << t.nextPagePattern << "\"";
    if (!t.nextPageLinkType.empty()) std::cout << ", also " << t.nextPageLinkType << " elements";
    if (t.nextPageDelay) std::cout << ", with delay";
    std::cout << "\n";
  }
  std::cout << "  phone toggles: "
            << (t.phoneTogglePattern.empty() ? "(none)" : t.phoneTogglePattern) << "\n";
  // Printed only when no pattern failed and there is at least one field to check.
  if (problems.empty() && !t.fields.empty()) {
    std::cout << "All patterns compile.\n";
  }
}

// Loads the template, compiles its patterns, lints the file and its rules, then runs on the page.
// The result goes to standard output, and every diagnostic goes to standard error after it. Exits
// 2 when the template or page cannot be loaded or there are no fields, 1 on a pattern failure (or,
// with --strict, any warning), and 0 otherwise.
int runCheck(const CheckOptions& options) {
  // kOptional lets a template without fields load, so it is still described before being refused
  // below.
  const std::optional<ExtractionTemplate> loaded =
      loadTemplateFor("check", options.path, FieldsRule::kOptional);
  if (!loaded) return 2;
  const ExtractionTemplate& t = *loaded;
  // The patterns record matching compiles, compiled by record matching itself.
  const std::vector<PatternFailure> problems = RecordMatcher(t).checkPatterns();
  // A template without fields cannot capture anything: match and extract refuse it too.
  const bool noFields = t.fields.empty();

  std::vector<std::string> warnings;
  // The file is read again as INI for the lints that need lines and raw keys; if that read fails,
  // the file lints are skipped.
  if (Result<IniFile> ini = IniFile::load(options.path); ini) lintFile(*ini, t, warnings);
  lintRules(t, warnings);

  std::optional<PageHealth> health;
  // --page is ignored for a template without fields.
  if (!options.page.empty() && !noFields) {
    health = runOnPage(t, options.page, warnings);
    if (!health) return 2;
    // fields[0] exists here, since noFields is false.
    if (health->records == 0) {
      warnings.push_back("field 0's tag " + inQuotes(t.fields[0].tag) +
                         " starts no record on the page: nothing would be captured");
    }
  }
  if (options.json) {
    nlohmann::json j = toJson(t, problems, warnings);
    if (health) j["page"] = healthJson(t, *health);
    std::cout << j.dump(2) << "\n";
  } else {
    printSummary(options.path, t, problems);
    if (health) printHealth(t, *health);
  }
  for (const PatternFailure& p : problems) {
    std::cerr << "quor check: field " << p.field << " (" << p.pattern << "): " << p.message << "\n";
  }
  for (const std::string& w : warnings) std::cerr << "quor check: warning: " << w << "\n";
  // Reported after the summary and the messages, and it takes precedence over pattern failures: no
  // fields gives 2 even when a pattern failed.
  if (noFields) {
    std::cerr << "quor check: " << options.path << ": the template has no fields\n";
    return 2;
  }
  if (!problems.empty()) return 1;
  return options.strict && !warnings.empty() ? 1 : 0;
}

}  // namespace

void registerCheck(CLI::App& app, int& exitStatus) {
  auto* cmd = app.add_subcommand(
      "check",
      "Load a template, compile every pattern that record matching uses, describe it and warn "
      "about what will not work as meant; with --page, run it on a page and report how it "
      "fits. Exit status 1 when a pattern does not compile (or, with --strict, on a warning), 2 "
      "when the template or the page cannot be loaded or the template has no fields.");
  // Shared so the options outlive registerCheck: CLI11 fills them while parsing, and the callback
  // reads them afterwards.
  auto options = std::make_shared<CheckOptions>();
  cmd->add_option("TEMPLATE", options->path, "the extraction template (.qvt)")->required();
  cmd->add_flag("--json", options->json, "print one JSON object instead of the summary");
  cmd->add_flag("--strict", options->strict, "exit with status 1 when there is a warning");
  cmd->add_option("--page", options->page,
                  "run the template on this page (address, file:// address or file path) and "
                  "report records, fields, rows and the next-page element");
  // exitStatus is captured by reference, so the caller's int must live until the parse has run the
  // callback.
  cmd->callback([options, &exitStatus] { exitStatus = runCheck(*options); });
}

}  // namespace quor::cli
