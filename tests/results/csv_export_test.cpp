/*
 * Tests the CSV export of a ResultList and the writers built on it. A CSV file is the UTF-8
 * byte-order mark followed by one CR LF-ended line per item. Each value is in double quotes with
 * its own quotes doubled, each CR or LF becomes a middle dot, and values joined by kValueJoiner
 * become separate columns. The file holds every item in list order, whatever the check marks.
 * Saves replace the target whole through a temporary file, and any failure leaves the old file and
 * no leftovers. Later tests cover the csv, csv-header and jsonl row formats, the column names
 * taken from a template, and the save dialog's extension handling.
 */
#include "extractor/results/csv_export.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "extractor/engine/record_matcher.h"
#include "template/atomic_file.h"
#include "template/template.h"
#include "tests/support/temp_folder.h"

namespace quor {
namespace {

namespace fs = std::filesystem;

// The UTF-8 byte-order mark that starts each CSV file.
constexpr char kBom[] = "\xEF\xBB\xBF";
// The joiner as a std::string, so cases can build joined cells with +. A joined cell is written as
// one column per part.
const std::string J = kValueJoiner;

// The temporary stream is closed at the end of the statement, so the file is complete before the
// next line reads it.
void writeFile(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

// The empty name opens the root collation, which the list uses for its Name order.
std::unique_ptr<ResultList> makeList() {
  auto c = Collation::open("");
  EXPECT_TRUE(c.isOk());
  return std::make_unique<ResultList>(std::move(c).value());
}

class CsvExportTest : public testing::TempFolderTest {
 protected:
  // Files in m_dir other than the given ones: leftovers of a failed write.
  std::vector<std::string> otherFiles(const std::vector<std::string>& expected) {
    std::vector<std::string> others;
    for (const auto& entry : fs::directory_iterator(m_dir)) {
      const std::string name = entry.path().filename().string();
      if (std::find(expected.begin(), expected.end(), name) == expected.end()) {
        others.push_back(name);
      }
    }
    return others;
  }

  // Each test starts with its own empty list.
  std::unique_ptr<ResultList> m_list = makeList();
};

TEST_F(CsvExportTest, WorkedExampleMatchesGoldenFile) {
  const std::string dir = std::string(QUOR_TEST_DATA) + "/results/worked_example/";
  auto tmpl = readTemplate(dir + "template.qvt");
  ASSERT_TRUE(tmpl.isOk()) << tmpl.status().toString();
  ASSERT_EQ(tmpl->fields.size(), 4u);
  RecordMatcher matcher(*tmpl);
  // The list itself is the sink, so each record the matcher finds is appended through the
  // duplicate rule.
  const Status s = matcher.AnalyzeNewData(testing::slurp(dir + "page.txt"), *m_list);
  ASSERT_TRUE(s.isOk()) << s.toString();
  EXPECT_TRUE(m_list->failures().empty());
  EXPECT_EQ(csvText(*m_list), testing::slurp(dir + "rows.csv"));

  // The same bytes through the stream and the file layers.
  std::ostringstream stream;
  EXPECT_TRUE(writeCsv(*m_list, stream));
  EXPECT_EQ(stream.str(), testing::slurp(dir + "rows.csv"));
  // One check mark is set because a save refuses a list with none checked. The file still holds
  // every row.
  m_list->setChecked(0, true);
  ASSERT_TRUE(MySaveToCSV(*m_list, (m_dir / "out.csv").string()).isOk());
  EXPECT_EQ(testing::slurp(m_dir / "out.csv"), testing::slurp(dir + "rows.csv"));
}

TEST_F(CsvExportTest, LineBytes) {
  struct Case {
    const char* name;
    ResultRow row;
    std::string line;
  };
  // U+00B7 middle dot in UTF-8. Each CR and each LF becomes one dot, so CR LF gives two dots.
  const std::string dot = "\xC2\xB7";
  const Case cases[] = {
      {"plain", {"Joe", "1 Main St"}, "\"Joe\",\"1 Main St\"\r\n"},
      {"empty values", {"", "x", ""}, "\"\",\"x\",\"\"\r\n"},
      {"one field", {"Solo"}, "\"Solo\"\r\n"},
      {"CR LF, lone LF, lone CR",
       {"a\r\nb", "c\nd", "e\rf"},
       "\"a" + dot + dot + "b\",\"c" + dot + "d\",\"e" + dot + "f\"\r\n"},
      {"a value's own quotes doubled",
       {"12\" pizza", "say \"hi\"", "\""},
       "\"12\"\" pizza\",\"say \"\"hi\"\"\",\"\"\"\"\r\n"},
      {"joiners become columns",
       {"Austin" + J + "TX" + J + "78701", "z"},
       "\"Austin\",\"TX\",\"78701\",\"z\"\r\n"},
      {"quotes inside joined values",
       {"Joe's", "\"Best\" Bar" + J + "TX" + J, "x"},
       "\"Joe's\",\"\"\"Best\"\" Bar\",\"TX\",\"\",\"x\"\r\n"},
      {"quote, comma, quote of the page's own text is one value",
       {"a\",\"b", "c"},
       "\"a\"\",\"\"b\",\"c\"\r\n"},
      {"blanks, tabs and commas stay", {" a, b\t", "  "}, "\" a, b\t\",\"  \"\r\n"},
      {"non-ASCII as UTF-8",
       {"Caf\xC3\xA9 M\xC3\xBCller", "\xE6\x9D\xB1\xE4\xBA\xAC"},
       "\"Caf\xC3\xA9 M\xC3\xBCller\",\"\xE6\x9D\xB1\xE4\xBA\xAC\"\r\n"},
      {"middle dot already there", {"a" + dot + "b"}, "\"a" + dot + "b\"\r\n"},
  };
  // Each row goes through a fresh RowStore, so appendCsvLine reads a StoredRow, the same form the
  // list writes from.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RowStore store;
    const auto id = store.Append(c.row);
    ASSERT_TRUE(id);
    std::string line;
    appendCsvLine(store.row(*id), line);
    EXPECT_EQ(line, c.line);
  }
}

// The fields of one CSV line as a reader that follows the common CSV rules sees them: a value
// between double quotes, a doubled quote inside it standing for one quote.
std::vector<std::string> readCsvLine(std::string_view line) {
  // Starts with one empty field, and a comma outside quotes opens the next one. CR and LF outside
  // quotes are dropped, so the line end adds nothing. For example, "\"a\"\",\"\"b\",\"c\"\r\n"
  // reads as {"a\",\"b", "c"}.
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
        fields.back() += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        fields.back() += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      fields.emplace_back();
    } else if (c != '\r' && c != '\n') {
      fields.back() += c;
    }
  }
  return fields;
}

