/*
 * Exercises the template writer and reader together, along with the short-date and bar-delimited
 * text helpers. Each TemplateFileTest case writes rows or raw bytes into a temporary folder. It
 * then reads the result back through readTemplate, or as raw bytes, and checks the fields, flags
 * and sections. A row is a tag, a sample value and a kind: the kind decides which section and flag
 * the row affects, and a next-page row sets the next-page type and pattern instead of naming a
 * field. Writes go through a temporary file and a rename, and the tests check that a failure
 * leaves the old target and no stray file.
 */
#include "template/template.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "template/atomic_file.h"
#include "tests/support/temp_folder.h"

namespace quor {
namespace {

namespace fs = std::filesystem;

class TemplateFileTest : public testing::TempFolderTest {
 protected:
  static std::string read(const std::string& p) { return readWholeFile(p).value(); }
  // Binary mode is used so that CRLF line ends and raw bytes reach the file unchanged.
  static void write(const std::string& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
  }
};

TEST_F(TemplateFileTest, WriterProducesTheDocumentedExampleByteForByte) {
  const std::vector<FieldRow> rows = {{"SPANname", "Joe's Bar", "S"},
                                      {"DIVaddr", "{*}, {AA} {00000}", "S"},
                                      {"ApagerOH", "Next", "Next Page by Text"}};
  // The empty URL argument still produces a URL key, and the author and the date are joined into
  // one Name value.
  ASSERT_TRUE(writeTemplate(path("a.qvt"), rows, "", "Research desk", "12/31/2012").isOk());
  // Row 2 counts toward FieldCount but gets no numbered key; its kind with the spaces removed
  // becomes the Type, and its sample becomes the Pattern. Only row 1 has a sample containing a
  // brace, so only that row appears under Formulas, keyed by its row index.
  EXPECT_EQ(read(path("a.qvt")),
            "[Fields]\r\nFieldCount=3\r\n0=SPANname\r\n1=DIVaddr\r\n"
            "[WebSource]\r\nURL=\r\n"
            "[Author]\r\nName=Research desk [12/31/2012]\r\n"
            "[Formulas]\r\n1={*}, {AA} {00000}\r\n"
            "[NextPage]\r\nType=NextPagebyText\r\nPattern=Next\r\n");

  // Read back: the next-page row counts but has no tag.
  auto t = readTemplate(path("a.qvt"));
  ASSERT_TRUE(t.isOk()) << t.status().toString();
  ASSERT_EQ(t->fields.size(), 3u);
  EXPECT_EQ(t->fields[0].tag, "SPANname");
  EXPECT_EQ(t->fields[0].formula, "");
  EXPECT_EQ(t->fields[1].formula, "{*}, {AA} {00000}");
  // A row with no stored tag equals a default TemplateField, whose tag is the placeholder "--".
  EXPECT_EQ(t->fields[2], TemplateField{});
  EXPECT_EQ(t->fields[2].tag, "--");
  // The author comes back as one combined string; the date is not split out.
  EXPECT_EQ(t->author, "Research desk [12/31/2012]");
  EXPECT_EQ(t->nextPageType, "NextPagebyText");
  EXPECT_EQ(t->nextPagePattern, "Next");
}

TEST_F(TemplateFileTest, KindsSetTheirFlagsAndTheLastToggleRowWins) {
  const std::vector<FieldRow> rows = {{"SPANname", "x", "S"},
                                      {"SPANlist*", "a", "Multiple extraction"},
                                      {"Amail", "m", "E"},
                                      {"Aweb", "w", "H"},
                                      {"SPANtel", "t", "P"},
                                      {"SPANcity", "c", "C"},
                                      {"Atoggle", "Show phone", "T"},
                                      {"Atoggle2", "Call|\"View number\"", "T"},
                                      {"SPANodd", "{*}", ""},
                                      {"ApagerOH", "Next", "Next Page by ID"},
                                      {"Apager", "More", "Next Page by Class"}};
  ASSERT_TRUE(
      writeTemplate(path("k.qvt"), rows, "http://example.com/list?p=1", "Me", "1/2/2024").isOk());
  auto t = readTemplate(path("k.qvt"));
  ASSERT_TRUE(t.isOk());
  ASSERT_EQ(t->fields.size(), rows.size());
  EXPECT_TRUE(t->fields[1].multiple);
  EXPECT_TRUE(t->fields[2].email);
  EXPECT_TRUE(t->fields[3].http);
  EXPECT_TRUE(t->fields[4].phone);
  EXPECT_TRUE(t->fields[5].capitalized);
  EXPECT_EQ(t->fields[6].tag, "Atoggle");  // a toggle row is a plain field apart from that
  // There are two toggle rows, and the pattern holds the sample of the later one.
  EXPECT_EQ(t->phoneTogglePattern, "Call|\"View number\"");
  EXPECT_EQ(t->fields[8].formula, "{*}");  // an empty kind is a plain field
  EXPECT_EQ(t->fields[0].formula, "");     // a sample value without "{" is no formula
  // Both next-page rows lose their tags, and the type and pattern come from the last of them.
  EXPECT_EQ(t->fields[10].tag, "--");
  EXPECT_EQ(t->nextPageType, "NextPagebyClass");
  EXPECT_EQ(t->nextPagePattern, "More");
  EXPECT_EQ(t->sourceUrl, "http://example.com/list?p=1");
  // No field ends up with more than one of the five kind flags set.
  for (const TemplateField& f : t->fields) {
    EXPECT_LE(f.multiple + f.email + f.http + f.phone + f.capitalized, 1);
  }
}

TEST_F(TemplateFileTest, ValuesTheReaderWouldAlterRoundTripExactly) {
  // The INI reader trims blanks and strips matching quotes, yet all of these values read back
  // unchanged, so the writer must store them in a form that survives both.
  const std::vector<FieldRow> rows = {{" SPANname ", "'{*}'", "S"}, {"\"DIV\"", "\t{A} ", "S"}};
  ASSERT_TRUE(writeTemplate(path("q.qvt"), rows, "  spaced ", "Ann", "d").isOk());
  auto t = readTemplate(path("q.qvt"));
  ASSERT_TRUE(t.isOk());
  EXPECT_EQ(t->fields[0].tag, " SPANname ");
  EXPECT_EQ(t->fields[0].formula, "'{*}'");
  EXPECT_EQ(t->fields[1].tag, "\"DIV\"");
  EXPECT_EQ(t->fields[1].formula, "\t{A} ");
  EXPECT_EQ(t->sourceUrl, "  spaced ");
}

TEST_F(TemplateFileTest, OverwritingKeepsForeignSectionsAndDropsOldFields) {
  // The old file holds two sections that are not template sections, a stale field at index 4, and
  // a Phones entry for that field.
  write(path("o.qvt"),
        "[Notes]\r\nwho=kept\r\n[Fields]\r\nFieldCount=5\r\n4=OLD\r\n[Phones]\r\n4=1\r\n"
        "[Custom]\r\nx=1\r\n");
  ASSERT_TRUE(writeTemplate(path("o.qvt"), {{"SPANa", "", "S"}}, "u", "A", "d").isOk());
  const std::string bytes = read(path("o.qvt"));
  // rfind from position 0 checks for a prefix. The Notes and Custom sections stay at the top in
  // their old order, and Fields, which used to sit between them, is written again after them.
  EXPECT_EQ(
      bytes.rfind("[Notes]\r\nwho=kept\r\n[Custom]\r\nx=1\r\n[Fields]\r\nFieldCount=1\r\n", 0), 0u)
      << bytes;
  EXPECT_EQ(bytes.find("OLD"), std::string::npos);
  // The Phones section, which only held a flag for the old row 4, is removed along with the old
  // fields.
  EXPECT_EQ(bytes.find("[Phones]"), std::string::npos);
}

TEST_F(TemplateFileTest, WriteFailureLeavesTheOldFileAndSaysWhere) {
  // A path below a regular file cannot be written, even by root.
  write(path("blocker"), "x");
  const std::string target = path("blocker") + "/t.qvt";
  const Status s = writeTemplate(target, {{"SPANa", "", "S"}}, "", "A", "d");
  ASSERT_FALSE(s.isOk());
  // The message names the requested target rather than any temporary file.
  EXPECT_EQ(s.message(), "Unable to write to " + target);

  // A failing rename (the target is a non-empty folder) keeps the folder and leaves no temp file.
  fs::create_directories(path("dir.qvt") + std::string("/inner"));
  // dir.qvt is a folder that holds inner, so the final rename cannot replace it.
  EXPECT_FALSE(writeTemplate(path("dir.qvt"), {{"SPANa", "", "S"}}, "", "A", "d").isOk());
  EXPECT_TRUE(fs::is_directory(path("dir.qvt") + std::string("/inner")));
  int entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(m_dir)) ++entries;
  // Only the two entries made by the test remain, so the temporary file written before the failed
  // rename was removed.
  EXPECT_EQ(entries, 2);  // blocker and dir.qvt
}

TEST_F(TemplateFileTest, ReaderDefaultsAndLimits) {
  // A missing file is no error: no fields, defaults everywhere.
  auto missing = readTemplate(path("none.qvt"));
  ASSERT_TRUE(missing.isOk());
  // A missing file gives a default template, whose author is the placeholder below.
  EXPECT_EQ(*missing, ExtractionTemplate{});
  EXPECT_EQ(missing->author, "Unknown Author");

  write(path("sparse.qvt"),
        "[fields]\r\nfieldcount=3\r\n0=SPANa\r\n[Multiple]\r\n0=2\r\n1=yes\r\n2=0x10\r\n");
  auto sparse = readTemplate(path("sparse.qvt"));
  ASSERT_TRUE(sparse.isOk());
  EXPECT_EQ(sparse->fields[1].tag, "--");
  EXPECT_EQ(sparse->fields[2].tag, "--");
  EXPECT_TRUE(sparse->fields[0].multiple);
  EXPECT_FALSE(sparse->fields[1].multiple);
  EXPECT_TRUE(sparse->fields[2].multiple);

  // A negative count, or any count above 256, fails the whole read.
  for (const char* count : {"-1", "257", "0x7FFFFFFF"}) {
    write(path("bad.qvt"), std::string("[Fields]\r\nFieldCount=") + count + "\r\n");
    EXPECT_FALSE(readTemplate(path("bad.qvt")).isOk()) << count;
  }
  write(path("max.qvt"), "[Fields]\r\nFieldCount=256\r\n");
  // 256 itself is allowed and gives that many placeholder fields.
  EXPECT_EQ(readTemplate(path("max.qvt"))->fields.size(), 256u);

  // Passing a folder fails, unlike a missing path.
  EXPECT_FALSE(readTemplate(m_dir.string()).isOk());  // a folder is not a template
}

TEST_F(TemplateFileTest, HandEditedKeysAndWindowsFiles) {
  // Windows-1252 bytes, LinkType and Delay that the writer never writes.
  write(path("w.qvt"),
        "[Fields]\r\nFieldCount=1\r\n0=SPAN\xC1rea\r\n[NextPage]\r\nType=NextPagebyLink\r\n"
        "Pattern=Siguiente\r\nDelay=1\r\nLinkType=INPUT\r\n[PhoneToggles]\r\nPattern=Ver|Tel\r\n");
  auto t = readTemplate(path("w.qvt"));
  ASSERT_TRUE(t.isOk());
  // The Windows-1252 byte in the tag is decoded to UTF-8 on read.
  EXPECT_EQ(t->fields[0].tag, "SPAN\xC3\x81rea");
  EXPECT_TRUE(t->nextPageDelay);
  EXPECT_EQ(t->nextPageLinkType, "INPUT");
  EXPECT_EQ(t->phoneTogglePattern, "Ver|Tel");
}

TEST(ShortDateTest, FourDigitYearInTheLocaleOrder) {
  // tm_year counts from 1900 and tm_mon counts from zero, so 11 is the twelfth month.
  std::tm date{};
  date.tm_year = 2012 - 1900;
  date.tm_mon = 11;
  date.tm_mday = 31;
  // Tests run in the C locale, whose date order is month/day/year.
  EXPECT_EQ(shortDate(date), "12/31/2012");
}

using Words = std::vector<std::string>;

TEST(SplitDelimitedTextTest, SplitsOnBarsBlanksAndQuotes) {
  struct Case {
    std::string text;
    Words expected;
  };
  const std::vector<Case> cases = {
      {"Show number|Phone", {"Show", "number", "Phone"}},
      {"\"Show number\"|Phone", {"Show number", "Phone"}},
      {"a||b", {"a", "", "b"}},
      {"a | \t| b", {"a", "", "b"}},
      {"|a", {"", "a"}},
      {"a|", {"a", ""}},
      {"a| ", {"a"}},  // the bar is not the very last character
      {"  a  b  ", {"a", "b"}},
      {"a\t\r\nb\x01"
       "c",
       {"a", "b", "c"}},
      {"", {}},
      {" \t\r\n ", {}},
      {"\"a \"\"b\"\" c\"", {"a \"b\" c"}},
      {"\"a|b\"", {"a|b"}},
      {"\"open to the end", {"open to the end"}},
      {"\"a b\"c", {"a b", "c"}},
      {"x\"y", {"x\"y"}},
      {"\"\"|x", {"", "x"}},
      {"Caf\xC3\xA9|Th\xC3\xA9", {"Caf\xC3\xA9", "Th\xC3\xA9"}},
  };
  // Bars separate items and keep the empty items between them, including those made by a first or
  // last character that is a bar. Runs of blanks or control characters separate items without
  // making empty ones. A quote opens an item only at the item's start, a doubled quote inside it
  // is one literal quote, and an unclosed quote runs to the end of the text.
  for (const Case& c : cases) EXPECT_EQ(splitDelimitedText(c.text), c.expected) << c.text;
}

TEST(SplitDelimitedTextTest, UsesTheFirst256Items) {
  std::string text;
  for (int i = 0; i < 300; ++i) text += "w" + std::to_string(i) + "|";
  const Words words = splitDelimitedText(text);
  // 300 items are given, but only the first 256 come back.
  ASSERT_EQ(words.size(), 256u);
  EXPECT_EQ(words.front(), "w0");
  EXPECT_EQ(words.back(), "w255");
}

}  // namespace
}  // namespace quor
