/*
 * Checks the capture journal's round trip: encodeJournalHeader and encodeJournalPage build the
 * bytes, and parseJournal reads them back as the run id, the pages, the count of bytes that hold
 * whole records and a torn flag. The in-memory tests cover every crash prefix and damaged bytes,
 * which read as the pages before the damage. They also cover inputs that fail as a whole. The file
 * tests drive CaptureJournal through create, append, resume after a half-written page, and remove.
 * They also check that create and resume refuse files they must not touch and leave those files
 * unchanged.
 */
#include "extractor/results/capture_journal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/temp_folder.h"

namespace quor {
namespace {

namespace fs = std::filesystem;

// Pages whose cells hold everything the escapes must carry.
std::vector<JournalPage> samplePages() {
  // Cells carry tabs, backslashes, CR LF, quotes, commas, empty strings and multibyte text. The
  // 64-bit field holds a value with every byte distinct and the all-ones value. The second page
  // has a failure record and no rows, and the third has an empty row and a row with one empty
  // cell.
  return {
      {"http://dir.test/a?q=1&p=1",
       0x0123456789abcdefULL,
       {{"Alder Bakery", "Tel\t(512)", "a\\b"}, {"Birch\r\nBooks", "", "\",\"x"}},
       {}},
      {"http://dir.test/a?q=1&p=2", 2, {}, {{0, 1, "pattern\tfailed\\n"}}},
      {"file:///tmp/%C3%A9 page.html", 0xffffffffffffffffULL, {{}, {""}, {"Café", "ünï"}}, {}},
  };
}

std::string sampleJournal() {
  // The run id itself holds a tab, so the header's escaping is exercised too.
  std::string bytes = encodeJournalHeader("0011 http://dir.test/a\tstart");
  const std::vector<JournalPage> pages = samplePages();
  for (std::size_t i = 0; i < pages.size(); ++i) {
    // Page numbers start at 1 and follow the vector order; parseJournal relies on that order, as
    // the gap case below shows.
    bytes += encodeJournalPage(static_cast<int>(i) + 1, pages[i]);
  }
  return bytes;
}

TEST(CaptureJournalTest, PagesReadBackAsWritten) {
  const std::string bytes = sampleJournal();
  const Result<JournalContents> read = parseJournal(bytes);
  ASSERT_TRUE(read.isOk()) << read.status().toString();
  EXPECT_EQ(read->runId, "0011 http://dir.test/a\tstart");
  EXPECT_EQ(read->pages, samplePages());
  // wholeBytes equals the full length only when the last record ends the input.
  EXPECT_EQ(read->wholeBytes, bytes.size());
  EXPECT_FALSE(read->torn);
  // One line per header, page start, row, failure and page end: nothing a cell holds breaks one.
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), 1 + 3 * 2 + 2 + 1 + 3);
}

// A crash while appending leaves a prefix of the file: every prefix reads as the pages that are
// whole in it.
TEST(CaptureJournalTest, EveryTornPrefixReadsUpToItsLastWholePage) {
  const std::string header = encodeJournalHeader("run");
  const std::vector<JournalPage> pages = samplePages();
  // ends[k] is the byte offset just after page k, with ends[0] as the end of the header, so a cut
  // at ends[k] holds exactly k whole pages.
  std::vector<std::size_t> ends = {header.size()};
  std::string bytes = header;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    bytes += encodeJournalPage(static_cast<int>(i) + 1, pages[i]);
    ends.push_back(bytes.size());
  }
  // Every length from the bare header to the full file is tried, one byte at a time.
  for (std::size_t cut = header.size(); cut <= bytes.size(); ++cut) {
    const Result<JournalContents> read = parseJournal(std::string_view(bytes).substr(0, cut));
    ASSERT_TRUE(read.isOk()) << cut;
    // whole counts the pages that end at or before the cut. For example, a cut one byte short of
    // ends[2] gives whole 1, wholeBytes ends[1] and torn true.
    std::size_t whole = 0;
    while (whole + 1 < ends.size() && ends[whole + 1] <= cut) ++whole;
    ASSERT_EQ(read->pages.size(), whole) << "cut at " << cut;
    EXPECT_EQ(read->wholeBytes, ends[whole]) << cut;
    EXPECT_EQ(read->torn, cut != ends[whole]) << cut;
    // The pages read must be the first ones written, unchanged.
    EXPECT_TRUE(std::equal(read->pages.begin(), read->pages.end(), pages.begin())) << cut;
  }
}

