#include "extractor/capture/suggest.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <map>
#include <set>

#include "extractor/capture/next_page_diagnosis.h"
#include "extractor/engine/page_text.h"
#include "template/text.h"

namespace quor {
namespace {

// One page-text line: the signature that leads it (with "OH" or "IT" for links) and its value.
struct Line {
  std::string key;
  std::string value;
  // The line of an element whose text holds the next line's text: a block around other
  // elements (a listing's DIV, a paragraph of spans), whose text repeats theirs.
  bool container = false;
};

bool isMarkup(const Line& line) {
  return line.key.size() > 2 && line.key.compare(line.key.size() - 2, 2, "OH") == 0 &&
         line.value.rfind("<", 0) == 0;
}

// Letters, digits and other marks: what is left of a text without blanks and line-break dots.
std::size_t visible(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (static_cast<unsigned char>(text[i]) <= 32) continue;
    if (text.compare(i, 2, kLineBreakDot) == 0) {
      ++i;
      continue;
    }
    ++n;
  }
  return n;
}

// Whether line i is a block around the lines after it: its text is mostly that of several of
// them. A paragraph with text of its own besides a label in bold is not.
bool isContainer(const std::vector<Line>& lines, std::size_t i) {
  constexpr std::size_t kLookAhead = 40;
  constexpr int kMisses = 3;
  std::string rest = lines[i].value;
  int misses = 0;
  int held = 0;
  for (std::size_t j = i + 1; j < lines.size() && j <= i + kLookAhead && misses < kMisses; ++j) {
    const std::string& v = lines[j].value;
    if (v.empty() || isMarkup(lines[j])) continue;
    const std::size_t at = rest.find(v);
    if (at != std::string::npos) {
      rest.erase(at, v.size());
      misses = 0;
      ++held;
    } else if (lines[i].value.find(v) == std::string::npos) {
      ++misses;
    }
  }
  // An element around one other (a name's SPAN around its link) is that one, not a block.
  return held >= 2 && visible(rest) * 4 <= visible(lines[i].value);
}

std::vector<Line> parseLines(std::string_view pageText) {
  std::vector<Line> lines;
  for (const PageTextLine& line : pageTextLines(pageText)) {
    lines.push_back({std::string(line.signature), std::string(line.value)});
  }
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    // A link's markup holds its own text, which the link's next line repeats.
    if (isMarkup(lines[i])) continue;
    lines[i].container = isContainer(lines, i);
  }
  return lines;
}

// A share at or above which a line becomes a field.
constexpr double kField = 0.5;
constexpr std::size_t kMaxFields = 16;
// How alike a record must be to the typical one to count as one of the listings.
constexpr double kAlike = 0.5;
// Fewer listings than this are no list.
constexpr std::size_t kMinRecords = 3;

// The records a signature cuts: [begin, end) ranges of lines, the last one as long as the
// median of the others.
std::vector<std::pair<std::size_t, std::size_t>> segments(const std::vector<std::size_t>& at,
                                                          std::size_t lineCount) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  std::vector<std::size_t> lengths;
  for (std::size_t j = 0; j + 1 < at.size(); ++j) {
    out.emplace_back(at[j], at[j + 1]);
    lengths.push_back(at[j + 1] - at[j]);
  }
  std::sort(lengths.begin(), lengths.end());
  const std::size_t median = lengths.empty() ? 1 : lengths[lengths.size() / 2];
  out.emplace_back(at.back(), std::min(lineCount, at.back() + median));
  return out;
}

struct KeyStats {
  int records = 0;                    // records holding the key
  int repeated = 0;                   // records holding it more than once
  double offset = 0;                  // mean position of its first line in the record
  int containers = 0;                 // records in which its first line is a container
  std::vector<std::string> values;    // the first value of each record holding it
  std::vector<std::size_t> recordOf;  // which record each of values came from
};

