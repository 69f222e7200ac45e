#pragma once

// The style pass of the static browser: for every element, the computed values of the CSS
// properties that change its innerText (display, visibility, text-transform, white-space, and
// float and position, which make a box block-level), from the page's style sheets, <style>
// elements and style attributes, cascaded as browsers do: origin and !important, then
// specificity, then source order; visibility, text-transform and white-space inherited.
//
// Rules are bucketed by the id, class or tag of their rightmost compound selector, so an element
// tries only the rules that could match it, and rules that set none of these properties are
// dropped as the sheets are parsed. The work is bounded: a sheet larger than maxSheetBytes is
// skipped, sheets past maxSheets and rules past maxRules are left out, and a pass that runs past
// maxTime stops and leaves every element to its tag's default display; each of these is reported in
// limitNote().

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "browser/static/dom.h"

namespace quor::css {

enum class Display : std::uint8_t {
  kDefault,  // not set by the page: the element's tag default
  kNone,
  kInline,
  kBlock,
  kInlineBlock,
  kListItem,
  kTable,
  kInlineTable,
  kTableRowGroup,
  kTableRow,
  kTableCell,
  kTableCaption,
  kTableColumn,
  kFlex,
  kInlineFlex,
  kGrid,
  kInlineGrid,
  kContents,
  kFlowRoot,
};

enum class Visibility : std::uint8_t { kVisible, kHidden, kCollapse };
enum class TextTransform : std::uint8_t { kNone, kUppercase, kLowercase, kCapitalize };
enum class WhiteSpace : std::uint8_t { kNormal, kPre, kNowrap, kPreWrap, kPreLine, kBreakSpaces };

struct ComputedStyle {
  Display display = Display::kDefault;
  Visibility visibility = Visibility::kVisible;
  TextTransform textTransform = TextTransform::kNone;
  WhiteSpace whiteSpace = WhiteSpace::kNormal;
  // Floated, absolutely positioned, or an item of a flex or grid container: an inline display
  // becomes block-level.
  bool blockified = false;
  // Floated or absolutely positioned: out of the flow of the line it sits in.
  bool outOfFlow = false;
};

// Fetches a style sheet by its absolute address; nullopt when it cannot be had (the sheet is
// then skipped, as browsers skip a sheet that fails to load). May be called once per sheet.
using SheetLoader = std::function<std::optional<std::string>(const std::string& url)>;

struct StyleLimits {
  std::size_t maxSheetBytes = std::size_t{4} << 20;
  std::size_t maxRules = 50'000;  // selectors of rules that set a property read here
  // CSS work (parsing and the cascade), not counting the time sheets take to load.
  std::chrono::milliseconds maxTime{3000};
  int maxImportDepth = 4;
  // <style> elements, linked sheets and imports together (a sheet that imports itself over and
  // over stops here).
  std::size_t maxSheets = 256;
};

// The width of the screen that @media queries are evaluated for.
inline constexpr int kScreenWidthPx = 1024;
inline constexpr int kScreenHeightPx = 768;

// Evaluates a media query list (the text of a media attribute or an @media prelude) for a screen
// of kScreenWidthPx. An empty list matches.
bool mediaMatches(std::string_view mediaQueryList);

class StyleMap {
 public:
  StyleMap() = default;

  // Computes the styles of `tree`'s elements. Linked sheets and @import rules are fetched with
  // `loader` (none are when it is empty), relative addresses resolved against `baseUrl`.
  static StyleMap compute(const dom::Tree& tree, const std::string& baseUrl,
                          const SheetLoader& loader, const StyleLimits& limits = {});

  // False when the page has no CSS at all: every element has its tag's defaults.
  bool active() const { return !m_styles.empty(); }
  // REQUIRES: active().
  const ComputedStyle& of(std::uint32_t node) const { return m_styles[node]; }
  // Non-empty when a limit was reached: says which, for a note to the user.
  const std::string& limitNote() const { return m_limitNote; }

 private:
  std::vector<ComputedStyle> m_styles;
  std::string m_limitNote;
};

// Applies a text-transform to UTF-8 text. `wordStart` tells whether the text begins a word
// (for capitalize) and is updated to whether its end leaves a word open.
std::string transformText(std::string_view text, TextTransform transform, bool& wordStart);

}  // namespace quor::css