TEST(CaptureJournalTest, DamageEndsTheReadingAtThePageBefore) {
  const std::string good = sampleJournal();
  // Encoded page records start with "page", a tab, the page number and a tab, so these offsets
  // mark where pages 2 and 3 begin.
  const std::size_t page2 = good.find("page\t2\t");
  const std::size_t page3 = good.find("page\t3\t");
  struct Case {
    std::string name;
    std::string bytes;
    std::size_t pages;
  };
  std::string flipped = good;
  flipped[page2 + 30] ^= 0x01;  // a byte inside page 2's record
  std::string zeros = good.substr(0, page3) + std::string(200, '\0');  // a power cut's tail
  std::string gap = good.substr(0, page2) + good.substr(page3);        // page 3 follows page 1
  // All three cases read successfully, keep the pages before the damage and set torn. They differ
  // only in how many pages survive.
  const std::vector<Case> cases = {
      {"a changed byte fails the checksum", flipped, 1},
      {"zeros after page 2", zeros, 2},
      {"a missing page number", gap, 1},
  };
  for (const Case& c : cases) {
    const Result<JournalContents> read = parseJournal(c.bytes);
    ASSERT_TRUE(read.isOk()) << c.name;
    EXPECT_EQ(read->pages.size(), c.pages) << c.name;
    EXPECT_TRUE(read->torn) << c.name;
  }
  // Unlike damage after a good header, these inputs fail outright: empty input, a first line that
  // is not a journal header, a header line whose second field is 9, and a header with no line end.
  for (const std::string bad : {"", "not a journal\n", "QUOR-JOURNAL\t9\trun\n", "QUOR-JOURNAL"}) {
    EXPECT_FALSE(parseJournal(bad).isOk()) << bad;
  }
}

class CaptureJournalFileTest : public testing::TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    // Each test gets a fresh journal path inside its own temporary folder.
    m_path = path("rows.csv.journal");
  }

  std::string m_path;
};

TEST_F(CaptureJournalFileTest, AppendResumeAndRemove) {
  const std::vector<JournalPage> pages = samplePages();
  {
    // The inner scope ends the journal's lifetime before the file is inspected and reopened.
    auto journal = CaptureJournal::create(m_path, "run A");
    ASSERT_TRUE(journal.isOk()) << journal.status().toString();
    ASSERT_TRUE((*journal)->append(pages[0]).isOk());
    ASSERT_TRUE((*journal)->append(pages[1]).isOk());
    EXPECT_EQ((*journal)->pages(), 2);
  }
  // The created file is readable and writable by its owner alone.
  EXPECT_EQ(fs::status(m_path).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  // Killed while appending page 3: half of its record is on disk.
  const std::string page3 = encodeJournalPage(3, pages[2]);
  // Appending half of the encoded page 3 reproduces a crash during the third append.
  std::ofstream(m_path, std::ios::binary | std::ios::app) << page3.substr(0, page3.size() / 2);

  JournalContents contents;
  // resume fills contents with what parseJournal finds and returns a journal that goes on
  // numbering from the last whole page.
  auto resumed = CaptureJournal::resume(m_path, "run A", contents);
  ASSERT_TRUE(resumed.isOk()) << resumed.status().toString();
  EXPECT_TRUE(contents.torn);
  EXPECT_EQ(contents.pages, (std::vector<JournalPage>{pages[0], pages[1]}));
  // This append is numbered 3 and follows page 2 directly, so the half record must already be
  // gone.
  ASSERT_TRUE((*resumed)->append(pages[2]).isOk());
  EXPECT_EQ((*resumed)->pages(), 3);

  const Result<JournalContents> after = parseJournal(testing::slurp(m_path));
  ASSERT_TRUE(after.isOk());
  EXPECT_FALSE(after->torn) << "the torn record was cut off before appending";
  EXPECT_EQ(after->pages, pages);

  // remove deletes the journal file from disk.
  ASSERT_TRUE((*resumed)->remove().isOk());
  EXPECT_FALSE(fs::exists(m_path));
}

TEST_F(CaptureJournalFileTest, RefusalsLeaveTheFileAlone) {
  // The file at the journal path is not a journal, so create and resume must both refuse it.
  std::ofstream(m_path, std::ios::binary) << "a file of the user's";
  EXPECT_FALSE(CaptureJournal::create(m_path, "run").isOk());
  JournalContents contents;
  EXPECT_FALSE(CaptureJournal::resume(m_path, "run", contents).isOk());
  EXPECT_EQ(testing::slurp(m_path), "a file of the user's");

  const std::string other = (m_dir / "other.journal").string();
  ASSERT_TRUE(CaptureJournal::create(other, "template 1 http://a").isOk());
  const std::string before = testing::slurp(other);
  // A journal written for one run id cannot be resumed under another, and the refusal names the
  // reason.
  const auto wrongRun = CaptureJournal::resume(other, "template 2 http://a", contents);
  ASSERT_FALSE(wrongRun.isOk());
  EXPECT_NE(wrongRun.status().message().find("another run"), std::string::npos);
  EXPECT_EQ(testing::slurp(other), before);

  const std::string link = (m_dir / "link.journal").string();
  // A symlink to a valid journal is refused, as is a path that does not exist.
  fs::create_symlink(other, link);
  EXPECT_FALSE(CaptureJournal::resume(link, "template 1 http://a", contents).isOk());
  EXPECT_FALSE(CaptureJournal::resume((m_dir / "none").string(), "run", contents).isOk());
}

}  // namespace
}  // namespace quor
