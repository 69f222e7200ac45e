/*
 * Checks IniFile parsing, reading, writing and serializing, plus the range check in
 * parseProfileInteger. Each test parses literal bytes, then either reads keys back or compares
 * serialize() with the exact expected bytes. The cases cover trimming and quote stripping on read,
 * a value cap counted in UTF-16 units, integer and flag parsing that falls back to a default, and
 * edits that keep the rest of the file's layout. They also cover the three encodings a file can
 * arrive in; serialize writes each file back in the encoding it was read in.
 */
#include "template/ini_file.h"

#include <gtest/gtest.h>

namespace quor {
namespace {

TEST(IniFileTest, ReadingTrimsUnquotesAndIgnoresCase) {
  const IniFile ini = IniFile::parse(
      "[Fields]\r\n"
      "  FieldCount =  3  \r\n"
      "0=\"SPANname\"\r\n"
      "1='DIVaddr'\r\n"
      "2=\"mixed'\r\n"
      "3=\"\r\n"
      "[other]\nkey=lf only\n");
  // Section and key names match in any case, and "  3  " after the equals sign reads back as "3"
  // with its surrounding blanks dropped.
  EXPECT_EQ(ini.readString("fields", "fieldcount", "x"), "3");
  EXPECT_EQ(ini.readString("FIELDS", "0", "x"), "SPANname");
  EXPECT_EQ(ini.readString("Fields", "1", "x"), "DIVaddr");
  // Quotes are stripped only when the same quote character sits at both ends, so a mismatched pair
  // or a lone quote stays part of the value.
  EXPECT_EQ(ini.readString("Fields", "2", "x"), "\"mixed'");
  EXPECT_EQ(ini.readString("Fields", "3", "x"), "\"");
  // A key that is absent from an existing section and a section that is absent altogether both
  // return the caller's default.
  EXPECT_EQ(ini.readString("Fields", "4", "--"), "--");
  EXPECT_EQ(ini.readString("Missing", "0", "d"), "d");
  // Lines that end in a bare LF parse the same way as CRLF lines.
  EXPECT_EQ(ini.readString("Other", "KEY", ""), "lf only");
}

TEST(IniFileTest, ValuesAreCutAt2047Utf16Units) {
  const std::string longValue(3000, 'x');
  const IniFile ini = IniFile::parse("[S]\r\nk=" + longValue + "\r\n");
  // 3000 ASCII bytes are 3000 UTF-16 units, so only the first 2047 are kept.
  EXPECT_EQ(ini.readString("S", "k", ""), std::string(2047, 'x'));
  // A character outside the BMP counts two units and is not split.
  const std::string astral = std::string(2046, 'y') + "\xF0\x9F\x98\x80";
  // 2046 units plus a two-unit character would make 2048 units, one over the cap, so the whole
  // character is dropped.
  EXPECT_EQ(IniFile::parse("[S]\r\nk=" + astral + "\r\n").readString("S", "k", ""),
            std::string(2046, 'y'));
}

TEST(IniFileTest, IntegersAndFlags) {
  struct Case {
    const char* value;
    long long integer;  // with default -7
  } cases[] = {{"1", 1},   {"2", 2},      {"0x10", 16},       {"0X1f", 31},       {"$10", 16},
               {"0", 0},   {"yes", -7},   {"", -7},           {"-12", -12},       {"+5", 5},
               {"0x", -7}, {"12abc", -7}, {"0xFFFFFFFF", -1}, {"99999999999", -7}};
  // Each value sits in its own one-key file, so a failed parse yields the default -7. "0xFFFFFFFF"
  // reads as -1, the value of that 32-bit pattern when taken as signed, while "99999999999" fails
  // as out of range.
  for (const Case& c : cases) {
    IniFile ini = IniFile::parse(std::string("[S]\r\nk=") + c.value + "\r\n");
    EXPECT_EQ(ini.readInteger("S", "k", -7), c.integer) << c.value;
    // Flags default to false, so an invalid value reads false.
    EXPECT_EQ(ini.readBool("S", "k", false), c.integer != 0 && c.integer != -7) << c.value;
  }
  // An empty IniFile has no sections, so the default is returned.
  EXPECT_FALSE(IniFile().readBool("S", "k", false));
}

TEST(IniFileTest, WritingReplacesInPlaceAppendsKeysAndSections) {
  // The leading comment line and the blank line between sections must survive every edit below.
  IniFile ini = IniFile::parse("; comment\r\n[A]\r\nx=1\r\ny=2\r\n\r\n[B]\r\nz=3\r\n");
  ini.writeString("a", "X", "10");  // in place, stored key spelling kept
  ini.writeString("A", "w", "4");   // appended after the section's last key
  ini.writeString("C", "v", "5");   // new section at the end
  EXPECT_EQ(ini.serialize(),
            "; comment\r\n[A]\r\nx=10\r\ny=2\r\nw=4\r\n\r\n[B]\r\nz=3\r\n[C]\r\nv=5\r\n");
  // Erasing by a differently cased name removes the header, its keys and the blank line that
  // followed them.
  ini.eraseSection("a");
  EXPECT_EQ(ini.serialize(), "; comment\r\n[B]\r\nz=3\r\n[C]\r\nv=5\r\n");
  EXPECT_FALSE(ini.hasSection("A"));
}

TEST(IniFileTest, Utf16FilesStayUtf16) {
  // "[S]\r\nk=é\r\n" in UTF-16 LE with its byte-order mark.
  std::string bytes = "\xFF\xFE";
  for (const char16_t u : std::u16string(u"[S]\r\nk=\u00E9\r\n")) {
    // Each UTF-16 unit is appended low byte first, which gives little-endian order.
    bytes += static_cast<char>(u & 0xFF);
    bytes += static_cast<char>(u >> 8);
  }
  IniFile ini = IniFile::parse(bytes);
  EXPECT_EQ(ini.encoding(), IniFile::Encoding::kUtf16Le);
  EXPECT_EQ(ini.readString("S", "k", ""), "\xC3\xA9");
  // Serializing an unedited file gives back the input bytes exactly, byte-order mark included.
  EXPECT_EQ(ini.serialize(), bytes);

  // A file cut one byte into a unit loses only that half unit.
  IniFile cut = IniFile::parse(bytes + "x");
  EXPECT_EQ(cut.readString("S", "k", ""), "\xC3\xA9");
  // The stray trailing byte is gone from the output as well.
  EXPECT_EQ(cut.serialize(), bytes);
}

TEST(IniFileTest, Windows1252FilesAreDecodedAndWrittenBack) {
  const std::string bytes =
      "[S]\r\nk=\xC1"
      "baco \x80\r\n";  // "Ábaco €" in Windows-1252
  IniFile ini = IniFile::parse(bytes);
  EXPECT_EQ(ini.encoding(), IniFile::Encoding::kWindows1252);
  EXPECT_EQ(ini.readString("S", "k", ""),
            "\xC3\x81"
            "baco \xE2\x82\xAC");
  EXPECT_EQ(ini.serialize(), bytes);
  ini.writeString("S", "j", "\xE2\x98\x83");  // a snowman has no Windows-1252 byte
  // The new value is re-encoded to Windows-1252, where the snowman becomes "?", and the line is
  // appended after the section's last key.
  EXPECT_EQ(ini.serialize(), bytes + "j=?\r\n");
}

TEST(IniFileTest, NewAndUtf8FilesAreUtf8) {
  IniFile ini;
  ini.writeString("S", "k", "\xC3\xA9");
  // A file built only by writes, with nothing parsed, is UTF-8.
  EXPECT_EQ(ini.encoding(), IniFile::Encoding::kUtf8);
  EXPECT_EQ(ini.serialize(), "[S]\r\nk=\xC3\xA9\r\n");
  const std::string bom = "\xEF\xBB\xBF[S]\r\nk=1\r\n";
  // A UTF-8 byte-order mark is kept on output.
  EXPECT_EQ(IniFile::parse(bom).serialize(), bom);
}

TEST(ProfileIntegerTest, RejectsOverflow) {
  long long v = 0;
  // The accepted range is that of a signed 32-bit integer: both ends pass, and one past the top
  // fails.
  EXPECT_TRUE(parseProfileInteger("2147483647", v));
  EXPECT_EQ(v, 2147483647);
  EXPECT_TRUE(parseProfileInteger("-2147483648", v));
  EXPECT_FALSE(parseProfileInteger("2147483648", v));
}

}  // namespace
}  // namespace quor
