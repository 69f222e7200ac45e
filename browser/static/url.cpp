#include "browser/static/url.h"

#include <curl/curl.h>

#include <filesystem>
#include <memory>

#include "template/text.h"

namespace quor::url {
namespace {

struct UrlDeleter {
  void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;
struct CurlFree {
  void operator()(char* text) const { curl_free(text); }
};

bool isAsciiAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Drops leading and trailing C0 controls and spaces and every tab and line break inside, as
// the URL parser does.
std::string clean(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c != '\t' && c != '\n' && c != '\r') out += c;
  }
  return out;
}

void appendHex(std::string& out, unsigned char byte) {
  static const char kHex[] = "0123456789ABCDEF";
  out += '%';
  out += kHex[byte >> 4];
  out += kHex[byte & 0x0F];
}

// Percent-encodes what a browser encodes before resolving: spaces, quotes, angle brackets and
// non-ASCII bytes; a backslash before the query counts as a slash.
std::string encodeForResolving(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool inQueryOrFragment = false;
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '?' || c == '#') inQueryOrFragment = true;
    if (c == '\\' && !inQueryOrFragment) {
      out += '/';
    } else if (b >= 0x80 || b < 0x20 || c == ' ' || c == '"' || c == '<' || c == '>' || c == '`' ||
               c == '{' || c == '}' || c == '|' || c == '^') {
      appendHex(out, b);
    } else {
      out += c;
    }
  }
  return out;
}

std::string curlString(CURLU* handle, CURLUPart part) {
  char* text = nullptr;
  const CURLUcode code = curl_url_get(handle, part, &text, 0);
  const std::unique_ptr<char, CurlFree> owned(text);
  if (code != CURLUE_OK || text == nullptr) return {};
  return std::string(text);
}

}  // namespace

std::string scheme(std::string_view address) {
  for (std::size_t i = 0; i < address.size(); ++i) {
    const char c = address[i];
    if (c == ':') return asciiLower(address.substr(0, i));
    const bool ok =
        isAsciiAlpha(c) || (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
    if (!ok) return {};
  }
  return {};
}

std::string withoutFragment(std::string_view address) {
  return std::string(address.substr(0, address.find('#')));
}

std::string resolve(std::string_view base, std::string_view reference) {
  const std::string ref = clean(reference);
  const std::string refScheme = scheme(ref);
  if (!refScheme.empty() && refScheme != "http" && refScheme != "https" && refScheme != "file") {
    return ref;
  }
  if (ref.empty()) return withoutFragment(base);
  if (ref.front() == '#' && !base.empty()) return withoutFragment(base) + encodeForResolving(ref);
  UrlHandle handle(curl_url());
  if (!handle) return ref;
  std::string encoded = encodeForResolving(ref);
  // The resolver drops the query and fragment of file: addresses, which browsers keep.
  std::string suffix;
  if (refScheme == "file" || (refScheme.empty() && scheme(base) == "file")) {
    const std::size_t cut = encoded.find_first_of("?#");
    if (cut != std::string::npos) {
      suffix = encoded.substr(cut);
      encoded.erase(cut);
      if (encoded.empty()) return withoutFragment(base).substr(0, base.find('?')) + suffix;
    }
  }
  if (refScheme.empty()) {
    const std::string baseText(base);
    if (base.empty() || curl_url_set(handle.get(), CURLUPART_URL, baseText.c_str(),
                                     CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
      return ref;
    }
  }
  if (curl_url_set(handle.get(), CURLUPART_URL, encoded.c_str(), CURLU_NON_SUPPORT_SCHEME) !=
      CURLUE_OK) {
    return ref;
  }
  std::string out = curlString(handle.get(), CURLUPART_URL);
  return out.empty() ? ref : out + suffix;
}

std::string fromUserInput(std::string_view text) {
  const std::string trimmed = clean(text);
  const std::string s = scheme(trimmed);
  if (s == "file" && asciiLower(trimmed.substr(0, 17)) == "file://localhost/") {
    return "file:///" + trimmed.substr(17);  // browsers drop the local host's name
  }
  if (s == "http" || s == "https") {
    // Typed addresses may hold blanks and other characters a URL cannot: browsers
    // percent-encode them after the host, as in links.
    const std::size_t hostStart = trimmed.find("//");
    if (hostStart == std::string::npos) return trimmed;
    const std::size_t hostEnd = trimmed.find_first_of("/?#\\", hostStart + 2);
    if (hostEnd == std::string::npos) return trimmed;
    return trimmed.substr(0, hostEnd) + encodeForResolving(trimmed.substr(hostEnd));
  }
  if (s.size() > 1) return trimmed;  // one letter is a Windows drive, not a scheme
  std::error_code error;
  std::filesystem::path path = std::filesystem::absolute(std::filesystem::path(trimmed), error);
  if (error) path = trimmed;
  const std::string generic = path.lexically_normal().generic_string();
  std::string out = "file://";
  if (generic.empty() || generic.front() != '/') out += '/';
  for (const char c : generic) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x80 || b <= 0x20 || c == '%' || c == '#' || c == '?' || c == '"') {
      appendHex(out, b);
    } else {
      out += c;
    }
  }
  return out;
}

std::string filePath(std::string_view fileUrl) {
  if (scheme(fileUrl) != "file") return {};
  std::string_view rest = fileUrl.substr(5);
  if (rest.substr(0, 2) == "//") {
    rest.remove_prefix(2);
    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return {};
    rest.remove_prefix(slash);  // host, usually empty or "localhost", is ignored
  }
  rest = rest.substr(0, rest.find_first_of("?#"));
  std::string out;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] == '%' && i + 2 < rest.size() && hexDigitValue(rest[i + 1]) >= 0 &&
        hexDigitValue(rest[i + 2]) >= 0) {
      out += static_cast<char>(hexDigitValue(rest[i + 1]) * 16 + hexDigitValue(rest[i + 2]));
      i += 2;
    } else {
      out += rest[i];
    }
  }
  return out;
}

void appendFormEncoded(std::string& out, std::string_view bytes) {
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (isAsciiAlpha(c) || (c >= '0' && c <= '9') || c == '*' || c == '-' || c == '.' || c == '_') {
      out += c;
    } else if (c == ' ') {
      out += '+';
    } else {
      appendHex(out, b);
    }
  }
}

}  // namespace quor::url
