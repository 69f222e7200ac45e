// The HTML parser's tree as copied out of the parser library: end tags' tokens are handed back
// to the library as soon as the tree construction is done with them and reused by the tokens
// after them, which must leave every element with its own name, attributes and text.

#include "browser/static/html_parser.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace quor::dom {
namespace {

std::string bodyMarkup(const Tree& tree) {
  std::string out;
  if (tree.body() != kNoNode) tree.serialize(tree.body(), false, out);
  return out;
}

struct EndTagCase {
  const char* name;
  const char* html;
  const char* body;  // the body's inner markup
};

class EndTagTest : public ::testing::TestWithParam<EndTagCase> {};

TEST_P(EndTagTest, ElementsKeepTheirOwnNamesAttributesAndText) {
  const EndTagCase& c = GetParam();
  EXPECT_EQ(bodyMarkup(parseHtmlUtf8(c.html)), c.body);
}

const EndTagCase kEndTagCases[] = {
    // </br> is read as <br>: its token becomes the element's and must stay the BR's, not be
    // reused by the <b> after it.
    {"end_br_becomes_an_element", "x</br><i><b class=k>y</b></i>",
     "x<br><i><b class=\"k\">y</b></i>"},
    {"end_br_twice", "</br></br><p id=a title=t>z</p>", "<br><br><p id=\"a\" title=\"t\">z</p>"},
    {"end_tag_attributes_dropped", "<div>a</div class=\"z\" id=q><p title=\"t\">b</p>",
     "<div>a</div><p title=\"t\">b</p>"},
    {"stray_end_p_makes_an_empty_p", "a</p><span lang=en>b</span>",
     "a<p></p><span lang=\"en\">b</span>"},
    {"misnested_formatting_cloned", "<b class=c>1<p>2</b>3</p><i id=n>4</i>",
     "<b class=\"c\">1</b><p><b class=\"c\">2</b>3</p><i id=\"n\">4</i>"},
    {"table_text_fostered", "<table>x<tr><td>a</td></tr></table><u id=v>w</u>",
     "x<table><tbody><tr><td>a</td></tr></tbody></table><u id=\"v\">w</u>"},
    {"foreign_end_tags", "<svg viewBox=\"0 0 1 1\"><g></g></svg><p id=s>a</p>",
     "<svg viewBox=\"0 0 1 1\"><g></g></svg><p id=\"s\">a</p>"},
    {"ignored_end_tags", "</div></span><a href=\"/x\">y</a></td>", "<a href=\"/x\">y</a>"},
};

INSTANTIATE_TEST_SUITE_P(Cases, EndTagTest, ::testing::ValuesIn(kEndTagCases),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST(EndTagTest, ManyElementsAcrossSlicesKeepTheirAttributesAndText) {
  // Far longer than a slice, so that the tokens of end tags are reused over and over, also by
  // tokens with attributes.
  std::string markup;
  for (int i = 0; markup.size() < 300 * 1024; ++i) {
    const std::string n = std::to_string(i);
    markup += "<div class=\"c" + n + "\"><span title=\"t" + n + "\">v" + n + "</span><a href=\"/p" +
              n + "\">w</a></div>";
  }
  EXPECT_EQ(bodyMarkup(parseHtmlUtf8(markup)), markup);
}

std::string repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

TEST(StoppedParseTest, CdataSectionAfterTheStopEndsTheParseCleanly) {
  // Once a limit stops the tree builder, the tokenizer still reads the rest of the slice; a
  // CDATA section there made it wait for the builder, which crashed the parse.
  const std::string cdata = "<svg><![CDATA[x]]></svg><p>after</p>";
  const std::atomic<bool> interrupted{true};
  struct Case {
    const char* name;
    ParseLimits limits;
    std::string html;
    ParseStop stopped;
  };
  ParseLimits fewNodes;
  fewNodes.maxNodes = 5;
  ParseLimits interruption;
  interruption.interrupted = &interrupted;
  ParseLimits deadline;
  deadline.deadline = std::chrono::steady_clock::now() - std::chrono::seconds(1);
  const Case cases[] = {
      {"too_many_nodes", fewNodes, repeat("<p>", 7) + cdata, ParseStop::kTooManyNodes},
      {"interrupted", interruption, repeat("<i>", 300) + cdata, ParseStop::kInterrupted},
      {"deadline", deadline, repeat("<i>", 300) + cdata, ParseStop::kDeadline},
  };
  for (const Case& c : cases) {
    const ParsedHtml parsed = parseHtmlBytes(c.html, "utf-8", c.limits);
    EXPECT_EQ(parsed.stopped, c.stopped) << c.name;
    EXPECT_EQ(parsed.tree.size(), 1u) << c.name;  // the document node alone
  }
  // Not stopped, the same markup parses whole.
  EXPECT_EQ(bodyMarkup(parseHtmlUtf8(repeat("<i>", 2) + cdata)),
            "<i><i><svg>x</svg><p>after</p></i></i>");
}

std::string documentMarkup(const ParsedHtml& parsed) {
  std::string out;
  parsed.tree.serialize(0, false, out);
  return out;
}

// A thread that parses page after page reuses the parser's tree: every page must come out as it
// does from a thread that parses it first, whatever the pages before it left behind (a stopped
// parse, a frameset, quirks mode, an open form, plaintext, another encoding).
TEST(ReusedTreeTest, EachPageParsesAsOnAFreshThread) {
  ParseLimits fewNodes;
  fewNodes.maxNodes = 5;
  struct Page {
    std::string bytes;
    std::string charset;
    ParseLimits limits;
  };
  std::string large;
  for (int i = 0; large.size() < 200 * 1024; ++i) {
    large += "<div class=c" + std::to_string(i) + "><b>x</b> <a href=/p>y</a></div>";
  }
  const std::vector<Page> pages = {
      {"<!DOCTYPE html><form id=f><input name=a></form><p>one", "utf-8", {}},
      {"<html><frameset><frame src=a.html></frameset>", "utf-8", {}},
      {repeat("<p>", 20) + "<svg><![CDATA[x]]></svg>", "utf-8", fewNodes},
      {"<form id=g><table><tr><td><input name=b></table>", "utf-8", {}},
      {"<html><body>quirks <table><p>in table</table>", "utf-8", {}},
      {"<template><td>t</td></template><p>after template", "utf-8", {}},
      {"<plaintext><b>not a tag", "utf-8", {}},
      {"<p>caf\xE9 \x80 <b>bold</p>", "windows-1252", {}},
      {large, "utf-8", {}},
      {"<!DOCTYPE html><p>last <a href=x>link</a>", "utf-8", {}},
  };
  std::vector<std::string> fresh;
  for (const Page& page : pages) {
    std::thread([&] {
      const ParsedHtml parsed = parseHtmlBytes(page.bytes, page.charset, page.limits);
      fresh.push_back(documentMarkup(parsed) +
                      " stopped=" + std::to_string(static_cast<int>(parsed.stopped)));
    }).join();
  }
  std::vector<std::string> reused;
  std::thread([&] {
    for (int round = 0; round < 2; ++round) {
      for (const Page& page : pages) {
        const ParsedHtml parsed = parseHtmlBytes(page.bytes, page.charset, page.limits);
        reused.push_back(documentMarkup(parsed) +
                         " stopped=" + std::to_string(static_cast<int>(parsed.stopped)));
      }
    }
  }).join();
  ASSERT_EQ(reused.size(), 2 * fresh.size());
  for (std::size_t i = 0; i < reused.size(); ++i) {
    EXPECT_EQ(reused[i], fresh[i % fresh.size()])
        << "page " << i % fresh.size() << ", round " << i / fresh.size();
  }
  EXPECT_NE(fresh[1].find("<frameset>"), std::string::npos);
  EXPECT_NE(fresh[2].find("stopped=1"), std::string::npos);  // too many nodes
}

}  // namespace
}  // namespace quor::dom
