#pragma once

// Addresses as the static browser handles them.

#include <string>
#include <string_view>

namespace quor::url {

// Resolves a reference (an href, a form action) against a base address as a browser does:
// surrounding white space is dropped, tabs and line breaks inside removed, spaces and
// non-ASCII bytes percent-encoded. A reference with a scheme the resolver does not know
// (mailto:, javascript:) comes back unchanged; one that cannot be resolved comes back trimmed.
std::string resolve(std::string_view base, std::string_view reference);

// resolve() against one base, for the many links of a page. A plain relative path ("p2.html",
// "biz/7?ref=list") or a path from the root ("/biz/7") is joined to the base's folder or origin
// as resolve() gives them, without parsing the base again; anything else goes through resolve().
class Resolver {
 public:
  explicit Resolver(std::string base);
  std::string resolve(std::string_view reference) const;
  const std::string& base() const { return m_base; }

 private:
  std::string m_base;
  std::string m_folder;  // what resolve(base, "x") gives, without the "x"; empty when unknown
  std::string m_root;    // what resolve(base, "/x") gives, without the "x"; empty when unknown
};

// The scheme in lower case ("http", "file", "javascript"), or empty when there is none.
std::string scheme(std::string_view address);

// What the user typed, as a loadable address: an address with a scheme is kept (a Windows
// drive letter is not a scheme), except that in an http or https address what follows the host
// is percent-encoded as in a link (blanks, quotes, angle brackets, non-ASCII bytes); a file path
// becomes a file:// URL of its absolute path.
std::string fromUserInput(std::string_view text);

// The local path of a file:// URL, percent-decoded; empty when it is not one.
std::string filePath(std::string_view fileUrl);

// The address without its fragment ("#...").
std::string withoutFragment(std::string_view address);

// Percent-encodes text for application/x-www-form-urlencoded (space as "+").
void appendFormEncoded(std::string& out, std::string_view bytes);

}  // namespace quor::url
