#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "browser/static/html_parser.h"
#include "tests/browser/test_pages.h"

namespace quor {
namespace {

std::string fixture(const std::string& name) {
  std::ifstream in(std::filesystem::path(QUOR_TEST_DATA) / "browser" / name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

struct CharsetCase {
  const char* file;
  const char* transportCharset;
  const char* encoding;  // as sniffed
  const char* text;      // the inner text of #t, UTF-8
};

class CharsetTest : public ::testing::TestWithParam<CharsetCase> {};

TEST_P(CharsetTest, DecodesToUtf8) {
  const CharsetCase& c = GetParam();
  const std::string bytes = fixture(c.file);
  ASSERT_FALSE(bytes.empty()) << c.file;
  EXPECT_EQ(dom::sniffEncoding(bytes, c.transportCharset).name, c.encoding) << c.file;
  auto document = parseStaticDocument(bytes, "http://127.0.0.1/", c.transportCharset);
  const auto t = testing::elementById(*document, "t");
  ASSERT_TRUE(t) << c.file;
  EXPECT_EQ(t->innerText(), c.text) << c.file;
}

const CharsetCase kCharsetCases[] = {
    // Undeclared and not UTF-8: windows-1252, quotes and the euro sign included.
    {"cp1252.html", "", "windows-1252",
     "\xE2\x80\x9C"
     "Caf\xC3\xA9\xE2\x80\x9D \xE2\x82\xAC na\xC3\xAFve"},
    // Declared by <meta http-equiv>.
    {"meta_charset.html", "", "windows-1251", "\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0"},
    // A byte order mark beats both the header and the page's own declaration.
    {"utf8_bom.html", "windows-1252", "UTF-8", "K\xC3\xB6nig \xE2\x82\xAC"},
    // The header beats the page's declaration.
    {"meta_charset.html", "iso-8859-1", "windows-1252",
     "\xC3\x8C\xC3\xAE\xC3\xB1\xC3\xAA\xC3\xA2\xC3\xA0"},
    // Undeclared but valid UTF-8 stays UTF-8 rather than being garbled.
    {"utf8_undeclared.html", "", "UTF-8", "Z\xC3\xBCrich \xE2\x80\x93 \xE6\x9D\xB1\xE4\xBA\xAC"},
};

INSTANTIATE_TEST_SUITE_P(Fixtures, CharsetTest, ::testing::ValuesIn(kCharsetCases));

TEST(CharsetTest, MalformedUtf8BecomesReplacementCharacters) {
  auto document = parseStaticDocument(
      "<meta charset=utf-8><p id=t>a\xFF"
      "b\xC3</p>");
  const auto t = testing::elementById(*document, "t");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->innerText(),
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD");
}

TEST(CharsetTest, LabelsMapAsBrowsersMapThem) {
  EXPECT_EQ(dom::sniffEncoding("<p>x</p>", "ISO-8859-1").name, "windows-1252");
  EXPECT_EQ(dom::sniffEncoding("<p>x</p>", "latin1").name, "windows-1252");
  EXPECT_EQ(dom::sniffEncoding("<meta charset=\"utf-16\"><p>x</p>", "").name, "UTF-8");
  EXPECT_EQ(dom::sniffEncoding("<p>plain ascii</p>", "").name, "windows-1252");
  EXPECT_EQ(dom::sniffEncoding("<p>x</p>", "no-such-charset").name, "windows-1252");
}

}  // namespace
}  // namespace quor
