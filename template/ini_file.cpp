/*
 * Reads a profile from bytes into one Line record per physical line, answers lookups by walking
 * those records section by section, edits them in place, and writes them back in the encoding the
 * bytes came in. parse fixes both m_lines and m_encoding. Every read and write finds a section's
 * first header with findSection and bounds it with sectionEnd, so a later section with the same
 * name is seen only by entries and eraseSection. serialize joins the lines with CR LF and
 * re-encodes them, and save hands that output to writeFileAtomically.
 */
#include "template/ini_file.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <filesystem>

#include "template/atomic_file.h"
#include "template/text.h"
#include "template/utf16.h"

namespace quor {
namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeBom = "\xFF\xFE";

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Low byte first for each UTF-16 unit: "A" (unit 0x0041) becomes the bytes 0x41 0x00.
std::string encodeUtf16Le(std::string_view utf8) {
  const std::u16string units = utf8ToUtf16(utf8);
  std::string out;
  out.reserve(units.size() * 2);
  for (const char16_t u : units) {
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>(u >> 8);
  }
  return out;
}

// Characters Windows-1252 cannot hold become "?", as the Windows conversion does.
std::string questionMark(char32_t) { return "?"; }

// Shared by both bases: hexDigitValue reads every digit, and a digit at or above base rejects the
// string, so "1a" fails in base 10. The limit is checked after each digit, and every caller's
// limit is at most 0xFFFFFFFF, so v never overflows. An empty string fails.
bool parseDigits(std::string_view s, int base, unsigned long long limit, unsigned long long& out) {
  if (s.empty()) return false;
  unsigned long long v = 0;
  for (const char c : s) {
    const int d = hexDigitValue(c);
    if (d < 0 || d >= base) return false;
    v = v * static_cast<unsigned long long>(base) + static_cast<unsigned long long>(d);
    if (v > limit) return false;
  }
  out = v;
  return true;
}

}  // namespace

// "0x" alone is too short for the hex branch and falls through to decimal, where it fails on the
// "x". "$" alone and "+" or "-" alone leave no digits and fail.
bool parseProfileInteger(std::string_view value, long long& out) {
  unsigned long long v = 0;
  // Hexadecimal values fill 32 bits, so 0xFFFFFFFF reads as -1 as it does on Windows.
  auto fromHex = [&](std::string_view digits) {
    if (!parseDigits(digits, 16, 0xFFFFFFFFull, v)) return false;
    out = static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
    return true;
  };
  if (value.size() >= 3 && value[0] == '0' && (value[1] == 'x' || value[1] == 'X')) {
    return fromHex(value.substr(2));
  }
  if (!value.empty() && value[0] == '$') return fromHex(value.substr(1));
  bool negative = false;
  if (!value.empty() && (value[0] == '+' || value[0] == '-')) {
    negative = value[0] == '-';
    value.remove_prefix(1);
  }
  // The negative side goes one further: "-2147483648" is accepted, while "2147483648" is rejected.
  const unsigned long long limit = negative ? 2147483648ull : 2147483647ull;
  if (!parseDigits(value, 10, limit, v)) return false;
  out = negative ? -static_cast<long long>(v) : static_cast<long long>(v);
  return true;
}

IniFile IniFile::parse(std::string_view bytes) {
  IniFile ini;
  std::string text;
  if (bytes.substr(0, 2) == kUtf16LeBom) {
    ini.m_encoding = Encoding::kUtf16Le;
    // A last odd byte, half a unit, is dropped.
    const std::string_view units = bytes.substr(2);
    text = utf16BytesToUtf8(units.substr(0, units.size() - units.size() % 2), false);
  } else if (bytes.substr(0, 3) == kUtf8Bom) {
    ini.m_encoding = Encoding::kUtf8Bom;
    text = bytes.substr(3);
  } else if (isValidUtf8(bytes)) {
    text = bytes;
  } else {
    ini.m_encoding = Encoding::kWindows1252;
    text = windows1252ToUtf8(bytes);
  }

  std::size_t pos = 0;
  // A final line break adds no empty line, and empty text gives no lines. "a\r\nb\r\n" yields two
  // lines, and serialize writes CR LF after each.
  while (pos < text.size()) {
    std::size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string::npos) end = text.size();
    Line line;
    line.text = text.substr(pos, end - pos);
    const std::string_view t = trim(line.text);
    // A header without "]" takes the rest of the line as its name. Text after "]" is ignored.
    if (!t.empty() && t.front() == '[') {
      const std::size_t close = t.find(']');
      line.header = true;
      line.section =
          std::string(trim(t.substr(1, close == std::string_view::npos ? t.npos : close - 1)));
    } else if (const std::size_t eq = line.text.find('='); eq != std::string::npos) {
      line.key = std::string(trim(std::string_view(line.text).substr(0, eq)));
    }
    ini.m_lines.push_back(std::move(line));
    // CR LF, a lone CR and a lone LF each end a line.
    pos = end;
    if (pos < text.size())
      pos += (text[pos] == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n') ? 2 : 1;
  }
  return ini;
}

Result<IniFile> IniFile::load(const std::string& path) {
  std::error_code error;
  // Only a missing file, known without error, gives an empty profile. When the check itself fails,
  // readWholeFile reports the system's reason.
  if (!std::filesystem::exists(path, error) && !error) return IniFile();
  auto bytes = readWholeFile(path);
  if (!bytes) return bytes.status();
  return parse(*bytes);
}

