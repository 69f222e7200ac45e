#pragma once

// HTML5 parsing and character-set detection for the static browser. This file pair is the only
// place that knows the parser library; the rest of the backend sees dom::Tree.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <optional>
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

// How deep elements may nest while a page is parsed. As in browsers, a start tag that would open
// an element deeper than this closes the innermost open element first, so the new element
// becomes its sibling: the tree keeps every element, and the parser's scope checks, which walk
// the open elements, stay cheap however deep the markup nests.
inline constexpr std::size_t kMaxOpenElements = 512;

// Nodes a tree may hold by default, its elements' attributes counted as nodes too (each costs
// a few hundred bytes while parsed and read).
inline constexpr std::size_t kDefaultMaxNodes = 2'000'000;

// Bounds on the work of one parse. The input is fed to the parser in slices and the bounds are
// checked between tokens, so a parse stops soon after one is reached.
struct ParseLimits {
  // Nodes the parser's tree may hold; a node copied out of it during the parse (see
  // copyEveryBytes) counts as a fifth of one from then on, which is about what it costs then.
  std::size_t maxNodes = kDefaultMaxNodes;
  // When set, the parse stops once this time has passed.
  std::optional<std::chrono::steady_clock::time_point> deadline;
  // When set, the parse stops once the flag is true (it may be set from a signal handler).
  const std::atomic<bool>* interrupted = nullptr;
  // How much input the parser is given at a time, at least (a long page goes in at most 64
  // slices); the limits are checked between slices too.
  std::size_t sliceBytes = 64 * 1024;
  // While a page longer than this is parsed, the finished part of its body is copied out of the
  // parser's tree, and freed there, each time about this much more input has been parsed. The
  // parser needs several times the page's size for its tree, so this is what keeps a long page's
  // parse within a few times its size. The tree comes out the same either way.
  std::size_t copyEveryBytes = 1024 * 1024;
};

// Why a parse ended before the end of its input.
enum class ParseStop {
  kNone,
  kTooManyNodes,  // nodes and attributes together
  kDeadline,
  kInterrupted,
};

struct ParsedHtml {
  Tree tree;
  std::string encoding;  // the name of the encoding the bytes were read in
  // kNone when the whole input was parsed; otherwise the tree is empty.
  ParseStop stopped = ParseStop::kNone;
};

// Decodes the bytes (encoding as sniffEncoding finds it; invalid sequences become U+FFFD) and
// parses them into a tree, as the HTML standard's tree construction does with scripting on.
// Never fails: any byte sequence, also one that decodes to nothing, gives some document, except
// that a parse that reaches a limit gives an empty one and says why it stopped.
ParsedHtml parseHtmlBytes(std::string_view bytes, std::string_view transportCharset,
                          const ParseLimits& limits = {});

// Parses text that is already UTF-8 (malformed sequences become U+FFFD).
ParsedHtml parseHtmlUtf8(std::string_view utf8, const ParseLimits& limits);
Tree parseHtmlUtf8(std::string_view utf8);

}  // namespace quor::dom
