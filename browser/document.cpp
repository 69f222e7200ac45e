#include "browser/document.h"

namespace quor {

namespace {

// True when `tag` with a-z raised to A-Z equals `upper`, without building the raised copy: every
// element of a page is asked.
bool raisedEquals(std::string_view tag, std::string_view upper) {
  if (tag.size() != upper.size()) return false;
  for (std::size_t i = 0; i < tag.size(); ++i) {
    const char c = tag[i];
    const char raised = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    if (raised != upper[i]) return false;
  }
  return true;
}

}  // namespace

bool isNextPageCandidateTag(std::string_view tagName, std::string_view linkType) {
  return raisedEquals(tagName, "A") || (!linkType.empty() && raisedEquals(tagName, linkType));
}

Status Document::forEachBodyElement(const SnapshotCaps& caps, const BodyElementVisitor& visit) {
  const Result<BodySnapshot> snapshot = bodySnapshot(caps);
  if (!snapshot) return snapshot.status();
  std::size_t toCome = snapshot->elements.size();
  for (const ElementData& element : snapshot->elements) visit(element, --toCome);
  return Status::ok();
}

}  // namespace quor
