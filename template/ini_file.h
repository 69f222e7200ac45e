#pragma once

// Profile (INI) files as the Windows profile functions handle them, since templates are shared
// with programs that use those: section and key names compare without regard to case; on
// reading, blanks around a value do not count, one pair of matching quotes is stripped and at
// most 2047 characters are returned; writing an existing key replaces its value in place, a new
// key goes to the end of its section, a new section to the end of the file; other sections and
// lines are kept as they are. Lines end with CR LF.
//
// Encodings: a file with a UTF-16 LE byte-order mark is read and written as UTF-16 LE; a file
// with a UTF-8 byte-order mark keeps it; a file that is not valid UTF-8 is read as Windows-1252
// (templates made on Windows) and written back in it; new files are UTF-8.

#include <string>
#include <string_view>
#include <vector>

#include "template/status.h"

namespace quor {

class IniFile {
 public:
  enum class Encoding { kUtf8, kUtf8Bom, kUtf16Le, kWindows1252 };

  static constexpr std::size_t kMaxValueUnits = 2047;

  IniFile() = default;
  // Parses file bytes.
  static IniFile parse(std::string_view bytes);
  // Reads the file at path; a missing file gives an empty profile. Fails when the file exists
  // but cannot be read.
  static Result<IniFile> load(const std::string& path);

  // The value, trimmed, unquoted and cut to kMaxValueUnits UTF-16 units, or defaultValue.
  std::string readString(std::string_view section, std::string_view key,
                         std::string_view defaultValue) const;
  // "0x"/"0X" followed by hex digits (three characters at least) or "$" followed by hex digits
  // is hexadecimal, anything else an optionally signed decimal; an invalid value gives the
  // default.
  long long readInteger(std::string_view section, std::string_view key,
                        long long defaultValue) const;
  // True when the value reads as an integer other than 0.
  bool readBool(std::string_view section, std::string_view key, bool defaultValue) const;
  bool hasSection(std::string_view section) const;

  // What the file holds, in file order: one entry per section header (key empty) and per key
  // line, with the name of the section it stands in (empty before the first header) and its
  // line number, counted from 1. For tools that check a file for names no reader asks for.
  struct Entry {
    std::string section;
    std::string key;
    int line = 0;
  };
  std::vector<Entry> entries() const;

  void writeString(std::string_view section, std::string_view key, std::string_view value);
  void eraseSection(std::string_view section);

  Encoding encoding() const { return m_encoding; }
  // The file's bytes in its encoding.
  std::string serialize() const;
  // Replaces the file at path atomically with serialize().
  Status save(const std::string& path) const;

 private:
  struct Line {
    std::string text;     // the line as stored (UTF-8)
    std::string key;      // the key of a key line; empty for other lines
    bool header = false;  // a "[section]" line
    std::string section;  // the section name of a header line
  };
  // Index of the header of the first section with that name, or npos.
  std::size_t findSection(std::string_view section) const;
  // End of the section whose header is at index h (index of the next header or size()).
  std::size_t sectionEnd(std::size_t h) const;
  const Line* findKey(std::string_view section, std::string_view key) const;

  std::vector<Line> m_lines;
  Encoding m_encoding = Encoding::kUtf8;
};

// The integer reading rule of readInteger on one value; false when the value is not an integer.
bool parseProfileInteger(std::string_view value, long long& out);

}  // namespace quor
