#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quor {

// Length limits of the file format and of page text count UTF-16 code units, as the Windows
// programs that first wrote templates did. These helpers count them on UTF-8 text: a code point
// above U+FFFF counts two. Invalid bytes count one unit each.

std::size_t utf16Length(std::string_view utf8);

// True when utf16Length(utf8) > limit, without walking past the limit.
bool utf16LongerThan(std::string_view utf8, std::size_t limit);

// The longest prefix of utf8 that holds at most maxUnits code units and does not split a
// character (a surrogate pair is kept whole or dropped whole).
std::string_view utf16Prefix(std::string_view utf8, std::size_t maxUnits);

// Converts between UTF-8 and UTF-16 LE bytes. Invalid input becomes U+FFFD.
std::u16string utf8ToUtf16(std::string_view utf8);
std::string utf16ToUtf8(std::u16string_view utf16);

// Decodes the code point that starts at utf8[i] (i < utf8.size()) and sets `length` to the bytes
// it takes. A byte that starts no well-formed sequence decodes to U+FFFD with length 1.
char32_t decodeUtf8At(std::string_view utf8, std::size_t i, std::size_t& length);

// The position of the first byte at or after `from` that is not ASCII (0x80 or above), or
// utf8.size(). Eight bytes at a time: most page text is ASCII.
std::size_t skipAscii(std::string_view utf8, std::size_t from);

// Appends the UTF-8 encoding of a code point (at most U+10FFFF).
void appendUtf8(std::string& out, char32_t codePoint);

// Decodes UTF-16 bytes, little- or big-endian, as the Encoding Standard does: a lone surrogate
// becomes U+FFFD, and so does a last odd byte.
std::string utf16BytesToUtf8(std::string_view bytes, bool bigEndian);

// True when the bytes are well-formed UTF-8.
bool isValidUtf8(std::string_view bytes);

// Decodes Windows-1252 bytes (the code page of templates written on Windows) to UTF-8. The five
// bytes the code page leaves undefined decode to the C1 controls of the same number, as browsers
// decode them.
std::string windows1252ToUtf8(std::string_view bytes);

// Encodes UTF-8 text in Windows-1252, the reverse of windows1252ToUtf8. A character the code page
// cannot hold is replaced by what `unmappable` returns for its code point.
std::string utf8ToWindows1252(std::string_view utf8, std::string (*unmappable)(char32_t));

}  // namespace quor
