/*
 * Turns CSS text into the token list the style pass parses. tokenize() first applies the
 * standard's input preprocessing, then a Tokenizer walks the cleaned string with one read
 * position. Each call to next() reads exactly one token or skips one comment. The consume helpers
 * advance that shared position and stop at the token's end or at the end of input. None of them
 * ever fails: malformed input becomes kBadString, kBadUrl or kDelim tokens, and an unclosed
 * string, URL or comment ends at the end of input.
 */
#include "browser/static/css/tokenizer.h"

#include <cmath>
#include <cstdlib>
#include <utility>

#include "template/utf16.h"

namespace quor::css {
namespace {

// The replacement character's UTF-8 bytes. They are written for NUL and for an escape of a code
// point that cannot be used.
constexpr char kReplacement[] = "\xEF\xBF\xBD";

// The standard's input preprocessing: CR LF, CR and FF become LF, NUL becomes U+FFFD.
std::string preprocess(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    const char c = in[i];
    // A CR LF pair yields a single LF, because the LF is skipped. For example, "a\r\nb" becomes
    // "a\nb".
    if (c == '\r') {
      out += '\n';
      if (i + 1 < in.size() && in[i + 1] == '\n') ++i;
    } else if (c == '\f') {
      out += '\n';
    } else if (c == '\0') {
      out += kReplacement;
    } else {
      out += c;
    }
  }
  return out;
}

// Every byte of 0x80 and above counts, so each byte of a multi-byte UTF-8 sequence continues a
// name and is copied through unchanged.
bool isNameStart(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80;
}
bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool isName(unsigned char c) { return isNameStart(c) || isDigit(c) || c == '-'; }
bool isHex(unsigned char c) {
  return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// Only space, tab and LF are tested here, because preprocessing has already turned CR and FF into
// LF.
bool isSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\n'; }
// Any of these bytes inside an unquoted url( ) makes the token kBadUrl.
bool isNonPrintable(unsigned char c) {
  return c <= 0x08 || c == 0x0B || (c >= 0x0E && c <= 0x1F) || c == 0x7F;
}

// An escape's code point in UTF-8; NUL, a surrogate or one past U+10FFFF is U+FFFD, as the CSS
// Syntax standard says.
void appendEscapedCodePoint(std::string& out, std::uint32_t cp) {
  // For example, "\0" is NUL and "\110000" is one past the last code point; both become the
  // replacement character. "\41" is appended as "A".
  if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    out += kReplacement;
  } else {
    quor::appendUtf8(out, static_cast<char32_t>(cp));
  }
}

// m_pos is the single read position that every consume method advances. A method returns with
// m_pos just past whatever it consumed.
class Tokenizer {
 public:
  explicit Tokenizer(std::string input) : m_in(std::move(input)) {}

  // Each call to next() advances m_pos by at least one byte, so the loop always ends. Comments
  // produce no token.
  std::vector<Token> run() {
    std::vector<Token> tokens;
    while (m_pos < m_in.size()) {
      Token token;
      if (next(token)) tokens.push_back(std::move(token));
    }
    return tokens;
  }

 private:
  // Past the end this returns 0. After preprocessing the input holds no NUL, so 0 is never real
  // input, and the callers still check atEnd.
  unsigned char at(std::size_t offset) const {
    const std::size_t i = m_pos + offset;
    return i < m_in.size() ? static_cast<unsigned char>(m_in[i]) : 0;
  }
  bool atEnd(std::size_t offset = 0) const { return m_pos + offset >= m_in.size(); }

