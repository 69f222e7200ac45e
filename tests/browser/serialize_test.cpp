/*
 * Tests the document model the extractor reads. It covers outerHtml and innerHtml serialisation of
 * parsed elements, and the listing of elements, links and next-page candidates. It also covers the
 * text and markup caps applied by bodySnapshot, href resolution against a base element, replacing
 * a page through write and close, and documentHtml with its doctype. Every test parses a small
 * page with testing::htmlDocument and reads it back through document and element methods. The
 * expected markup is what serialising the parsed tree gives, not the input text, so parser-implied
 * elements and end tags appear in it.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "tests/browser/test_pages.h"

namespace quor {
namespace {

// One case: a page holding an element with id t, plus that element's expected markup with and
// without its own tags.
struct MarkupCase {
  const char* name;
  const char* html;  // holds an element with id "t"
  const char* outer;
  const char* inner;
};

class MarkupTest : public ::testing::TestWithParam<MarkupCase> {};

// Both serialisations are checked on the same element, so outer must always be inner wrapped in
// the element's own start and end tags.
TEST_P(MarkupTest, SerialisesAsBrowsersDo) {
  const MarkupCase& c = GetParam();
  auto document = testing::htmlDocument(c.html);
  const auto t = testing::elementById(*document, "t");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->outerHtml(), c.outer);
  EXPECT_EQ(t->innerHtml(), c.inner);
}

// Worked examples: values in single quotes or none come out in double quotes, and & and " inside a
// value become &amp; and &quot;. CLASS is lower-cased. Void elements get no end tag, and the
// parser's implied tbody and closed td and tr appear. Script text is written raw, without
// escaping. The stray ; after a quoted value becomes an attribute named ";" with an empty value.
// SVG camel-case names keep their case.
const MarkupCase kMarkupCases[] = {
    {"attributes_quoted_and_escaped", "<a id=t href='/a?x=1&y=\"2\"' CLASS=k>x</a>",
     "<a id=\"t\" href=\"/a?x=1&amp;y=&quot;2&quot;\" class=\"k\">x</a>", "x"},
    {"text_escaped", "<p id=t>a &lt;b&gt; &amp; &nbsp;c</p>",
     "<p id=\"t\">a &lt;b&gt; &amp; &nbsp;c</p>", "a &lt;b&gt; &amp; &nbsp;c"},
    {"void_elements", "<div id=t>a<br>b<img src=x.png><input name=q></div>",
     "<div id=\"t\">a<br>b<img src=\"x.png\"><input name=\"q\"></div>",
     "a<br>b<img src=\"x.png\"><input name=\"q\">"},
    {"implied_tbody_and_closed_tags", "<table id=t><tr><td>a<td>b</table>",
     "<table id=\"t\"><tbody><tr><td>a</td><td>b</td></tr></tbody></table>",
     "<tbody><tr><td>a</td><td>b</td></tr></tbody>"},
    {"script_is_raw", "<div id=t><script>if (a < b && c) x();</script></div>",
     "<div id=\"t\"><script>if (a < b && c) x();</script></div>",
     "<script>if (a < b && c) x();</script>"},
    {"comments_kept", "<div id=t><!-- note --></div>", "<div id=\"t\"><!-- note --></div>",
     "<!-- note -->"},
    {"template_content", "<div id=t><template><b>x</b></template></div>",
     "<div id=\"t\"><template><b>x</b></template></div>", "<template><b>x</b></template>"},
    {"malformed_attribute_syntax", "<a id=t href='?p=2' style='float:right';>Next</a>",
     "<a id=\"t\" href=\"?p=2\" style=\"float:right\" ;=\"\">Next</a>", "Next"},
    {"svg_case_kept",
     "<div id=t><svg viewBox=\"0 0 1 1\"><foreignObject></foreignObject></svg></div>",
     "<div id=\"t\"><svg viewBox=\"0 0 1 1\"><foreignObject></foreignObject></svg></div>",
     "<svg viewBox=\"0 0 1 1\"><foreignObject></foreignObject></svg>"},
};

// Names each case after its name field, so failures read as Cases/MarkupTest.script_is_raw.
INSTANTIATE_TEST_SUITE_P(Cases, MarkupTest, ::testing::ValuesIn(kMarkupCases),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST(DocumentModelTest, ListsElementsLinksFramesAndTagNames) {
  auto document = testing::htmlDocument(
      "<html><head><title>T</title></head><body><div><a href=/a>a</a><a name=x>no href</a>"
      "<map><area href=/b></map><iframe src=f.html></iframe><template><a href=/t>t</a>"
      "</template></div></body></html>",
      "http://127.0.0.1/dir/page.html");
  // From the HTML element on, every element follows a candidate: the whole document.
  auto all = document->nextPageCandidates("HTML", 100);
  auto body = document->bodySnapshot(SnapshotCaps{});
  auto links = document->links();
  ASSERT_TRUE(all && body && links);
  std::vector<std::string> tags;
  for (std::size_t i = 0; i < all->size(); ++i) {
    tags.push_back((*all)[i].tagName);
    EXPECT_EQ((*all)[i].position, i);
  }
  EXPECT_EQ(tags, (std::vector<std::string>{"HTML", "HEAD", "TITLE", "BODY", "DIV", "A", "A", "MAP",
                                            "AREA", "IFRAME", "TEMPLATE"}));
  tags.clear();
  for (const ElementData& e : body->elements) tags.push_back(e.tagName);
  EXPECT_EQ(tags, (std::vector<std::string>{"DIV", "A", "A", "MAP", "AREA", "IFRAME", "TEMPLATE"}));
  ASSERT_EQ(links->size(), 2u);
  EXPECT_EQ((*links)[0].href, "http://127.0.0.1/a");
  EXPECT_EQ((*links)[0].innerText, "a");
  EXPECT_EQ((*links)[1].href, "http://127.0.0.1/b");
  EXPECT_EQ((*links)[1].handle, (*all)[8].handle) << "the AREA";
  EXPECT_EQ(document->framesCount(), 1);
  EXPECT_EQ(document->selectionType(), "None");
  EXPECT_EQ(document->url(), "http://127.0.0.1/dir/page.html");
}

// SnapshotCaps{4, 30} caps text at 4 UTF-16 units and markup at 30 characters. "four" is exactly 4
// and is kept, while "fivey" is 5 and is left out whole. The anchor a's markup is 25 characters
// and is kept; wide's is 36 and is not. AREA gets no markup though its markup would be 25
// characters, and the SVG a keeps an empty href. The third field set to false leaves every href
// empty.
TEST(DocumentModelTest, BodySnapshotCarriesTextsUpToTheCapsAndLinkFields) {
  auto document = testing::htmlDocument(
      "<p id=p title=T class=c>four</p><p id=long>fivey</p><a id=a href=x>ab</a>"
      "<a id=wide href=y>0123456789</a><map><area id=area href=z></map><a id=bare>c</a>"
      "<svg><a id=svg href=s>d</a></svg>");
  const auto snapshot = document->bodySnapshot(SnapshotCaps{4, 30});
  ASSERT_TRUE(snapshot);
  struct Expected {
    std::optional<std::string> innerText;
    std::optional<std::string> outerHtml;
    std::string href;
  };
  const std::map<std::string, Expected> expected = {
      {"p", {"four", std::nullopt, ""}},
      {"long", {std::nullopt, std::nullopt, ""}},  // over the text cap: left out, never cut
      {"a", {"ab", "<a id=\"a\" href=\"x\">ab</a>", "http://127.0.0.1/x"}},
      {"wide", {std::nullopt, std::nullopt, "http://127.0.0.1/y"}},  // over both caps
      {"area", {"", std::nullopt, "http://127.0.0.1/z"}},
      {"bare", {"c", "<a id=\"bare\">c</a>", ""}},
      {"svg", {"d", "<a id=\"svg\" href=\"s\">d</a>", ""}},
  };
  std::size_t seen = 0;
  for (const ElementData& e : snapshot->elements) {
    const auto it = expected.find(e.id);
    if (it == expected.end()) continue;
    ++seen;
    EXPECT_EQ(e.innerText, it->second.innerText) << e.id;
    EXPECT_EQ(e.outerHtml, it->second.outerHtml) << e.id;
    EXPECT_EQ(e.href, it->second.href) << e.id;
    const auto element = testing::elementById(*document, e.id);
    ASSERT_TRUE(element) << e.id;
    EXPECT_EQ(e.handle, element->handle()) << e.id;
    EXPECT_EQ(e.tagName, element->tagName()) << e.id;
  }
  EXPECT_EQ(seen, expected.size());
  // A reader that needs no addresses (page text) may go without them.
  const auto withoutHrefs = document->bodySnapshot(SnapshotCaps{4, 30, false});
  ASSERT_TRUE(withoutHrefs);
  for (const ElementData& e : withoutHrefs->elements) EXPECT_EQ(e.href, "") << e.id;
  // The first element in document order is the first p, which carries title T and class c.
  EXPECT_EQ(snapshot->elements.front().title, "T");
  EXPECT_EQ(snapshot->elements.front().className, "c");
}

TEST(DocumentModelTest, NextPageCandidatesAreLinksTheLinkTypeAndTheElementsAfterThem) {
  auto document = testing::htmlDocument(
      "<span class=current>2</span><b>x</b><i>y</i><u>z</u><a href=p3 title=Three>3</a>"
      "<input class=next><em>w</em><svg><a>s</a></svg>");
  struct Case {
    std::string linkType;
    std::size_t lookAhead;
    std::vector<std::string> tags;
  };
  const std::vector<Case> cases = {
      {"", 0, {"A", "a"}},
      {"", 1, {"A", "INPUT", "a"}},
      {"SPAN", 0, {"SPAN", "A", "a"}},
      {"SPAN", 3, {"SPAN", "B", "I", "U", "A", "INPUT", "EM", "svg", "a"}},
      {"INPUT", 0, {"A", "INPUT", "a"}},
      {"span", 0, {"A", "a"}},  // the link type is compared in capitals
  };
  for (const Case& c : cases) {
    const auto candidates = document->nextPageCandidates(c.linkType, c.lookAhead);
    ASSERT_TRUE(candidates) << c.linkType;
    std::vector<std::string> tags;
    for (const NextPageCandidate& e : *candidates) tags.push_back(e.tagName);
    EXPECT_EQ(tags, c.tags) << c.linkType << " " << c.lookAhead;
  }
  const auto candidates = document->nextPageCandidates("", 0);
  ASSERT_TRUE(candidates);
  const NextPageCandidate& link = candidates->front();
  EXPECT_EQ(link.title, "Three");
  EXPECT_EQ(link.innerText, "3");
  EXPECT_EQ(link.outerHtml, "<a href=\"p3\" title=\"Three\">3</a>");
  EXPECT_EQ(link.href, "http://127.0.0.1/p3");
  EXPECT_EQ(link.position, 7u) << "HTML HEAD BODY SPAN B I U count before it";
}

// The base element sets the base URL. The href's surrounding blanks are stripped, its inner blank
// becomes %20 and its fragment is kept. The upper-case scheme is lowered, but the path keeps its
// case. An element without href gives an empty string.
TEST(DocumentModelTest, HrefResolvesAgainstTheBaseElement) {
  auto document = testing::htmlDocument(
      "<base href=\"http://127.0.0.1/root/\"><a id=t href=\" sub/p q.html#f \">x</a>"
      "<a id=abs href=\"HTTP://127.0.0.1/Other\">y</a><span id=s>z</span>");
  EXPECT_EQ(testing::elementById(*document, "t")->href(), "http://127.0.0.1/root/sub/p%20q.html#f");
  EXPECT_EQ(testing::elementById(*document, "abs")->href(), "http://127.0.0.1/Other");
  EXPECT_EQ(testing::elementById(*document, "s")->href(), "");
}

// write feeds markup into a pending parse that only replaces the page at close. An element handle
// taken before close then refers to a page no longer shown, so click on it fails with that
// message.
TEST(DocumentModelTest, WriteAndCloseReplaceTheDocument) {
  auto document = testing::htmlDocument("<p id=old>old</p>");
  ASSERT_TRUE(document->write("<p id=new>"));
  ASSERT_TRUE(document->write("new</p>"));
  const auto old = testing::elementById(*document, "old");
  ASSERT_TRUE(old);  // not replaced before close
  ASSERT_TRUE(document->close());
  EXPECT_FALSE(testing::elementById(*document, "old"));
  ASSERT_TRUE(testing::elementById(*document, "new"));
  EXPECT_EQ(document->click(old->handle()).message(),
            "The element belongs to a page that is no longer shown.");
  EXPECT_EQ(testing::elementById(*document, "new")->innerText(), "new");
  EXPECT_EQ(document->selectionType(), "None");
}

// The doctype survives serialisation, and the parser adds the implied html, head and body elements
// around the title.
TEST(DocumentModelTest, DocumentHtmlHasTheDoctype) {
  auto document = testing::htmlDocument("<!DOCTYPE html><title>x</title>");
  auto html = document->documentHtml();
  ASSERT_TRUE(html);
  EXPECT_EQ(*html, "<!DOCTYPE html><html><head><title>x</title></head><body></body></html>");
}

}  // namespace
}  // namespace quor
