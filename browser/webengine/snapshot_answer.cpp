#include "browser/webengine/snapshot_answer.h"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>

namespace quor {
namespace {

using nlohmann::json;

// The SAX side of readSnapshotAnswer(): keeps the parts it needs as they pass.
class SnapshotReader final : public json::json_sax_t {
 public:
  bool ok = false;
  std::string error = "?";
  std::string token;
  bool sawElements = false;
  std::vector<ElementData> elements;
  std::string shapeError;  // set when the answer is JSON of another shape

  bool null() override { return scalar(std::nullopt); }
  bool boolean(bool value) override {
    if (m_skip == 0 && m_in == In::kEnvelope && m_key == "ok") ok = value;
    return scalar(std::nullopt, "true or false");
  }
  bool number_integer(json::number_integer_t value) override {
    if (value < 0) return scalar(std::nullopt, "a negative number");
    return number_unsigned(static_cast<json::number_unsigned_t>(value));
  }
  bool number_unsigned(json::number_unsigned_t value) override {
    if (m_skip == 0 && m_in == In::kRow && m_field == 0 && value <= UINT32_MAX) {
      elements.back().handle.index = static_cast<std::uint32_t>(value);
      ++m_field;
      return true;
    }
    return scalar(std::nullopt, "a number");
  }
  bool number_float(json::number_float_t, const json::string_t&) override {
    return scalar(std::nullopt, "a number");
  }
  bool string(json::string_t& value) override {
    if (m_skip == 0 && m_in == In::kEnvelope && m_key == "error") error = value;
    if (m_skip == 0 && m_in == In::kValue && m_key == "token") token = value;
    return scalar(std::move(value));
  }
  bool binary(json::binary_t&) override { return scalar(std::nullopt, "binary data"); }
  bool key(json::string_t& value) override {
    if (m_skip == 0) m_key = std::move(value);
    return true;
  }
  bool start_object(std::size_t) override {
    if (m_skip > 0 || unusedValue()) return skip();
    if (m_in == In::kTop) return enter(In::kEnvelope);
    if (m_in == In::kEnvelope) return enter(In::kValue);  // "value"
    return shape("an object");
  }
  bool end_object() override { return leave(); }
  bool start_array(std::size_t) override {
    if (m_skip > 0 || unusedValue()) return skip();
    if (m_in == In::kValue) {  // "elements"
      sawElements = true;
      return enter(In::kRows);
    }
    if (m_in == In::kRows) {
      elements.emplace_back();
      m_field = 0;
      return enter(In::kRow);
    }
    return shape(m_in == In::kTop ? "" : "a list");
  }
  bool end_array() override {
    if (m_skip == 0 && m_in == In::kRow && m_field != kFields) {
      return shape("a row of " + std::to_string(m_field) + " fields");
    }
    return leave();
  }
  bool parse_error(std::size_t, const std::string&, const json::exception&) override {
    return false;
  }

 private:
  // Where the reader is: outside everything, in the answer, in its value, in the list of rows,
  // in one row.
  enum class In { kTop, kEnvelope, kValue, kRows, kRow };
  static constexpr int kFields = 8;

  // True for the value of a key the reader does not use: all but "value" in the answer, all but
  // "elements" in the value ("ok", "error" and "token" are scalars, taken as they pass).
  bool unusedValue() const {
    return (m_in == In::kEnvelope && m_key != "value") ||
           (m_in == In::kValue && m_key != "elements");
  }
  bool enter(In in) {
    m_in = in;
    return true;
  }
  bool skip() {
    ++m_skip;
    return true;
  }
  bool leave() {
    if (m_skip > 0) {
      --m_skip;
      return true;
    }
    m_key.clear();
    m_in = m_in == In::kRow     ? In::kRows
           : m_in == In::kRows  ? In::kValue
           : m_in == In::kValue ? In::kEnvelope
                                : In::kTop;
    return true;
  }
  // A value that is no container: a field of the current row (a string or null), or the value
  // of a key, or out of place.
  bool scalar(std::optional<std::string> value, const char* kind = nullptr) {
    if (m_skip > 0 || m_in == In::kEnvelope || m_in == In::kValue) return true;
    if (m_in != In::kRow) return shape(m_in == In::kTop ? "" : "a field outside a row");
    if (kind != nullptr) return shape(std::string(kind) + " for a text");
    ElementData& e = elements.back();
    switch (m_field++) {
      case 1:
        e.tagName = std::move(value).value_or(std::string());
        return true;
      case 2:
        e.id = std::move(value).value_or(std::string());
        return true;
      case 3:
        e.className = std::move(value).value_or(std::string());
        return true;
      case 4:
        e.title = std::move(value).value_or(std::string());
        return true;
      case 5:
        e.innerText = std::move(value);
        return true;
      case 6:
        e.outerHtml = std::move(value);
        return true;
      case 7:
        e.href = std::move(value).value_or(std::string());
        return true;
      default:
        return shape(m_field == 1 ? "no element number" : "more than 8 fields in a row");
    }
  }
  // Ends the parse; an empty message means the answer is no JSON object at all.
  bool shape(std::string what) {
    shapeError = std::move(what);
    return false;
  }

  In m_in = In::kTop;
  std::string m_key;
  int m_field = 0;
  int m_skip = 0;
};

// The value of the four hex digits at text[at], or -1.
int hex4(const std::string& text, std::size_t at) {
  if (at + 4 > text.size()) return -1;
  int value = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    const char c = text[i];
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

bool isHigh(int unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLow(int unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

void replaceLoneSurrogateEscapes(std::string& json) {
  static constexpr char kReplacement[] = "\\ufffd";
  std::size_t at = json.find('\\');
  while (at != std::string::npos && at + 1 < json.size()) {
    if (json[at + 1] != 'u') {
      at = json.find('\\', at + 2);  // any other escape, "\\" too, is two characters
      continue;
    }
    const int unit = hex4(json, at + 2);
    if (isHigh(unit) && at + 8 <= json.size() && json.compare(at + 6, 2, "\\u") == 0 &&
        isLow(hex4(json, at + 8))) {
      at = json.find('\\', at + 12);  // a pair
      continue;
    }
    if (isHigh(unit) || isLow(unit)) json.replace(at, 6, kReplacement);
    at = json.find('\\', at + 6);
  }
}

Result<SnapshotAnswer> readSnapshotAnswer(const std::string& answer) {
  SnapshotReader reader;
  if (!json::sax_parse(answer, &reader)) {
    if (!reader.shapeError.empty()) {
      return Status::error(std::string(kUnexpectedShape) + reader.shapeError);
    }
    return Status::error(std::string(kUnexpectedAnswer));
  }
  if (!reader.ok) return Status::error(std::string(kScriptFailed) + reader.error);
  if (!reader.sawElements) {
    return Status::error(std::string(kUnexpectedShape) + "it lists no elements");
  }
  return SnapshotAnswer{std::move(reader.token), std::move(reader.elements)};
}

}  // namespace quor