  // Whether the characters at `offset` start a valid escape ("\" not followed by a newline).
  bool validEscape(std::size_t offset) const {
    // A backslash at the very end of input counts as a valid escape; consumeEscape then yields the
    // replacement character.
    return !atEnd(offset) && at(offset) == '\\' && (atEnd(offset + 1) || at(offset + 1) != '\n');
  }
  // "-" starts an ident when it is followed by a name character, a second "-" (as in "--x") or an
  // escape. "-5" is handled earlier by startsNumber.
  bool startsIdent(std::size_t offset) const {
    if (atEnd(offset)) return false;
    const unsigned char c = at(offset);
    if (c == '-') {
      if (atEnd(offset + 1)) return false;
      return isNameStart(at(offset + 1)) || at(offset + 1) == '-' || validEscape(offset + 1);
    }
    if (isNameStart(c)) return true;
    return validEscape(offset);
  }
  // Examples: "+1" and "-.5" start a number, while "+" alone and "-x" do not.
  bool startsNumber() const {
    const unsigned char c = at(0);
    if (atEnd()) return false;
    if (c == '+' || c == '-') {
      if (isDigit(at(1)) && !atEnd(1)) return true;
      return at(1) == '.' && !atEnd(2) && isDigit(at(2));
    }
    if (c == '.') return !atEnd(1) && isDigit(at(1));
    return isDigit(c);
  }

  // After the "\": the escaped code point, appended as UTF-8.
  void consumeEscape(std::string& out) {
    if (atEnd()) {
      out += kReplacement;
      return;
    }
    // At most six hex digits are read. "\1234567" gives the code point 0x123456, which is past
    // U+10FFFF and so becomes the replacement character, and the "7" stays in the input.
    if (isHex(at(0))) {
      std::uint32_t cp = 0;
      for (int n = 0; n < 6 && !atEnd() && isHex(at(0)); ++n, ++m_pos) {
        const unsigned char h = at(0);
        cp = cp * 16 + static_cast<std::uint32_t>(isDigit(h) ? h - '0' : (h | 0x20) - 'a' + 10);
      }
      // A single whitespace character after a hex escape ends the escape and is dropped. So "\41
      // B" reads as "AB".
      if (!atEnd() && isSpace(at(0))) ++m_pos;
      appendEscapedCodePoint(out, cp);
      return;
    }
    // A non-hex escape stands for its own byte. For non-ASCII, the remaining bytes of the sequence
    // are copied by the caller's loop.
    out += m_in[m_pos++];
  }

  // Reads name characters and escapes until some other byte appears. The result can be empty when
  // nothing at m_pos qualifies.
  std::string consumeName() {
    std::string out;
    while (!atEnd()) {
      const unsigned char c = at(0);
      if (isName(c)) {
        out += static_cast<char>(c);
        ++m_pos;
      } else if (validEscape(0)) {
        ++m_pos;
        consumeEscape(out);
      } else {
        break;
      }
    }
    return out;
  }

  void consumeNumber(Token& token) {
    const std::size_t start = m_pos;
    // isInteger stays true unless a fraction or an exponent is read. "-.5" gives sign '-',
    // isInteger false and number -0.5.
    token.isInteger = true;
    if (at(0) == '+' || at(0) == '-') token.sign = static_cast<char>(m_in[m_pos++]);
    while (!atEnd() && isDigit(at(0))) ++m_pos;
    if (!atEnd(1) && at(0) == '.' && isDigit(at(1))) {
      token.isInteger = false;
      m_pos += 1;
      while (!atEnd() && isDigit(at(0))) ++m_pos;
    }
    // The "e" belongs to the number only when a digit follows it, after an optional sign. In "1em"
    // there is no digit, so "em" becomes the unit.
    if (!atEnd(1) && (at(0) == 'e' || at(0) == 'E')) {
      const bool sign = at(1) == '+' || at(1) == '-';
      if (isDigit(at(sign ? 2 : 1)) && !atEnd(sign ? 2 : 1)) {
        token.isInteger = false;
        m_pos += sign ? 2 : 1;
        while (!atEnd() && isDigit(at(0))) ++m_pos;
      }
    }
    // Only the bytes scanned above are converted, so strtod sees a complete number with nothing
    // after it.
    token.number = std::strtod(m_in.substr(start, m_pos - start).c_str(), nullptr);
    // An overflowing literal such as "1e999" converts to infinity. It is clamped here to ±1e300 so
    // later arithmetic stays finite.
    if (!std::isfinite(token.number)) token.number = token.number < 0 ? -1e300 : 1e300;
  }

