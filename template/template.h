#pragma once

// The extraction template: the model both programs share, and its file (.qvt, an INI file).

#include <cstddef>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "template/status.h"

namespace quor {

struct TemplateField {
  // Pattern for the ElementSignature of the lines that hold this field's value; field 0's tag
  // also marks where each record begins. "--" when the file holds no tag for the field.
  std::string tag = "--";
  // Cuts the value into parts; empty means none. A stored formula always contains "{".
  std::string formula;
  bool multiple = false;
  bool email = false;
  bool http = false;
  bool phone = false;
  bool capitalized = false;

  bool operator==(const TemplateField&) const = default;
};

struct ExtractionTemplate {
  static constexpr int kMaxFields = 256;
  static constexpr char kUnknownAuthor[] = "Unknown Author";

  std::vector<TemplateField> fields;
  std::string sourceUrl;
  std::string author = kUnknownAuthor;
  std::string nextPagePattern;
  std::string nextPageType;
  std::string nextPageLinkType;
  bool nextPageDelay = false;
  // Link texts that reveal phone numbers, separated by "|"; empty means no toggling.
  std::string phoneTogglePattern;

  bool operator==(const ExtractionTemplate&) const = default;
};

// One row of the template editor from which the writer builds a file: the tag, a sample value
// or a formula, and the kind (one letter S, M, E, H, P, C, T, or a "Next Page by ..." text).
struct FieldRow {
  std::string tag;
  std::string value;
  std::string kind;
};

// Reads the template file at path. A missing file or missing keys read as defaults (no fields).
// Fails when FieldCount is negative or above kMaxFields, or the file exists but cannot be read;
// the error says why.
Result<ExtractionTemplate> readTemplate(const std::string& path);

// Writes the editor rows as a template into path, keeping sections of the file whose names are
// not the template's own. authorDate is today's date as the user's locale writes it
// (shortDateToday()). The file is replaced atomically; on failure the old file is left intact
// and the error is "Unable to write to <path>".
Status writeTemplate(const std::string& path, const std::vector<FieldRow>& rows,
                     const std::string& url, const std::string& author,
                     const std::string& authorDate);

// The template that writeTemplate(path, rows, url, author, authorDate) followed by
// readTemplate(path) gives, made without a file: the same rules, through the bytes a new file
// would hold. Fails as readTemplate does (more rows than kMaxFields).
Result<ExtractionTemplate> templateFromRows(const std::vector<FieldRow>& rows,
                                            const std::string& url, const std::string& author,
                                            const std::string& authorDate);

// A date in the locale's short date format (LC_TIME) with a four-digit year, e.g. "12/31/2012"
// or "31/12/2012"; shortDateToday() gives today's.
std::string shortDate(const std::tm& date);
std::string shortDateToday();

// At most this many words of a toggle pattern or next-page alternatives are used.
inline constexpr std::size_t kMaxDelimitedItems = 256;

// Splits a "|"-separated list as the templates write them:
// - "|" separates items; outside double quotes every run of characters with codes 1 to 32 also
//   separates them, and such runs at either end and around a "|" are skipped;
// - an item that begins with a double quote runs to the closing quote (or the end of the text),
//   may hold blanks and "|", and "" inside it stands for one quote; characters right after the
//   closing quote begin the next item; a quote inside an unquoted item is an ordinary character;
// - two "|" with nothing or only blanks between them yield an empty item, as does a "|" at the
//   very start, and a "|" that is the very last character yields an empty last item;
// - a text of blanks only yields no items.
// Only the first maxItems items are returned; a NUL character ends the text.
std::vector<std::string> splitDelimitedText(std::string_view text,
                                            std::size_t maxItems = kMaxDelimitedItems);

}  // namespace quor
