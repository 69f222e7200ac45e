/*
 * Tests SetDataFieldsInGrid, which turns an HTML document's body into numbered field-candidate
 * rows, and the authoring helpers around it: row kinds, text-selection checks, the preview page
 * and character counts. Documents come from htmlDocument over the static backend, or from
 * FakeDocument subclasses that either fail every read or report a given selection. Most cases
 * compare only each row's tag and sample, through Row; numbering and options have a separate test.
 * The expected tags show how a tag is built: tag name, then id, then class, and for a link two
 * rows ending in OH for its markup and IT for its inner text.
 */
#include "authoring/core/field_candidates.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "browser/static/static_browser.h"
#include "tests/browser/test_pages.h"
#include "tests/support/fake_browser.h"

namespace quor::authoring {
namespace {

using testing::htmlDocument;

// A row as the grid shows it, without its number (numbering has its own test).
struct Row {
  std::string tag;
  std::string sample;
  // Defaulted equality lets EXPECT_EQ compare whole vectors of rows.
  bool operator==(const Row&) const = default;
};

// gtest finds this printer by argument-dependent lookup; samples are cut at 60 bytes to keep
// failure output short.
void PrintTo(const Row& row, std::ostream* out) {
  *out << row.tag << " = \"" << row.sample.substr(0, 60)
       << (row.sample.size() > 60 ? "...\"" : "\"");
}

std::vector<Row> rowsOf(const std::vector<FieldCandidate>& candidates) {
  std::vector<Row> rows;
  for (const FieldCandidate& c : candidates) rows.push_back({c.tag, c.sample});
  return rows;
}

// Wraps the body in html and body tags; a failed analysis records a test failure and returns no
// rows, so the comparison fails as well.
std::vector<Row> analyse(const std::string& bodyHtml) {
  auto document = htmlDocument("<html><body>" + bodyHtml + "</body></html>");
  Result<std::vector<FieldCandidate>> rows = SetDataFieldsInGrid(document.get());
  EXPECT_TRUE(rows) << rows.status().toString();
  return rows ? rowsOf(*rows) : std::vector<Row>{};
}

// The UTF-8 middle dot that each line break becomes in a non-link row's sample.
const std::string kDot = "\xC2\xB7";

struct GridCase {
  const char* name;
  std::string body;
  std::vector<Row> rows;
};

// Prints only the case's name, so long bodies stay out of gtest's parameter output.
void PrintTo(const GridCase& c, std::ostream* out) { *out << c.name; }

class FieldGridRowsTest : public ::testing::TestWithParam<GridCase> {};

TEST_P(FieldGridRowsTest, RowsFollowTheElements) {
  EXPECT_EQ(analyse(GetParam().body), GetParam().rows) << GetParam().body.substr(0, 80);
}

// Worked example: <a id=shop1 class=url> gives the tags Ashop1urlOH and Ashop1urlIT. Text of three
// or more blanks makes a row, one or two blanks make none, and 2048 UTF-16 units is the longest
// sample that is kept.
const GridCase kGridCases[] = {
    {"link_gives_markup_and_text_rows",
     "<a id=shop1 class=url href=x.htm>Shop</a>",
     {{"Ashop1urlOH", "id=\"shop1\" class=\"url\" href=\"x.htm\">Shop"}, {"Ashop1urlIT", "Shop"}}},
    {"no_id_no_class_is_the_tag_name", "<p>Open daily</p>", {{"P", "Open daily"}}},
    {"id_and_class_run_together", "<span id=n class=\"b c\">Acme</span>", {{"SPANnb c", "Acme"}}},
    {"one_blank_gives_no_row", "<pre> </pre>", {}},
    {"two_blanks_give_no_row", "<pre>  </pre>", {}},
    {"three_blanks_give_a_row", "<pre>   </pre>", {{"PRE", "   "}}},
    {"empty_element_gives_no_row", "<div></div><p></p>", {}},
    {"line_breaks_become_middle_dots",
     "<p>Line one<br>Line two</p>",
     {{"P", "Line one" + kDot + kDot + "Line two"}}},
    {"link_text_keeps_its_line_breaks",
     "<a href=x>a<br>b</a>",
     {{"AOH", "href=\"x\">a<br>b"}, {"AIT", "a\r\nb"}}},
    {"text_of_2048_units_makes_a_row",
     "<p>" + std::string(2048, 'x') + "</p>",
     {{"P", std::string(2048, 'x')}}},
    {"text_of_2049_units_makes_none", "<p>" + std::string(2049, 'x') + "</p>", {}},
    // Units are UTF-16 code units: e with acute is one, a character beyond U+FFFF two.
    {"two_byte_characters_count_one_unit",
     "<p>" + std::string(1024, 'x') +
         [] {
           std::string s;
           // Each of these 1024 characters is one UTF-16 unit, so with the 1024 x's the text is
           // 2048 units, just within the limit, although it takes 3072 bytes.
           for (int i = 0; i < 1024; ++i) s += "\xC3\xA9";
           return s;
         }() +
         "</p>",
     {{"P", std::string(1024, 'x') +
                [] {
                  // The expected sample repeats the same text unchanged; in the next case, 2047
                  // x's plus one two-unit character makes 2049 units and no row.
                  std::string s;
                  for (int i = 0; i < 1024; ++i) s += "\xC3\xA9";
                  return s;
                }()}}},
    {"astral_characters_count_two_units",
     "<p>" + std::string(2047, 'x') + "\xF0\x9F\x93\x9E</p>",
     {}},
    {"image_link_gives_no_rows", "<a href=x.htm><img src=logo.png></a>", {}},
    {"link_of_one_blank_gives_no_rows", "<pre><a href=x> </a></pre>", {}},
    // The markup reads back as <a href="x">, 12 units, and "</a>" is 4: the text fills the rest.
    {"link_markup_of_2048_units_makes_both_rows",
     "<a href=x>" + std::string(2048 - 16, 'y') + "</a>",
     {{"AOH", "href=\"x\">" + std::string(2048 - 16, 'y')}, {"AIT", std::string(2048 - 16, 'y')}}},
    {"link_markup_of_2049_units_makes_no_rows",
     "<p>Shop</p><a href=x>" + std::string(2049 - 16, 'y') + "</a>",
     {{"P", "Shop"}}},
    {"nested_elements_each_give_rows",
     "<table><tr><td><span class=n>Acme</span></td></tr></table>",
     {{"TABLE", "Acme"}, {"TBODY", "Acme"}, {"TR", "Acme"}, {"TD", "Acme"}, {"SPANn", "Acme"}}},
    {"text_around_a_link_belongs_to_its_parent",
     "<div>Call <a href=t.htm>now</a></div>",
     {{"DIV", "Call now"}, {"AOH", "href=\"t.htm\">now"}, {"AIT", "now"}}},
    // An SVG element has no inner text of its own; its link is read as any other.
    {"svg_link_counts_as_a_link",
     "<svg><a href=x><text>Map</text></a></svg>",
     {{"aOH", "href=\"x\"><text>Map</text>"}, {"aIT", "Map"}, {"text", "Map"}}},
};

INSTANTIATE_TEST_SUITE_P(Cases, FieldGridRowsTest, ::testing::ValuesIn(kGridCases),
                         [](const auto& param) { return std::string(param.param.name); });

// Ten paragraphs give ten rows and three text links give two rows each, sixteen in all; the blank
// paragraph and the image link give none.
TEST(FieldGridTest, RowsAreNumberedFromOneWithTheDefaultOption) {
  // Ten qualifying elements that are not links and three links: sixteen rows.
  std::string body;
  for (int i = 0; i < 10; ++i) body += "<p>Listing " + std::to_string(i) + "</p>";
  for (int i = 0; i < 3; ++i) body += "<a href=" + std::to_string(i) + ".htm>Next</a>";
  body += "<p> </p><a href=logo><img src=x.png></a>";
  auto document = htmlDocument("<body>" + body + "</body>");
  const Result<std::vector<FieldCandidate>> rows = SetDataFieldsInGrid(document.get());
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 16u);
  for (std::size_t i = 0; i < rows->size(); ++i) {
    // Numbers start at 1 and follow document order, and every row starts with the
    // single-extraction option.
    EXPECT_EQ((*rows)[i].number, static_cast<int>(i + 1));
    EXPECT_EQ((*rows)[i].options, kSingleExtraction);
  }
  EXPECT_EQ(usefulFieldsText(rows->size()), "Useful fields: 16");
  // The same document analysed again gives the same rows, numbered from 1 again.
  EXPECT_EQ(SetDataFieldsInGrid(document.get()).value(), rows.value());
}

// An empty body is a success with no rows, not an error.
TEST(FieldGridTest, EmptyBodyGivesNoRows) {
  auto document = htmlDocument("<html><body></body></html>");
  const Result<std::vector<FieldCandidate>> rows = SetDataFieldsInGrid(document.get());
  ASSERT_TRUE(rows);
  EXPECT_TRUE(rows->empty());
  EXPECT_EQ(usefulFieldsText(0), "Useful fields: 0");
}

// A document whose every read fails with the given message, as a backend words it.
class FailingDocument final : public testing::FakeDocument {
 public:
  explicit FailingDocument(std::string message) : m_message(std::move(message)) {}
  // Fails whatever caps are asked for, so the analysis never receives a body.
  Result<BodySnapshot> bodySnapshot(const SnapshotCaps&) override {
    return Result<BodySnapshot>::failure(m_message);
  }

