/*
 * Converts text between UTF-8, UTF-16 and Windows-1252, and measures UTF-8 text in UTF-16 units.
 * Every decoding step goes through decodeUtf8At, which returns one code point and the number of
 * bytes it used. Ill-formed input gives U+FFFD over a single byte, so every loop still moves
 * forward. The counting helpers skip ASCII runs eight bytes at a time. isValidUtf8 treats that
 * one-byte replacement as its error signal.
 */
#include "template/utf16.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace quor {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// What Windows-1252 puts at 0x80 to 0x9F; its five undefined bytes stand for the C1 controls of
// the same number.
constexpr std::array<char32_t, 32> kWindows1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

}  // namespace

// Requires i < s.size(). len is always set to at least 1. Continuation bytes 0x80..0xBF and leads
// 0xF8 and above fall through to a replacement.
char32_t decodeUtf8At(std::string_view s, std::size_t i, std::size_t& len) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    len = 1;
    return b0;
  }
  std::size_t need;
  char32_t cp;
  char32_t min;
  if ((b0 & 0xE0) == 0xC0) {
    need = 1, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    need = 2, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    need = 3, cp = b0 & 0x07, min = 0x10000;
  } else {
    len = 1;
    return kReplacement;
  }
  // A truncated sequence such as "\xE2\x82" at the end has need 2 and i+2 >= 2, so it is replaced.
  if (i + need >= s.size()) {
    len = 1;
    return kReplacement;
  }
  for (std::size_t k = 1; k <= need; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) {
      len = 1;
      return kReplacement;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  // cp < min rejects overlong forms, so C0 80 decodes to 0 and is refused. Surrogate values and
  // values above 0x10FFFF are refused too.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    len = 1;
    return kReplacement;
  }
  len = need + 1;
  return cp;
}

// Picks the encoding length by the size of cp. Surrogate values are encoded as they are.
void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::size_t skipAscii(std::string_view utf8, std::size_t from) {
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  std::size_t i = from;
  // memcpy avoids an unaligned read. Byte order does not matter, since any high bit in the word
  // stops the loop.
  for (; i + 8 <= utf8.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, utf8.data() + i, 8);
    if ((word & kHighBits) != 0) break;
  }
  while (i < utf8.size() && static_cast<unsigned char>(utf8[i]) < 0x80) ++i;
  return i;
}

std::size_t utf16Length(std::string_view utf8) {
  std::size_t units = 0;
  for (std::size_t i = 0; i < utf8.size();) {
    if (static_cast<unsigned char>(utf8[i]) < 0x80) {  // a run of ASCII, one unit a byte
      const std::size_t end = skipAscii(utf8, i);
      units += end - i;
      i = end;
      continue;
    }
    std::size_t len;
    const char32_t cp = decodeUtf8At(utf8, i, len);
    // A code point from U+10000 up takes a surrogate pair (2 units); each replacement counts as 1.
    units += cp >= 0x10000 ? 2 : 1;
    i += len;
  }
  return units;
}

bool utf16LongerThan(std::string_view utf8, std::size_t limit) {
  // Each UTF-16 unit needs at least one UTF-8 byte, so a text of at most limit bytes can never
  // exceed limit units.
  if (utf8.size() <= limit) return false;  // every unit takes at least one byte
  std::size_t units = 0;
  for (std::size_t i = 0; i < utf8.size();) {
    if (static_cast<unsigned char>(utf8[i]) < 0x80) {
      const std::size_t end = skipAscii(utf8, i);
      units += end - i;
      if (units > limit) return true;
      i = end;
      continue;
    }
    std::size_t len;
    const char32_t cp = decodeUtf8At(utf8, i, len);
    units += cp >= 0x10000 ? 2 : 1;
    if (units > limit) return true;
    i += len;
  }
  return false;
}

std::string_view utf16Prefix(std::string_view utf8, std::size_t maxUnits) {
  std::size_t units = 0;
  std::size_t i = 0;
  while (i < utf8.size()) {
    std::size_t len;
    const char32_t cp = decodeUtf8At(utf8, i, len);
    const std::size_t w = cp >= 0x10000 ? 2 : 1;
    // Never splits a pair: "a😀" with maxUnits 2 gives "a", because the emoji needs two more units.
    if (units + w > maxUnits) break;
    units += w;
    i += len;
  }
  return utf8.substr(0, i);
}

std::u16string utf8ToUtf16(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    std::size_t len;
    const char32_t cp = decodeUtf8At(utf8, i, len);
    if (cp >= 0x10000) {
      // U+1F600: cp-0x10000 is 0xF600, >>10 is 0x3D giving 0xD83D, and &0x3FF is 0x200 giving
      // 0xDE00.
      out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
    i += len;
  }
  return out;
}

std::string utf16ToUtf8(std::u16string_view utf16) {
  std::string out;
  out.reserve(utf16.size());
  for (std::size_t i = 0; i < utf16.size(); ++i) {
    char32_t cp = utf16[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
        utf16[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = kReplacement;
    }
    appendUtf8(out, cp);
  }
  return out;
}

std::string utf16BytesToUtf8(std::string_view bytes, bool bigEndian) {
  std::u16string units;
  units.reserve(bytes.size() / 2 + 1);
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto first = static_cast<unsigned char>(bytes[i]);
    const auto second = static_cast<unsigned char>(bytes[i + 1]);
    units.push_back(
        static_cast<char16_t>(bigEndian ? (first << 8) | second : (second << 8) | first));
  }
  // A trailing odd byte cannot form a unit, so it becomes one U+FFFD.
  if (bytes.size() % 2 != 0) units.push_back(u'\uFFFD');
  return utf16ToUtf8(units);
}

bool isValidUtf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {  // the common case, without decoding
      i = skipAscii(bytes, i);
      continue;
    }
    std::size_t len;
    const char32_t cp = decodeUtf8At(bytes, i, len);
    if (cp == kReplacement && len == 1) {
      // A literal U+FFFD is three bytes long, so a one-byte replacement is a decoding error.
      return false;
    }
    i += len;
  }
  return true;
}

std::string windows1252ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 4);
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x80 && b <= 0x9F) {
      appendUtf8(out, kWindows1252High[b - 0x80]);
    } else {
      // Bytes outside 0x80..0x9F equal their code point, so 0xE9 becomes U+00E9, two UTF-8 bytes.
      appendUtf8(out, b);
    }
  }
  return out;
}

std::string utf8ToWindows1252(std::string_view utf8, std::string (*unmappable)(char32_t)) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    std::size_t len;
    const char32_t cp = decodeUtf8At(utf8, i, len);
    i += len;
    // The C1 range 0x80..0x9F is left out here, so those code points go through the table search,
    // where the five undefined bytes map to themselves.
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
      out += static_cast<char>(cp);
      continue;
    }
    const auto* hit = std::find(kWindows1252High.begin(), kWindows1252High.end(), cp);
    if (hit != kWindows1252High.end()) {
      out += static_cast<char>(0x80 + (hit - kWindows1252High.begin()));
    } else {
      // Also reached for U+FFFD produced by ill-formed input, because the table holds no U+FFFD.
      out += unmappable(cp);
    }
  }
  return out;
}

}  // namespace quor
