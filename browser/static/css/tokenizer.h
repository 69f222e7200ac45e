#pragma once

// CSS tokens, as the CSS Syntax standard's tokenizer makes them. The input is UTF-8; bytes of
// 0x80 and above count as name characters, as the standard counts every non-ASCII code point.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quor::css {

enum class TokenType : std::uint8_t {
  kIdent,
  kFunction,   // value: the name, without "("
  kAtKeyword,  // value: the name, without "@"
  kHash,       // value: the name, without "#"; hashIsId when it would make a valid id
  kString,
  kBadString,
  kUrl,
  kBadUrl,
  kDelim,  // value: the one character
  kNumber,
  kPercentage,
  kDimension,  // value: the unit
  kWhitespace,
  kCdo,
  kCdc,
  kColon,
  kSemicolon,
  kComma,
  kOpenSquare,
  kCloseSquare,
  kOpenParen,
  kCloseParen,
  kOpenCurly,
  kCloseCurly,
};

struct Token {
  TokenType type = TokenType::kWhitespace;
  bool hashIsId = false;
  bool isInteger = false;
  char sign = 0;      // '+' or '-' when the number was written with one
  double number = 0;  // kNumber, kPercentage, kDimension
  std::string value;
};

// Tokenizes a whole style sheet or declaration list. Never fails: malformed input gives bad
// tokens, as the standard says, and the end of input closes whatever is open.
std::vector<Token> tokenize(std::string_view css);

// True when the token is a kDelim holding `c`.
inline bool isDelim(const Token& token, char c) {
  return token.type == TokenType::kDelim && token.value.size() == 1 && token.value[0] == c;
}

}  // namespace quor::css
