// Template files from arbitrary bytes, in every file encoding the reader knows: the INI parser,
// the template reader over a file on disk, and a second parse of what the INI writer serialised.
//
// Input: one byte choosing how the rest is stored (as it is, behind a UTF-8 byte-order mark, as
// UTF-16 LE behind its byte-order mark, as Windows-1252), then the file's text.

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "template/ini_file.h"
#include "template/template.h"
#include "template/utf16.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

using quor::fuzz::require;

std::string storedBytes(quor::fuzz::FuzzInput& input) {
  const std::uint8_t encoding = input.byte() % 4;
  const std::string_view text = input.rest();
  switch (encoding) {
    case 1:
      return "\xEF\xBB\xBF" + std::string(text);
    case 2: {
      std::string bytes = "\xFF\xFE";
      for (char16_t unit : quor::utf8ToUtf16(text)) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
      }
      return bytes;
    }
    case 3:
      return quor::utf8ToWindows1252(text, [](char32_t) { return std::string("?"); });
    default:
      return std::string(text);
  }
}

// One file per process, rewritten for every input and removed at exit.
const std::string& scratchPath() {
  static const std::string path = [] {
    const char* folder = std::getenv("TMPDIR");
    std::string pattern = std::string(folder && *folder ? folder : "/tmp") + "/quor-fuzz-XXXXXX";
    const int fd = mkstemp(pattern.data());
    require(fd >= 0, "cannot create the scratch template file");
    close(fd);
    static std::string removeAtExit;
    removeAtExit = pattern;
    std::atexit([] { unlink(removeAtExit.c_str()); });
    return pattern;
  }();
  return path;
}

void writeScratch(const std::string& bytes) {
  const int fd = open(scratchPath().c_str(), O_WRONLY | O_TRUNC);
  require(fd >= 0, "cannot open the scratch template file");
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    require(n > 0, "cannot write the scratch template file");
    done += static_cast<std::size_t>(n);
  }
  close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  quor::fuzz::FuzzInput input(data, size);
  const std::string bytes = storedBytes(input);

  // The profile as parsed and written back is stable: reading what was written gives the same
  // bytes again.
  const quor::IniFile ini = quor::IniFile::parse(bytes);
  const std::string once = ini.serialize();
  const quor::IniFile reread = quor::IniFile::parse(once);
  require(reread.serialize() == once, "a serialised profile reads back differently");
  require(reread.encoding() == ini.encoding(), "a serialised profile changes its encoding");

  writeScratch(bytes);
  const auto tmpl = quor::readTemplate(scratchPath());
  if (tmpl) {
    require(tmpl->fields.size() <= quor::ExtractionTemplate::kMaxFields,
            "a template holds more fields than allowed");
  } else {
    require(!tmpl.status().message().empty(), "a failed read gives no reason");
  }
  return 0;
}
