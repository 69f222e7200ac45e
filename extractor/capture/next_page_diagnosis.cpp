#include "extractor/capture/next_page_diagnosis.h"

#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <set>
#include <tuple>

#include "template/text.h"

namespace quor {
namespace {

// The types whose property an alternative must equal, with the name a person reads.
struct TypeInfo {
  const char* type;      // as the authoring program writes it
  const char* property;  // as a message names it
  std::string NextPageCandidate::*member;
};
constexpr std::array<TypeInfo, 5> kTypes = {{
    {"NextPagebyText", "text", &NextPageCandidate::innerText},
    {"NextPagebyTitle", "title", &NextPageCandidate::title},
    {"NextPagebyID", "id", &NextPageCandidate::id},
    {"NextPagebyClass", "class", &NextPageCandidate::className},
    {"NextPagebyImage", "markup", &NextPageCandidate::outerHtml},
}};
constexpr std::size_t kImage = 4;
// A longer text that holds an alternative as a word is near only when it is short, as the texts
// of pager links are; a link around a whole listing is not near.
constexpr std::size_t kMaxWordInsideLength = 40;

const TypeInfo* typeInfo(std::string_view type) {
  for (const TypeInfo& t : kTypes) {
    if (equalsIgnoringAsciiCase(type, t.type)) return &t;
  }
  return nullptr;
}

bool isBlankByte(unsigned char c) { return c >= 1 && c <= 32; }

// Case folded (every letter, as Unicode folds it) and blanks set aside: runs of control
// characters, blanks and non-breaking spaces become one blank, none at either end.
std::string loose(std::string_view text) {
  std::string spaced;
  bool pendingBlank = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const bool nbsp =
        c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xA0;
    if (isBlankByte(c) || nbsp) {
      pendingBlank = !spaced.empty();
      if (nbsp) ++i;
      continue;
    }
    if (pendingBlank) spaced += ' ';
    pendingBlank = false;
    spaced += text[i];
  }
  std::string folded;
  icu::UnicodeString::fromUTF8(spaced).foldCase().toUTF8String(folded);
  return folded;
}

bool isWordByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// True when word stands in text between word boundaries (start, end or a character that is not
// an ASCII letter or digit), and text is longer than word.
bool holdsWord(std::string_view text, std::string_view word) {
  if (word.empty() || text.size() <= word.size()) return false;
  for (std::size_t at = text.find(word); at != std::string_view::npos;
       at = text.find(word, at + 1)) {
    const bool before = at == 0 || !isWordByte(text[at - 1]);
    const std::size_t end = at + word.size();
    const bool after = end == text.size() || !isWordByte(text[end]);
    if (before && after) return true;
  }
  return false;
}

std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// "Next" and "Page", for a message.
std::string listed(const std::vector<std::string>& alternatives) {
  std::string out;
  for (std::size_t i = 0; i < alternatives.size(); ++i) {
    if (i > 0) out += i + 1 == alternatives.size() ? " and " : ", ";
    out += quoted(alternatives[i]);
  }
  return out;
}

}  // namespace

std::string patternValueFor(std::string_view text) {
  if (text.empty() || text.find_first_of("\r\n") != std::string_view::npos) return {};
  const bool plain =
      std::none_of(text.begin(), text.end(),
                   [](char c) { return isBlankByte(static_cast<unsigned char>(c)) || c == '|'; }) &&
      text.front() != '"' && text.front() != '\'';
  if (plain) return std::string(text);
  std::string inner = "\"";
  for (char c : text) {
    inner += c;
    if (c == '"') inner += '"';
  }
  inner += '"';
  return "'" + inner + "'";
}

std::string knownNextPageType(std::string_view type) {
  const TypeInfo* info = typeInfo(type);
  return info == nullptr ? std::string() : info->type;
}

