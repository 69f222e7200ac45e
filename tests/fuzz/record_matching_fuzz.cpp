// Record matching with hostile templates: the template's tags and formulas come from the input
// and run over page text that also comes from it, as a template downloaded from anywhere would
// run over any page.
//
// Input: a byte giving the number of fields (1 to 8), then for each field a flag byte (multiple,
// e-mail, web link, phone, capitalised), its tag and its formula, each ended by a NUL byte; the
// rest is the page text.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "extractor/engine/record_matcher.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

using quor::fuzz::require;

class CheckingSink : public quor::RecordSink {
 public:
  explicit CheckingSink(std::size_t fieldCount) : m_fieldCount(fieldCount) {}

  void addRow(quor::ResultRow row) override {
    require(row.size() == m_fieldCount, "a row does not hold one cell per field");
  }
  void templateFailed(const quor::TemplateFailure& failure) override {
    require(failure.field >= 0 && static_cast<std::size_t>(failure.field) < m_fieldCount,
            "a failure names a field the template does not have");
    require(failure.record >= 0, "a failure names a negative record");
  }

 private:
  std::size_t m_fieldCount;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  quor::fuzz::FuzzInput input(data, size);
  quor::ExtractionTemplate tmpl;
  const std::size_t fieldCount = input.byte() % 8 + 1;
  for (std::size_t i = 0; i < fieldCount; ++i) {
    const std::uint8_t flags = input.byte();
    quor::TemplateField field;
    field.multiple = flags & 1;
    field.email = flags & 2;
    field.http = flags & 4;
    field.phone = flags & 8;
    field.capitalized = flags & 16;
    field.tag = std::string(input.until('\0'));
    field.formula = std::string(input.until('\0'));
    tmpl.fields.push_back(std::move(field));
  }
  const std::string pageText(input.rest());

  quor::RecordMatcher matcher(tmpl);
  // A hostile pattern spends the page's whole budget; a short one keeps the fuzzer moving.
  matcher.setPageBudget(std::chrono::milliseconds(250));
  CheckingSink sink(fieldCount);
  const quor::Status status = matcher.AnalyzeNewData(pageText, sink);
  require(status.isOk() || !status.message().empty(), "a failed page gives no reason");
  return 0;
}