TEST_F(CsvExportTest, QuotesInCapturedValuesKeepEveryColumnInPlace) {
  // A name with quotes, markup a cleaner left in a field, a formula split into columns and a
  // multiple field: a CSV reader sees each value in its own column, quotes and all.
  ExtractionTemplate t;
  t.fields.resize(4);
  t.fields[0].tag = "SPANname";
  t.fields[1].tag = "DIVnote";
  t.fields[2].tag = "SPANcity";
  t.fields[2].formula = "{*}, {AA}";
  t.fields[3].tag = "LI";
  t.fields[3].multiple = true;
  RecordMatcher matcher(t);
  const std::string page =
      "Key?\r\nSPANname: Joe \"The Pipe\" Smith\r\nDIVnote: <a href=\"/x\">more</a>\r\n"
      "SPANcity: Austin, TX\r\nLI: 24\" pipes\r\nLI: a \",\" b\r\n";
  ASSERT_TRUE(matcher.AnalyzeNewData(page, *m_list).isOk());
  const std::string text = csvText(*m_list);
  ASSERT_TRUE(text.starts_with(kBom));
  // substr(3) skips the three BOM bytes. Four fields give six values: the city formula gives
  // "Austin" and "TX", and the multiple LI field gives one value per LI line.
  EXPECT_EQ(readCsvLine(std::string_view(text).substr(3)),
            (std::vector<std::string>{"Joe \"The Pipe\" Smith", "<a href=\"/x\">more</a>", "Austin",
                                      "TX", "24\" pipes", "a \",\" b"}));
}

