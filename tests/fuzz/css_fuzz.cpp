// The static browser's style pass on arbitrary CSS: a <style> sheet and a linked sheet (which may
// @import itself or the other) from the input, over a page whose markup, style attributes
// included, is the rest of the input. The sheets go through the tokenizer, the rule and
// selector parsers, @media and @supports, the cascade and the page text laid out by it.
//
// Input: the <style> sheet, a 0x01 byte, the linked sheet, a 0x01 byte, the page's body markup.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "browser/static/css/selector.h"
#include "browser/static/css/style.h"
#include "browser/static/css/tokenizer.h"
#include "browser/static/html_parser.h"
#include "browser/static/inner_text.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

using quor::fuzz::require;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  quor::fuzz::FuzzInput input(data, size);
  const std::string inlineSheet(input.until('\x01'));
  const std::string linkedSheet(input.until('\x01'));
  const std::string body(input.rest());

  // The pieces on their own: tokens, a selector list, a media query list.
  const std::vector<quor::css::Token> tokens = quor::css::tokenize(inlineSheet);
  require(tokens.size() <= inlineSheet.size() * 3 + 3, "more tokens than the input can make");
  std::vector<quor::css::Selector> selectors;
  if (quor::css::parseSelectorList(tokens, selectors)) {
    require(!selectors.empty(), "a valid selector list without selectors");
  }
  (void)quor::css::mediaMatches(linkedSheet);

  // The whole pass over a page.
  const std::string html = "<!DOCTYPE html><html><head><style>" + inlineSheet +
                           "</style><link rel=stylesheet href=a.css></head><body>" + body +
                           "</body></html>";
  const quor::dom::Tree tree = quor::dom::parseHtmlUtf8(html);
  int loads = 0;
  const quor::css::SheetLoader loader = [&](const std::string& url) -> std::optional<std::string> {
    ++loads;
    if (url == "http://fuzz.example/a.css") return linkedSheet;
    if (url == "http://fuzz.example/b.css") return inlineSheet;
    return std::nullopt;
  };
  const quor::css::StyleMap styles =
      quor::css::StyleMap::compute(tree, "http://fuzz.example/page.html", loader);
  // The linked sheet, and at most four levels of @import under each sheet, each sheet importing
  // a bounded number of others: loads stay finite (the limit on time ends the rest).
  require(loads >= 1, "the linked sheet was not asked for");
  const quor::dom::TextIndex text(tree, &styles);
  for (std::uint32_t n = 0; n < tree.size(); ++n) {
    if (tree.node(n).kind != quor::dom::NodeKind::kElement) continue;
    const auto inner = text.innerText(n, 100000);
    if (inner)
      require(inner->find('\n') == std::string::npos || inner->find("\r\n") != std::string::npos,
              "a line feed without its carriage return");
  }
  return 0;
}
