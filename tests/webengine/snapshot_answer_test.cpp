// The one-pass reader of the page's snapshot answer, on answers as the page script writes them
// and on answers that cannot be used. No Chromium is needed.

#include "browser/webengine/snapshot_answer.h"

#include <gtest/gtest.h>

#include <string>

namespace quor {
namespace {

TEST(SnapshotAnswerTest, ReadsRowsWithTextsNullsAndEscapes) {
  const std::string answer =
      R"({"ok":true,"value":{"token":"t-1","elements":[)"
      R"([0,"A","top","nav main","Go \"home\"","Home\r\nPage","<a href=\"/\">Home</a>","http://x/"],)"
      R"([7,"P","","","",null,null,""],)"
      R"([4294967295,"svg","","","","",null,""],)"
      R"([8,"SPAN","","","","caf\u00e9 \ud83d\ude00 \\ \/ \ud83d",null,""]]}})";
  Result<SnapshotAnswer> read = readSnapshotAnswer(answer);
  ASSERT_TRUE(read) << read.status().toString();
  EXPECT_EQ(read->token, "t-1");
  ASSERT_EQ(read->elements.size(), 4u);

  const ElementData& link = read->elements[0];
  // The handle read from row number 0 compares equal to ElementHandle{0, 0}.
  EXPECT_EQ(link.handle, (ElementHandle{0, 0}));
  EXPECT_EQ(link.tagName, "A");
  EXPECT_EQ(link.id, "top");
  EXPECT_EQ(link.className, "nav main");
  EXPECT_EQ(link.title, "Go \"home\"");
  EXPECT_EQ(link.innerText, "Home\r\nPage");
  EXPECT_EQ(link.outerHtml, "<a href=\"/\">Home</a>");
  EXPECT_EQ(link.href, "http://x/");

  // A text over its cap (null) stays apart from an empty one.
  EXPECT_EQ(read->elements[1].handle.index, 7u);
  // JSON null in the innerText or outerHtml field reads as std::nullopt, while "" in row three
  // reads as an empty string.
  EXPECT_EQ(read->elements[1].innerText, std::nullopt);
  EXPECT_EQ(read->elements[1].outerHtml, std::nullopt);
  EXPECT_EQ(read->elements[2].handle.index, 4294967295u);
  EXPECT_EQ(read->elements[2].innerText, std::string());
  // A lone surrogate reads as the replacement character.
  EXPECT_EQ(read->elements[3].innerText, "caf\xC3\xA9 \xF0\x9F\x98\x80 \\ / \xEF\xBF\xBD");
}

// Unknown keys holding nested lists and objects are skipped, and "ok" comes last here, so the
// reader depends neither on key order nor on "ok" being seen first.
TEST(SnapshotAnswerTest, PassesOverKeysItDoesNotUseInAnyOrder) {
  const std::string answer =
      R"({"extra":{"a":[1,{"b":null}],"c":"d"},"value":{"more":[[1,2],{"x":true}],)"
      R"("elements":[[3,"B","","","","bold",null,""]],"token":"tk"},"ok":true})";
  Result<SnapshotAnswer> read = readSnapshotAnswer(answer);
  ASSERT_TRUE(read) << read.status().toString();
  EXPECT_EQ(read->token, "tk");
  ASSERT_EQ(read->elements.size(), 1u);
  EXPECT_EQ(read->elements[0].handle.index, 3u);
  EXPECT_EQ(read->elements[0].innerText, "bold");
}

// An empty elements list is a success with no rows, unlike a missing list, which is an error
// below.
TEST(SnapshotAnswerTest, AnEmptyBodyHasNoElements) {
  Result<SnapshotAnswer> read =
      readSnapshotAnswer(R"({"ok":true,"value":{"token":"t","elements":[]}})");
  ASSERT_TRUE(read) << read.status().toString();
  EXPECT_TRUE(read->elements.empty());
}

