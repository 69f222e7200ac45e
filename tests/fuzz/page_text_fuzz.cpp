// Page text from arbitrary page bytes in every character set the static browser reads: the
// bytes go through charset sniffing, decoding and HTML5 parsing as a loaded page does, then
// through page text and the serialiser.
//
// Input: one byte choosing the Content-Type charset (none, each supported label, an unknown
// one), then the page's bytes.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>

#include "browser/static/static_browser.h"
#include "extractor/engine/page_text.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

using quor::fuzz::require;

// Labels of the Encoding Standard, as a server may send them; "" is a response without one.
constexpr const char* kCharsets[] = {
    "",
    "utf-8",
    "UTF-16LE",
    "UTF-16BE",
    "utf-16",
    "windows-1252",
    "iso-8859-1",
    "us-ascii",
    "iso-8859-2",
    "iso-8859-5",
    "iso-8859-7",
    "iso-8859-8",
    "iso-8859-15",
    "windows-1250",
    "windows-1251",
    "windows-1253",
    "windows-1255",
    "windows-1256",
    "koi8-r",
    "koi8-u",
    "macintosh",
    "x-mac-cyrillic",
    "ibm866",
    "gbk",
    "gb18030",
    "big5",
    "euc-jp",
    "iso-2022-jp",
    "shift_jis",
    "euc-kr",
    "x-user-defined",
    "replacement",
    "no-such-charset",
};

// The page text ends in CR LF. (Its texts hold no CR or LF, but an element's signature is its
// class and id as written, which may hold line breaks, so a bare LF can stand inside a line.)
bool endsInCrLf(const std::string& text) {
  return text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  quor::fuzz::FuzzInput input(data, size);
  const char* charset = kCharsets[input.byte() % std::size(kCharsets)];
  const std::string_view bytes = input.rest();

  auto document = quor::parseStaticDocument(bytes, "http://fuzz.example/list?page=1", charset);
  require(document != nullptr, "parsing gave no document");

  const auto text = quor::GetValidHTML(*document);
  if (text) {
    require(text->rfind(std::string(quor::kPageTextFirstLine) + "\r\n", 0) == 0,
            "page text does not start with its first line");
    require(endsInCrLf(*text), "page text does not end in CR LF");
  }
  const auto html = document->documentHtml();
  require(html.isOk() || !html.status().message().empty(),
          "a failed serialisation gives no reason");
  // Link addresses resolve against the page address, whatever the markup holds.
  if (auto links = document->links()) {
    for (const auto& link : *links) {
      require(link.handle.page != 0, "a link without a page to click it on");
    }
  }
  if (auto candidates = document->nextPageCandidates("INPUT", 3)) {
    for (std::size_t i = 1; i < candidates->size(); ++i) {
      require((*candidates)[i - 1].position < (*candidates)[i].position,
              "next-page candidates out of document order");
    }
  }
  return 0;
}
