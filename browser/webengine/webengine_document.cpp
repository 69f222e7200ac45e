#include <memory>
#include <utility>

#include "browser/webengine/page_bridge.h"
#include "browser/webengine/webengine_browser.h"
#include "template/utf16.h"

namespace quor {
namespace {

using nlohmann::json;

std::string str(const json& v) { return v.is_string() ? v.get<std::string>() : std::string(); }
std::optional<std::string> optStr(const json& v) {
  if (v.is_string()) return v.get<std::string>();
  return std::nullopt;
}

Status clickThrough(PageBridge& bridge, const std::string& token, std::uint32_t index) {
  Result<json> clicked = bridge.call("click", json::array({token, index}));
  if (!clicked) return clicked.status();
  bridge.awaitClickNavigation(clicked->value("followsLink", false));
  return Status::ok();
}

// One element of a snapshot. It answers from the snapshot's data; only what the snapshot left
// out (a text over its cap, inner HTML, markup of a non-link) costs a round trip, and a click
// goes through the handle. When the page can no longer answer, the getters read as empty.
class WebEngineElement final : public Element {
 public:
  WebEngineElement(std::weak_ptr<PageBridge> bridge, std::string token, ElementData data,
                   SnapshotCaps caps)
      : m_bridge(std::move(bridge)),
        m_token(std::move(token)),
        m_data(std::move(data)),
        m_caps(caps) {}

  std::string tagName() const override { return m_data.tagName; }
  std::string id() const override { return m_data.id; }
  std::string className() const override { return m_data.className; }
  std::string title() const override { return m_data.title; }
  std::string href() const override { return m_data.href; }

  std::string innerText() const override {
    if (m_data.innerText) return *m_data.innerText;
    return read("innerText").value_or(std::string());
  }
  std::optional<std::string> innerTextUpTo(std::size_t maxUtf16Units) const override {
    if (m_data.innerText) {
      if (utf16LongerThan(*m_data.innerText, maxUtf16Units)) return std::nullopt;
      return m_data.innerText;
    }
    // Left out of the snapshot: longer than its cap, so longer than any smaller limit.
    if (maxUtf16Units <= m_caps.innerTextUnits) return std::nullopt;
    return upTo(read("innerText"), maxUtf16Units);
  }
  std::string outerHtml() const override {
    if (m_data.outerHtml) return *m_data.outerHtml;
    return read("outerHTML").value_or(std::string());
  }
  std::optional<std::string> outerHtmlUpTo(std::size_t maxUtf16Units) const override {
    if (m_data.outerHtml) {
      if (utf16LongerThan(*m_data.outerHtml, maxUtf16Units)) return std::nullopt;
      return m_data.outerHtml;
    }
    if (isLink() && maxUtf16Units <= m_caps.linkHtmlUnits) return std::nullopt;
    return upTo(read("outerHTML"), maxUtf16Units);
  }
  std::string innerHtml() const override { return read("innerHTML").value_or(std::string()); }

  Status click() const override {
    std::shared_ptr<PageBridge> bridge = m_bridge.lock();
    if (!bridge) return Status::error("the browser of this element is closed");
    return clickThrough(*bridge, m_token, m_data.handle.index);
  }

 private:
  bool isLink() const { return m_data.tagName == "A" || m_data.tagName == "AREA"; }

  static std::optional<std::string> upTo(std::optional<std::string> text, std::size_t units) {
    if (!text || utf16LongerThan(*text, units)) return std::nullopt;
    return text;
  }

  std::optional<std::string> read(const char* what) const {
    std::shared_ptr<PageBridge> bridge = m_bridge.lock();
    if (!bridge) return std::nullopt;
    Result<json> value = bridge->call("read", json::array({m_token, m_data.handle.index, what}));
    if (!value) return std::nullopt;
    return optStr(*value);
  }