std::vector<NearCandidate> nearestNextPageCandidates(
    const std::vector<NextPageCandidate>& candidates, const NextPageRule& rule,
    std::size_t maxResults) {
  std::vector<NearCandidate> found;
  if (rule.pattern.empty()) return found;
  const std::vector<std::string> alternatives = splitDelimitedText(rule.pattern);
  const bool linkRule = rule.delay && rule.type == kNextPageByLink;
  // The property the rule compares; the link rule compares the class.
  const TypeInfo* ruleType = linkRule ? &kTypes[3] : typeInfo(rule.type);
  const bool byImage = ruleType == &kTypes[kImage];
  // The whole pattern, when blanks split it: what its author may have meant as one alternative.
  std::string wholePattern;
  if (alternatives.size() > 1 && rule.pattern.find('|') == std::string::npos &&
      rule.pattern.find('"') == std::string::npos) {
    wholePattern = loose(rule.pattern);
  }
  std::vector<std::string> looseAlternatives;
  for (const std::string& a : alternatives) looseAlternatives.push_back(loose(a));

  std::set<std::tuple<int, std::string, std::string, std::string>> seen;
  auto add = [&](const NextPageCandidate& e, Nearness nearness, std::string why, std::string type,
                 const std::string& value) {
    if (!seen.emplace(static_cast<int>(nearness), asciiUpper(e.tagName), value, e.href).second) {
      return;
    }
    found.push_back({e, nearness, std::move(why), std::move(type), patternValueFor(value)});
  };

  for (std::size_t i = candidates.size(); i-- > 0;) {
    const NextPageCandidate& e = candidates[i];
    if (!isNextPageCandidateTag(e.tagName, rule.linkType)) continue;
    const bool matches = std::any_of(
        alternatives.begin(), alternatives.end(),
        [&](const std::string& a) { return MatchesNextPageRule(a, e, rule.type, linkRule); });
    if (matches) continue;

    if (ruleType != nullptr && !byImage) {
      const std::string& value = e.*(ruleType->member);
      const std::string looseValue = loose(value);
      const std::string property = ruleType->property;
      const std::string type = linkRule ? rule.type : ruleType->type;
      if (!wholePattern.empty() && equalsIgnoringAsciiCase(value, rule.pattern)) {
        add(e, Nearness::kWholePattern,
            "its " + property + " is " + quoted(value) + ", the whole pattern, but blanks split " +
                "the pattern into the alternatives " + listed(alternatives),
            type, value);
        continue;
      }
      if (!looseValue.empty()) {
        auto near = std::find(looseAlternatives.begin(), looseAlternatives.end(), looseValue);
        if (near != looseAlternatives.end() || looseValue == wholePattern) {
          const std::string meant = near != looseAlternatives.end()
                                        ? alternatives[near - looseAlternatives.begin()]
                                        : rule.pattern;
          add(e, Nearness::kCaseOrBlanks,
              "its " + property + " " + quoted(value) + " differs from " + quoted(meant) +
                  " only in letter case or blanks",
              type, value);
          continue;
        }
        if (looseValue.size() <= kMaxWordInsideLength) {
          auto word = std::find_if(looseAlternatives.begin(), looseAlternatives.end(),
                                   [&](const std::string& a) { return holdsWord(looseValue, a); });
          if (word != looseAlternatives.end()) {
            add(e, Nearness::kWordInside,
                "its " + property + " " + quoted(value) + " holds " +
                    quoted(alternatives[word - looseAlternatives.begin()]) +
                    " as a word of a longer text",
                type, value);
            continue;
          }
        }
      }
    }

    // Another property equals an alternative: the type is the wrong one.
    for (std::size_t t = 0; t < kImage; ++t) {
      if (&kTypes[t] == ruleType) continue;
      const std::string& value = e.*(kTypes[t].member);
      auto same = std::find_if(alternatives.begin(), alternatives.end(), [&](const std::string& a) {
        return !a.empty() && equalsIgnoringAsciiCase(value, a);
      });
      if (same == alternatives.end()) continue;
      const std::string compared = ruleType == nullptr
                                       ? "the type " + quoted(rule.type) + " compares nothing"
                                       : "the rule compares the " + std::string(ruleType->property);
      add(e, Nearness::kOtherType,
          "its " + std::string(kTypes[t].property) + " is " + quoted(value) + ", but " + compared,
          kTypes[t].type, value);
      break;
    }
  }

  std::stable_sort(found.begin(), found.end(), [](const NearCandidate& a, const NearCandidate& b) {
    return a.nearness < b.nearness;
  });
  if (found.size() > maxResults) found.resize(maxResults);
  return found;
}

}  // namespace quor
