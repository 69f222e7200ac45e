/*
 * Converts between the extraction template model and its INI file, using IniFile for storage.
 * Reading goes through templateFromIni, which turns FieldCount and keys named by decimal index
 * into TemplateField entries. Writing goes through writeRowsInto, which first erases the
 * template's own sections and then writes the keys for each editor row. templateFromRows runs the
 * writer and then the reader over serialized bytes, so it gives what a write followed by a read
 * would give. The file also formats short dates in the locale's style with a four-digit year, and
 * splits "|"-separated lists.
 */
#include "template/template.h"

#include <langinfo.h>
#include <locale.h>

#include <ctime>

#include "template/ini_file.h"

namespace quor {
namespace {

// The template's own sections, in the order the writer handles them. Every other section of an
// existing file is kept.
constexpr const char* kOwnSections[] = {"Fields",   "WebSource",   "Formulas",    "Author",
                                        "NextPage", "Multiple",    "Emails",      "HTTPs",
                                        "Phones",   "Capitalized", "PhoneToggles"};

// Values are stored so that the reader gives them back unchanged: CR and LF would end the line
// and become blanks, and a value the reader would trim or unquote is wrapped in one pair of
// double quotes, which the reader strips again.
std::string storedValue(std::string_view value) {
  std::string v(value);
  for (char& c : v) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  // A leading or trailing blank or tab forces quoting, so " a" is stored as "\" a\"" and the
  // reader trims nothing.
  const bool blankEdge =
      !v.empty() && (v.front() == ' ' || v.front() == '\t' || v.back() == ' ' || v.back() == '\t');
  // A value already wrapped in matching quotes, such as 'x', gets one more pair, so the reader
  // strips only the outer pair and gives back 'x'.
  const bool quoted =
      v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front();
  if (blankEdge || quoted) v = "\"" + v + "\"";
  return v;
}

// Removes only code-32 spaces; tabs and other blanks stay.
std::string withoutBlanks(std::string_view kind) {
  std::string out;
  for (const char c : kind) {
    if (c != ' ') out += c;
  }
  return out;
}

// The reader's rules over a loaded profile.
Result<ExtractionTemplate> templateFromIni(const IniFile& ini) {
  // A missing FieldCount reads as 0, which gives a template with no fields rather than an error.
  const long long count = ini.readInteger("Fields", "FieldCount", 0);
  if (count < 0) {
    return Result<ExtractionTemplate>::failure("FieldCount is negative (" + std::to_string(count) +
                                               ")");
  }
  // Range-checked before the resize, so an oversized count is rejected before any allocation.
  if (count > ExtractionTemplate::kMaxFields) {
    return Result<ExtractionTemplate>::failure(
        "FieldCount is " + std::to_string(count) + ", more than the " +
        std::to_string(ExtractionTemplate::kMaxFields) + " fields a template may have");
  }

  ExtractionTemplate t;
  t.fields.resize(static_cast<std::size_t>(count));
  for (std::size_t i = 0; i < t.fields.size(); ++i) {
    const std::string key = std::to_string(i);
    TemplateField& f = t.fields[i];
    // A missing tag reads as "--", the same default TemplateField has.
    f.tag = ini.readString("Fields", key, "--");
    f.formula = ini.readString("Formulas", key, "");
    f.multiple = ini.readBool("Multiple", key, false);
    f.email = ini.readBool("Emails", key, false);
    f.http = ini.readBool("HTTPs", key, false);
    f.phone = ini.readBool("Phones", key, false);
    f.capitalized = ini.readBool("Capitalized", key, false);
  }
  t.sourceUrl = ini.readString("WebSource", "URL", "");
  t.author = ini.readString("Author", "Name", ExtractionTemplate::kUnknownAuthor);
  t.nextPagePattern = ini.readString("NextPage", "Pattern", "");
  t.nextPageType = ini.readString("NextPage", "Type", "");
  t.nextPageDelay = ini.readBool("NextPage", "Delay", false);
  t.nextPageLinkType = ini.readString("NextPage", "LinkType", "");
  t.phoneTogglePattern = ini.readString("PhoneToggles", "Pattern", "");
  return t;
}

// The writer's rules: replaces the template's own sections of ini by the rows.
void writeRowsInto(IniFile& ini, const std::vector<FieldRow>& rows, const std::string& url,
                   const std::string& author, const std::string& authorDate) {
  // Without this erase, keys beyond the new row count would outlive a shorter template, and flags
  // from earlier rows would stay set.
  for (const char* section : kOwnSections) ini.eraseSection(section);
  // Counts every row, next-page rows included, so such a row's index has no Fields key and reads
  // back as tag "--".
  ini.writeString("Fields", "FieldCount", std::to_string(rows.size()));
  ini.writeString("WebSource", "URL", storedValue(url));
  ini.writeString("Author", "Name", storedValue(author + " [" + authorDate + "]"));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const FieldRow& row = rows[i];
    const std::string key = std::to_string(i);
    // An empty kind counts as 'S', a plain field. Only the first letter matters.
    const char kind = row.kind.empty() ? 'S' : row.kind.front();
    // A next-page row sets shared keys, so when there are several, the last one wins.
    if (kind == 'N') {
      ini.writeString("NextPage", "Type", storedValue(withoutBlanks(row.kind)));
      ini.writeString("NextPage", "Pattern", storedValue(row.value));
      continue;
    }
    ini.writeString("Fields", key, storedValue(row.tag));
    // The value is kept only as a formula. A value such as "abc", with no '{', stores nothing.
    if (row.value.find('{') != std::string::npos) {
      ini.writeString("Formulas", key, storedValue(row.value));
    }
    // A flag is written as "1" and an absent key reads as false. 'S' and unknown letters write no
    // flag.
    switch (kind) {
      case 'M':
        ini.writeString("Multiple", key, "1");
        break;
      case 'E':
        ini.writeString("Emails", key, "1");
        break;
      case 'P':
        ini.writeString("Phones", key, "1");
        break;
      case 'H':
        ini.writeString("HTTPs", key, "1");
        break;
      case 'C':
        ini.writeString("Capitalized", key, "1");
        break;
      // The toggle pattern is a single key, so the last 'T' row wins. The row still keeps its tag
      // at its index.
      case 'T':
        ini.writeString("PhoneToggles", "Pattern", storedValue(row.value));
        break;
      default:
        break;
    }
  }
}

}  // namespace

