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

namespace {

// What resolve() gives for the probe, without the probe's last character; empty when the result
// does not end in the probe's name, so that no join can be made from it.
std::string joinPrefix(std::string_view base, std::string_view probe) {
  const std::string joined = resolve(base, probe);
  if (joined.size() < 2 || joined.back() != 'x' ||
      joined.find_first_of("?#") != std::string::npos) {
    return {};
  }
  return joined.substr(0, joined.size() - 1);
}

bool isPlainPathChar(char c) {
  return isAsciiAlpha(c) || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
         c == '~' || c == '/' || c == '!' || c == '$' || c == '&' || c == '\'' || c == '(' ||
         c == ')' || c == '*' || c == '+' || c == ',' || c == ';' || c == '=' || c == '@';
}

bool isPlainQueryChar(char c) { return isPlainPathChar(c) || c == '?' || c == ':' || c == '%'; }

// A reference the resolver would join to the base unchanged: printable ASCII that needs no
// escaping, no scheme, host, fragment, percent-escape in the path, dot segment ("." or "..",
// which the resolver removes) or empty query (dropped).
bool isPlainPath(std::string_view ref) {
  if (ref.empty() || ref.front() == '?' || ref.substr(0, 2) == "//") return false;
  const std::size_t query = ref.find('?');
  const std::string_view path = ref.substr(0, query);
  for (const char c : path) {
    if (!isPlainPathChar(c)) return false;
  }
  if (query != std::string_view::npos) {
    if (query + 1 == ref.size()) return false;  // an empty query is dropped
    for (const char c : ref.substr(query)) {
      if (!isPlainQueryChar(c)) return false;
    }
  }
  for (std::size_t start = 0; start <= path.size();) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view segment = path.substr(start, end - start);
    if (segment == "." || segment == "..") return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

Resolver::Resolver(std::string base) : m_base(std::move(base)) {
  const std::string s = scheme(m_base);
  if (s != "http" && s != "https" && s != "file") return;
  m_folder = joinPrefix(m_base, "x");
  m_root = joinPrefix(m_base, "/x");
}

std::string Resolver::resolve(std::string_view reference) const {
  // The common case: no white space to clean.
  if (!reference.empty() && static_cast<unsigned char>(reference.front()) > 0x20 &&
      static_cast<unsigned char>(reference.back()) > 0x20 && isPlainPath(reference)) {
    const std::string& prefix = reference.front() == '/' ? m_root : m_folder;
    if (!prefix.empty()) {
      std::string out;
      out.reserve(prefix.size() + reference.size());
      out.append(prefix);
      out.append(reference.front() == '/' ? reference.substr(1) : reference);
      return out;
    }
  }
  return url::resolve(m_base, reference);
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