  void consumeNumeric(Token& token) {
    consumeNumber(token);
    // "10px" gives a kDimension with unit "px", "50%" gives a kPercentage, and "3" gives a
    // kNumber.
    if (startsIdent(0)) {
      token.type = TokenType::kDimension;
      token.value = consumeName();
    } else if (!atEnd() && at(0) == '%') {
      ++m_pos;
      token.type = TokenType::kPercentage;
    } else {
      token.type = TokenType::kNumber;
    }
  }

  void consumeString(Token& token, char quote) {
    token.type = TokenType::kString;
    while (!atEnd()) {
      const char c = m_in[m_pos];
      if (c == quote) {
        ++m_pos;
        return;
      }
      // The newline is left in the input, so the next token is whitespace and the text after the
      // bad string is still tokenized.
      if (c == '\n') {
        token.type = TokenType::kBadString;  // the newline is not consumed
        return;
      }
      // A backslash followed by a newline continues the string and adds nothing. A backslash at
      // the end of input is dropped.
      if (c == '\\') {
        if (atEnd(1)) {
          ++m_pos;
        } else if (at(1) == '\n') {
          m_pos += 2;
        } else {
          ++m_pos;
          consumeEscape(token.value);
        }
        continue;
      }
      token.value += c;
      ++m_pos;
    }
  }

  // Skips to the next ")" and consumes escapes as it goes, so an escaped ")" does not end the bad
  // URL.
  void consumeBadUrlRemnants() {
    while (!atEnd()) {
      if (at(0) == ')') {
        ++m_pos;
        return;
      }
      if (validEscape(0)) {
        ++m_pos;
        std::string ignored;
        consumeEscape(ignored);
        continue;
      }
      ++m_pos;
    }
  }

  void consumeUrl(Token& token) {
    token.type = TokenType::kUrl;
    while (!atEnd() && isSpace(at(0))) ++m_pos;
    while (!atEnd()) {
      const unsigned char c = at(0);
      if (c == ')') {
        ++m_pos;
        return;
      }
      // Whitespace is allowed only before the closing ")". "url(a b)" becomes kBadUrl.
      if (isSpace(c)) {
        while (!atEnd() && isSpace(at(0))) ++m_pos;
        if (atEnd()) return;
        if (at(0) == ')') {
          ++m_pos;
          return;
        }
        token.type = TokenType::kBadUrl;
        consumeBadUrlRemnants();
        return;
      }
      // Quotes, "(" and non-printable bytes are not allowed in an unquoted URL.
      if (c == '"' || c == '\'' || c == '(' || isNonPrintable(c)) {
        token.type = TokenType::kBadUrl;
        consumeBadUrlRemnants();
        return;
      }
      if (c == '\\') {
        if (validEscape(0)) {
          ++m_pos;
          consumeEscape(token.value);
          continue;
        }
        token.type = TokenType::kBadUrl;
        consumeBadUrlRemnants();
        return;
      }
      token.value += static_cast<char>(c);
      ++m_pos;
    }
  }

  void consumeIdentLike(Token& token) {
    std::string name = consumeName();
    if (!atEnd() && at(0) == '(') {
      ++m_pos;
      // The name "url" is matched without regard to ASCII case by setting bit 0x20 on each letter.
      bool isUrl = name.size() == 3 && (name[0] | 0x20) == 'u' && (name[1] | 0x20) == 'r' &&
                   (name[2] | 0x20) == 'l';
      if (isUrl) {
        std::size_t look = 0;
        // Skips runs of whitespace but keeps one character back, so a quote after one or more
        // spaces can still be seen at look+1.
        while (!atEnd(look) && isSpace(at(look)) && !atEnd(look + 1) && isSpace(at(look + 1))) {
          ++look;
        }
        const unsigned char q = atEnd(look) ? 0 : at(look);
        const unsigned char q2 = atEnd(look + 1) ? 0 : at(look + 1);
        // A quoted argument, as in url("a.css"), makes a kFunction token whose string is read
        // later as ordinary tokens. Anything else is read as an unquoted URL.
        if (q == '"' || q == '\'' || (isSpace(q) && (q2 == '"' || q2 == '\''))) {
          m_pos += look;
        } else {
          consumeUrl(token);
          return;
        }
      }
      token.type = TokenType::kFunction;
      token.value = std::move(name);
      return;
    }
    token.type = TokenType::kIdent;
    token.value = std::move(name);
  }