TEST_F(CsvExportTest, EveryRowInListOrderWhateverItsCheckMark) {
  // The rows are appended from n49 down to n00, yet the expected file starts at n00, so the file
  // follows the list's Name order, not the append order. The zero padding keeps n09 before n10.
  for (int i = 49; i >= 0; --i) {
    char name[8];
    std::snprintf(name, sizeof name, "n%02d", i);
    m_list->Append({name, std::to_string(i)});
  }
  m_list->setChecked(17, true);
  ASSERT_TRUE(checkBeforeSave(*m_list).isOk());
  std::string expected = kBom;
  for (int i = 0; i < 50; ++i) {
    char line[32];
    std::snprintf(line, sizeof line, "\"n%02d\",\"%d\"\r\n", i, i);
    expected += line;
  }
  EXPECT_EQ(csvText(*m_list), expected);

  // After a sort by column the file follows the shown order; rows of different lengths keep
  // their own numbers of values.
  m_list->Append({"", "tail", "third", "fourth"});
  // Column 1 compares as text, not as numbers: "tail" comes first, then "9", "8", and so on, and
  // "10" falls just before "1" near the end.
  m_list->sortByColumn(1, SortOrder::kDescending);
  const std::string text = csvText(*m_list);
  EXPECT_TRUE(
      text.starts_with(std::string(kBom) +
                       "\"\",\"tail\",\"third\",\"fourth\"\r\n\"n09\",\"9\"\r\n\"n08\",\"8\"\r\n"))
      << text.substr(0, 80);
  EXPECT_TRUE(text.ends_with("\"n10\",\"10\"\r\n\"n01\",\"1\"\r\n\"n00\",\"0\"\r\n"));
  EXPECT_EQ(m_list->checkedCount(), 1u) << "saving leaves the check marks alone";
}

TEST_F(CsvExportTest, SaveChecksAndMessages) {
  // An empty list fails first, then a list that has rows but no check mark.
  EXPECT_EQ(checkBeforeSave(*m_list).toString(), "No data to be saved!");
  m_list->Append({"a"});
  EXPECT_EQ(checkBeforeSave(*m_list).toString(), "No selection checked in grid!");
  m_list->SelectAll();
  EXPECT_TRUE(checkBeforeSave(*m_list).isOk());
  EXPECT_EQ(cannotBeSavedMessage("/x/y.csv"),
            "File /x/y.csv cannot be saved! \n\rPlease retry later, or save to a different "
            "location on your computer...");
}

TEST_F(CsvExportTest, EmptyListTouchesNoFile) {
  const fs::path target = m_dir / "keep.csv";
  writeFile(target, "old");
  // An empty list reports success but writes nothing. The old file keeps its bytes and no new file
  // appears.
  EXPECT_TRUE(MySaveToCSV(*m_list, target.string()).isOk());
  EXPECT_EQ(testing::slurp(target), "old");
  EXPECT_TRUE(MySaveToCSV(*m_list, (m_dir / "new.csv").string()).isOk());
  EXPECT_FALSE(fs::exists(m_dir / "new.csv"));
}

TEST_F(CsvExportTest, ReplacesAnExistingFileWhole) {
  const fs::path target = m_dir / "data.csv";
  writeFile(target, std::string(10000, 'x'));
  ::chmod(target.c_str(), 0640);
  m_list->Append({"a", "b"});
  ASSERT_TRUE(MySaveToCSV(*m_list, target.string()).isOk());
  EXPECT_EQ(testing::slurp(target), std::string(kBom) + "\"a\",\"b\"\r\n")
      << "truncated, not appended";
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_TRUE(otherFiles({"data.csv"}).empty());

  // Through a symbolic link: the file it points to is replaced, the link stays.
  const fs::path link = m_dir / "link.csv";
  fs::create_symlink(target, link);
  m_list->Append({"c"});
  ASSERT_TRUE(MySaveToCSV(*m_list, link.string()).isOk());
  EXPECT_TRUE(fs::is_symlink(link));
  // The second save writes the whole list, so the file holds both rows.
  EXPECT_EQ(testing::slurp(target), std::string(kBom) + "\"a\",\"b\"\r\n\"c\"\r\n");
}