 private:
  std::string m_message;
};

TEST(FieldGridTest, DocumentsThatCannotBeAnalysedSayWhy) {
  // A null document gives the same error as a document that is not HTML.
  EXPECT_EQ(SetDataFieldsInGrid(nullptr).status().toString(), kInvalidHtmlDocument);
  const struct {
    const char* backendMessage;
    const char* shown;
  } cases[] = {
      {"The shown document is not an HTML document.", kInvalidHtmlDocument},  // static
      {"The document has no body yet.", kNoBodyElement},                      // static
      {"the document has no body", kNoBodyElement},                           // Chromium
      {"the page script did not answer within 10000 ms",
       "the page script did not answer within "
       "10000 ms"},
  };
  // The static and Chromium wordings of a missing body both become kNoBodyElement; a message the
  // analysis does not know is passed on unchanged.
  for (const auto& c : cases) {
    FailingDocument document(c.backendMessage);
    const Result<std::vector<FieldCandidate>> rows = SetDataFieldsInGrid(&document);
    ASSERT_FALSE(rows) << c.backendMessage;
    EXPECT_EQ(rows.status().message(), c.shown);
  }
}

TEST(FieldGridTest, ImageShownInTheStaticBrowserIsNoHtmlDocument) {
  // The process id keeps the name distinct when several test runs share the temporary folder.
  const std::filesystem::path image =
      std::filesystem::temp_directory_path() / ("quor-grid-" + std::to_string(::getpid()) + ".png");
  // The file holds nothing but the PNG signature bytes.
  std::ofstream(image, std::ios::binary) << "\x89PNG\r\n\x1a\n";
  std::unique_ptr<Browser> browser = createStaticBrowser();
  ASSERT_TRUE(browser->navigate(image.string()));
  // Waits for the load for at most 100 rounds of 20 ms, about 2 s.
  for (int i = 0; i < 100 && browser->readyState() != Browser::kReadyStateComplete; ++i) {
    browser->processEvents(std::chrono::milliseconds(20));
  }
  // The file is removed before the assertions, so a failed check does not leave it behind.
  std::filesystem::remove(image);
  ASSERT_NE(browser->document(), nullptr);
  EXPECT_EQ(SetDataFieldsInGrid(browser->document()).status().toString(), kInvalidHtmlDocument);
}

TEST(FieldRowKindTest, FirstCharacterUnlessANextPageEntry) {
  const struct {
    const char* options;
    const char* kind;
  } cases[] = {
      {"Single Extraction", "S"},
      {"Single extraction", "S"},
      {"Multiple extraction", "M"},
      {"Next Page by ID", "Next Page by ID"},
      {"Next Page by Class", "Next Page by Class"},
      {"Next Page by Text", "Next Page by Text"},
      {"Next Page by Title", "Next Page by Title"},
      {"Email mask", "E"},
      {"HTTP mask", "H"},
      {"Phone Number", "P"},
      {"Capitalize field", "C"},
      {"Toggle Phone", "T"},
      {"next page by id", "n"},          // exact case: only "N" keeps the whole text
      {"\xC3\x89tiquette", "\xC3\x89"},  // a whole character, not one byte of it
      {"", "S"},
  };
  // Only a text starting with an uppercase "N" is kept whole; otherwise the kind is its first
  // whole UTF-8 character, and an empty text counts as "S".
  for (const auto& c : cases) EXPECT_EQ(FieldRowKind(c.options), c.kind) << c.options;
  // Every entry of the drop-down gives a kind the template writer knows.
  for (const std::string& entry : fieldOptionEntries()) {
    const std::string kind = FieldRowKind(entry);
    EXPECT_TRUE(kind.size() == 1 ? std::string("SMEHPCT").find(kind) != std::string::npos
                                 : kind.starts_with("Next Page by "))
        << entry;
  }
  EXPECT_EQ(fieldOptionEntries().size(), 11u);
}

// A document with a selection of the given type and text.
class SelectedDocument final : public testing::FakeDocument {
 public:
  SelectedDocument(std::string type, std::string text)
      : m_type(std::move(type)), m_text(std::move(text)) {}
  std::string selectionType() const override { return m_type; }
  std::string selectionText() const override { return m_text; }

