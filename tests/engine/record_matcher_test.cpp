#include "extractor/engine/record_matcher.h"

#include <gtest/gtest.h>

namespace quor {
namespace {

constexpr const char* J = kValueJoiner;

struct CollectingSink : RecordSink {
  std::vector<ResultRow> rows;
  std::vector<TemplateFailure> failures;
  void addRow(ResultRow row) override { rows.push_back(std::move(row)); }
  void templateFailed(const TemplateFailure& f) override { failures.push_back(f); }
};

TemplateField field(std::string tag, std::string formula = "") {
  TemplateField f;
  f.tag = std::move(tag);
  f.formula = std::move(formula);
  return f;
}

std::string pageText(std::initializer_list<const char*> lines) {
  std::string text = "Key?\r\n";
  for (const char* line : lines) text += std::string(line) + "\r\n";
  return text;
}

CollectingSink match(const ExtractionTemplate& t, const std::string& text) {
  CollectingSink sink;
  RecordMatcher matcher(t);
  const Status s = matcher.AnalyzeNewData(text, sink);
  EXPECT_TRUE(s.isOk()) << s.toString();
  return sink;
}

TEST(RecordMatcherTest, WorkedExampleGivesTwoRows) {
  ExtractionTemplate t;
  t.fields = {field("SPANname"), field("SPANaddr"), field("SPANcity", "{*}, {AA} {00000}"),
              field("SPANphone")};
  t.fields[3].phone = true;
  const CollectingSink sink = match(
      t, pageText({"DIVlisting: Joe's Bar\xC2\xB7\xC2\xB7"
                   "123 Main St",
                   "SPANname: Joe's Bar", "SPANaddr: 123 Main St", "SPANcity: Austin, TX 78701",
                   "SPANphone: (512) 555-0100", "SPANname: Moe's Tavern", "SPANaddr: 9 Elm Rd",
                   "SPANcity: Dallas, TX 75201"}));
  ASSERT_EQ(sink.rows.size(), 2u);
  EXPECT_EQ(sink.rows[0],
            (ResultRow{"Joe's Bar", "123 Main St", std::string("Austin") + J + "TX" + J + "78701",
                       "(512) 555-0100"}));
  EXPECT_EQ(sink.rows[1], (ResultRow{"Moe's Tavern", "9 Elm Rd",
                                     std::string("Dallas") + J + "TX" + J + "75201", ""}));
  EXPECT_TRUE(sink.failures.empty());
}

TEST(RecordMatcherTest, SplittingEdgeCases) {
  ExtractionTemplate t;
  t.fields = {field("SPANname"), field("SPANaddr")};
  // Never matching: no rows. Text before the first record never reaches a row.
  EXPECT_TRUE(match(t, pageText({"DIVx: a", "SPANaddr: lost"})).rows.empty());
  const CollectingSink one = match(t, pageText({"SPANaddr: before", "SPANname: A"}));
  ASSERT_EQ(one.rows.size(), 1u);
  EXPECT_EQ(one.rows[0], (ResultRow{"A", ""}));

  // Field 0's tag is caseless and keeps its own "*" meaning when splitting.
  ExtractionTemplate star;
  star.fields = {field("span.*name")};
  EXPECT_EQ(match(star, pageText({"SPANxname: A", "SPANyname: B"})).rows.size(), 1u)
      << "dot-all lets the split pattern run to the last name";

  // A match within the first five characters yields no records.
  ExtractionTemplate key;
  key.fields = {field("Key")};
  EXPECT_TRUE(match(key, pageText({"Key: a"})).rows.empty());

  // A marker already in the page text counts as a record start too.
  const CollectingSink marked = match(t, pageText({"SPANname: A", "DIV: --+--", "SPANaddr: x"}));
  ASSERT_EQ(marked.rows.size(), 2u);
  EXPECT_EQ(marked.rows[0], (ResultRow{"A", ""}));
  EXPECT_EQ(marked.rows[1], (ResultRow{"", ""}));
}

TEST(RecordMatcherTest, FieldZeroInsideAnAnchorLineGivesAnEmptyRow) {
  ExtractionTemplate t;
  t.fields = {field("Aname"), field("SPANaddr")};
  t.fields[0].capitalized = true;
  t.fields[0].email = true;  // no effect on field 0
  const CollectingSink sink = match(t, pageText({"AnameOH: <a class=name>x</a>", "AnameIT: joe x",
                                                 "SPANaddr: 1 Road", "Aname: moe@x.org now"}));
  // The caseless split starts records at the OH and IT lines too; their signatures are followed
  // by "OH: " and "IT: ", not ": ", so those records give empty rows.
  ASSERT_EQ(sink.rows.size(), 3u);
  EXPECT_EQ(sink.rows[0], (ResultRow{"", ""}));
  EXPECT_EQ(sink.rows[1], (ResultRow{"", ""}));
  EXPECT_EQ(sink.rows[2], (ResultRow{"Moe@x.org Now", ""}));
}

TEST(RecordMatcherTest, MultipleFieldsAndFillers) {
  ExtractionTemplate t;
  t.fields = {field("SPANname"), field("LI"), field("SPANtel", "{*} {*}"), field("")};
  t.fields[1].multiple = true;
  t.fields[2].multiple = true;
  t.fields[3].multiple = true;
  const CollectingSink sink =
      match(t, pageText({"SPANname: A", "LI: a", "LI: b", "DIV: skip", "LI: c", "SPANname: B"}));
  ASSERT_EQ(sink.rows.size(), 2u);
  EXPECT_EQ(sink.rows[0],
            (ResultRow{"A", std::string("a") + J + "b" + J + "c", std::string(J) + J, ""}));
  EXPECT_EQ(sink.rows[1], (ResultRow{"B", "", std::string(J) + J, ""}));
}

TEST(RecordMatcherTest, CleaningPrecedenceAndFormulas) {
  ExtractionTemplate t;
  t.fields = {field("SPANname"),
              field("SPANmail"),
              field("SPANweb"),
              field("SPANtel", "{*}"),
              field("SPANcity", "{*}, {AA} {00000}"),
              field("SPANcode", "{A0}"),
              field("SPANref", "A{*}"),
              field("DIVnote")};
  t.fields[1].email = true;
  t.fields[1].phone = true;        // e-mail wins
  t.fields[1].capitalized = true;  // applied after the cleaning
  t.fields[2].http = true;
  t.fields[3].phone = true;  // the formula of a cleaned field is not applied
  const CollectingSink sink =
      match(t, pageText({"SPANname: A", "SPANmail: mail joe.bar@example.com, 555 123 4567",
                         "SPANweb: go www.example.com/x today", "SPANtel: tel 212-555-0100",
                         "SPANcity: Springfield", "SPANcode: zone B7!", "SPANref: ref xyz",
                         "DIVnote: one\xC2\xB7two"}));
  ASSERT_EQ(sink.rows.size(), 1u);
  const ResultRow& r = sink.rows[0];
  EXPECT_EQ(r[1], "Joe.bar@example.com");
  EXPECT_EQ(r[2], "www.example.com/x");
  EXPECT_EQ(r[3], " 212-555-0100");
  EXPECT_EQ(r[4], "Springfield");  // formula does not match: the whole value, one cell
  EXPECT_EQ(r[5], "B7");
  EXPECT_EQ(r[6], "ref xyz");  // "A" outside braces requires a capital letter
  EXPECT_EQ(r[7], "one\xC2\xB7two");
}

TEST(RecordMatcherTest, IllFormedBytesNeverReachACell) {
  // Cells are built from pattern matches, which never match ill-formed UTF-8; so the byte that
  // joins values (FF) can only stand in a cell as a joiner.
  ExtractionTemplate t;
  t.fields = {field("SPANname"), field("LI"), field("SPANcity", "{*}, {*}")};
  t.fields[1].multiple = true;
  const CollectingSink sink = match(
      t, pageText({"SPANname: a\xFF\xFE b", "LI: x\xFFy", "LI: z", "SPANcity: Aus\xFFtin, TX"}));
  ASSERT_EQ(sink.rows.size(), 1u);
  EXPECT_EQ(sink.rows[0], (ResultRow{"a", std::string("x") + J + "z", "Aus"}));
}

TEST(RecordMatcherTest, StarsInTagsAddGroupsBeforeTheValue) {
  ExtractionTemplate t;
  t.fields = {field("DIVrow"), field("SPAN*tel")};
  const CollectingSink sink = match(t, pageText({"DIVrow: r", "SPANhometel: 555-0100"}));
  ASSERT_EQ(sink.rows.size(), 1u);
  EXPECT_EQ(sink.rows[0][1], "555-0100");
}

TEST(RecordMatcherTest, FailuresKeepPartialRowsAndAreReportedOncePerFieldAndPage) {
  ExtractionTemplate t;
  t.fields = {field("SPANname"), field("SPANaddr"), field("SPANweb"), field("SPANlast")};
  t.fields[2].http = true;
  const CollectingSink sink =
      match(t, pageText({"SPANname: A", "SPANaddr: 1 Road", "SPANweb: see www.a.com/sale%zz",
                         "SPANlast: z", "SPANname: B", "SPANaddr: 2 Road", "SPANlast: y"}));
  ASSERT_EQ(sink.rows.size(), 2u);
  EXPECT_EQ(sink.rows[0], (ResultRow{"A", "1 Road", "", ""}));
  EXPECT_EQ(sink.rows[1], (ResultRow{"B", "2 Road", "", "y"}));
  ASSERT_EQ(sink.failures.size(), 1u);
  EXPECT_EQ(sink.failures[0].record, 0);
  EXPECT_EQ(sink.failures[0].field, 2);
  EXPECT_EQ(sink.failures[0].reason, "Invalid hex digit in URL");
  EXPECT_EQ(sink.failures[0].records, 1);

  // A broken field fails every record of a large page: one report for the page, with the count
  // and the first record, instead of one per record.
  ExtractionTemplate broken;
  broken.fields = {field("SPANname"), field("SPANweb"), field("SPAN(addr")};
  broken.fields[1].http = true;
  std::string page = "Key?\r\nSPANname: first\r\nSPANweb: 50% off\r\n";
  for (int i = 0; i < 13586; ++i) page += "SPANname: n" + std::to_string(i) + "\r\n";
  const CollectingSink many = match(broken, page);
  EXPECT_EQ(many.rows.size(), 13587u);
  EXPECT_EQ(many.rows[5], (ResultRow{"n4", "", ""}));
  ASSERT_EQ(many.failures.size(), 2u);  // in the order the fields first failed
  EXPECT_EQ(many.failures[0].field, 1);
  EXPECT_EQ(many.failures[0].record, 0);
  EXPECT_EQ(many.failures[0].records, 1);
  EXPECT_EQ(many.failures[1].field, 2);
  EXPECT_EQ(many.failures[1].record, 1);
  EXPECT_EQ(many.failures[1].records, 13586);
  EXPECT_NE(many.failures[1].reason.find("offset"), std::string::npos);

  // AddToGrid on its own reports its one record.
  CollectingSink single;
  RecordMatcher matcher(broken);
  matcher.AddToGrid("SPANname: x\r\n", 7, single);
  ASSERT_EQ(single.failures.size(), 1u);
  EXPECT_EQ(single.failures[0].record, 7);
  EXPECT_EQ(single.rows, (std::vector<ResultRow>{{"x", "", ""}}));
}

// Lines on which "(a+)+$" backtracks at every position without reaching the match limit: all of
// them together would take minutes.
std::string catastrophicLines(const char* signature, int lines) {
  std::string text;
  for (int i = 0; i < lines; ++i) text += std::string(signature) + std::string(16, 'a') + "b\r\n";
  return text;
}

TEST(RecordMatcherTest, APageThatUsesUpItsMatchingTimeFailsAndKeepsTheRowsBefore) {
  // The hostile field is cheap on the first three records and catastrophic on the fourth.
  ExtractionTemplate t;
  t.fields = {field("SPANname"), field("SPANaddr"), field("(a+)+$")};
  const std::string page = pageText({"SPANname: A", "SPANaddr: 1", "SPANname: B", "SPANname: C",
                                     "SPANname: D", "SPANaddr: 4"}) +
                           catastrophicLines("DIV: ", 2000) + "SPANname: E\r\n";
  CollectingSink sink;
  RecordMatcher matcher(t);
  matcher.setPageBudget(std::chrono::milliseconds(20));
  const Status s = matcher.AnalyzeNewData(page, sink);
  ASSERT_FALSE(s.isOk());
  EXPECT_EQ(s.message(),
            "field 2 (tag \"(a+)+$\"): the matching time of 0.02 s of CPU ran out at record 4 of "
            "5; the rows of the 3 records before it are kept");
  EXPECT_EQ(sink.rows, (std::vector<ResultRow>{{"A", "1", ""}, {"B", "", ""}, {"C", "", ""}}));
  EXPECT_TRUE(sink.failures.empty());

  // The same pattern as field 0 fails while the page is cut into records: no rows at all.
  ExtractionTemplate split;
  split.fields = {field("(a+)+$"), field("SPANname")};
  CollectingSink none;
  RecordMatcher splitter(split);
  splitter.setPageBudget(std::chrono::milliseconds(20));
  const Status cut =
      splitter.AnalyzeNewData("Key?\r\n" + catastrophicLines("SPANname: ", 2000), none);
  ASSERT_FALSE(cut.isOk());
  EXPECT_EQ(cut.message(),
            "field 0 (tag \"(a+)+$\"): the matching time of 0.02 s of CPU ran out while the page "
            "was cut into records; no rows");
  EXPECT_TRUE(none.rows.empty());

  // Each page gets its own budget: the next page of the same capture matches normally.
  const CollectingSink next = [&] {
    CollectingSink s2;
    EXPECT_TRUE(matcher.AnalyzeNewData(pageText({"SPANname: F", "SPANaddr: 6"}), s2).isOk());
    return s2;
  }();
  EXPECT_EQ(next.rows, (std::vector<ResultRow>{{"F", "6", ""}}));

  // Explained, the page ends the same way, and the trace's last record is the one it stopped on.
  struct LastEnd : MatchTrace {
    std::vector<int> started;
    int endedIndex = -1;
    int endedField = -1;
    bool endedOk = true;
    void recordStarted(int index, int) override { started.push_back(index); }
    void cellMade(const CellTrace&) override {}
    void recordEnded(int index, const Status& status, int f) override {
      endedIndex = index;
      endedField = f;
      endedOk = status.isOk();
    }
  } trace;
  CollectingSink explained;
  RecordMatcher explaining(t);
  explaining.setPageBudget(std::chrono::milliseconds(20));
  EXPECT_EQ(explaining.AnalyzeNewData(page, explained, trace).message(), s.message());
  EXPECT_EQ(explained.rows, sink.rows);
  EXPECT_EQ(trace.started, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(trace.endedIndex, 3);
  EXPECT_EQ(trace.endedField, 2);
  EXPECT_FALSE(trace.endedOk);
}

TEST(RecordMatcherTest, UnusableTemplatesFailTheWholePage) {
  CollectingSink sink;
  ExtractionTemplate empty;
  RecordMatcher none(empty);
  EXPECT_FALSE(none.AnalyzeNewData(pageText({"SPANname: A"}), sink).isOk());

  ExtractionTemplate bad;
  bad.fields = {field("SPAN[name")};
  RecordMatcher broken(bad);
  const Status s = broken.AnalyzeNewData(pageText({"SPANname: A"}), sink);
  ASSERT_FALSE(s.isOk());
  EXPECT_NE(s.message().find("offset"), std::string::npos);
  EXPECT_TRUE(sink.rows.empty());
}

// checkPatterns reports exactly the patterns that matching compiles: for each template the
// expected verdict is listed, and matching a page on which every field's tag occurs must fail
// where check says and nowhere when check finds nothing. Patterns matching never compiles (a
// formula of field 0, of a field without a tag, of a single value cleaned as e-mail, web link or
// phone) are not reported.
TEST(RecordMatcherTest, CheckPatternsReportsWhatMatchingFailsOn) {
  struct Expected {
    int field;
    std::string pattern;
    bool operator==(const Expected&) const = default;
  };
  struct Case {
    const char* name;
    std::vector<TemplateField> fields;
    std::vector<Expected> expected;
  };
  auto flagged = [](TemplateField f, bool TemplateField::*flag, bool multiple = false) {
    f.*flag = true;
    f.multiple = multiple;
    return f;
  };
  const std::vector<Case> cases = {
      {"all compile", {field("SPANname"), field("SPANcity", "{*}, {AA}")}, {}},
      {"field 0's tag",
       {field("SPAN(name"), field("SPANcity")},
       {{0, kRecordStartPattern}, {0, kTagPattern}}},
      // The record start takes the tag as it is; the value pattern escapes the trailing "\".
      {"field 0 as record start only",
       {field("SPANname\\"), field("SPANcity")},
       {{0, kRecordStartPattern}}},
      {"a later tag", {field("SPANname"), field("SPAN(city")}, {{1, kTagPattern}}},
      {"a formula", {field("SPANname"), field("SPANcity", "{*")}, {{1, kFormulaPattern}}},
      {"tag and formula of one field",
       {field("SPANname"), field("SPAN[city", "{*")},
       {{1, kTagPattern}, {1, kFormulaPattern}}},
      {"formula of field 0", {field("SPANname", "{*"), field("SPANcity")}, {}},
      {"formula of a field without a tag", {field("SPANname"), field("", "{*")}, {}},
      {"formula of a single e-mail value",
       {field("SPANname"), flagged(field("SPANcity", "{*"), &TemplateField::email)},
       {}},
      {"formula of a single phone value",
       {field("SPANname"), flagged(field("SPANcity", "{*"), &TemplateField::phone)},
       {}},
      {"formula of multiple e-mail values",
       {field("SPANname"), flagged(field("SPANcity", "{*"), &TemplateField::email, true)},
       {{1, kFormulaPattern}}},
      {"no fields", {}, {}},
  };
  const std::string page = pageText({"SPANname: A", "SPANcity: B"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExtractionTemplate t;
    t.fields = c.fields;
    std::vector<Expected> reported;
    for (const PatternFailure& f : RecordMatcher(t).checkPatterns()) {
      EXPECT_NE(f.message.find("does not compile"), std::string::npos) << f.message;
      reported.push_back({f.field, f.pattern});
    }
    EXPECT_EQ(reported, c.expected);
    if (t.fields.empty()) continue;

    CollectingSink sink;
    const Status matched = RecordMatcher(t).AnalyzeNewData(page, sink);
    if (c.expected.empty()) {
      EXPECT_TRUE(matched.isOk()) << matched.toString();
      EXPECT_TRUE(sink.failures.empty()) << sink.failures.front().reason;
    } else if (c.expected.front().pattern == kRecordStartPattern) {
      EXPECT_FALSE(matched.isOk());
    } else {
      ASSERT_TRUE(matched.isOk()) << matched.toString();
      ASSERT_EQ(sink.failures.size(), 1u);
      EXPECT_EQ(sink.failures[0].field, c.expected.front().field);
    }
  }
}

TEST(FormulaTest, HelpersFollowTheFormulaRules) {
  EXPECT_EQ(FormulaToRegex("{*}, {AA} {00000}"), "(.+), ([A-Z][A-Z]) (\\d\\d\\d\\d\\d)");
  EXPECT_EQ(TagToRegex("SPAN*x*"), "SPAN(.+)x(.+)");
  EXPECT_EQ(TagToRegex("SPAN.x"), "SPAN.x");
  EXPECT_EQ(NoMatchFiller(""), "");
  EXPECT_EQ(NoMatchFiller("{*} {*} {*}"), std::string(J) + J + J);
  EXPECT_EQ(*ApplyFormula("Austin, TX 78701", "{*}, {AA} {00000}"),
            std::string("Austin") + J + "TX" + J + "78701");
  EXPECT_EQ(*ApplyFormula("abc", "b"), "");  // a match without groups
  EXPECT_EQ(*ApplyFormula("abc", ""), "abc");
  EXPECT_FALSE(ApplyFormula("abc", "{(}").isOk());
}

// ---- The explaining path

// Records what the trace is told, one text per event.
struct RecordingTrace : MatchTrace {
  std::vector<std::string> events;
  void recordStarted(int index, int firstLine) override {
    events.push_back("record " + std::to_string(index) + " from line " + std::to_string(firstLine));
  }
  void cellMade(const CellTrace& c) override {
    std::string e = "field " + std::to_string(c.field) + " " + cleanerName(c.cleaner);
    if (c.multiple) e += " multiple";
    if (c.capitalized) e += " capitalized";
    if (c.skipped) e += " skipped";
    if (c.values.empty()) e += " no line (" + c.tagPattern + ")";
    for (const TracedValue& v : c.values) {
      e += " | line " + std::to_string(v.line) + " [" + std::string(v.lineText) + "] raw [" +
           v.raw + "] -> [" + v.value + "]";
      if (c.cleaner == Cleaner::kFormula) e += v.formulaMatched ? " matched" : " unmatched";
    }
    e += " = [" + c.cell + "]";
    events.push_back(e);
  }
  void recordEnded(int index, const Status& status, int field) override {
    events.push_back("end " + std::to_string(index) +
                     (status.isOk()
                          ? std::string(" ok")
                          : " failed at field " + std::to_string(field) + ": " + status.message()));
  }
};

TEST(RecordMatcherExplainTest, TellsEachCellsLineFieldAndCleaningAndGivesTheSameRows) {
  ExtractionTemplate t;
  t.fields = {field("SPANname"), field("LI", "{0}"), field("SPANcity", "{*}, {AA}"),
              field("SPANmail"), field(""),          field("SPANnone", "{*} {*}"),
              field("SPANweb")};
  t.fields[0].capitalized = true;
  t.fields[1].multiple = true;
  t.fields[3].email = true;
  t.fields[3].capitalized = true;
  t.fields[6].http = true;
  // Lines: 1 Key?, 2 H1, 3-7 record 0 (with a lone CR ending line 5), 8-10 record 1, which fails.
  const std::string text =
      "Key?\r\nH1: Results\r\nSPANname: joe bar\r\nLI: 7 days\rDIV: x\r\nLI: no digit\r\n"
      "SPANcity: Austin, TX\r\nSPANname: moe\nSPANcity: Dallas\r\nSPANweb: 50% off\r\n";
  CollectingSink plain;
  CollectingSink explained;
  RecordingTrace trace;
  RecordMatcher plainMatcher(t);
  RecordMatcher explainingMatcher(t);
  ASSERT_TRUE(plainMatcher.AnalyzeNewData(text, plain).isOk());
  ASSERT_TRUE(explainingMatcher.AnalyzeNewData(text, explained, trace).isOk());
  EXPECT_EQ(explained.rows, plain.rows);
  ASSERT_EQ(explained.failures.size(), plain.failures.size());
  EXPECT_EQ(explained.failures[0].field, 6);

  const std::vector<std::string> expected = {
      "record 0 from line 3",
      "field 0 none capitalized | line 3 [SPANname: joe bar] raw [joe bar] -> [Joe Bar] = "
      "[Joe Bar]",
      std::string("field 1 formula multiple | line 4 [LI: 7 days] raw [7 days] -> [7] matched | "
                  "line 6 [LI: no digit] raw [no digit] -> [no digit] unmatched = [7") +
          J + "no digit]",
      "field 2 formula | line 7 [SPANcity: Austin, TX] raw [Austin, TX] -> [Austin" +
          std::string(J) + "TX] matched = [Austin" + J + "TX]",
      "field 3 e-mail capitalized no line (SPANmail: (.+)) = []",
      "field 4 none skipped no line () = []",
      "field 5 formula no line (SPANnone: (.+)) = [" + std::string(J) + J + "]",
      "field 6 web link no line (SPANweb: (.+)) = []",
      "end 0 ok",
      "record 1 from line 8",
      "field 0 none capitalized | line 8 [SPANname: moe] raw [moe] -> [Moe] = [Moe]",
      "field 1 formula multiple no line (LI: (.+)) = [" + std::string(J) + "]",
      "field 2 formula | line 9 [SPANcity: Dallas] raw [Dallas] -> [Dallas] unmatched = "
      "[Dallas]",
      "field 3 e-mail capitalized no line (SPANmail: (.+)) = []",
      "field 4 none skipped no line () = []",
      "field 5 formula no line (SPANnone: (.+)) = [" + std::string(J) + J + "]",
      "end 1 failed at field 6: Invalid hex digit in URL",
  };
  EXPECT_EQ(trace.events, expected);
}

TEST(RecordMatcherExplainTest, FieldZeroWithoutAValueLineIsTheOnlyCell) {
  ExtractionTemplate t;
  t.fields = {field("Aname"), field("SPANaddr")};
  RecordingTrace trace;
  CollectingSink sink;
  RecordMatcher matcher(t);
  ASSERT_TRUE(
      matcher.AnalyzeNewData(pageText({"AnameOH: <a>x</a>", "SPANaddr: 1 Road"}), sink, trace)
          .isOk());
  EXPECT_EQ(trace.events,
            (std::vector<std::string>{"record 0 from line 2",
                                      "field 0 none no line (Aname: (.+)) = []", "end 0 ok"}));
  EXPECT_EQ(sink.rows, (std::vector<ResultRow>{{"", ""}}));
}

}  // namespace
}  // namespace quor