std::size_t IniFile::findSection(std::string_view section) const {
  for (std::size_t i = 0; i < m_lines.size(); ++i) {
    if (m_lines[i].header && equalsIgnoringAsciiCase(m_lines[i].section, section)) return i;
  }
  return std::string::npos;
}

std::size_t IniFile::sectionEnd(std::size_t h) const {
  std::size_t i = h + 1;
  while (i < m_lines.size() && !m_lines[i].header) ++i;
  return i;
}

// Returns the first matching key in the first section of that name, or nullptr when either is
// missing.
const IniFile::Line* IniFile::findKey(std::string_view section, std::string_view key) const {
  const std::size_t h = findSection(section);
  if (h == std::string::npos) return nullptr;
  const std::size_t end = sectionEnd(h);
  for (std::size_t i = h + 1; i < end; ++i) {
    if (!m_lines[i].key.empty() && equalsIgnoringAsciiCase(m_lines[i].key, key)) return &m_lines[i];
  }
  return nullptr;
}

std::vector<IniFile::Entry> IniFile::entries() const {
  std::vector<Entry> out;
  std::string section;
  for (std::size_t i = 0; i < m_lines.size(); ++i) {
    const Line& line = m_lines[i];
    if (line.header) section = line.section;
    if (line.header || !line.key.empty()) {
      // The number is the index plus 1. It matches the file's line only until writeString or
      // eraseSection shifts the lines.
      out.push_back({section, line.header ? std::string() : line.key, static_cast<int>(i) + 1});
    }
  }
  return out;
}

bool IniFile::hasSection(std::string_view section) const {
  return findSection(section) != std::string::npos;
}

std::string IniFile::readString(std::string_view section, std::string_view key,
                                std::string_view defaultValue) const {
  const Line* line = findKey(section, key);
  if (line == nullptr) return std::string(defaultValue);
  // Splits at the first "=", so later ones stay in the value: "a=b=c" reads "b=c". Quotes are
  // stripped only when both ends match: "'x'" gives x, "\"x'" stays as written.
  std::string_view value = trim(std::string_view(line->text).substr(line->text.find('=') + 1));
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  return std::string(utf16Prefix(value, kMaxValueUnits));
}

long long IniFile::readInteger(std::string_view section, std::string_view key,
                               long long defaultValue) const {
  // A missing key gives the default without parsing. A present key with an invalid value also
  // falls back to it.
  if (findKey(section, key) == nullptr) return defaultValue;
  long long v;
  return parseProfileInteger(readString(section, key, ""), v) ? v : defaultValue;
}

bool IniFile::readBool(std::string_view section, std::string_view key, bool defaultValue) const {
  // "abc" gives defaultValue, "0" gives false, and "-1" or "0x10" give true.
  return readInteger(section, key, defaultValue ? 1 : 0) != 0;
}

void IniFile::writeString(std::string_view section, std::string_view key, std::string_view value) {
  Line line;
  line.key = std::string(key);
  line.text = std::string(key) + "=" + std::string(value);
  std::size_t h = findSection(section);
  // A new section gets its header built from section exactly as passed, then the key line, both at
  // the end of the file.
  if (h == std::string::npos) {
    Line header;
    header.header = true;
    header.section = std::string(section);
    header.text = "[" + std::string(section) + "]";
    m_lines.push_back(std::move(header));
    m_lines.push_back(std::move(line));
    return;
  }
  const std::size_t end = sectionEnd(h);
  // Only the first matching key is rewritten. The whole line is rebuilt, so blanks and quotes
  // around the old value are lost: "Name = 'old'" becomes "Name=new".
  for (std::size_t i = h + 1; i < end; ++i) {
    if (!m_lines[i].key.empty() && equalsIgnoringAsciiCase(m_lines[i].key, key)) {
      // Keep the stored spelling of the key, as the Windows functions do.
      m_lines[i].text = m_lines[i].key + "=" + std::string(value);
      return;
    }
  }
  // After the section's last key, so that blank lines before the next section stay there.
  std::size_t at = end;
  while (at > h + 1 && trim(m_lines[at - 1].text).empty()) --at;
  // Example: header at 0, key at 1, blank at 2, next header at 3. end is 3, at backs up to 2, and
  // the new key lands at 2, before the blank.
  m_lines.insert(m_lines.begin() + static_cast<std::ptrdiff_t>(at), std::move(line));
}

void IniFile::eraseSection(std::string_view section) {
  // Searches again after each erase, so every section of that name goes. Each erase runs from its
  // header to the next header, trailing blank lines included.
  for (std::size_t h = findSection(section); h != std::string::npos; h = findSection(section)) {
    m_lines.erase(m_lines.begin() + static_cast<std::ptrdiff_t>(h),
                  m_lines.begin() + static_cast<std::ptrdiff_t>(sectionEnd(h)));
  }
}

std::string IniFile::serialize() const {
  std::string text;
  for (const Line& line : m_lines) {
    text += line.text;
    text += "\r\n";
  }
  switch (m_encoding) {
    case Encoding::kUtf16Le:
      return std::string(kUtf16LeBom) + encodeUtf16Le(text);
    case Encoding::kUtf8Bom:
      return std::string(kUtf8Bom) + text;
    case Encoding::kWindows1252:
      // Characters Windows-1252 cannot hold are written as "?", so such values do not survive a
      // save and reload.
      return utf8ToWindows1252(text, questionMark);
    case Encoding::kUtf8:
      break;
  }
  return text;
}

Status IniFile::save(const std::string& path) const {
  return writeFileAtomically(path, serialize());
}

}  // namespace quor
