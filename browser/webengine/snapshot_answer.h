#pragma once

// Private to the Chromium backend: the page's answer to a body snapshot, read in one pass.

#include <string>
#include <string_view>
#include <vector>

#include "browser/snapshot.h"
#include "template/status.h"

namespace quor {

// The starts of the messages for a page answer that cannot be used: not the expected JSON, JSON
// of another shape (what was met follows), a script that failed (the page's message follows).
inline constexpr std::string_view kUnexpectedAnswer = "the page's answer is not the expected JSON";
inline constexpr std::string_view kUnexpectedShape = "the page's answer has an unexpected shape: ";
inline constexpr std::string_view kScriptFailed = "a page script failed: ";

// JSON.stringify writes a lone UTF-16 surrogate (a script that cut a text inside a character
// pair) as an escape that no UTF-8 reader takes, so one such text would fail the whole answer.
// Replaces every escape of a lone surrogate in the JSON text by "\ufffd", the replacement
// character, in place (both are six characters); paired surrogates and everything else stay.
void replaceLoneSurrogateEscapes(std::string& json);

// A snapshot as the page sent it: its document token and the elements, whose handles carry the
// page's element numbers and page 0 (the caller knows which page the token stands for).
struct SnapshotAnswer {
  std::string token;
  std::vector<ElementData> elements;
};

// Reads the page's answer {"ok": true, "value": {"token": T, "elements": [ROW, ...]}} where a
// ROW is [number, tag, id, class, title, text or null, html or null, href], straight into the
// elements, with a parser of its own for this one shape: on a page of thousands of elements a
// general JSON reader and its tree take three times as long. Keys it does not use are passed
// over; a lone surrogate escape reads as U+FFFD. An error when the text is not JSON or not an
// object, when the page reports {"ok": false, "error": E} (the message carries E), or when a
// row or the list of rows has another shape.
Result<SnapshotAnswer> readSnapshotAnswer(const std::string& answer);

}  // namespace quor