// Syntax problems share one message, and shape problems add a reason after a common prefix. A row
// of seven fields reports its count, a ninth field reports "more than 8", and the fraction 1.5 is
// out of range just as -1 and 4294967296 are.
TEST(SnapshotAnswerTest, UnusableAnswersAreErrorsThatSayWhy) {
  struct Case {
    const char* name;
    std::string answer;
    std::string message;
  };
  const Case cases[] = {
      {"script failed", R"({"ok":false,"error":"the document has no body"})",
       "a page script failed: the document has no body"},
      {"not JSON", "{\"ok\":true,\"value\":{\"token\":\"t\",\"elements\":[[1,\"A\"",
       "the page's answer is not the expected JSON"},
      {"empty", "", "the page's answer is not the expected JSON"},
      {"a list, no object", "[1,2]", "the page's answer is not the expected JSON"},
      {"a text, no object", "\"ok\"", "the page's answer is not the expected JSON"},
      {"no elements", R"({"ok":true,"value":{"token":"t"}})",
       "the page's answer has an unexpected shape: it lists no elements"},
      {"no value", R"({"ok":true})",
       "the page's answer has an unexpected shape: it lists no elements"},
      {"short row", R"({"ok":true,"value":{"token":"t","elements":[[1,"A","","","",null,null]]}})",
       "the page's answer has an unexpected shape: a row of 7 fields"},
      {"long row",
       R"({"ok":true,"value":{"token":"t","elements":[[1,"A","","","",null,null,"","x"]]}})",
       "the page's answer has an unexpected shape: more than 8 fields in a row"},
      {"no number",
       R"({"ok":true,"value":{"token":"t","elements":[["1","A","","","",null,null,""]]}})",
       "the page's answer has an unexpected shape: no element number"},
      {"negative number",
       R"({"ok":true,"value":{"token":"t","elements":[[-1,"A","","","",null,null,""]]}})",
       "the page's answer has an unexpected shape: an element number out of range"},
      {"number too large",
       R"({"ok":true,"value":{"token":"t","elements":[[4294967296,"A","","","",null,null,""]]}})",
       "the page's answer has an unexpected shape: an element number out of range"},
      {"fraction",
       R"({"ok":true,"value":{"token":"t","elements":[[1.5,"A","","","",null,null,""]]}})",
       "the page's answer has an unexpected shape: an element number out of range"},
      {"true for a text",
       R"({"ok":true,"value":{"token":"t","elements":[[1,"A","","",true,null,null,""]]}})",
       "the page's answer has an unexpected shape: true or false for a text"},
      {"elements no list", R"({"ok":true,"value":{"token":"t","elements":"A"}})",
       "the page's answer has an unexpected shape: the elements are no list"},
      {"something after the answer", R"({"ok":true,"value":{"token":"t","elements":[]}} x)",
       "the page's answer is not the expected JSON"},
      {"bad escape", R"({"ok":true,"value":{"token":"t\q","elements":[]}})",
       "the page's answer is not the expected JSON"},
      {"control character in a text", "{\"ok\":true,\"value\":{\"token\":\"t\n\",\"elements\":[]}}",
       "the page's answer is not the expected JSON"},
      {"number for a text",
       R"({"ok":true,"value":{"token":"t","elements":[[1,"A",5,"","",null,null,""]]}})",
       "the page's answer has an unexpected shape: a number for a text"},
      {"row that is an object", R"({"ok":true,"value":{"token":"t","elements":[{"tag":"A"}]}})",
       "the page's answer has an unexpected shape: a value where a row was expected"},
      {"list inside a row",
       R"({"ok":true,"value":{"token":"t","elements":[[1,["A"],"","","",null,null,""]]}})",
       "the page's answer has an unexpected shape: a list for a text"},
      {"field outside a row", R"({"ok":true,"value":{"token":"t","elements":["A"]}})",
       "the page's answer has an unexpected shape: a value where a row was expected"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<SnapshotAnswer> read = readSnapshotAnswer(c.answer);
    // ASSERT_FALSE ends the whole test at the first case that parses; SCOPED_TRACE names that
    // case.
    ASSERT_FALSE(read);
    EXPECT_EQ(read.status().message(), c.message);
  }
}

TEST(SnapshotAnswerTest, LoneSurrogateEscapesBecomeReplacementCharacters) {
  struct Case {
    const char* name;
    std::string json;
    std::string expected;
  };
  const Case cases[] = {
      {"lone high at the end", R"(["cut \ud83d"])", R"(["cut \ufffd"])"},
      {"lone high before text", R"(["\uD83Dx"])", R"(["\ufffdx"])"},
      {"lone low", R"(["a\ude00b"])", R"(["a\ufffdb"])"},
      {"two highs", R"(["\ud83d\ud83d\ude00"])", R"(["\ufffd\ud83d\ude00"])"},
      {"pair stays", R"(["\ud83d\ude00"])", R"(["\ud83d\ude00"])"},
      {"other escapes stay", R"(["\u00e9\n\"\\"])", R"(["\u00e9\n\"\\"])"},
      // An escaped backslash followed by text that looks like an escape is text.
      {"escaped backslash", R"(["\\ud83d"])", R"(["\\ud83d"])"},
      {"cut short", R"(["\ud8)", R"(["\ud8)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The function changes its argument, so each case works on a copy.
    std::string json = c.json;
    replaceLoneSurrogateEscapes(json);
    EXPECT_EQ(json, c.expected);
  }
}

}  // namespace
}  // namespace quor
