#pragma once

// Text helpers shared by both programs: the cleaners applied to field values, the URL decoder
// used by the web-link cleaner, the line-break flattener, and the user's folders.
// All text is UTF-8.

#include <string>
#include <string_view>

#include "template/status.h"

namespace quor {

// The middle dot (U+00B7) that stands for a CR or an LF inside one line of page text or one CSV
// cell.
inline constexpr char kLineBreakDot[] = "\xC2\xB7";

// Maps A-Z to a-z (asciiLower) or a-z to A-Z (asciiUpper); every other byte stays as it is.
// For the protocol words of HTML, URLs and templates, which compare case-insensitively on ASCII
// letters only.
std::string asciiLower(std::string_view text);
std::string asciiUpper(std::string_view text);

// True when the texts are equal once A-Z are mapped to a-z.
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b);

// The value of a hexadecimal digit (0-9, a-f, A-F), or -1 for any other character.
int hexDigitValue(char c);

// Decodes percent-escapes and "+" (a blank). Escapes in a row that encode one well-formed UTF-8
// character decode to that character ("caf%C3%A9" gives "café"); any other escape "%XX" gives
// the character with code XX (U+0000 to U+00FF: "%E9" gives "é", and so does each escape of a
// broken sequence). Fails with "Invalid hex digit in URL" for a "%" not followed by two
// hexadecimal digits.
Result<std::string> UrlUnescape(std::string_view text);

// Every CR and every LF becomes a middle dot; a CR LF pair becomes two.
std::string FlattenLineBreaks(std::string_view text);

// Upper-cases an ASCII letter a-z at the start and after each blank (code 32); nothing else.
std::string CapitalizeWords(std::string_view text);

// The first run of 8 to 20 characters from "() 0-9.-+", or the text unchanged.
std::string ExtractPhone(std::string_view text);

// The first e-mail address, or the text unchanged.
std::string ExtractEmail(std::string_view text);

// The first web link, URL-decoded and starting at "http:" where it holds one; the text decoded
// when there is no link. Fails as UrlUnescape does.
Result<std::string> ExtractWebLink(std::string_view text);

// The user's documents folder: $XDG_DOCUMENTS_DIR, else XDG_DOCUMENTS_DIR in
// ~/.config/user-dirs.dirs (or $XDG_CONFIG_HOME/user-dirs.dirs), else ~/Documents. Fails with
// "Could not find MyDocuments folder location." when no home folder is known. The folder is not
// created.
Result<std::string> MyDocumentsFolder();

// Where templates are kept: the documents folder followed by "/Quor".
Result<std::string> TemplateFolder();

}  // namespace quor