TEST_F(CsvExportTest, UnwritablePlacesGiveTheMessageAndLoseNothing) {
  m_list->Append({"a"});
  writeFile(m_dir / "plain", "not a folder");
  fs::create_directory(m_dir / "folder");
  // Each target fails in a different way, and each must give the same user message.
  const std::string targets[] = {
      (m_dir / "plain" / "x.csv").string(),    // the parent is a regular file
      (m_dir / "missing" / "x.csv").string(),  // the parent does not exist
      (m_dir / "folder").string(),             // the target is a folder
      "/proc/quor-test.csv",                   // a file system that takes no new files
  };
  for (const std::string& target : targets) {
    SCOPED_TRACE(target);
    const Status s = MySaveToCSV(*m_list, target);
    ASSERT_FALSE(s.isOk());
    EXPECT_EQ(s.message(), cannotBeSavedMessage(target));
    // writeCsvFile gives the detailed reason, where MySaveToCSV gives only the message for the
    // user.
    EXPECT_FALSE(writeCsvFile(*m_list, target).message().empty());
  }
  EXPECT_EQ(testing::slurp(m_dir / "plain"), "not a folder");
  EXPECT_TRUE(fs::is_directory(m_dir / "folder"));
  EXPECT_TRUE(fs::is_empty(m_dir / "folder"));
  EXPECT_EQ(otherFiles({"plain", "folder"}), std::vector<std::string>{});
  EXPECT_EQ(m_list->size(), 1u);
}

TEST_F(CsvExportTest, FullDiskLeavesTheOldFileIntact) {
  // A file-size limit makes the write fail part-way, as a full disk does, even for root.
  const fs::path target = m_dir / "data.csv";
  const std::string old = std::string(kBom) + "\"old\"\r\n";
  writeFile(target, old);
  for (int i = 0; i < 20000; ++i) m_list->Append({"row " + std::to_string(i), "some text"});

  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Writing past the size limit raises SIGXFSZ, which would otherwise end the process. Ignoring it
  // turns the overrun into a failed write. The old handler and limit are restored before any
  // assertion can return early.
  const auto previousHandler = ::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  // Each line such as "\"row 12345\",\"some text\"\r\n" is about 25 bytes, so 20000 rows come to
  // roughly 500 KB, well past the 64 KiB limit.
  small.rlim_cur = 64 * 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const Status s = MySaveToCSV(*m_list, target.string());
  // Called while the limit still holds, to capture the underlying reason for the failure.
  const Status detail = writeCsvFile(*m_list, target.string());
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, previousHandler);

  ASSERT_FALSE(s.isOk());
  EXPECT_EQ(s.message(), cannotBeSavedMessage(target.string()));
  EXPECT_NE(detail.message().find("cannot write"), std::string::npos) << detail.message();
  EXPECT_EQ(testing::slurp(target), old);
  EXPECT_TRUE(otherFiles({"data.csv"}).empty()) << "the temporary file is removed";
  EXPECT_EQ(m_list->size(), 20000u);

  // Without the limit the same list saves.
  ASSERT_TRUE(MySaveToCSV(*m_list, target.string()).isOk());
  // Confirms the list really exceeds the limit, so the earlier failure came from the limit.
  EXPECT_GT(fs::file_size(target), 64u * 1024);
}

TEST_F(CsvExportTest, WriterThatGivesUpLeavesTheTargetAlone) {
  const fs::path target = m_dir / "t.txt";
  writeFile(target, "before");
  // The writer sends part of its output and then returns an error. The status is passed through
  // unchanged, the target keeps "before", and the temporary file is removed.
  const Status s = writeStreamAtomically(target.string(), [](std::ostream& out) {
    out << "half of it";
    return Status::error("stopped");
  });
  EXPECT_EQ(s.toString(), "stopped");
  EXPECT_EQ(testing::slurp(target), "before");
  EXPECT_TRUE(otherFiles({"t.txt"}).empty());

  // A new file gets the usual mode for new files.
  const mode_t mask = ::umask(022);
  ASSERT_TRUE(writeStreamAtomically((m_dir / "n.txt").string(), [](std::ostream& out) {
                out << "new";
                return Status::ok();
              }).isOk());
  ::umask(mask);
  EXPECT_EQ(testing::slurp(m_dir / "n.txt"), "new");
  EXPECT_EQ(fs::status(m_dir / "n.txt").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                fs::perms::others_read);
}