std::map<std::string, KeyStats> statsOf(
    const std::vector<Line>& lines, const std::vector<std::pair<std::size_t, std::size_t>>& recs) {
  std::map<std::string, KeyStats> stats;
  for (std::size_t r = 0; r < recs.size(); ++r) {
    std::map<std::string, int> seen;
    for (std::size_t i = recs[r].first; i < recs[r].second; ++i) {
      const Line& line = lines[i];
      if (seen[line.key]++ > 0) continue;
      KeyStats& s = stats[line.key];
      if (line.container) ++s.containers;
      ++s.records;
      s.offset += static_cast<double>(i - recs[r].first);
      s.values.push_back(line.value);
      s.recordOf.push_back(r);
    }
    for (const auto& [key, count] : seen) {
      if (count > 1) ++stats[key].repeated;
    }
  }
  for (auto& [key, s] : stats) s.offset /= s.records;
  return stats;
}

// The text that records cut this way carry, each record's weighed by how like the typical
// record its lines are: records that are alike (the same lines, in the same numbers) are the
// listings of a page; records cut too coarsely (several listings each, a varying number) or too
// finely (parts of one listing, each a different part) are not.
double structuredText(const std::vector<Line>& lines,
                      const std::vector<std::pair<std::size_t, std::size_t>>& recs) {
  std::vector<std::map<std::string, int>> counts(recs.size());
  std::set<std::string> keys;
  for (std::size_t r = 0; r < recs.size(); ++r) {
    for (std::size_t i = recs[r].first; i < recs[r].second; ++i) {
      ++counts[r][lines[i].key];
      keys.insert(lines[i].key);
    }
  }
  // The typical record: each line's median count.
  std::map<std::string, int> typical;
  for (const std::string& k : keys) {
    std::vector<int> c;
    for (const auto& m : counts) {
      const auto it = m.find(k);
      c.push_back(it == m.end() ? 0 : it->second);
    }
    std::nth_element(c.begin(), c.begin() + static_cast<std::ptrdiff_t>(c.size() / 2), c.end());
    if (c[c.size() / 2] > 0) typical[k] = c[c.size() / 2];
  }
  double total = 0;
  int unlike = 0;
  std::vector<std::size_t> alikeTexts;
  for (std::size_t r = 0; r < recs.size(); ++r) {
    int differ = 0;
    int all = 0;
    for (const std::string& k : keys) {
      const auto a = counts[r].find(k);
      const auto t = typical.find(k);
      const int x = a == counts[r].end() ? 0 : a->second;
      const int y = t == typical.end() ? 0 : t->second;
      differ += std::abs(x - y);
      all += x + y;
    }
    const double alike = all == 0 ? 0 : 1.0 - static_cast<double>(differ) / all;
    std::size_t text = 0;
    // The record's first line is left out: a list of one kind of line (the options of a menu)
    // carries no record.
    for (std::size_t i = recs[r].first + 1; i < recs[r].second; ++i) {
      if (!lines[i].container && !isMarkup(lines[i])) text += lines[i].value.size();
    }
    total += static_cast<double>(text) * alike * alike;
    if (alike < kAlike) {
      ++unlike;
    } else {
      alikeTexts.push_back(text);
    }
  }
  // A signature that also stands outside the listings (a link in a menu as well as at each
  // listing's name) cuts records there that are nothing like them: each costs a typical
  // record's text.
  if (!alikeTexts.empty()) {
    std::nth_element(alikeTexts.begin(),
                     alikeTexts.begin() + static_cast<std::ptrdiff_t>(alikeTexts.size() / 2),
                     alikeTexts.end());
    total -= static_cast<double>(unlike) * static_cast<double>(alikeTexts[alikeTexts.size() / 2]);
  }
  return total;
}

bool holdsEmail(std::string_view v) {
  const std::string e = ExtractEmail(v);
  return e.find('@') != std::string::npos && (e != v || v.find(' ') == std::string_view::npos);
}

