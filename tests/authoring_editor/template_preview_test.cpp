/*
 * Checks that building an extraction template straight from editor rows gives the same template as
 * writing the rows to a template file and reading it back, and that it fails with the same message
 * where reading fails. It also checks that previewing a template against page text counts records
 * and filled fields, and keeps rows as the list would. The round-trip tests use TempFolderTest, so
 * each case writes into its own folder through path(). The preview tests need only a root
 * collation and page text built by pageText.
 */
#include "authoring/editor/template_preview.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "extractor/results/collation.h"
#include "tests/support/temp_folder.h"

namespace quor::authoring {
namespace {

using testing::TempFolderTest;

// The collation opened for the empty name is the one every preview here is given; value() unwraps
// the Result that open returns.
Collation rootCollation() { return std::move(Collation::open("")).value(); }

// Builds page text in the line format the extractor reads: a "Key?" header line, then each given
// line ended by CRLF. For example, {"SPANname: a"} gives "Key?\r\nSPANname: a\r\n".
std::string pageText(std::initializer_list<const char*> lines) {
  std::string text = "Key?\r\n";
  for (const char* line : lines) text += std::string(line) + "\r\n";
  return text;
}

class TemplateFromRowsTest : public TempFolderTest {};

// The preview's template must be the one the saved file gives: compared with writing the file
// and reading it back, for rows that exercise every rule of the writer and of the file format.
TEST_F(TemplateFromRowsTest, GivesWhatWritingAndReadingTheFileGives) {
  // Both paths get the same fixed date string, so any difference between the two templates comes
  // from how they treat the rows, url or author.
  const struct {
    const char* name;
    std::vector<FieldRow> rows;
    const char* url;
    const char* author;
  } cases[] = {
      {"no rows", {}, "", ""},
      {"the worked example",
       {{"SPANname", "Joe's Bar", "S"},
        {"DIVaddr", "{*}, {AA} {00000}", "S"},
        {"ApagerOH", "Next", "Next Page by Text"}},
       "",
       "Research desk"},
      {"every kind",
       {{"SPANm", "a", "M"},
        {"SPANe", "{*}@x", "E"},
        {"Aweb", "w", "H"},
        {"SPANp", "p", "P"},
        {"SPANc", "c", "C"},
        {"Atoggle", "Show phone|Call", "T"},
        {"SPANx", "x", "X"},
        {"SPANempty", "e", ""}},
       "http://example.com/a?b=1&c=2",
       "me"},
      {"the later of two toggle and next-page rows wins",
       {{"A1", "first", "T"},
        {"A2", "second", "T"},
        {"A3", "one", "Next Page by ID"},
        {"A4", "two", "Next Page by Title"}},
       "",
       ""},
      {"texts the file format must carry through",
       {{" SPAN name ", "\"quoted\"", "S"},
        {"DIV=x", "{line\r\nbreak}", "M"},
        {"[SPAN]", "'{*}'", "S"},
        {"SPANstra\xC3\x9F"
         "e",
         "Stra\xC3\x9F"
         "e {*}",
         "S"}},
       "  spaced  ",
       "\"Research\" desk"},
  };
  // Writing must succeed first, or comparing against the read-back template would prove nothing.
  for (const auto& c : cases) {
    const std::string file = path("t.qvt");
    ASSERT_TRUE(writeTemplate(file, c.rows, c.url, c.author, "12/31/2012")) << c.name;
    const Result<ExtractionTemplate> read = readTemplate(file);
    ASSERT_TRUE(read) << c.name;
    const Result<ExtractionTemplate> made = templateFromRows(c.rows, c.url, c.author, "12/31/2012");
    ASSERT_TRUE(made) << c.name << ": " << made.status().toString();
    EXPECT_EQ(*made, *read) << c.name;
    // No row is dropped or merged, not even a second toggle or next-page row: each row still gives
    // a field.
    EXPECT_EQ(made->fields.size(), c.rows.size()) << c.name;
  }
}

TEST_F(TemplateFromRowsTest, FailsWhereReadingTheFileFails) {
  // One row more than kMaxFields: the writer still writes the file, but reading it back must fail,
  // and templateFromRows must fail with the same message.
  const std::vector<FieldRow> rows(ExtractionTemplate::kMaxFields + 1, FieldRow{"SPAN", "v", "S"});
  const std::string file = path("t.qvt");
  ASSERT_TRUE(writeTemplate(file, rows, "", "", "d"));
  const Result<ExtractionTemplate> read = readTemplate(file);
  const Result<ExtractionTemplate> made = templateFromRows(rows, "", "", "d");
  ASSERT_FALSE(read);
  ASSERT_FALSE(made);
  EXPECT_EQ(made.status().message(), read.status().message());
}

// Field 0 cuts the page into records; each field's count is the records it gave text to.
TEST(TemplatePreviewTest, CountsRecordsAndFilledFieldsAndKeepsRowsAsTheListDoes) {
  // The third row is a next-page row; it becomes the field "--" carrying the pattern "Next", not a
  // field matched against lines.
  const std::vector<FieldRow> rows = {{"SPANname", "Joe's Bar", "S"},
                                      {"SPANcity", "{*}, {AA} {00000}", "S"},
                                      {"ApagerIT", "Next", "Next Page by Text"}};
  // Four SPANname lines start four records. The DIVhead line comes before the first of them, and
  // no field uses its tag.
  const std::string page =
      pageText({"DIVhead: Results", "SPANname: Joe's Bar", "SPANcity: Austin, TX 78701",
                "SPANname: Moe's Tavern", "SPANname: Joe's Bar", "SPANcity: Austin, TX 78701",
                "SPANname: alpha", "SPANcity: nowhere", "ApagerIT: Next"});
  const TemplatePreview p = previewTemplate(rows, page, rootCollation());
  ASSERT_TRUE(p.status) << p.status.toString();
  EXPECT_EQ(p.records, 4u);
  // Moe's record has no city line: the unmatched formula leaves only its separators, which do
  // not count; "nowhere" does not fit the formula and is kept as it is. The next-page row is
  // the field "--", which no line carries.
  EXPECT_EQ(p.filled, (std::vector<std::size_t>{4, 3, 0}));
  ASSERT_EQ(p.tmpl.fields.size(), 3u);
  EXPECT_EQ(p.tmpl.fields[2].tag, "--");
  EXPECT_EQ(p.tmpl.nextPagePattern, "Next");
  // Joe's second record is a duplicate; the rest are in Name order.
  ASSERT_EQ(p.rows->size(), 3u);
  EXPECT_EQ(p.rows->cellText(0, 0), "alpha");
  EXPECT_EQ(p.rows->cellText(0, 1), "nowhere");
  EXPECT_EQ(p.rows->cellText(1, 0), "Joe's Bar");
  EXPECT_EQ(p.rows->cellText(1, 1),
            "Austin\xFFTX\xFF"
            "78701");
  EXPECT_EQ(p.rows->cellText(2, 0), "Moe's Tavern");
  EXPECT_EQ(p.rows->cellText(2, 1), "\xFF\xFF\xFF");  // one per group of the formula
  EXPECT_TRUE(p.failures.empty());
  // The summary reports the records counted (4) and the rows kept after the duplicate is dropped
  // (3).
  EXPECT_EQ(previewSummary(p), "4 records, 3 rows kept");
}

TEST(TemplatePreviewTest, SaysWhyThereIsNoPreviewOrWhichFieldsFailed) {
  // Two fields, the second of kind H; the last case relies on "50% off" failing as a web link in
  // one record.
  const std::vector<FieldRow> nameAndWeb = {{"SPANname", "n", "S"}, {"Aweb", "w", "H"}};
  const struct {
    const char* name;
    std::vector<FieldRow> rows;
    std::string page;
    std::size_t records;
    std::size_t kept;
    const char* summaryStart;
  } cases[] = {
      {"no page text", nameAndWeb, "", 0, 0, "No preview: There is no page text to match."},
      {"no fields",
       {},
       pageText({"SPANname: a"}),
       0,
       0,
       "No preview: The list has no fields: there is nothing to match."},
      {"only a next-page row: field 0 is \"--\"",
       {{"ApagerIT", "Next", "Next Page by Text"}},
       pageText({"SPANname: a"}),
       0,
       0,
       "0 records, 0 rows kept"},
      {"field 0 does not compile",
       {{"SPAN(name", "n", "S"}},
       pageText({"SPANname: a"}),
       0,
       0,
       "No preview: "},
      {"one record fails at its web link", nameAndWeb,
       pageText({"SPANname: Good", "Aweb: www.good.example", "SPANname: Sale", "Aweb: 50% off"}), 2,
       2, "2 records, 2 rows kept; field 1 failed in 1 record ("},
  };
  // Every case, even one with no preview, must leave rows non-null, because the loop dereferences
  // it.
  for (const auto& c : cases) {
    const TemplatePreview p = previewTemplate(c.rows, c.page, rootCollation());
    EXPECT_EQ(p.records, c.records) << c.name;
    EXPECT_EQ(p.rows->size(), c.kept) << c.name;
    const std::string summary = previewSummary(p);
    // rfind from position 0 can match only at the start, so this checks that the summary begins
    // with summaryStart; any text after it, such as an error detail, is not fixed here.
    EXPECT_EQ(summary.rfind(c.summaryStart, 0), 0u) << c.name << ": " << summary;
  }
}

}  // namespace
}  // namespace quor::authoring
