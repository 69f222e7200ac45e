/*
 * Turns captured pages into the journal's line format and back, and keeps an open append-only
 * journal file. Encoding escapes text so that fields split on tabs and lines split on line feeds.
 * Each page record ends with its number and an FNV-1a checksum of its earlier lines. Parsing
 * accepts records in number order and stops at the first one that fails. CaptureJournal owns the
 * descriptor: create or resume it, append one page per call with a synced write, then remove it
 * once the CSV is saved; JournalingSink gathers each page's rows and failures for takePage to hand
 * to append.
 */
#include "extractor/results/capture_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

#include "template/atomic_file.h"

namespace quor {
namespace {

// The header's first two fields; parseJournal rejects a file whose magic or version differ.
constexpr std::string_view kMagic = "QUOR-JOURNAL";
constexpr std::string_view kVersion = "1";

std::string systemError(const std::string& what, int err) {
  return what + ": " + std::strerror(err);
}

// Only these four characters are escaped, so escaped text never holds a tab or line feed, and
// every other byte, the FF value joiner included, passes through unchanged.
void appendEscaped(std::string& out, std::string_view text) {
  for (const char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
}

// Undoes appendEscaped; false for a backslash that starts no known escape.
bool unescape(std::string_view text, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    if (++i == text.size()) return false;
    switch (text[i]) {
      case '\\':
        out += '\\';
        break;
      case 't':
        out += '\t';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      default:
        return false;
    }
  }
  return true;
}

// Always 16 lowercase digits, most significant first and zero padded: 255 becomes
// "00000000000000ff", the only length parseHex16 accepts.
std::string hex16(std::uint64_t value) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out(16, '0');
  for (int i = 15; i >= 0; --i) {
    out[static_cast<std::size_t>(i)] = kDigits[value & 0xF];
    value >>= 4;
  }
  return out;
}

// The whole 16 characters must be consumed, so a short, long or partly non-hex field fails.
bool parseHex16(std::string_view text, std::uint64_t& value) {
  if (text.size() != 16) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  return ec == std::errc() && end == text.data() + text.size();
}

// Rejects empty text, trailing characters, and values out of int range (from_chars reports those
// through ec).
bool parseInt(std::string_view text, int& value) {
  if (text.empty()) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

// Always yields at least one part, so parts[0] is safe on an empty line. "row\t" splits into "row"
// and "", a row with one empty cell, while "row" alone is a row without cells.
std::vector<std::string_view> splitTabs(std::string_view line) {
  std::vector<std::string_view> parts;
  std::size_t from = 0;
  for (;;) {
    const std::size_t tab = line.find('\t', from);
    parts.push_back(line.substr(from, tab == std::string_view::npos ? tab : tab - from));
    if (tab == std::string_view::npos) return parts;
    from = tab + 1;
  }
}

// Reads one record starting at bytes[at]; on success sets page and the offset after its end line.
bool parseRecord(std::string_view bytes, std::size_t at, int expectedNumber, JournalPage& page,
                 std::size_t& next) {
  // Resets page, since parseJournal reuses one object for every record.
  page = JournalPage{};
  std::size_t pos = at;
  std::string cell;
  bool first = true;
  for (;;) {
    const std::size_t newline = bytes.find('\n', pos);
    // A record without its final line feed is treated as torn.
    if (newline == std::string_view::npos) return false;  // torn: the line never ended
    const std::string_view line = bytes.substr(pos, newline - pos);
    const std::vector<std::string_view> parts = splitTabs(line);
    const std::string_view kind = parts[0];
    if (first) {
      int number = 0;
      if (kind != "page" || parts.size() != 4 || !parseInt(parts[1], number) ||
          number != expectedNumber || !parseHex16(parts[2], page.key) ||
          !unescape(parts[3], page.url)) {
        return false;
      }
      first = false;
    } else if (kind == "row") {
      ResultRow row;
      for (std::size_t i = 1; i < parts.size(); ++i) {
        if (!unescape(parts[i], cell)) return false;
        row.push_back(cell);
      }
      page.rows.push_back(std::move(row));
    } else if (kind == "fail") {
      TemplateFailure failure;
      if (parts.size() != 4 || !parseInt(parts[1], failure.record) ||
          !parseInt(parts[2], failure.field) || !unescape(parts[3], failure.reason)) {
        return false;
      }
      page.failures.push_back(std::move(failure));
    } else if (kind == "end") {
      int number = 0;
      std::uint64_t checksum = 0;
      if (parts.size() != 3 || !parseInt(parts[1], number) || number != expectedNumber ||
          !parseHex16(parts[2], checksum)) {
        return false;
      }
      // The checksum covers bytes from at up to the start of the end line, just what
      // encodeJournalPage hashed before adding that line.
      if (checksum != fnv1a64(bytes.substr(at, pos - at))) return false;
      next = newline + 1;
      return true;
    } else {
      return false;
    }
    pos = newline + 1;
  }
}

}  // namespace

// XORs in each byte and then multiplies, wrapping modulo 2^64; passing an earlier result as seed
// continues the hash over the joined bytes.
std::uint64_t fnv1a64(std::string_view bytes, std::uint64_t seed) {
  std::uint64_t hash = seed;
  for (const char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

bool JournalPage::operator==(const JournalPage& other) const {
  auto sameFailure = [](const TemplateFailure& a, const TemplateFailure& b) {
    return a.record == b.record && a.field == b.field && a.reason == b.reason;
  };
  // Failures are compared on record, field and reason only.
  return url == other.url && key == other.key && rows == other.rows &&
         std::equal(failures.begin(), failures.end(), other.failures.begin(), other.failures.end(),
                    sameFailure);
}

std::string encodeJournalHeader(std::string_view runId) {
  std::string out(kMagic);
  out += '\t';
  out += kVersion;
  out += '\t';
  appendEscaped(out, runId);
  out += '\n';
  return out;
}

// The caller supplies the page number, which parseJournal requires to be one more than the pages
// before.
std::string encodeJournalPage(int number, const JournalPage& page) {
  std::string out = "page\t" + std::to_string(number) + "\t" + hex16(page.key) + "\t";
  appendEscaped(out, page.url);
  out += '\n';
  for (const ResultRow& row : page.rows) {
    out += "row";
    for (const std::string& cell : row) {
      out += '\t';
      appendEscaped(out, cell);
    }
    out += '\n';
  }
  for (const TemplateFailure& failure : page.failures) {
    out += "fail\t" + std::to_string(failure.record) + "\t" + std::to_string(failure.field) + "\t";
    appendEscaped(out, failure.reason);
    out += '\n';
  }
  // Hashes every line written so far, before the end line that carries the result.
  const std::uint64_t checksum = fnv1a64(out);
  out += "end\t" + std::to_string(number) + "\t" + hex16(checksum) + "\n";
  return out;
}

Result<JournalContents> parseJournal(std::string_view bytes) {
  const std::size_t newline = bytes.find('\n');
  if (newline == std::string_view::npos) {
    return Result<JournalContents>::failure("it is not a capture journal (no header line)");
  }
  // Split on tabs, the header must have exactly magic, version and run id.
  const std::vector<std::string_view> header = splitTabs(bytes.substr(0, newline));
  JournalContents contents;
  if (header.size() != 3 || header[0] != kMagic) {
    return Result<JournalContents>::failure("it is not a capture journal");
  }
  if (header[1] != kVersion) {
    return Result<JournalContents>::failure("it is a capture journal of another version (" +
                                            std::string(header[1]) + ")");
  }
  if (!unescape(header[2], contents.runId)) {
    return Result<JournalContents>::failure("its header is damaged");
  }
  std::size_t pos = newline + 1;
  JournalPage page;
  std::size_t next = 0;
  // Each record must carry the next number (1, 2, 3...); the loop stops at the first record that
  // is torn, misnumbered or fails its checksum.
  while (pos < bytes.size() &&
         parseRecord(bytes, pos, static_cast<int>(contents.pages.size()) + 1, page, next)) {
    contents.pages.push_back(std::move(page));
    pos = next;
  }
  // pos is where the last whole record ended; bytes past it are reported as torn. A journal with
  // only its header gives no pages and is not torn.
  contents.wholeBytes = pos;
  contents.torn = pos < bytes.size();
  return contents;
}

CaptureJournal::CaptureJournal(std::string path, int fd, int pages)
    : m_path(std::move(path)), m_fd(fd), m_pages(pages) {}

CaptureJournal::~CaptureJournal() {
  if (m_fd >= 0) ::close(m_fd);
}

namespace {

// Loops over partial writes and EINTR, then fsyncs; an error can leave part of the bytes written,
// which readers see as a torn record.
Status writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Status::error(std::strerror(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  if (::fsync(fd) != 0) return Status::error(std::strerror(errno));
  return Status::ok();
}

}  // namespace

Result<std::unique_ptr<CaptureJournal>> CaptureJournal::create(const std::string& path,
                                                               std::string_view runId) {
  using R = Result<std::unique_ptr<CaptureJournal>>;
  // O_EXCL makes the open fail when anything already exists at path, so no existing file is
  // overwritten.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return R::failure(systemError("cannot create the journal " + path, errno));
  std::unique_ptr<CaptureJournal> journal(new CaptureJournal(path, fd, 0));
  if (Status written = writeAll(fd, encodeJournalHeader(runId)); !written) {
    ::unlink(path.c_str());
    return R::failure("cannot write the journal " + path + ": " + written.message());
  }
  return journal;
}

Result<std::unique_ptr<CaptureJournal>> CaptureJournal::resume(const std::string& path,
                                                               std::string_view runId,
                                                               JournalContents& contents) {
  using R = Result<std::unique_ptr<CaptureJournal>>;
  struct stat info {};
  // lstat does not follow links, so a symlink fails the regular-file test below, and O_NOFOLLOW
  // refuses one at open as well.
  if (::lstat(path.c_str(), &info) != 0) {
    return R::failure(systemError("cannot open the journal " + path, errno));
  }
  if (!S_ISREG(info.st_mode)) return R::failure(path + " is not a journal file");
  const int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return R::failure(systemError("cannot open the journal " + path, errno));
  // Owned from here on, so every failure return below closes fd.
  std::unique_ptr<CaptureJournal> journal(new CaptureJournal(path, fd, 0));
  Result<std::string> bytes = readWholeFile(path);
  if (!bytes) return R::failure(bytes.status().message());
  Result<JournalContents> parsed = parseJournal(bytes.value());
  if (!parsed) return R::failure(path + ": " + parsed.status().message());
  if (parsed->runId != runId) {
    return R::failure(path + " is the journal of another run (" + parsed->runId + ")");
  }
  // Cuts only a torn tail, back to wholeBytes, so O_APPEND writes continue right after the last
  // whole page.
  if (parsed->torn && ::ftruncate(fd, static_cast<off_t>(parsed->wholeBytes)) != 0) {
    return R::failure(systemError("cannot cut the torn end off the journal " + path, errno));
  }
  contents = std::move(parsed).value();
  // The next append numbers its page one past the pages read.
  journal->m_pages = static_cast<int>(contents.pages.size());
  return journal;
}

Status CaptureJournal::append(const JournalPage& page) {
  if (m_fd < 0) return Status::error("the journal " + m_path + " is closed");
  // m_pages advances only after a successful write.
  if (Status written = writeAll(m_fd, encodeJournalPage(m_pages + 1, page)); !written) {
    return Status::error("cannot write the journal " + m_path + ": " + written.message());
  }
  ++m_pages;
  return Status::ok();
}

Status CaptureJournal::remove() {
  // Marks the journal closed, so the destructor does not close fd again and append reports it as
  // closed.
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
  // A file that is already gone counts as removed.
  if (::unlink(m_path.c_str()) != 0 && errno != ENOENT) {
    return Status::error(systemError("cannot remove the journal " + m_path, errno));
  }
  return Status::ok();
}

JournalPage JournalingSink::takePage(std::string url, std::uint64_t key) {
  JournalPage page = std::move(m_page);
  // Leaves m_page empty, so the next page collects only its own rows and failures.
  m_page = JournalPage{};
  page.url = std::move(url);
  page.key = key;
  return page;
}

}  // namespace quor