bool holdsWebLink(std::string_view v) {
  const std::string lower = asciiLower(v);
  if (lower.find("mailto:") != std::string::npos && lower.find("http") == std::string::npos) {
    return false;
  }
  return lower.find("http") != std::string::npos || lower.find("www.") != std::string::npos;
}

bool holdsPhone(std::string_view v) {
  const std::string p = ExtractPhone(v);
  if (p == v && p.size() > 20) return false;
  const auto digits =
      std::count_if(p.begin(), p.end(), [](char c) { return c >= '0' && c <= '9'; });
  return digits >= 7 &&
         static_cast<std::size_t>(digits) * 2 >= p.size() - std::count(p.begin(), p.end(), ' ');
}

// True when most of a key's values pass the test.
template <typename Test>
bool mostly(const std::vector<std::string>& values, Test test) {
  const auto n =
      std::count_if(values.begin(), values.end(), [&](const std::string& v) { return test(v); });
  return n * 2 > static_cast<std::ptrdiff_t>(values.size());
}

// Whether the key's values, in most records, repeat the value of a field taken before (a
// heading and the name inside it).
bool repeatsOthers(const KeyStats& s,
                   const std::map<std::size_t, std::vector<std::string>>& taken) {
  int repeats = 0;
  for (std::size_t k = 0; k < s.values.size(); ++k) {
    const auto it = taken.find(s.recordOf[k]);
    if (it == taken.end()) continue;
    if (std::find(it->second.begin(), it->second.end(), s.values[k]) != it->second.end()) ++repeats;
  }
  return repeats * 2 > static_cast<int>(s.values.size());
}

bool isTagSyntax(char c) {
  return std::string_view("\\^$.|?+()[]{}").find(c) != std::string_view::npos;
}

bool isWordByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

std::string squeeze(std::string_view text) {
  std::string out;
  bool blank = false;
  for (char c : text) {
    if (static_cast<unsigned char>(c) <= 32) {
      blank = !out.empty();
      continue;
    }
    if (blank) out += ' ';
    blank = false;
    out += c;
  }
  return asciiLower(out);
}

}  // namespace

std::string tagForSignature(std::string_view signature) {
  if (signature.find('*') != std::string_view::npos) return {};
  std::string tag;
  for (char c : signature) {
    if (isTagSyntax(c)) tag += '\\';
    tag += c;
  }
  return tag;
}

void suggestNextPage(const std::vector<NextPageCandidate>& candidates, Suggestion& suggestion) {
  // Whole texts of next links, folded, in the languages of the sites met so far.
  static const std::set<std::string> kWhole = {"next",
                                               "next page",
                                               ">",
                                               ">>",
                                               "\xC2\xBB",
                                               "\xE2\x80\xBA",
                                               "siguiente",
                                               "p\xC3\xA1gina siguiente",
                                               "suivant",
                                               "page suivante",
                                               "weiter",
                                               "n\xC3\xA4"
                                               "chste",
                                               "n\xC3\xA4"
                                               "chste seite",
                                               "volgende",
                                               "successivo",
                                               "avanti",
                                               "pr\xC3\xB3xima",
                                               "\xE4\xB8\x8B\xE4\xB8\x80\xE9\xA1\xB5",
                                               "\xE4\xB8\x8B\xE4\xB8\x80\xE9\xA0\x81",
                                               "\xE6\xAC\xA1\xE3\x81\xB8"};
  // Words that make a short text a next link ("Next 10 »").
  static const std::vector<std::string> kWords = {"next", "siguiente", "suivant", "weiter"};
  const NextPageCandidate* best = nullptr;
  int bestRank = 0;
  for (const NextPageCandidate& e : candidates) {
    if (asciiUpper(e.tagName) != "A") continue;
    const std::string text = squeeze(e.innerText);
    int rank = 0;
    if (kWhole.count(text) > 0) {
      rank = 3;
    } else if (text.size() <= 24) {
      for (const std::string& w : kWords) {
        for (std::size_t at = text.find(w); at != std::string::npos; at = text.find(w, at + 1)) {
          const std::size_t end = at + w.size();
          if ((at == 0 || !isWordByte(text[at - 1])) &&
              (end == text.size() || !isWordByte(text[end]))) {
            rank = 2;
          }
        }
      }
    }
    if (rank == 0) {
      const std::string id = asciiLower(e.id);
      const std::string cls = asciiLower(e.className);
      if (id.find("next") != std::string::npos || cls.find("next") != std::string::npos) rank = 1;
    }
    // Later elements win at equal rank, as the finder meets them first.
    if (rank > 0 && rank >= bestRank) {
      best = &e;
      bestRank = rank;
    }
  }
  if (best == nullptr) return;
  const std::string id = asciiLower(best->id);
  if (bestRank >= 2 && !patternValueFor(best->innerText).empty()) {
    suggestion.nextPageType = "NextPagebyText";
    suggestion.nextPagePattern = patternValueFor(best->innerText);
  } else if (id.find("next") != std::string::npos) {
    suggestion.nextPageType = "NextPagebyID";
    suggestion.nextPagePattern = patternValueFor(best->id);
  } else {
    suggestion.nextPageType = "NextPagebyClass";
    suggestion.nextPagePattern = patternValueFor(best->className);
  }
  if (suggestion.nextPagePattern.empty()) {
    suggestion.nextPageType.clear();
    return;
  }
  // The pattern as the template holds it once read: without the quotes the file reader strips.
  std::string& p = suggestion.nextPagePattern;
  if (p.size() >= 2 && p.front() == '\'' && p.back() == '\'') p = p.substr(1, p.size() - 2);
  suggestion.nextPageText = best->innerText;
}

