#pragma once

// Helpers for the static browser's tests: documents from HTML in memory, elements by id.

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "browser/static/static_browser.h"
#include "browser/static/static_document.h"

namespace quor::testing {

inline std::unique_ptr<Document> htmlDocument(std::string_view html,
                                              std::string url = "http://127.0.0.1/page.html") {
  return parseStaticDocument(html, std::move(url), "utf-8");
}

// The first element of the document with this id, or nullopt. The document must be one of the
// static backend's.
inline std::optional<staticbrowser::StaticElement> elementById(Document& document,
                                                               const std::string& id) {
  const auto* shown = dynamic_cast<const staticbrowser::StaticDocument*>(&document);
  if (shown == nullptr) return std::nullopt;
  const std::shared_ptr<const staticbrowser::PageData> page = shown->sharedPage();
  for (std::size_t i = 0; i < page->elementCount(); ++i) {
    if (page->tree().attrOrEmpty(page->elementNode(i), "id") == id) return page->element(i);
  }
  return std::nullopt;
}

// Clicks the first element with this id through the document, as the engine clicks.
inline Status clickById(Document& document, const std::string& id) {
  const auto element = elementById(document, id);
  if (!element) return Status::error("no element with id " + id);
  return document.click(element->handle());
}

}  // namespace quor::testing
