/*
 * Tests the text helpers. These cover URL unescaping and its UTF-8 rules, turning line breaks into
 * dots, capitalizing words, and pulling phone numbers, e-mail addresses and web links out of free
 * text. They also cover ASCII-only case handling and finding the user's documents folder.
 * DocumentsFolderTest points HOME and XDG_CONFIG_HOME into a temporary folder and unsets
 * XDG_DOCUMENTS_DIR, then restores all three variables afterwards. That lets the lookup order be
 * checked step by step without the real user setup.
 */
#include "template/text.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "tests/support/temp_folder.h"

namespace quor {
namespace {

TEST(UrlUnescapeTest, DecodesEscapesAndPlus) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"a+b%20c", "a b c"},
               {"%41%62", "Ab"},
               {"", ""},
               {"plain", "plain"},
               {"%3d%3D", "=="},
               // Escapes that form one UTF-8 character decode to it.
               {"caf%C3%A9", "caf\xC3\xA9"},
               {"%c3%a9t%C3%A9", "\xC3\xA9t\xC3\xA9"},
               {"%E2%82%AC+%F0%9F%98%80", "\xE2\x82\xAC \xF0\x9F\x98\x80"},  // euro, emoji
               {"%C3%A9%FF", "\xC3\xA9\xC3\xBF"},  // a good character, then a lone byte
               // Anything else keeps one character U+0000..U+00FF per escape.
               {"caf%E9", "caf\xC3\xA9"},                  // Latin-1 e acute
               {"%C3+%A9", "\xC3\x83 \xC2\xA9"},           // not in a row
               {"%C3\xC2\xA9", "\xC3\x83\xC2\xA9"},        // the continuation byte is not escaped
               {"%E2%82", "\xC3\xA2\xC2\x82"},             // cut short
               {"%C0%AF", "\xC3\x80\xC2\xAF"},             // overlong form of "/"
               {"%ED%A0%80", "\xC3\xAD\xC2\xA0\xC2\x80"},  // a surrogate
               {"%A9%C3", "\xC2\xA9\xC3\x83"}};            // continuation before its lead
  // A plus becomes a space, and hex digits match in either case. A run of escapes is kept as UTF-8
  // only when it forms one well-formed character. Otherwise each escaped byte is taken as a code
  // point from U+0000 to U+00FF and written as UTF-8, so "%C3" on its own becomes two bytes.
  for (const Case& c : cases) {
    auto r = UrlUnescape(c.in);
    ASSERT_TRUE(r.isOk()) << c.in;
    EXPECT_EQ(*r, c.out) << c.in;
  }
}

TEST(UrlUnescapeTest, BadEscapesFail) {
  // Every percent sign needs two hex digits after it, even inside a run of escapes, and each
  // failure gives the same message.
  for (const char* in : {"100%", "%zz", "%4", "50% off", "%", "a%g1", "%C3%zz", "%C3%A"}) {
    auto r = UrlUnescape(in);
    ASSERT_FALSE(r.isOk()) << in;
    EXPECT_EQ(r.status().message(), "Invalid hex digit in URL");
  }
}

TEST(FlattenLineBreaksTest, EachCrAndLfBecomesADot) {
  // CR and LF are replaced one by one, so CRLF gives two middle dots, while a tab is left alone.
  EXPECT_EQ(FlattenLineBreaks("a\r\nb"),
            "a\xC2\xB7\xC2\xB7"
            "b");
  EXPECT_EQ(FlattenLineBreaks("\n\r"), "\xC2\xB7\xC2\xB7");
  EXPECT_EQ(FlattenLineBreaks("no break\t"), "no break\t");
}

TEST(CapitalizeWordsTest, OnlyAsciiLettersAtStartOrAfterBlank) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"", ""},
               {" joe smith", " Joe Smith"},
               {"mc donald's BAR", "Mc Donald's BAR"},
               {"\xC3\xA9lan vital", "\xC3\xA9lan Vital"},
               {"one\ttwo", "One\ttwo"},
               {"a.b c-d", "A.b C-d"}};
  // Only a-z at the start of the text or after a space is raised. A letter after a tab, a period
  // or a hyphen stays as it is, the rest of each word is untouched, and a non-ASCII first letter
  // is left alone.
  for (const Case& c : cases) EXPECT_EQ(CapitalizeWords(c.in), c.out) << c.in;
}

TEST(ExtractTest, PhoneEmailAndWebLink) {
  // The blanks around the number are kept. When no number is found, as in the next case, the whole
  // input comes back.
  EXPECT_EQ(ExtractPhone("Call (555) 123-4567 now"), " (555) 123-4567 ");
  EXPECT_EQ(ExtractPhone("Tel 12345"), "Tel 12345");
  // Five digit groups and the blank after them are kept, and the rest is cut.
  EXPECT_EQ(ExtractPhone("+1 212 555 0100 200 300 400"), "+1 212 555 0100 200 ");
  // The trailing period is not part of the address, and text without an address comes back whole.
  EXPECT_EQ(ExtractEmail("Write to Joe.Bar@Example.COM."), "Joe.Bar@Example.COM");
  EXPECT_EQ(ExtractEmail("no address here"), "no address here");
}

