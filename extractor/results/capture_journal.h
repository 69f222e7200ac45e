#pragma once

// The capture journal: an append-only file beside the CSV that records, page by page, what a
// capture chain has matched, so that a run killed part-way (SIGKILL, a power cut, the OOM killer)
// can be resumed and still write the CSV an unbroken run writes.
//
// File format (UTF-8 text, lines ending in LF; in every escaped text a backslash is written as
// "\\", a tab as "\t", a line feed as "\n" and a carriage return as "\r"):
//
//   QUOR-JOURNAL<TAB>1<TAB><escaped run id>
//   page<TAB><n><TAB><page key, 16 hex digits><TAB><escaped address>
//   row[<TAB><escaped cell>]...          one line per row the page matched, in match order
//   fail<TAB><record><TAB><field><TAB><escaped reason>   one line per failed record
//   end<TAB><n><TAB><checksum, 16 hex digits>
//
// The first line names the run (the CLI uses the template's hash and the start address), so a
// journal is never resumed with another template. Each page is one record from its "page" line to
// its "end" line; the checksum is the 64-bit FNV-1a hash of the record's bytes from the "p" of
// "page" to the line feed before "end". Pages are numbered 1, 2, 3... without gaps. A record
// is written with one write and flushed to disk (fsync) before the chain goes on, so after a crash
// the file holds every page captured before it and at most one torn record at the end; a reader
// takes the pages up to the last whole one and ignores the rest.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "extractor/engine/record_matcher.h"
#include "extractor/engine/result_row.h"
#include "template/status.h"

namespace quor {

// The 64-bit FNV-1a hash.
std::uint64_t fnv1a64(std::string_view bytes, std::uint64_t seed = 0xcbf29ce484222325ULL);

// One captured page as the journal keeps it.
struct JournalPage {
  std::string url;
  // The page's identity (address and text), which tells a page that repeats an earlier one.
  std::uint64_t key = 0;
  // Every row the page matched, duplicates included, in match order.
  std::vector<ResultRow> rows;
  std::vector<TemplateFailure> failures;
  bool operator==(const JournalPage& other) const;
};

// What a journal holds.
struct JournalContents {
  std::string runId;
  std::vector<JournalPage> pages;
  // Bytes of the header and of the whole pages; anything after them is a torn record.
  std::size_t wholeBytes = 0;
  // True when bytes after the last whole page were left out.
  bool torn = false;
};

// The bytes of the header line, and of page number n's record.
std::string encodeJournalHeader(std::string_view runId);
std::string encodeJournalPage(int number, const JournalPage& page);

// Reads journal bytes: the header and every whole page up to the first record that is torn or
// does not check. Fails only when the header is missing or is not a journal's.
Result<JournalContents> parseJournal(std::string_view bytes);

// A journal open for appending.
class CaptureJournal {
 public:
  ~CaptureJournal();
  CaptureJournal(const CaptureJournal&) = delete;
  CaptureJournal& operator=(const CaptureJournal&) = delete;

  // Starts a new journal at path (mode 0600). Fails, touching nothing, when anything exists at
  // path already: that may be the journal of an interrupted run, or a file of the user's.
  static Result<std::unique_ptr<CaptureJournal>> create(const std::string& path,
                                                        std::string_view runId);

  // Opens the journal at path to go on with it: reads it into contents, cuts off a torn last
  // record, and appends after the last whole page. Fails when path is not a regular file, is not a
  // journal, or names another run than runId (the file is then left as it is).
  static Result<std::unique_ptr<CaptureJournal>> resume(const std::string& path,
                                                        std::string_view runId,
                                                        JournalContents& contents);

  // Appends the next page's record and flushes it to disk. On failure (say, a full disk) the
  // error carries the system's reason; the journal may then end in a torn record, which readers
  // skip.
  Status append(const JournalPage& page);

  // Pages in the journal (read at resume plus appended since).
  int pages() const { return m_pages; }
  const std::string& path() const { return m_path; }

  // Closes and deletes the journal file (after the CSV has been saved).
  Status remove();

 private:
  CaptureJournal(std::string path, int fd, int pages);

  std::string m_path;
  int m_fd = -1;
  int m_pages = 0;
};

// A record sink between the record matcher and the result list that also keeps the current page's
// rows and failures for the journal.
class JournalingSink : public RecordSink {
 public:
  // REQUIRES: inner outlives the sink.
  explicit JournalingSink(RecordSink& inner) : m_inner(inner) {}
  void addRow(ResultRow row) override {
    m_page.rows.push_back(row);
    m_inner.addRow(std::move(row));
  }
  void templateFailed(const TemplateFailure& failure) override {
    m_page.failures.push_back(failure);
    m_inner.templateFailed(failure);
  }
  // The rows and failures since the last call, with url and key set; starts the next page.
  JournalPage takePage(std::string url, std::uint64_t key);

 private:
  RecordSink& m_inner;
  JournalPage m_page;
};

}  // namespace quor
