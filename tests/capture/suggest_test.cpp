/*
 * Tests the template suggester on page text laid out as GetValidHTML writes it, with one
 * "signature: text" line per element, and tests the next-page suggester on candidate links.
 * suggestTemplate must find the repeating record, pick the signature that starts it, and choose
 * its fields along with how each is cleaned: phone, e-mail, address, or several values. A page
 * without a repeating record gets no fields. suggestNextPage picks the link that leads on and
 * writes its type and pattern. tagForSignature turns a signature into the regular expression that
 * a template tag holds.
 */
#include "extractor/capture/suggest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quor::testing {
namespace {

// Page text as GetValidHTML writes it: "Key?", then one CR LF-ended line per element.
std::string pageText(const std::vector<std::string>& lines) {
  std::string text = "Key?\r\n";
  for (const std::string& l : lines) text += l + "\r\n";
  return text;
}

// Only the members suggestNextPage reads in these cases are set; id and class default to empty, so
// each case can name the link one way.
NextPageCandidate link(std::string text, std::string id = {}, std::string className = {}) {
  NextPageCandidate c;
  c.tagName = "A";
  c.innerText = std::move(text);
  c.id = std::move(id);
  c.className = std::move(className);
  return c;
}

// Three listings under a header and a menu, with a block line around each listing's lines.
std::vector<std::string> listings() {
  // The header and the three menu items occur once each, so they must not become record fields.
  std::vector<std::string> lines = {"H1: Plumbers", "LI: Home", "LI: About", "LI: Contact"};
  const char* names[] = {"Acme Plumbing", "Bolt Heating", "Comfort Air"};
  const char* phones[] = {"Call (512) 555-0100", "(512) 555-0177", "512-555-0123"};
  const char* mails[] = {"info@acme.test", "hello@bolt.test", "sales@comfort.test"};
  for (int i = 0; i < 3; ++i) {
    // The block line repeats a listing's own texts joined together; it must not be taken as the
    // name field.
    lines.push_back(std::string("DIVlisting: ") + names[i] + "\xC2\xB7\xC2\xB7" + phones[i]);
    lines.push_back(std::string("SPANcname: ") + names[i]);
    lines.push_back(std::string("SPANphone: ") + phones[i]);
    // Each link comes as an OH line holding its markup and an IT line holding its text; only one
    // form of each is expected to survive.
    lines.push_back(std::string("AmailOH: <a href=\"mailto:") + mails[i] + "\">" + mails[i] +
                    "</a>");
    lines.push_back(std::string("AmailIT: ") + mails[i]);
    lines.push_back("AwebOH: <a href=\"http://www.site" + std::to_string(i) +
                    ".test/\">Website</a>");
    lines.push_back("AwebIT: Website");
    lines.push_back("SPANtag: plumbing");
    // The second listing has one tag and the others two: enough for SPANtag to be marked multiple
    // while still counting in all 3 records.
    if (i != 1) lines.push_back("SPANtag: heating");
  }
  lines.push_back("Pfooter: All rights reserved");
  return lines;
}

TEST(SuggestTemplateTest, FindsTheRecordItsFieldsAndHowEachIsCleaned) {
  const Suggestion s = suggestTemplate(pageText(listings()), {});
  EXPECT_EQ(s.records, 3);
  struct Expected {
    std::string tag;
    bool multiple, email, http, phone;
    int records;
  };
  const std::vector<Expected> expected = {
      {"SPANcname", false, false, false, false, 3},  // not the block around the listing
      {"SPANphone", false, false, false, true, 3},
      {"AmailIT", false, true, false, false, 3},  // the text, not the markup, of a mail link
      {"AwebOH", false, false, true, false, 3},   // the address, not the "Website" text
      {"SPANtag", true, false, false, false, 3},  // two in most listings
  };
  // Exactly these five, in this order: the block line, the OH mail line, the IT web line and the
  // header, menu and footer lines are all left out.
  ASSERT_EQ(s.fields.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const TemplateField& f = s.fields[i].field;
    EXPECT_EQ(f.tag, expected[i].tag) << i;
    EXPECT_EQ(f.multiple, expected[i].multiple) << f.tag;
    EXPECT_EQ(f.email, expected[i].email) << f.tag;
    EXPECT_EQ(f.http, expected[i].http) << f.tag;
    EXPECT_EQ(f.phone, expected[i].phone) << f.tag;
    EXPECT_EQ(s.fields[i].records, expected[i].records) << f.tag;
  }
  // The sample is the first record's text for the field.
  EXPECT_EQ(s.fields[0].sample, "Acme Plumbing");
}

TEST(SuggestTemplateTest, HoldsTagsToTheirOwnSignatures) {
  // "Pname" ends the signature "SPANPname"; the record start's signature also stands in a text.
  std::vector<std::string> lines = {"P: see the Pname: field below"};
  for (const char* n : {"Ann", "Bob", "Cy"}) {
    lines.push_back(std::string("Pname: ") + n);
    lines.push_back(std::string("SPANPname: ") + n + " Jr");
    lines.push_back(std::string("Pcity: ") + n + "ville");
  }
  const Suggestion s = suggestTemplate(pageText(lines), {});
  ASSERT_GE(s.fields.size(), 2u);
  // Plain Pname would also match inside SPANPname and inside the P line's text, so the tag is
  // anchored: nothing but a line start before it, and ": " right after it.
  EXPECT_EQ(s.fields[0].field.tag, "(?<![^\\n])Pname(?=: )");
  // SPANPname occurs nowhere else, so its tag stays the plain signature.
  EXPECT_EQ(s.fields[1].field.tag, "SPANPname");
}

TEST(SuggestTemplateTest, ASignatureThatAlsoStandsInAMenuDoesNotCutTheRecords) {
  // Each office's name is a link, as the menu's entries are; its paragraphs hold a bold label and
  // text of their own.
  std::vector<std::string> lines;
  for (const char* entry : {"Home", "Loans", "Blog"}) {
    lines.push_back(std::string("LI: ") + entry);
    // AIT lines appear in the menu, in each office and once after them, so AIT cannot mark where a
    // record starts; H4 occurs exactly once per office.
    lines.push_back(std::string("AIT: ") + entry);
  }
  for (const char* office : {"Danville", "Fairfield", "Folsom", "Glendora", "Modesto", "Turlock"}) {
    lines.push_back(std::string("H4: California - ") + office);
    lines.push_back(std::string("AIT: California - ") + office);
    lines.push_back(std::string("P: Address\xC2\xB7\xC2\xB7") + "12 Main St, " + office);
    lines.push_back("STRONG: Address");
    lines.push_back("P: Phone\xC2\xB7\xC2\xB7P: 925.272.4820");
    lines.push_back("STRONG: Phone");
  }
  lines.insert(lines.end(), {"AIT: Privacy", "Pfooter: Copyright 2024 First Mortgage"});
  const Suggestion s = suggestTemplate(pageText(lines), {});
  // Six offices give six records; the menu's AIT lines neither add records nor split them.
  EXPECT_EQ(s.records, 6);
  ASSERT_FALSE(s.fields.empty());
  EXPECT_EQ(s.fields[0].field.tag, "H4");
  EXPECT_EQ(s.fields[0].sample, "California - Danville");
}

TEST(SuggestTemplateTest, NoRecordWithoutARepeatingStructure) {
  const std::vector<std::vector<std::string>> pages = {
      {},
      {"H1: About us", "P: We fix pipes.", "Pcontact: Call us"},
      // A menu is a list of one kind of line, not of records.
      {"OPTION: Plumbers", "OPTION: Roofers", "OPTION: Painters", "OPTION: Movers"},
  };
  for (const auto& page : pages) {
    // The empty page, a page of one-off lines and a list of a single signature all give no fields;
    // the page size in the message tells the cases apart.
    EXPECT_TRUE(suggestTemplate(pageText(page), {}).fields.empty()) << page.size();
  }
}

TEST(SuggestNextPageTest, PicksTheNextLinkAndWritesItsPattern) {
  struct Case {
    std::string name;
    std::vector<NextPageCandidate> candidates;
    std::string type;
    std::string pattern;
  };
  // A text must hold the word itself, so "Nextdoor" does not count and "Previous" is not chosen. A
  // text of several words is quoted in the pattern. An empty text falls back to the link's id or
  // class, giving NextPagebyID or NextPagebyClass.
  const std::vector<Case> cases = {
      {"a word", {link("1"), link("2"), link("Next")}, "NextPagebyText", "Next"},
      {"a phrase in quotes",
       {link("Previous Page"), link("Next Page")},
       "NextPagebyText",
       "\"Next Page\""},
      {"another language",
       {link("p\xC3\xA1gina siguiente")},
       "NextPagebyText",
       "\"p\xC3\xA1gina siguiente\""},
      {"a short text with the word",
       {link("Next 10 \xC2\xBB")},
       "NextPagebyText",
       "\"Next 10 \xC2\xBB\""},
      {"an arrow", {link("2"), link("\xC2\xBB")}, "NextPagebyText", "\xC2\xBB"},
      {"by id", {link("", "pager-next")}, "NextPagebyID", "pager-next"},
      {"by class", {link("", "", "next")}, "NextPagebyClass", "next"},
      {"none", {link("Previous"), link("Nextdoor Deli")}, "", ""},
  };
  for (const Case& c : cases) {
    Suggestion s;
    suggestNextPage(c.candidates, s);
    EXPECT_EQ(s.nextPageType, c.type) << c.name;
    EXPECT_EQ(s.nextPagePattern, c.pattern) << c.name;
  }
}

TEST(TagForSignatureTest, EscapesWhatARegularExpressionReads) {
  EXPECT_EQ(tagForSignature("SPANcname"), "SPANcname");
  // Dots, parentheses and plus signs get a backslash so that they match themselves.
  EXPECT_EQ(tagForSignature("DIVa.b(c)+d"), "DIVa\\.b\\(c\\)\\+d");
  // A signature holding * gives an empty tag rather than an escaped one.
  EXPECT_EQ(tagForSignature("SPANx*"), "");
}

}  // namespace
}  // namespace quor::testing