  std::weak_ptr<PageBridge> m_bridge;
  std::string m_token;
  ElementData m_data;
  SnapshotCaps m_caps;
};

// Reads the rows [handle, tag, id, class, title, text|null, html|null, href] of a snapshot.
std::vector<ElementData> elementRows(PageBridge& bridge, const json& value, std::string* token) {
  *token = str(value.value("token", json()));
  const std::uint64_t page = bridge.pageOfToken(*token);
  std::vector<ElementData> out;
  const json& rows = value.at("elements");
  out.reserve(rows.size());
  for (const json& row : rows) {
    ElementData e;
    e.handle = {page, row.at(0).get<std::uint32_t>()};
    e.tagName = str(row.at(1));
    e.id = str(row.at(2));
    e.className = str(row.at(3));
    e.title = str(row.at(4));
    e.innerText = optStr(row.at(5));
    e.outerHtml = optStr(row.at(6));
    e.href = str(row.at(7));
    out.push_back(std::move(e));
  }
  return out;
}

json capsArgs(const char* scope, const SnapshotCaps& caps) {
  return json::array({scope, caps.innerTextUnits, caps.linkHtmlUnits});
}

// A page answer of an unexpected shape (a JSON type error) as a Status.
template <typename F>
auto guarded(F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (const json::exception& e) {
    return Status::error(std::string("the page's answer has an unexpected shape: ") + e.what());
  }
}

}  // namespace

WebEngineDocument::WebEngineDocument(std::shared_ptr<PageBridge> bridge)
    : m_bridge(std::move(bridge)) {}

WebEngineDocument::~WebEngineDocument() = default;

Result<BodySnapshot> WebEngineDocument::bodySnapshot(const SnapshotCaps& caps) {
  Result<json> value = m_bridge->call("snapshot", capsArgs("body", caps));
  if (!value) return value.status();
  return guarded([&]() -> Result<BodySnapshot> {
    std::string token;
    return BodySnapshot{elementRows(*m_bridge, *value, &token)};
  });
}

Result<std::vector<NextPageCandidate>> WebEngineDocument::nextPageCandidates(
    const std::string& linkType, std::size_t lookAhead) {
  Result<json> value = m_bridge->call("candidates", json::array({linkType, lookAhead}));
  if (!value) return value.status();
  return guarded([&]() -> Result<std::vector<NextPageCandidate>> {
    const std::uint64_t page = m_bridge->pageOfToken(str(value->value("token", json())));
    std::vector<NextPageCandidate> out;
    for (const json& row : value->at("candidates")) {
      NextPageCandidate c;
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

Result<std::vector<LinkData>> WebEngineDocument::linkData() {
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

Status WebEngineDocument::click(ElementHandle handle) {
  std::optional<std::string> token = m_bridge->tokenOfPage(handle.page);
  if (!token) return Status::error("the element handle names no page this browser showed");
  return clickThrough(*m_bridge, *token, handle.index);
}

Result<std::string> WebEngineDocument::evaluate(const std::string& expression) {
  Result<json> value = m_bridge->call("evaluate", json::array({expression}));
  if (!value) return value.status();
  return value->dump();
}

Result<ElementList> WebEngineDocument::elementList(const char* scope) {
  Result<json> value = m_bridge->call("snapshot", capsArgs(scope, kElementCaps));
  if (!value) return value.status();
  return guarded([&]() -> Result<ElementList> {
    std::string token;
    std::vector<ElementData> rows = elementRows(*m_bridge, *value, &token);
    ElementList out;
    out.reserve(rows.size());
    for (ElementData& row : rows) {
      out.push_back(
          std::make_shared<WebEngineElement>(m_bridge, token, std::move(row), kElementCaps));
    }
    return out;
  });
}

Result<ElementList> WebEngineDocument::bodyElements() { return elementList("body"); }

Result<ElementList> WebEngineDocument::allElements() { return elementList("all"); }

Result<ElementList> WebEngineDocument::links() {
  Result<json> value = m_bridge->call("links", json::array());
  if (!value) return value.status();
  return guarded([&]() -> Result<ElementList> {
    const std::string token = str(value->value("token", json()));
    const std::uint64_t page = m_bridge->pageOfToken(token);
    ElementList out;
    for (const json& row : value->at("links")) {
      ElementData e;
      e.handle = {page, row.at(0).get<std::uint32_t>()};
      e.tagName = str(row.at(3));
      e.innerText = str(row.at(1));
      e.href = str(row.at(2));
      out.push_back(
          std::make_shared<WebEngineElement>(m_bridge, token, std::move(e), SnapshotCaps{0, 0}));
    }
    return out;
  });
}

std::string WebEngineDocument::url() const { return m_bridge->url(); }

namespace {
std::string selectionPart(PageBridge& bridge, const char* part) {
  Result<json> value = bridge.call("selection", json::array());
  if (!value) return part == std::string("type") ? "None" : "";
  return str(value->value(part, json()));
}
}  // namespace

std::string WebEngineDocument::selectionType() const { return selectionPart(*m_bridge, "type"); }
std::string WebEngineDocument::selectionText() const { return selectionPart(*m_bridge, "text"); }
std::string WebEngineDocument::selectionHtml() const { return selectionPart(*m_bridge, "html"); }

Status WebEngineDocument::write(const std::string& html) {
  if (!m_written) m_written.emplace();
  *m_written += html;
  return Status::ok();
}

Status WebEngineDocument::close() {
  if (!m_written) return Status::ok();
  const std::string html = std::move(*m_written);
  m_written.reset();
  Result<json> value = m_bridge->call("replaceDocument", json::array({html}));
  return value ? Status::ok() : value.status();
}

int WebEngineDocument::framesCount() const {
  Result<json> value = m_bridge->call("frames", json::array());
  return value && value->is_number_integer() ? value->get<int>() : 0;
}

Result<std::string> WebEngineDocument::documentHtml() {
  Result<json> value = m_bridge->call("documentHtml", json::array());
  if (!value) return value.status();
  return str(*value);
}

}  // namespace quor
