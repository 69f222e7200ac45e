/*
 * Carries out document reads and actions as page-script calls through the PageBridge: an operation
 * name and JSON arguments go out, and plain data comes back. Element handles pair a page number,
 * which the bridge assigns to the document token in each answer, with the page's element index.
 * click() maps the number back to the token so the page can refuse a handle from another document.
 * Body snapshots use the raw answer and the one-pass reader; other reads parse JSON under
 * guarded(). write() and close() gather HTML and replace the document in one call.
 */
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "browser/webengine/page_bridge.h"
#include "browser/webengine/snapshot_answer.h"
#include "browser/webengine/webengine_browser.h"
#include "template/utf16.h"

namespace quor {
namespace {

using nlohmann::json;

// Null, a number or a missing key reads as an empty string.
std::string str(const json& v) { return v.is_string() ? v.get<std::string>() : std::string(); }

Status clickThrough(PageBridge& bridge, const std::string& token, std::uint32_t index) {
  Result<json> clicked = bridge.call("click", json::array({token, index}));
  if (!clicked) return clicked.status();
  // A missing "followsLink" counts as false.
  bridge.awaitClickNavigation(clicked->value("followsLink", false));
  return Status::ok();
}

json capsArgs(const char* scope, const SnapshotCaps& caps) {
  return json::array({scope, caps.innerTextUnits, caps.linkHtmlUnits});
}

// A page answer of an unexpected shape (a JSON type error) as a Status.
template <typename F>
auto guarded(F&& f) -> decltype(f()) {
  // at() and get() throw on a missing index or a wrong type, and that throw becomes an error
  // Status instead of leaving the call.
  try {
    return f();
  } catch (const json::exception& e) {
    return Status::error(std::string(kUnexpectedShape) + e.what());
  }
}

}  // namespace

WebEngineDocument::WebEngineDocument(std::shared_ptr<PageBridge> bridge)
    : m_bridge(std::move(bridge)) {}

WebEngineDocument::~WebEngineDocument() = default;

Result<BodySnapshot> WebEngineDocument::bodySnapshot(const SnapshotCaps& caps) {
  Result<std::string> answer = m_bridge->callRaw("snapshot", capsArgs("body", caps));
  if (!answer) return answer.status();
  Result<SnapshotAnswer> read = readSnapshotAnswer(*answer);
  if (!read) return read.status();
  // Each element of one answer gets the same page number, the one the bridge keeps for this token.
  const std::uint64_t page = m_bridge->pageOfToken(read->token);
  for (ElementData& e : read->elements) e.handle.page = page;
  return BodySnapshot{std::move(read->elements)};
}

Result<std::vector<NextPageCandidate>> WebEngineDocument::nextPageCandidates(
    std::string_view linkType, std::size_t lookAhead) {
  Result<json> value =
      m_bridge->call("candidates", json::array({std::string(linkType), lookAhead}));
  if (!value) return value.status();
  return guarded([&]() -> Result<std::vector<NextPageCandidate>> {
    // A missing token reads as "", which is still passed to pageOfToken.
    const std::uint64_t page = m_bridge->pageOfToken(str(value->value("token", json())));
    std::vector<NextPageCandidate> out;
    for (const json& row : value->at("candidates")) {
      NextPageCandidate c;
      // Columns are index, position, tag, id, class, title, text, HTML and href; a missing or
      // mistyped column fails the whole list through guarded().
      c.handle = {page, row.at(0).get<std::uint32_t>()};
      c.position = row.at(1).get<std::size_t>();
      c.tagName = str(row.at(2));
      c.id = str(row.at(3));
      c.className = str(row.at(4));
      c.title = str(row.at(5));
      c.innerText = str(row.at(6));
      c.outerHtml = str(row.at(7));
      c.href = str(row.at(8));
      out.push_back(std::move(c));
    }
    return out;
  });
}

Result<std::vector<LinkData>> WebEngineDocument::links() {
  Result<json> value = m_bridge->call("links", json::array());
  if (!value) return value.status();
  return guarded([&]() -> Result<std::vector<LinkData>> {
    const std::uint64_t page = m_bridge->pageOfToken(str(value->value("token", json())));
    std::vector<LinkData> out;
    for (const json& row : value->at("links")) {
      out.push_back({{page, row.at(0).get<std::uint32_t>()}, str(row.at(1)), str(row.at(2))});
    }
    return out;
  });
}

Status WebEngineDocument::click(const ElementHandle& handle) {
  // A page number the bridge never gave out is refused before any script runs.
  std::optional<std::string> token = m_bridge->tokenOfPage(handle.page);
  if (!token) return Status::error("the element handle names no page this browser showed");
  return clickThrough(*m_bridge, *token, handle.index);
}

Result<std::string> WebEngineDocument::evaluate(const std::string& expression) {
  Result<json> value = m_bridge->call("evaluate", json::array({expression}));
  if (!value) return value.status();
  return value->dump();
}

std::string WebEngineDocument::url() const { return m_bridge->url(); }

namespace {
std::string selectionPart(PageBridge& bridge, const char* part) {
  Result<json> value = bridge.call("selection", json::array());
  // When the page cannot answer, the type reads as "None" and the text and HTML as empty.
  if (!value) return part == std::string("type") ? "None" : "";
  return str(value->value(part, json()));
}
}  // namespace

std::string WebEngineDocument::selectionType() const { return selectionPart(*m_bridge, "type"); }
std::string WebEngineDocument::selectionText() const { return selectionPart(*m_bridge, "text"); }
std::string WebEngineDocument::selectionHtml() const { return selectionPart(*m_bridge, "html"); }

Status WebEngineDocument::write(const std::string& html) {
  // Successive writes are joined; nothing reaches the page until close().
  if (!m_written) m_written.emplace();
  *m_written += html;
  return Status::ok();
}

Status WebEngineDocument::close() {
  if (!m_written) return Status::ok();
  // The buffer is taken before the call, so a failed replace is not sent again by a later close().
  const std::string html = std::move(*m_written);
  m_written.reset();
  Result<json> value = m_bridge->call("replaceDocument", json::array({html}));
  return value ? Status::ok() : value.status();
}

int WebEngineDocument::framesCount() const {
  Result<json> value = m_bridge->call("frames", json::array());
  // A failed call or a non-integer answer reads as 0 frames.
  return value && value->is_number_integer() ? value->get<int>() : 0;
}

Result<std::string> WebEngineDocument::documentHtml() {
  Result<json> value = m_bridge->call("documentHtml", json::array());
  if (!value) return value.status();
  return str(*value);
}

}  // namespace quor
