#include "template/utf16.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace quor {
namespace {

TEST(Utf16Test, CountsCodeUnits) {
  struct Case {
    const char* text;
    std::size_t units;
  } cases[] = {{"", 0},
               {"abc", 3},
               {"\xC3\xA9t\xC3\xA9", 3},  // two-byte characters count one
               {"\xE2\x82\xAC", 1},       // a three-byte character counts one
               {"\xF0\x9F\x98\x80x", 3},  // outside the BMP: a surrogate pair
               {"\xFF\xFE", 2}};          // invalid bytes count one each
  for (const Case& c : cases) {
    EXPECT_EQ(utf16Length(c.text), c.units) << c.text;
    EXPECT_FALSE(utf16LongerThan(c.text, c.units)) << c.text;
    if (c.units > 0) {
      EXPECT_TRUE(utf16LongerThan(c.text, c.units - 1)) << c.text;
    }
  }
}

TEST(Utf16Test, PrefixNeverSplitsACharacter) {
  const std::string text =
      "a\xF0\x9F\x98\x80"
      "b";  // units: a, pair, b
  EXPECT_EQ(utf16Prefix(text, 0), "");
  EXPECT_EQ(utf16Prefix(text, 1), "a");
  EXPECT_EQ(utf16Prefix(text, 2), "a");  // half a pair is dropped
  EXPECT_EQ(utf16Prefix(text, 3), "a\xF0\x9F\x98\x80");
  EXPECT_EQ(utf16Prefix(text, 99), text);
}

TEST(Utf16Test, DecodesOneCodePointAtATime) {
  struct Case {
    const char* name;
    std::string_view bytes;
    char32_t codePoint;
    std::size_t length;
  } cases[] = {{"ascii", "a\xC3\xA9", U'a', 1},
               {"two_bytes", "\xC3\xA9z", 0xE9, 2},
               {"three_bytes", "\xE2\x82\xAC", 0x20AC, 3},
               {"four_bytes", "\xF0\x9F\x98\x80", 0x1F600, 4},
               {"continuation_byte",
                "\x80"
                "a",
                0xFFFD, 1},
               {"truncated_at_the_end", "\xE2\x82", 0xFFFD, 1},
               {"broken_by_ascii", "\xE2 \xAC", 0xFFFD, 1},
               {"overlong", "\xC0\xAF", 0xFFFD, 1},
               {"surrogate", "\xED\xA0\x80", 0xFFFD, 1},
               {"beyond_unicode", "\xF4\x90\x80\x80", 0xFFFD, 1}};
  for (const Case& c : cases) {
    std::size_t length = 0;
    EXPECT_EQ(decodeUtf8At(c.bytes, 0, length), c.codePoint) << c.name;
    EXPECT_EQ(length, c.length) << c.name;
  }
  // Decoding starts at the given offset.
  std::size_t length = 0;
  EXPECT_EQ(decodeUtf8At("ab\xC3\xA9", 2, length), 0xE9u);
  EXPECT_EQ(length, 2u);
}

TEST(Utf16Test, EncodesWhatItDecodes) {
  for (const char32_t cp : {char32_t{0}, U'a', char32_t{0x7F}, char32_t{0x80}, char32_t{0xFF},
                            char32_t{0x7FF}, char32_t{0x800}, char32_t{0xFFFD}, char32_t{0xFFFF},
                            char32_t{0x10000}, char32_t{0x10FFFF}}) {
    std::string bytes;
    appendUtf8(bytes, cp);
    std::size_t length = 0;
    EXPECT_EQ(decodeUtf8At(bytes, 0, length), cp) << static_cast<std::uint32_t>(cp);
    EXPECT_EQ(length, bytes.size()) << static_cast<std::uint32_t>(cp);
    EXPECT_TRUE(isValidUtf8(bytes)) << static_cast<std::uint32_t>(cp);
  }
  std::string out = "x";
  appendUtf8(out, 0xE9);
  EXPECT_EQ(out, "x\xC3\xA9");  // appended, not replaced
}

TEST(Utf16Test, DecodesUtf16BytesOfEitherOrder) {
  struct Case {
    const char* name;
    std::string_view bytes;
    bool bigEndian;
    const char* utf8;
  } cases[] = {
      {"little_endian", std::string_view("a\0\xE9\0", 4), false, "a\xC3\xA9"},
      {"big_endian", std::string_view("\0a\0\xE9", 4), true, "a\xC3\xA9"},
      {"surrogate_pair", std::string_view("\x3D\xD8\x00\xDE", 4), false, "\xF0\x9F\x98\x80"},
      {"lone_surrogate", std::string_view("\x3D\xD8z\0", 4), false, "\xEF\xBF\xBDz"},
      {"last_odd_byte", std::string_view("a\0b", 3), false, "a\xEF\xBF\xBD"},
      {"empty", "", true, ""}};
  for (const Case& c : cases) EXPECT_EQ(utf16BytesToUtf8(c.bytes, c.bigEndian), c.utf8) << c.name;
}

TEST(Utf16Test, ValidatesUtf8) {
  struct Case {
    const char* bytes;
    bool valid;
  } cases[] = {{"plain", true},
               {"\xC3\xA9", true},
               {"\xEF\xBF\xBD", true},       // U+FFFD itself is valid
               {"\xC3", false},              // truncated
               {"\xC0\xAF", false},          // overlong
               {"\xED\xA0\x80", false},      // a surrogate
               {"\xF4\x90\x80\x80", false},  // above U+10FFFF
               {"caf\xE9", false}};          // Windows-1252
  for (const Case& c : cases) EXPECT_EQ(isValidUtf8(c.bytes), c.valid) << c.bytes;
}

// The ASCII runs are read eight bytes at a time: a non-ASCII byte at any offset within or after
// a word must still be seen.
TEST(Utf16Test, NonAsciiIsFoundAtEveryOffsetOfALongAsciiRun) {
  for (std::size_t before = 0; before <= 17; ++before) {
    for (const std::size_t after : {std::size_t{0}, std::size_t{3}, std::size_t{9}}) {
      const std::string ascii(before, 'x');
      const std::string tail(after, 'y');
      const std::string accented = ascii + "\xC3\xA9" + tail;  // one unit in two bytes
      const std::string broken = ascii + "\xE9" + tail;        // Windows-1252, not UTF-8
      SCOPED_TRACE(testing::Message() << before << " ASCII bytes before, " << after << " after");
      EXPECT_EQ(skipAscii(accented, 0), before);
      EXPECT_EQ(skipAscii(accented, before + 2), accented.size());
      EXPECT_EQ(skipAscii(ascii + tail, 0), before + after);
      EXPECT_EQ(utf16Length(accented), before + 1 + after);
      EXPECT_TRUE(utf16LongerThan(accented, before + after));
      EXPECT_FALSE(utf16LongerThan(accented, before + 1 + after));
      EXPECT_TRUE(isValidUtf8(accented));
      EXPECT_FALSE(isValidUtf8(broken));
    }
  }
}

TEST(Utf16Test, ConvertsBetweenEncodings) {
  const std::string text = "K\xC3\xB6nig \xE2\x82\xAC \xF0\x9F\x98\x80";
  EXPECT_EQ(utf16ToUtf8(utf8ToUtf16(text)), text);
  EXPECT_EQ(utf8ToUtf16("\xF0\x9F\x98\x80"), std::u16string(u"\U0001F600"));
  EXPECT_EQ(utf16ToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");  // lone surrogate
  // 0x80 is the euro sign in Windows-1252, 0xE9 an e with acute accent, 0x81 undefined.
  EXPECT_EQ(windows1252ToUtf8("\x80\xE9\x81"), "\xE2\x82\xAC\xC3\xA9\xC2\x81");
  // And back; what the code page cannot hold is replaced by the caller's choice.
  EXPECT_EQ(utf8ToWindows1252("\xE2\x82\xAC\xC3\xA9\xC2\x81 \xE2\x98\x83",
                              [](char32_t) { return std::string("?"); }),
            "\x80\xE9\x81 ?");
}

}  // namespace
}  // namespace quor
