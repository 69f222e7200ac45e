/*
 * Reads the page's snapshot answer in one pass over its text. AnswerParser walks two pointers over
 * the text. read() drives object() with a per-key callback. value(), rows() and row() fill
 * ElementData directly, and skip() passes over any value the snapshot does not use. A shape error
 * goes through fail(), which records what was met and returns false like a syntax error, so
 * readSnapshotAnswer() can tell the two apart by whether shape() is empty.
 * replaceLoneSurrogateEscapes() is a separate in-place rewrite of JSON text and does not use the
 * parser.
 */
#include "browser/webengine/snapshot_answer.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "template/text.h"
#include "template/utf16.h"

namespace quor {
namespace {

// The value of the four hex digits at text[at], or -1.
int hex4(std::string_view text, std::size_t at) {
  if (at + 4 > text.size()) return -1;
  int value = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    const int digit = hexDigitValue(text[i]);
    if (digit < 0) return -1;
    // Example: "00e9" gives 0, 0, 14, 9, so 0*16+0, then 0*16+14 = 14, then 14*16+9 = 233.
    value = value * 16 + digit;
  }
  return value;
}

// UTF-16 high (leading) and low (trailing) surrogate ranges; -1 from hex4 falls in neither.
bool isHigh(int unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLow(int unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Reads readSnapshotAnswer()'s JSON in one pass over the text: texts are copied a run at a time
// between escapes, and only the parts it needs are kept. Any JSON is accepted where a key it
// does not use stands; where the snapshot has its shape, another shape ends the read with what
// was met (m_shape), and text that is no JSON ends it with m_shape empty.
class AnswerParser {
 public:
  // Keeps pointers into `text`, which must outlive the parser.
  explicit AnswerParser(const std::string& text)
      : m_at(text.data()), m_end(text.data() + text.size()) {}

  // ok stays false unless "ok" is true, error keeps "?" when the page sent no string, and
  // sawElements tells a missing "elements" key from an empty list.
  bool ok = false;
  std::string error = "?";
  std::string token;
  bool sawElements = false;
  std::vector<ElementData> elements;

  // "error" is taken only when it is a string and "value" only when it is an object; anything else
  // is skipped. So "value": null still reads, but leaves sawElements false.
  bool read() {
    if (!object([this](const std::string& key) {
          if (key == "ok") return boolean(&ok);
          if (key == "error" && peek() == '"') return string(error);
          if (key == "value" && peek() == '{') return value();
          return skip(0);
        })) {
      return false;
    }
    space();
    // Text after the closing brace rejects the whole answer as no JSON (shape stays empty).
    return m_at == m_end;  // nothing may follow
  }
  const std::string& shape() const { return m_shape; }

 private:
  // One element number plus seven texts per row; kMaxDepth bounds the recursion of skip().
  static constexpr int kFields = 8;
  static constexpr int kMaxDepth = 64;

  // Returns '\0' at the end of the text; callers use that to tell cut-off text (plain false) from
  // a value of the wrong kind (fail).
  char peek() {
    space();
    return m_at < m_end ? *m_at : '\0';
  }
  void space() {
    while (m_at < m_end && (*m_at == ' ' || *m_at == '\n' || *m_at == '\r' || *m_at == '\t')) {
      ++m_at;
    }
  }
  bool take(char c) {
    if (peek() != c) return false;
    ++m_at;
    return true;
  }
  bool word(const char* w) {
    space();
    for (; *w != '\0'; ++w, ++m_at) {
      if (m_at == m_end || *m_at != *w) return false;
    }
    return true;
  }
  // Returns false so a shape error unwinds through every caller exactly like a syntax error.
  bool fail(std::string what) {
    m_shape = std::move(what);
    return false;
  }

  // {"key": value, ...}, each value read by member(key).
  template <typename Member>
  bool object(Member&& member) {
    // A key must start with a quote, so a comma before "}" fails the read; the key buffer is
    // reused for each member.
    if (!take('{')) return false;
    if (take('}')) return true;
    std::string key;
    do {
      key.clear();
      if (peek() != '"' || !string(key) || !take(':') || !member(key)) return false;
    } while (take(','));
    return take('}');
  }

  bool value() {
    return object([this](const std::string& key) {
      if (key == "token" && peek() == '"') return string(token);
      if (key == "elements") return rows();
      return skip(0);
    });
  }

  bool rows() {
    sawElements = true;
    // sawElements is set before the check, so a non-list reports its shape rather than "it lists
    // no elements".
    if (peek() != '[') return peek() == '\0' ? false : fail("the elements are no list");
    ++m_at;
    if (take(']')) return true;
    do {
      if (peek() != '[')
        return isValueStart(peek()) ? fail("a value where a row was expected") : false;
      ++m_at;
      // The row is appended before it is read; if it fails, the whole read fails anyway.
      elements.emplace_back();
      if (!row(elements.back())) return false;
    } while (take(','));
    return take(']');
  }

  // Null reads as "" in columns 1-4 and 7 but stays unset for text (5) and HTML (6). Example:
  // [3,"a",null,"",null,"Next",null,"/p2"] gives index 3, tag "a", id "", innerText "Next", no
  // outerHtml, href "/p2".
  bool row(ElementData& e) {
    if (!number(&e.handle.index)) return false;
    std::optional<std::string> field;
    for (int i = 1; i < kFields; ++i) {
      if (!take(','))
        return peek() == ']' ? fail("a row of " + std::to_string(i) + " fields") : false;
      if (!textOrNull(field)) return false;
      switch (i) {
        case 1:
          e.tagName = std::move(field).value_or(std::string());
          break;
        case 2:
          e.id = std::move(field).value_or(std::string());
          break;
        case 3:
          e.className = std::move(field).value_or(std::string());
          break;
        case 4:
          e.title = std::move(field).value_or(std::string());
          break;
        case 5:
          e.innerText = std::move(field);
          break;
        case 6:
          e.outerHtml = std::move(field);
          break;
        default:
          e.href = std::move(field).value_or(std::string());
          break;
      }
    }
    if (peek() == ',') return fail("more than 8 fields in a row");
    return take(']');
  }

  // An element number: a whole number from 0 to 2^32 - 1.
  bool number(std::uint32_t* out) {
    const char c = peek();
    if (c < '0' || c > '9') {
      if (c == '-') return fail("an element number out of range");
      return isValueStart(c) ? fail("no element number") : false;
    }
    // 64-bit accumulator checked after each digit, so the first digit past 4294967295 stops the
    // loop before any overflow.
    std::uint64_t n = 0;
    while (m_at < m_end && *m_at >= '0' && *m_at <= '9') {
      n = n * 10 + static_cast<std::uint64_t>(*m_at++ - '0');
      if (n > UINT32_MAX) return fail("an element number out of range");
    }
    // A fraction or exponent makes it no whole number, reported with the same message as a
    // negative.
    if (m_at < m_end && (*m_at == '.' || *m_at == 'e' || *m_at == 'E')) {
      return fail("an element number out of range");
    }
    *out = static_cast<std::uint32_t>(n);
    return true;
  }

  // Only a string or null is accepted; another value names its kind as the shape, and any other
  // character is a syntax error.
  bool textOrNull(std::optional<std::string>& out) {
    const char c = peek();
    if (c == 'n') {
      out.reset();
      return word("null");
    }
    if (c == '"') {
      out.emplace();
      return string(*out);
    }
    if (c == '[') return fail("a list for a text");
    if (c == '{') return fail("an object for a text");
    if (c == 't' || c == 'f') return fail("true or false for a text");
    if (c == '-' || (c >= '0' && c <= '9')) return fail("a number for a text");
    return false;
  }

  bool boolean(bool* out) {
    const char c = peek();
    if (c == 't') {
      *out = true;
      return word("true");
    }
    if (c == 'f') {
      *out = false;
      return word("false");
    }
    // A non-boolean "ok" is skipped and leaves ok as it was, false unless an earlier "ok" set it.
    return skip(0);  // any other value: not ok
  }

  // A JSON string into out (replacing what it held), escapes resolved to UTF-8.
  bool string(std::string& out) {
    // Plain characters are copied in one append per run between escapes. A raw control character
    // below 0x20, or a missing closing quote, fails the read.
    if (!take('"')) return false;
    out.clear();
    const char* run = m_at;
    while (m_at < m_end) {
      const char c = *m_at;
      if (c == '"') {
        out.append(run, m_at);
        ++m_at;
        return true;
      }
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c != '\\') {
        ++m_at;
        continue;
      }
      out.append(run, m_at);
      if (!escape(out)) return false;
      run = m_at;
    }
    return false;
  }

  bool escape(std::string& out) {
    // Needs at least the backslash and the escape letter.
    if (m_end - m_at < 2) return false;
    const char c = m_at[1];
    m_at += 2;
    switch (c) {
      case '"':
        out += '"';
        return true;
      case '\\':
        out += '\\';
        return true;
      case '/':
        out += '/';
        return true;
      case 'b':
        out += '\b';
        return true;
      case 'f':
        out += '\f';
        return true;
      case 'n':
        out += '\n';
        return true;
      case 'r':
        out += '\r';
        return true;
      case 't':
        out += '\t';
        return true;
      case 'u':
        break;
      default:
        return false;
    }
    const int unit = hex4(rest(), 0);
    if (unit < 0) return false;
    m_at += 4;
    char32_t code = static_cast<char32_t>(unit);
    if (isHigh(unit) && rest().substr(0, 2) == "\\u") {
      const int low = hex4(rest(), 2);
      if (isLow(low)) {
        m_at += 6;
        code = 0x10000 + ((code - 0xD800) << 10) + static_cast<char32_t>(low - 0xDC00);
      }  // else a lone high surrogate; the next escape stands on its own
    }
    // A surrogate left unpaired becomes U+FFFD, so the UTF-8 written is always well formed.
    if (code >= 0xD800 && code <= 0xDFFF) code = 0xFFFD;  // a lone surrogate
    appendUtf8(out, code);
    return true;
  }

  std::string_view rest() const {
    return std::string_view(m_at, static_cast<std::size_t>(m_end - m_at));
  }

  static bool isValueStart(char c) {
    return c == '"' || c == '[' || c == '{' || c == 't' || c == 'f' || c == 'n' || c == '-' ||
           (c >= '0' && c <= '9');
  }

  // Passes over one JSON value of any kind.
  bool skip(int depth) {
    // Deeper than 64 nested levels fails the read as no JSON, which bounds the recursion.
    if (depth > kMaxDepth) return false;
    const char c = peek();
    if (c == '"') {
      std::string ignored;
      return string(ignored);
    }
    if (c == '{') {
      return object([this, depth](const std::string&) { return skip(depth + 1); });
    }
    if (c == '[') {
      ++m_at;
      if (take(']')) return true;
      do {
        if (!skip(depth + 1)) return false;
      } while (take(','));
      return take(']');
    }
    if (c == 't') return word("true");
    if (c == 'f') return word("false");
    if (c == 'n') return word("null");
    // Numbers that are passed over are not checked: any run of digits, signs, points and exponent
    // letters is taken.
    if (c == '-' || (c >= '0' && c <= '9')) {
      ++m_at;
      while (m_at < m_end && ((*m_at >= '0' && *m_at <= '9') || *m_at == '.' || *m_at == 'e' ||
                              *m_at == 'E' || *m_at == '+' || *m_at == '-')) {
        ++m_at;
      }
      return true;
    }
    return false;
  }

  const char* m_at;
  const char* m_end;
  std::string m_shape;
};

}  // namespace

void replaceLoneSurrogateEscapes(std::string& json) {
  static constexpr char kReplacement[] = "\\ufffd";
  std::size_t at = json.find('\\');
  while (at != std::string::npos && at + 1 < json.size()) {
    if (json[at + 1] != 'u') {
      at = json.find('\\', at + 2);  // any other escape, "\\" too, is two characters
      continue;
    }
    const int unit = hex4(json, at + 2);
    if (isHigh(unit) && at + 8 <= json.size() && json.compare(at + 6, 2, "\\u") == 0 &&
        isLow(hex4(json, at + 8))) {
      at = json.find('\\', at + 12);  // a pair
      continue;
    }
    if (isHigh(unit) || isLow(unit)) json.replace(at, 6, kReplacement);
    at = json.find('\\', at + 6);
  }
}

// Syntax errors give kUnexpectedAnswer; a recorded shape gives kUnexpectedShape plus what was met;
// "ok" not true gives kScriptFailed plus the page's error, or "?" when there was none.
Result<SnapshotAnswer> readSnapshotAnswer(const std::string& answer) {
  AnswerParser reader(answer);
  if (!reader.read()) {
    if (!reader.shape().empty()) {
      return Status::error(std::string(kUnexpectedShape) + reader.shape());
    }
    return Status::error(std::string(kUnexpectedAnswer));
  }
  if (!reader.ok) return Status::error(std::string(kScriptFailed) + reader.error);
  if (!reader.sawElements) {
    return Status::error(std::string(kUnexpectedShape) + "it lists no elements");
  }
  return SnapshotAnswer{std::move(reader.token), std::move(reader.elements)};
}

}  // namespace quor