// What the dialog offers as the user switches file types: first "QuorPages Data.csv"; type 1
// makes it .xls, type 2 .csv again, and any other index keeps the last choice.
TEST(SaveDialogTest, TypeChangeAndDefaultExtension) {
  // A fresh dialog state offers "QuorPages Data" with the csv extension.
  SaveDialogState sd;
  EXPECT_EQ(withDefaultExtension(sd.fileName, sd.defaultExt), "QuorPages Data.csv");
  const std::pair<int, const char*> steps[] = {
      {1, "QuorPages Data.xls"}, {0, "QuorPages Data.xls"},  {3, "QuorPages Data.xls"},
      {2, "QuorPages Data.csv"}, {-1, "QuorPages Data.csv"}, {1, "QuorPages Data.xls"}};
  // Indices 0, 3 and -1 leave the extension as the last change set it.
  for (const auto& [index, offered] : steps) {
    SCOPED_TRACE(index);
    sd.filterIndex = index;
    SDTypeChange(sd);
    EXPECT_EQ(withDefaultExtension(sd.fileName, sd.defaultExt), offered);
  }
  // The extension is added only when the name has none. The dot in the folder "my.dir" does not
  // count, and an empty extension leaves the name as it is.
  const std::tuple<const char*, const char*, const char*> names[] = {
      {"QuorPages Data", "xls", "QuorPages Data.xls"},
      {"QuorPages Data", "csv", "QuorPages Data.csv"},
      {"list.txt", "csv", "list.txt"},
      {"/home/u/my.dir/list", "csv", "/home/u/my.dir/list.csv"},
      {"list", "", "list"},
  };
  for (const auto& [name, ext, expected] : names) {
    EXPECT_EQ(withDefaultExtension(name, ext), expected);
  }
}

// ---- --format and --keep-order

// A list of three rows appended in the order Cy, Al, Bo (Name order: Al, Bo, Cy), with a cell
// of joined values, a comma, a quote, a line break and a byte that is not UTF-8 among them.
class RowFormatTest : public ::testing::Test {
 protected:
  // DIVtag is the only multiple column. The rows cover joined values, a comma, quotes, CR LF and
  // the byte 0xFE, which is not valid UTF-8.
  void SetUp() override {
    m_list->Append({"Cy", "x" + J + "y", "1,5"});
    m_list->Append({"Al", "say \"hi\"", "a\r\nb"});
    m_list->Append({"Bo", "",
                    "\xFE"
                    "ok"});
    m_how.columns = {{"SPANname", false}, {"DIVtag", true}, {"SPANnote", false}};
  }
  // Sets the format and order, writes both through the stream and as a string, and checks that the
  // two agree.
  std::string text(RowFormat format, RowOrder order) {
    m_how.format = format;
    m_how.order = order;
    std::ostringstream streamed;
    EXPECT_TRUE(writeRows(*m_list, m_how, streamed));
    const std::string whole = rowsText(*m_list, m_how);
    EXPECT_EQ(streamed.str(), whole) << "the stream and the string agree";
    return whole;
  }
  std::unique_ptr<ResultList> m_list = makeList();
  RowExport m_how;
};

