#pragma once

// HTML5 parsing and character-set detection for the static browser. This file pair is the only
// place that knows the parser library; the rest of the backend sees dom::Tree.

#include <string>
#include <string_view>

#include "browser/static/dom.h"

namespace quor::dom {

// The encoding a page's bytes are read in, named as the Encoding Standard does ("UTF-8",
// "windows-1252", "Shift_JIS", ...), and where that came from.
struct SniffedEncoding {
  std::string name;
  std::string source;  // "byte order mark", "transport", "meta", "utf-8 bytes" or "default"
};

// Determines the encoding of an HTML page the way browsers do: a byte order mark; else the
// charset of the Content-Type header (`transportCharset`, may be empty); else a <meta charset>
// or <meta http-equiv="Content-Type"> in the page's head; else UTF-8 when the bytes are valid
// UTF-8 holding non-ASCII characters (so that an undeclared UTF-8 page is not garbled); else
// windows-1252, the browsers' default for Western pages. Labels map as the Encoding Standard
// says: "iso-8859-1", "latin1" and "us-ascii" all mean windows-1252.
SniffedEncoding sniffEncoding(std::string_view bytes, std::string_view transportCharset);

struct ParsedHtml {
  Tree tree;
  std::string encoding;  // the name of the encoding the bytes were read in
};

// Decodes the bytes (encoding as sniffEncoding finds it; invalid sequences become U+FFFD) and
// parses them into a tree, as the HTML standard's tree construction does with scripting on.
// Never fails: any byte sequence gives some document.
ParsedHtml parseHtmlBytes(std::string_view bytes, std::string_view transportCharset);

// Parses text that is already UTF-8.
Tree parseHtmlUtf8(std::string_view utf8);

}  // namespace quor::dom
