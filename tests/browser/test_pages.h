#pragma once

// Helpers for the static browser's tests: documents from HTML in memory, elements by id.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "browser/static/static_browser.h"

namespace quor::testing {

inline std::unique_ptr<Document> htmlDocument(std::string_view html,
                                              std::string url = "http://127.0.0.1/page.html") {
  return parseStaticDocument(html, std::move(url), "utf-8");
}

// The first element of the document with this id, or nullptr.
inline ElementPtr elementById(Document& document, const std::string& id) {
  auto all = document.allElements();
  if (!all) return nullptr;
  for (const ElementPtr& e : *all) {
    if (e->id() == id) return e;
  }
  return nullptr;
}

}  // namespace quor::testing