TEST_F(RowFormatTest, EachFormatInEachOrder) {
  struct Case {
    std::string name;
    RowFormat format;
    RowOrder order;
    std::string expected;
  };
  // Capture order keeps Cy, Al, Bo. csv-header quotes only cells holding a quote, comma or line
  // break, and writes a joined cell of the multiple column as its parts split by LF. jsonl gives
  // the multiple column an array, even an empty one, escapes CR LF, and turns 0xFE into U+FFFD.
  // The literals are split after \xB7 because a following "b" would be read as another hex digit.
  const std::vector<Case> cases = {
      {"csv in Name order is the CSV file", RowFormat::kCsv, RowOrder::kList, csvText(*m_list)},
      {"csv in capture order", RowFormat::kCsv, RowOrder::kCapture,
       std::string(kBom) + "\"Cy\",\"x\",\"y\",\"1,5\"\r\n"
                           "\"Al\",\"say \"\"hi\"\"\",\"a\xC2\xB7\xC2\xB7"
                           "b\"\r\n"
                           "\"Bo\",\"\",\"\xFE"
                           "ok\"\r\n"},
      {"csv-header: one column per field, quoted only where needed", RowFormat::kCsvHeader,
       RowOrder::kList,
       "SPANname,DIVtag,SPANnote\r\n"
       "Al,\"say \"\"hi\"\"\",a\xC2\xB7\xC2\xB7"
       "b\r\n"
       "Bo,,\xFE"
       "ok\r\n"
       "Cy,\"x\ny\",\"1,5\"\r\n"},
      {"jsonl: a multiple field is always an array", RowFormat::kJsonl, RowOrder::kCapture,
       "{\"SPANname\":\"Cy\",\"DIVtag\":[\"x\",\"y\"],\"SPANnote\":\"1,5\"}\n"
       "{\"SPANname\":\"Al\",\"DIVtag\":[\"say \\\"hi\\\"\"],\"SPANnote\":\"a\\r\\nb\"}\n"
       "{\"SPANname\":\"Bo\",\"DIVtag\":[],\"SPANnote\":\"\xEF\xBF\xBDok\"}\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(text(c.format, c.order), c.expected);
  }
}

TEST_F(RowFormatTest, JsonlSplitsJoinedValuesOfAnyFieldAndNamesCellsBeyondTheColumns) {
  auto list = makeList();
  // A formula's three groups in a single field, and a row with a cell no column names.
  list->Append({"Joe", "Austin" + J + "TX" + J + "78701", "\x01\t\\", "extra"});
  RowExport how;
  how.format = RowFormat::kJsonl;
  how.columns = {{"SPANname", false}, {"SPANcity", false}, {"SPANcode", false}};
  EXPECT_EQ(rowsText(*list, how),
            "{\"SPANname\":\"Joe\",\"SPANcity\":[\"Austin\",\"TX\",\"78701\"],"
            "\"SPANcode\":\"\\u0001\\t\\\\\",\"#3\":\"extra\"}\n");

  // csv-header keeps every cell too, and fills a short row with empty fields.
  auto shortList = makeList();
  shortList->Append({"Joe"});
  how.format = RowFormat::kCsvHeader;
  // A row shorter than the columns gets empty fields after its last cell.
  EXPECT_EQ(rowsText(*shortList, how), "SPANname,SPANcity,SPANcode\r\nJoe,,\r\n");
}

TEST(RowColumnsTest, TemplateColumnsAreTheTagsMadeUnique) {
  ExtractionTemplate t;
  t.fields.resize(5);
  t.fields[0].tag = "SPANname";
  t.fields[1].tag = "SPANphone";
  t.fields[2].tag = "SPANphone";
  t.fields[2].multiple = true;
  t.fields[3].tag = "";
  t.fields[4].tag = "SPANphone#2";
  // A repeated tag gets "#2" and an empty tag becomes "--". A tag that already equals a made-up
  // name gets a further "#2". The multiple flag is copied from each field.
  const std::vector<RowColumn> columns = templateColumns(t);
  std::vector<std::string> names;
  for (const RowColumn& c : columns) names.push_back(c.name);
  EXPECT_EQ(names, (std::vector<std::string>{"SPANname", "SPANphone", "SPANphone#2", "--",
                                             "SPANphone#2#2"}));
  EXPECT_TRUE(columns[2].multiple);
  EXPECT_FALSE(columns[1].multiple);
}

TEST(RowColumnsTest, FormatNames) {
  // Only the exact lowercase names are accepted.
  EXPECT_EQ(parseRowFormat("csv"), RowFormat::kCsv);
  EXPECT_EQ(parseRowFormat("csv-header"), RowFormat::kCsvHeader);
  EXPECT_EQ(parseRowFormat("jsonl"), RowFormat::kJsonl);
  EXPECT_EQ(parseRowFormat("json"), std::nullopt);
  EXPECT_EQ(parseRowFormat("CSV"), std::nullopt);
}

TEST_F(CsvExportTest, RowsFileIsReplacedAtomicallyInTheChosenFormat) {
  m_list->Append({"Al", "1"});
  const std::string target = (m_dir / "rows.jsonl").string();
  writeFile(target, "old");
  RowExport how;
  how.format = RowFormat::kJsonl;
  how.columns = {{"a", false}, {"b", false}};
  // The old "old" content is replaced, and no temporary file is left beside the target.
  ASSERT_TRUE(writeRowsFile(*m_list, how, target).isOk());
  EXPECT_EQ(testing::slurp(target), "{\"a\":\"Al\",\"b\":\"1\"}\n");
  EXPECT_TRUE(otherFiles({"rows.jsonl"}).empty());
}

}  // namespace
}  // namespace quor
