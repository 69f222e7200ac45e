// A page's tree copied out of the parser in steps during the parse, freeing what was copied in
// the parser's tree, against the same page's tree copied whole after the parse: the two must be
// the same node for node. Steps are taken after every slice, so they fall everywhere.
//
// Input: one byte choosing the slice size (8 to 135 bytes), then the page's bytes (UTF-8).

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "browser/static/html_parser.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/support/tree_description.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  quor::fuzz::FuzzInput input(data, size);
  quor::dom::ParseLimits limits;
  limits.sliceBytes = 8 + input.byte() % 128;
  const std::string_view bytes = input.rest();

  limits.copyEveryBytes = static_cast<std::size_t>(-1);
  const quor::dom::ParsedHtml whole = quor::dom::parseHtmlBytes(bytes, "utf-8", limits);
  limits.copyEveryBytes = 1;
  const quor::dom::ParsedHtml steps = quor::dom::parseHtmlBytes(bytes, "utf-8", limits);

  quor::fuzz::require(steps.stopped == whole.stopped, "one parse stopped, the other did not");
  quor::fuzz::require(
      quor::testing::describeTree(steps.tree) == quor::testing::describeTree(whole.tree),
      "the tree copied in steps differs from the tree copied whole");
  return 0;
}
