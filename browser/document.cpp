#include "browser/document.h"

#include "template/text.h"

namespace quor {

bool isNextPageCandidateTag(std::string_view tagName, std::string_view linkType) {
  const std::string tag = asciiUpper(tagName);
  return tag == "A" || (!linkType.empty() && tag == linkType);
}

}  // namespace quor
