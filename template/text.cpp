#include "template/text.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "template/pattern.h"
#include "template/utf16.h"

namespace quor {
namespace {

constexpr char kBadEscape[] = "Invalid hex digit in URL";
constexpr char kNoDocuments[] = "Could not find MyDocuments folder location.";

// The whole first match of a built-in pattern, or the text unchanged. The built-in patterns are
// simple enough never to reach a match limit; if one did, the text is kept as it is.
std::string firstMatchOr(const Pattern& pattern, std::string_view text) {
  auto found = pattern.find(text);
  if (!found.isOk() || !found->has_value()) return std::string(text);
  return std::string((*found)->group(0));
}

// Compiles one of the cleaners' fixed patterns (caseless, dot-all). They are known to compile.
Pattern builtIn(const char* source) {
  return Pattern::compile(source, Pattern::kCaseless | Pattern::kDotAll).value();
}

// The byte that the escape "%XX" at text[i] encodes, or -1 when text[i] does not start one.
int escapedByte(std::string_view text, std::size_t i) {
  if (i + 2 >= text.size() || text[i] != '%') return -1;
  const int hi = hexDigitValue(text[i + 1]);
  const int lo = hexDigitValue(text[i + 2]);
  if (hi < 0 || lo < 0) return -1;
  return hi * 16 + lo;
}

// The length of the UTF-8 sequence that a byte can lead (1 for ASCII and for bytes that lead
// none).
std::size_t utf8SequenceLength(int lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 1;
}

}  // namespace

std::string asciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string asciiUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

int hexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

Result<std::string> UrlUnescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%') {
      const int code = escapedByte(text, i);
      if (code < 0) return Result<std::string>::failure(kBadEscape);
      // A lead byte whose continuation bytes are escaped right after it: when together they form
      // one well-formed UTF-8 character, that character is what the escapes encode.
      const std::size_t length = utf8SequenceLength(code);
      if (length > 1) {
        std::string sequence(1, static_cast<char>(code));
        for (std::size_t k = 1; k < length; ++k) {
          const int next = escapedByte(text, i + 3 * k);
          if (next < 0) break;
          sequence += static_cast<char>(next);
        }
        if (sequence.size() == length && isValidUtf8(sequence)) {
          out += sequence;
          i += 3 * length - 1;
          continue;
        }
      }
      // Otherwise the code names a character U+0000..U+00FF, stored as UTF-8.
      appendUtf8(out, static_cast<char32_t>(code));
      i += 2;
    } else if (c == '+') {
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

std::string FlattenLineBreaks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c == '\r' || c == '\n') {
      out += kLineBreakDot;
    } else {
      out += c;
    }
  }
  return out;
}

std::string CapitalizeWords(std::string_view text) {
  std::string out(text);
  for (std::size_t i = 0; i < out.size(); ++i) {
    if ((i == 0 || out[i - 1] == ' ') && out[i] >= 'a' && out[i] <= 'z') {
      out[i] = static_cast<char>(out[i] - 'a' + 'A');
    }
  }
  return out;
}

std::string ExtractPhone(std::string_view text) {
  static const Pattern pattern = builtIn("([() 0-9.\\-+]{8,20})");
  return firstMatchOr(pattern, text);
}

std::string ExtractEmail(std::string_view text) {
  // Top-level domains run up to 63 letters (the length limit of a DNS label).
  static const Pattern pattern = builtIn("[A-Z0-9._%+-]+@(?:[A-Z0-9-]+\\.)+[A-Z]{2,63}");
  return firstMatchOr(pattern, text);
}

Result<std::string> ExtractWebLink(std::string_view text) {
  static const Pattern pattern = builtIn(
      "(%3Dhttp%3A%2F%2F|http://|http://www|www)([-A-Z0-9+@#/%=~_|$!:,.]*[A-Z0-9+@#/%=~_|$])");
  auto decoded = UrlUnescape(firstMatchOr(pattern, text));
  if (!decoded) return decoded;
  const std::size_t http = decoded->find("http:");
  if (http != std::string::npos) decoded->erase(0, http);
  return decoded;
}

Result<std::string> MyDocumentsFolder() {
  if (const char* dir = std::getenv("XDG_DOCUMENTS_DIR"); dir != nullptr && *dir != '\0') {
    return std::string(dir);
  }
  std::string home;
  if (const char* h = std::getenv("HOME"); h != nullptr && *h != '\0') {
    home = h;
  } else if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr) {
    home = pw->pw_dir;
  }
  if (home.empty()) return Result<std::string>::failure(kNoDocuments);

  // user-dirs.dirs holds lines such as XDG_DOCUMENTS_DIR="$HOME/Documents".
  std::string config;
  if (const char* c = std::getenv("XDG_CONFIG_HOME"); c != nullptr && *c != '\0') {
    config = c;
  } else {
    config = home + "/.config";
  }
  std::ifstream dirs(config + "/user-dirs.dirs");
  std::string line;
  while (std::getline(dirs, line)) {
    constexpr std::string_view kKey = "XDG_DOCUMENTS_DIR=";
    if (line.rfind(kKey, 0) != 0) continue;
    std::string value = line.substr(kKey.size());
    if (!value.empty() && value.back() == '\r') value.pop_back();
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    if (value.rfind("$HOME", 0) == 0) value = home + value.substr(5);
    if (!value.empty() && value.front() == '/') return value;
  }
  return home + "/Documents";
}

Result<std::string> TemplateFolder() {
  auto documents = MyDocumentsFolder();
  if (!documents) return documents;
  return *documents + "/Quor";
}

}  // namespace quor