Result<ExtractionTemplate> readTemplate(const std::string& path) {
  auto loaded = IniFile::load(path);
  if (!loaded) return loaded.status();
  return templateFromIni(*loaded);
}

Status writeTemplate(const std::string& path, const std::vector<FieldRow>& rows,
                     const std::string& url, const std::string& author,
                     const std::string& authorDate) {
  // Load and save failures both give this one message, and the detail from IniFile is dropped.
  const Status failed = Status::error("Unable to write to " + path);
  // Loads the existing file so that sections the template does not own are written back.
  auto loaded = IniFile::load(path);
  if (!loaded) return failed;
  writeRowsInto(*loaded, rows, url, author, authorDate);
  if (!loaded->save(path).isOk()) return failed;
  return Status::ok();
}

Result<ExtractionTemplate> templateFromRows(const std::vector<FieldRow>& rows,
                                            const std::string& url, const std::string& author,
                                            const std::string& authorDate) {
  // Starts empty, so no foreign sections take part.
  IniFile ini;
  writeRowsInto(ini, rows, url, author, authorDate);
  // Through the bytes a new file would hold, so that nothing the file format loses is kept.
  return templateFromIni(IniFile::parse(ini.serialize()));
}

std::string shortDate(const std::tm& date) {
  // The locale's date format with a four-digit year, as short dates are shown on the desktop.
  locale_t locale = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(0));
  if (locale == static_cast<locale_t>(0))
    locale = newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(0));
  // Copied, because the string nl_langinfo_l returns belongs to the locale that is freed below.
  std::string format = nl_langinfo_l(D_FMT, locale);
  // Turns "%m/%d/%y" into "%m/%d/%Y". The search restarts at i, where the edited spot no longer
  // matches.
  for (std::size_t i = 0; (i = format.find("%y", i)) != std::string::npos;) format[i + 1] = 'Y';
  char buffer[128];
  // strftime_l returns 0 when the text does not fit in 128 bytes, which yields an empty string.
  const std::size_t n = strftime_l(buffer, sizeof buffer, format.c_str(), &date, locale);
  freelocale(locale);
  return std::string(buffer, n);
}

std::string shortDateToday() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return shortDate(local);
}

namespace {

bool isSeparatorBlank(char c) {
  const auto u = static_cast<unsigned char>(c);
  // NUL is left out because the text has already been cut at the first NUL.
  return u >= 1 && u <= 32;
}

}  // namespace

std::vector<std::string> splitDelimitedText(std::string_view text, std::size_t maxItems) {
  constexpr char kDelimiter = '|';
  constexpr char kQuote = '"';
  // A NUL ends the text, as it ends a C string.
  if (const auto nul = text.find('\0'); nul != std::string_view::npos) text = text.substr(0, nul);

  std::vector<std::string> items;
  std::size_t p = 0;
  const std::size_t n = text.size();
  auto add = [&](std::string item) {
    // Items past maxItems are dropped, but parsing still runs to the end of the text.
    if (items.size() < maxItems) items.push_back(std::move(item));
  };
  while (p < n && isSeparatorBlank(text[p])) ++p;
  while (p < n) {
    std::string item;
    if (text[p] == kQuote) {
      ++p;
      while (p < n) {
        if (text[p] == kQuote) {
          // A doubled quote inside a quoted item adds one quote to the item and does not close it.
          if (p + 1 < n && text[p + 1] == kQuote) {
            item.push_back(kQuote);
            p += 2;
            continue;
          }
          ++p;  // the closing quote
          break;
        }
        // An unclosed quote makes the item run to the end of the text.
        item.push_back(text[p++]);
      }
    } else {
      const std::size_t start = p;
      while (p < n && !isSeparatorBlank(text[p]) && text[p] != kDelimiter) ++p;
      item.assign(text.substr(start, p - start));
    }
    add(std::move(item));
    while (p < n && isSeparatorBlank(text[p])) ++p;
    // "a|" gives "a" and "". With "|a", the first pass reads an empty item before the "|", which
    // gives "" and "a".
    if (p < n && text[p] == kDelimiter) {
      if (p + 1 == n) add(std::string());
      do {
        ++p;
      } while (p < n && isSeparatorBlank(text[p]));
    }
  }
  return items;
}

}  // namespace quor