TEST(ExtractTest, EmailKeepsTopLevelDomainsUpTo63Letters) {
  const std::string longest(63, 'x');
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"info@shop.example", "info@shop.example"},
      {"mail sales@x.company, thanks", "sales@x.company"},
      {"a@b.photography.", "a@b.photography"},
      {"a@b.co.uk today", "a@b.co.uk"},
      {"a@b." + longest, "a@b." + longest},
      // A 64th letter cannot belong to a domain label: the address ends at the 63rd.
      {"a@b." + longest + "y", "a@b." + longest},
      {"a@b.c only one letter", "a@b.c only one letter"},
  };
  // A top-level label of 63 letters is the longest one kept. A label of a single letter does not
  // count as an address, so that input comes back unchanged.
  for (const Case& c : cases) EXPECT_EQ(ExtractEmail(c.in), c.out) << c.in;
}

TEST(ExtractTest, WebLinkForms) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"see www.example.com/a_b.", "www.example.com/a_b"},
      {"<a href=\"/r?u%3Dhttp%3A%2F%2Fexample.org%2Fx\">", "http://example.org/x"},
      {"Visit http://example.net/path?q=1, today", "http://example.net/path"},
      {"no link+here", "no link here"},
      {"menu http://example.org/caf%C3%A9 here", "http://example.org/caf\xC3\xA9"},
  };
  // A link may be a bare www form, an http link, or an escaped link inside a redirect query.
  // Trailing punctuation and the query are dropped, escapes are decoded, and text without a link
  // comes back with each plus turned into a space.
  for (const Case& c : cases) {
    auto r = ExtractWebLink(c.in);
    ASSERT_TRUE(r.isOk()) << c.in;
    EXPECT_EQ(*r, c.out) << c.in;
  }
  // A bad escape makes the whole extraction fail.
  EXPECT_FALSE(ExtractWebLink("50% off").isOk());
}

TEST(AsciiCaseTest, OnlyAsciiLettersChange) {
  // Only A-Z and a-z change, so UTF-8 letters, digits and punctuation stay byte for byte.
  EXPECT_EQ(asciiLower("NextPageByID \xC3\x89t\xC3\xA9 09_"), "nextpagebyid \xC3\x89t\xC3\xA9 09_");
  EXPECT_EQ(asciiUpper("a\xC3\xA9z-Q"), "A\xC3\xA9Z-Q");
  struct Case {
    char c;
    int value;
  } digits[] = {{'0', 0}, {'9', 9}, {'a', 10}, {'F', 15}, {'g', -1}, {'%', -1}};
  // Hex digits in either case map to 0 through 15, and any other character gives -1.
  for (const Case& d : digits) EXPECT_EQ(hexDigitValue(d.c), d.value) << d.c;
}

TEST(AsciiCaseTest, EqualityIgnoresTheCaseOfAsciiLettersOnly) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  } cases[] = {{"", "", true},
               {"HiDDen", "hidden", true},
               {"BODY", "body", true},
               {"hidden ", "hidden", false},   // lengths differ
               {"ÃtÃ©", "Ã©tÃ©", false},  // not a-z: É is not é
               {"@[`{", "`{@[", false},        // the bytes around the letters are not letters
               {"a-1_Z", "A-1_z", true}};
  // Each pair is tested in both orders. "@" and "`" differ by 32, just as "A" and "a" do, yet they
  // must not compare equal.
  for (const Case& c : cases) {
    EXPECT_EQ(equalsIgnoringAsciiCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
    EXPECT_EQ(equalsIgnoringAsciiCase(c.b, c.a), c.equal) << c.b << " / " << c.a;
  }
}

class DocumentsFolderTest : public testing::TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    // The config folder is created so that user-dirs.dirs can be written into it later.
    std::filesystem::create_directories(m_dir / "config");
    // Each variable's earlier value, or the fact that it was unset, is saved before it is changed,
    // so that TearDown can restore it exactly.
    for (const char* name : {"XDG_DOCUMENTS_DIR", "XDG_CONFIG_HOME", "HOME"}) {
      const char* v = std::getenv(name);
      m_saved.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
    }
    ::unsetenv("XDG_DOCUMENTS_DIR");
    ::setenv("HOME", (m_dir / "home").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (m_dir / "config").c_str(), 1);
  }
  // Every saved variable is restored before the base fixture tears down.
  void TearDown() override {
    for (const auto& [name, value] : m_saved) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
    TempFolderTest::TearDown();
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

TEST_F(DocumentsFolderTest, EnvironmentThenUserDirsThenHomeDocuments) {
  // With no variable and no user-dirs.dirs file, the lookup falls back to Documents under HOME,
  // and the template folder is one level below that.
  EXPECT_EQ(*MyDocumentsFolder(), (m_dir / "home" / "Documents").string());
  EXPECT_EQ(*TemplateFolder(), (m_dir / "home" / "Documents" / "Quor").string());

  std::ofstream(m_dir / "config" / "user-dirs.dirs")
      << "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
         "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n";
  // The user-dirs.dirs entry wins over the fallback, with $HOME expanded from the environment.
  EXPECT_EQ(*MyDocumentsFolder(), (m_dir / "home" / "Dokumente").string());

  ::setenv("XDG_DOCUMENTS_DIR", "/srv/docs", 1);
  // The environment variable wins over the file.
  EXPECT_EQ(*MyDocumentsFolder(), "/srv/docs");
}

}  // namespace
}  // namespace quor