  // Consumes one token into `token`; false when the input was a comment.
  bool next(Token& token) {
    const unsigned char c = at(0);
    // An unclosed comment runs to the end of input.
    if (c == '/' && at(1) == '*' && !atEnd(1)) {
      const std::size_t end = m_in.find("*/", m_pos + 2);
      m_pos = end == std::string::npos ? m_in.size() : end + 2;
      return false;
    }
    if (isSpace(c)) {
      while (!atEnd() && isSpace(at(0))) ++m_pos;
      token.type = TokenType::kWhitespace;
      return true;
    }
    if (c == '"' || c == '\'') {
      ++m_pos;
      consumeString(token, static_cast<char>(c));
      return true;
    }
    if (c == '#') {
      // "#" followed by a name character or an escape makes a kHash. Otherwise the "#" falls
      // through to a kDelim.
      if (!atEnd(1) && (isName(at(1)) || validEscape(1))) {
        ++m_pos;
        token.type = TokenType::kHash;
        // Checked before the name is consumed: "#a1" could be an id, while "#1a" gives hashIsId
        // false.
        token.hashIsId = startsIdent(0);
        token.value = consumeName();
        return true;
      }
    } else if (c == '(' || c == ')' || c == '[' || c == ']' || c == '{' || c == '}' || c == ',' ||
               c == ':' || c == ';') {
      ++m_pos;
      switch (c) {
        case '(':
          token.type = TokenType::kOpenParen;
          break;
        case ')':
          token.type = TokenType::kCloseParen;
          break;
        case '[':
          token.type = TokenType::kOpenSquare;
          break;
        case ']':
          token.type = TokenType::kCloseSquare;
          break;
        case '{':
          token.type = TokenType::kOpenCurly;
          break;
        case '}':
          token.type = TokenType::kCloseCurly;
          break;
        case ',':
          token.type = TokenType::kComma;
          break;
        case ':':
          token.type = TokenType::kColon;
          break;
        default:
          token.type = TokenType::kSemicolon;
          break;
      }
      return true;
    } else if (c == '+' || c == '.') {
      if (startsNumber()) {
        consumeNumeric(token);
        return true;
      }
    } else if (c == '-') {
      if (startsNumber()) {
        consumeNumeric(token);
        return true;
      }
      // "-->" is checked only after both number and ident have failed, which is the order the
      // standard uses.
      if (at(1) == '-' && at(2) == '>' && !atEnd(2)) {
        m_pos += 3;
        token.type = TokenType::kCdc;
        return true;
      }
      if (startsIdent(0)) {
        consumeIdentLike(token);
        return true;
      }
    } else if (c == '<') {
      // "<!--" is one kCdo token. A "<" that starts anything else becomes a kDelim.
      if (m_in.compare(m_pos, 4, "<!--") == 0) {
        m_pos += 4;
        token.type = TokenType::kCdo;
        return true;
      }
    } else if (c == '@') {
      // "@" is an at-keyword only when an ident follows, as in "@media". A lone "@" is a kDelim.
      if (startsIdent(1)) {
        ++m_pos;
        token.type = TokenType::kAtKeyword;
        token.value = consumeName();
        return true;
      }
    } else if (c == '\\') {
      // A backslash that does not start a valid escape (one followed by a newline) becomes a
      // kDelim.
      if (validEscape(0)) {
        consumeIdentLike(token);
        return true;
      }
    } else if (isDigit(c)) {
      consumeNumeric(token);
      return true;
    } else if (isNameStart(c)) {
      consumeIdentLike(token);
      return true;
    }
    // Anything else is a one-character delimiter (a whole UTF-8 sequence for non-ASCII).
    token.type = TokenType::kDelim;
    token.value = std::string(1, static_cast<char>(c));
    ++m_pos;
    return true;
  }

  std::string m_in;
  std::size_t m_pos = 0;
};

}  // namespace

// Preprocessing runs first, so the Tokenizer never sees CR, FF or NUL.
std::vector<Token> tokenize(std::string_view css) { return Tokenizer(preprocess(css)).run(); }

}  // namespace quor::css