Suggestion suggestTemplate(std::string_view pageText,
                           const std::vector<NextPageCandidate>& candidates) {
  Suggestion suggestion;
  suggestNextPage(candidates, suggestion);
  const std::vector<Line> lines = parseLines(pageText);
  std::map<std::string, std::vector<std::size_t>> at;
  for (std::size_t i = 0; i < lines.size(); ++i) at[lines[i].key].push_back(i);

  // The signature whose records are most alike and carry the most text.
  std::string bestKey;
  double bestText = 0;
  for (const auto& [key, positions] : at) {
    if (positions.size() < kMinRecords || isMarkup(lines[positions[0]])) continue;
    // A block around the record's elements cuts records where its text fits a line, and not
    // where it does not.
    const auto containers = std::count_if(positions.begin(), positions.end(),
                                          [&](std::size_t i) { return lines[i].container; });
    if (containers * 2 > static_cast<std::ptrdiff_t>(positions.size())) continue;
    const double text = structuredText(lines, segments(positions, lines.size()));
    if (text > bestText) {
      bestText = text;
      bestKey = key;
    }
  }
  if (bestKey.empty()) return suggestion;

  // The record starts at the first line of the structure: of the signatures that stand once in
  // every record, the one met first on the page, leaving out whole blocks (a line that holds the
  // others' texts) where another one will do.
  const auto recs = segments(at[bestKey], lines.size());
  const auto stats = statsOf(lines, recs);
  std::string start;
  std::size_t startLine = lines.size();
  for (const auto& [key, s] : stats) {
    if (at[key].size() != recs.size() || s.repeated > 0 || isMarkup(lines[at[key][0]])) continue;
    if (s.containers * 2 > s.records) continue;
    if (at[key][0] < startLine) {
      startLine = at[key][0];
      start = key;
    }
  }
  if (start.empty()) start = bestKey;

  const auto records = segments(at[start], lines.size());
  const auto fieldStats = statsOf(lines, records);
  suggestion.records = static_cast<int>(records.size());
  std::vector<std::pair<double, std::string>> order;
  for (const auto& [key, s] : fieldStats) {
    if (key == start || s.records < kField * static_cast<double>(records.size()) ||
        s.containers * 2 > s.records) {
      continue;
    }
    order.emplace_back(s.offset, key);
  }
  std::sort(order.begin(), order.end());

  // Values of the fields taken so far, by record.
  std::map<std::size_t, std::vector<std::string>> taken;
  auto take = [&](const std::string& key, TemplateField field) {
    const KeyStats& s = fieldStats.at(key);
    for (std::size_t k = 0; k < s.values.size(); ++k) taken[s.recordOf[k]].push_back(s.values[k]);
    suggestion.fields.push_back({std::move(field), s.records, s.values.front()});
  };
  // Tags are searched anywhere in the text, so a signature that ends another one would also
  // find that one's lines: those tags are held to the start of a line. Field 0's tag is searched
  // without regard to case over the whole page: it is held to a signature too.
  auto heldToLine = [&](const std::string& key, bool caseless) {
    for (const auto& [other, positions] : at) {
      if (other.size() <= key.size()) continue;
      const std::string_view end = std::string_view(other).substr(other.size() - key.size());
      if (caseless ? equalsIgnoringAsciiCase(end, key) : end == key) return true;
    }
    return false;
  };
  TemplateField first;
  first.tag = tagForSignature(start);
  if (heldToLine(start, true)) first.tag = "(?<![^\\n])" + first.tag;
  std::size_t mentions = 0;
  const std::string lowerPage = asciiLower(pageText);
  const std::string lowerStart = asciiLower(start);
  for (std::size_t p = lowerPage.find(lowerStart); p != std::string::npos;
       p = lowerPage.find(lowerStart, p + 1)) {
    ++mentions;
  }
  if (mentions > at[start].size()) first.tag += "(?=: )";
  take(start, first);
  std::set<std::string> linkSignatures;  // links whose address became a field
  for (const auto& [offset, key] : order) {
    if (suggestion.fields.size() >= kMaxFields) break;
    const KeyStats& s = fieldStats.at(key);
    TemplateField field;
    field.tag = tagForSignature(key);
    if (field.tag.empty()) continue;
    field.multiple = s.repeated * 2 > s.records;
    const bool markup = isMarkup(lines[at[key][0]]);
    if (markup) {
      // A link whose text is the address itself: its text line is the plainer field.
      const auto text = fieldStats.find(key.substr(0, key.size() - 2) + "IT");
      if (text != fieldStats.end() && mostly(text->second.values, holdsEmail)) continue;
    }
    if (mostly(s.values, holdsEmail)) {
      field.email = !field.multiple;
    } else if (mostly(s.values, holdsWebLink)) {
      field.http = !field.multiple;
    } else if (markup) {
      continue;  // a link's markup without an address worth keeping: its text line serves
    } else if (mostly(s.values, holdsPhone)) {
      field.phone = !field.multiple;
    }
    if (markup) {
      linkSignatures.insert(key.substr(0, key.size() - 2));
    } else if (key.size() > 2 && key.compare(key.size() - 2, 2, "IT") == 0 &&
               linkSignatures.count(key.substr(0, key.size() - 2)) > 0 && !field.email) {
      continue;  // the text of a link whose address is a field already ("Website")
    }
    if (!field.email && !field.http && repeatsOthers(s, taken)) continue;
    if (heldToLine(key, false)) field.tag = "(?<![^\\n])" + field.tag;
    if (field.email && std::any_of(suggestion.fields.begin(), suggestion.fields.end(),
                                   [](const SuggestedField& f) { return f.field.email; })) {
      // The same address as a link's markup and as its text: keep one.
      if (repeatsOthers(s, taken)) continue;
    }
    take(key, field);
  }
  return suggestion;
}

ExtractionTemplate toTemplate(const Suggestion& suggestion, const std::string& sourceUrl) {
  ExtractionTemplate t;
  for (const SuggestedField& f : suggestion.fields) t.fields.push_back(f.field);
  t.sourceUrl = sourceUrl;
  t.nextPageType = suggestion.nextPageType;
  t.nextPagePattern = suggestion.nextPagePattern;
  return t;
}

}  // namespace quor
