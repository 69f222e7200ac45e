#include <gtest/gtest.h>

#include <string>

#include "tests/browser/test_pages.h"

namespace quor {
namespace {

struct MarkupCase {
  const char* name;
  const char* html;  // holds an element with id "t"
  const char* outer;
  const char* inner;
};

class MarkupTest : public ::testing::TestWithParam<MarkupCase> {};

TEST_P(MarkupTest, SerialisesAsBrowsersDo) {
  const MarkupCase& c = GetParam();
  auto document = testing::htmlDocument(c.html);
  ElementPtr t = testing::elementById(*document, "t");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->outerHtml(), c.outer);
  EXPECT_EQ(t->innerHtml(), c.inner);
}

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

INSTANTIATE_TEST_SUITE_P(Cases, MarkupTest, ::testing::ValuesIn(kMarkupCases),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST(DocumentModelTest, ListsElementsLinksFramesAndTagNames) {
  auto document = testing::htmlDocument(
      "<html><head><title>T</title></head><body><div><a href=/a>a</a><a name=x>no href</a>"
      "<map><area href=/b></map><iframe src=f.html></iframe><template><a href=/t>t</a>"
      "</template></div></body></html>",
      "http://127.0.0.1/dir/page.html");
  auto all = document->allElements();
  auto body = document->bodyElements();
  auto links = document->links();
  ASSERT_TRUE(all && body && links);
  std::vector<std::string> tags;
  for (const ElementPtr& e : *all) tags.push_back(e->tagName());
  EXPECT_EQ(tags, (std::vector<std::string>{"HTML", "HEAD", "TITLE", "BODY", "DIV", "A", "A", "MAP",
                                            "AREA", "IFRAME", "TEMPLATE"}));
  EXPECT_EQ(body->size(), 7u);
  ASSERT_EQ(links->size(), 2u);
  EXPECT_EQ((*links)[0]->href(), "http://127.0.0.1/a");
  EXPECT_EQ((*links)[1]->tagName(), "AREA");
  EXPECT_EQ((*links)[1]->href(), "http://127.0.0.1/b");
  EXPECT_EQ(document->framesCount(), 1);
  EXPECT_EQ(document->selectionType(), "None");
  EXPECT_EQ(document->url(), "http://127.0.0.1/dir/page.html");
}

TEST(DocumentModelTest, HrefResolvesAgainstTheBaseElement) {
  auto document = testing::htmlDocument(
      "<base href=\"http://127.0.0.1/root/\"><a id=t href=\" sub/p q.html#f \">x</a>"
      "<a id=abs href=\"HTTP://127.0.0.1/Other\">y</a><span id=s>z</span>");
  EXPECT_EQ(testing::elementById(*document, "t")->href(), "http://127.0.0.1/root/sub/p%20q.html#f");
  EXPECT_EQ(testing::elementById(*document, "abs")->href(), "http://127.0.0.1/Other");
  EXPECT_EQ(testing::elementById(*document, "s")->href(), "");
}

TEST(DocumentModelTest, WriteAndCloseReplaceTheDocument) {
  auto document = testing::htmlDocument("<p id=old>old</p>");
  ASSERT_TRUE(document->write("<p id=new>"));
  ASSERT_TRUE(document->write("new</p>"));
  EXPECT_NE(testing::elementById(*document, "old"), nullptr);  // not replaced before close
  ASSERT_TRUE(document->close());
  EXPECT_EQ(testing::elementById(*document, "old"), nullptr);
  ASSERT_NE(testing::elementById(*document, "new"), nullptr);
  EXPECT_EQ(testing::elementById(*document, "new")->innerText(), "new");
  EXPECT_EQ(document->selectionType(), "None");
}

TEST(DocumentModelTest, DocumentHtmlHasTheDoctype) {
  auto document = testing::htmlDocument("<!DOCTYPE html><title>x</title>");
  auto html = document->documentHtml();
  ASSERT_TRUE(html);
  EXPECT_EQ(*html, "<!DOCTYPE html><html><head><title>x</title></head><body></body></html>");
}

}  // namespace
}  // namespace quor