 private:
  std::string m_type;
  std::string m_text;
};

// A selection counts only when its type is exactly "Text" and its text holds at least one
// character other than blank, tab, CR or LF; a null document has none.
TEST(HasTextSelectionTest, OnlyATextSelectionWithVisibleCharactersCounts) {
  EXPECT_FALSE(HasTextSelection(nullptr));
  const struct {
    const char* type;
    const char* text;
    bool selected;
  } cases[] = {
      {"Text", "Acme Plumbing", true},
      {"Text", " \r\n\t x \r\n", true},
      {"Text", " \r\n\t \r\n", false},  // blanks and line breaks only
      {"Text", "", false},
      {"None", "Acme", false},
      {"Control", "Acme", false},  // a selected control is no text selection
      {"text", "Acme", false},     // the type compares exactly
  };
  for (const auto& c : cases) {
    SelectedDocument document(c.type, c.text);
    EXPECT_EQ(HasTextSelection(&document), c.selected) << c.type << " \"" << c.text << '"';
  }
  // The static browser never has a selection.
  auto shown = htmlDocument("<p>Acme</p>");
  // The static backend reports no selection, so even a document with text gives false.
  EXPECT_FALSE(HasTextSelection(shown.get()));
}

constexpr char kHome[] = "https://quorpages.example.org";

TEST(PreviewPageTest, TemplateHoldsTheButtonThePlaceholderAndTheMakerLinks) {
  const std::string page = PreviewTemplate(kHome);
  std::size_t lines = 0;
  // Counts CR LF pairs, stepping past each pair it finds, so 100 means a hundred line endings.
  for (std::size_t at = page.find("\r\n"); at != std::string::npos;
       at = page.find("\r\n", at + 2)) {
    ++lines;
  }
  EXPECT_EQ(lines, 100u);
  EXPECT_TRUE(page.ends_with("</html>\r\n"));
  EXPECT_EQ(page.find('\n'), page.find("\r\n") + 1);  // every line ends in CR LF
  EXPECT_NE(page.find("value=\"Go Back...\" onclick=\"history.go(-1)\""), std::string::npos);
  // The frame loads the home address passed in, at 800 by 400.
  EXPECT_NE(page.find("<iframe src=\"https://quorpages.example.org\" width=\"800\" height=\"400\""),
            std::string::npos);
  EXPECT_NE(page.find(">quorpages.example.org</a>"), std::string::npos);
}

TEST(PreviewPageTest, SelectionReplacesTheFirstPlaceholderOnly) {
  const std::string selection = "<b>Acme</b> %Dataline...% <i>Plumbing</i>";
  const std::string page = previewPage(selection, kHome);
  // The selection is placed inside the row span, with a CR LF before and after it.
  const std::size_t at = page.find("<span class=\"row\">\r\n" + selection + "\r\n</span>");
  ASSERT_NE(at, std::string::npos);
  // The placeholder that came with the selection is left as it is; no other stays.
  EXPECT_EQ(page.find(kDatalinePlaceholder), page.find(selection) + 12);
  // No placeholder follows the selection, so the template's own placeholder was replaced and not
  // kept.
  EXPECT_EQ(page.find(kDatalinePlaceholder, page.find(selection) + selection.size()),
            std::string::npos);
}

TEST(PreviewPageTest, AnalysingThePreviewListsTheSelectionInItsFrame) {
  auto document = htmlDocument(previewPage("<b class=n>Acme</b> Plumbing", kHome));
  const Result<std::vector<FieldCandidate>> rows = SetDataFieldsInGrid(document.get());
  ASSERT_TRUE(rows);
  const std::vector<Row> got = rowsOf(*rows);
  const std::vector<Row> expected = {
      {"DIVglobal11", "Acme Plumbing"},
      {"SPANrow", "Acme Plumbing"},
      {"Bn", "Acme"},
      {"P", "Looking for more data-mining products? Visit our web site: quorpages.example.org"},
      {"AOH", "href=\"https://quorpages.example.org\" target=\"_blank\">quorpages.example.org"},
      {"AIT", "quorpages.example.org"},
  };
  // The static backend shows the frame's fallback as text of the IFRAME; what matters is that
  // the selection's rows come first, after the form, and the maker's paragraph follows.
  ASSERT_GE(got.size(), expected.size());
  // Only the first six rows are compared, since the static backend adds more rows after them.
  EXPECT_EQ(std::vector<Row>(got.begin(), got.begin() + 6), expected);
}

TEST(CharactersTest, CountsUtf16UnitsWithLineBreaks) {
  const struct {
    std::string text;
    const char* shown;
  } cases[] = {
      {"", "Characters: 0"},
      {"<p>a</p>\r\n<p>b</p>", "Characters: 18"},
      {"caf\xC3\xA9", "Characters: 4"},
      {"\xF0\x9F\x93\x9E", "Characters: 2"},
  };
  // Counts UTF-16 units with each CR and LF as one: 8 + 2 + 8 = 18; "café" is 4 units and the
  // single four-byte character is 2.
  for (const auto& c : cases) EXPECT_EQ(charactersText(c.text), c.shown) << c.text;
}

}  // namespace
}  // namespace quor::authoring
