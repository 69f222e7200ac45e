// End to end: the real quor binary captures a fixture site that a loopback server serves.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "cli/verb_support.h"
#include "tests/support/fixture_site.h"
#include "tests/support/loopback_server.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_folder.h"

// Declared so posix_spawn below can hand the test process's own environment to the spawned quor.
extern char** environ;

namespace quor {
namespace {

using std::chrono::milliseconds;
using testing::HttpRequest;
using testing::LoopbackServer;
using testing::runCommand;
using testing::slurp;
namespace fs = std::filesystem;

// The folder of fixture pages, templates and expected CSV files; every URL the server hands out
// names a file here.
const std::string kSite = std::string(QUOR_TEST_DATA) + "/site/";
// The byte order mark that quor's CSV output starts with, as the expected outputs in
// FormatsAndCaptureOrder show; names() skips it.
constexpr char kBom[] = "\xEF\xBB\xBF";

// Serves the fixture site; /slow.html answers after `slowDelay` with chain page 2.
class SiteServer {
 public:
  // slowDelay defaults to none; the third argument is the body /slow.html answers with, chain page
  // 2's HTML.
  explicit SiteServer(milliseconds slowDelay = milliseconds(0))
      : m_server(testing::fixtureSite(kSite, slowDelay, slurp(kSite + "chain2.html"))) {}

  // Page names are passed without the leading slash, e.g. url("chain1.html") asks the server for
  // /chain1.html.
  std::string url(const std::string& page) const { return m_server.url("/" + page); }
  // Request targets in the order they arrived, with any query string and with every repeat, so
  // tests can compare whole vectors to see which pages quor loaded and how often.
  std::vector<std::string> paths() const {
    std::vector<std::string> out;
    for (const HttpRequest& r : m_server.requests()) out.push_back(r.target);
    return out;
  }

 private:
  LoopbackServer m_server;
};

// TempFolderTest supplies path(), m_dir, createFile and entryNames over a fresh folder for each
// test.
class ExtractCliTest : public testing::TempFolderTest {
 protected:
  // A template of the fixture listings with the given next-page rule.
  std::string templateWith(const std::string& type, const std::string& pattern,
                           const std::string& linkType = {}) {
    // Three fields (name, phone, mail) with the phone and e-mail flags set, so rows come out as
    // the fixture CSV files have them; only the next-page rule varies.
    std::string text =
        "[Fields]\r\nFieldCount=3\r\n0=SPANname\r\n1=SPANphone\r\n2=AmailIT\r\n"
        "[Phones]\r\n1=1\r\n[Emails]\r\n2=1\r\n[NextPage]\r\nType=" +
        type + "\r\nPattern=" + pattern + "\r\n";
    // An empty linkType leaves the key out of the rule.
    if (!linkType.empty()) text += "LinkType=" + linkType + "\r\n";
    // The file is named after the type, e.g. NextPagebyText.qvt, so two rules in one test write
    // different files.
    const std::string file = path(type + ".qvt");
    std::ofstream(file, std::ios::binary) << text;
    return file;
  }
  // The names (first cells) of a CSV written by quor, in file order.
  static std::vector<std::string> names(const std::string& csv) {
    std::vector<std::string> out;
    // A leading byte order mark is skipped only at offset 0.
    std::size_t pos = csv.rfind(kBom, 0) == 0 ? 3 : 0;
    // Each CR LF line yields the text between its first two quotes, e.g. "\"Alder
    // Bakery\",\"...\"\r\n" gives Alder Bakery; an empty CSV gives no names.
    while (pos < csv.size()) {
      const std::size_t end = csv.find("\r\n", pos);
      const std::string line = csv.substr(pos, end - pos);
      out.push_back(line.substr(1, line.find('"', 1) - 1));
      // A last line without CR LF is taken to the end and ends the loop; a CSV ending in CR LF
      // stops when pos reaches its size, with no empty name after it.
      if (end == std::string::npos) break;
      pos = end + 2;
    }
    return out;
  }
};

// chain1 to chain2 to chain3: five distinct rows, and the file must equal chain.csv byte for byte.
TEST_F(ExtractCliTest, ThreePageChainWritesEveryRowOnceInNameOrder) {
  SiteServer site;
  const std::string out = path("rows.csv");
  const auto r = runCommand(
      QUOR_BINARY, {"extract", kSite + "chain.qvt", "-o", out, "--start", site.url("chain1.html")});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  // Birch and Cedar stand on two pages each; the file holds them once.
  EXPECT_EQ(slurp(out), slurp(kSite + "chain.csv"));
  // Each page is asked for exactly once, in chain order.
  EXPECT_EQ(site.paths(),
            (std::vector<std::string>{"/chain1.html", "/chain2.html", "/chain3.html"}));
  // With -o the rows go to the file and standard output stays empty.
  EXPECT_EQ(r.out, "");
  // Standard error is not a terminal here: one plain line per page.
  EXPECT_NE(r.err.find("page 1: 2 new rows, 2 in all: " + site.url("chain1.html")),
            std::string::npos)
      << r.err;
  // "in all" counts rows kept so far: 2 after page 1, 4 after page 2.
  EXPECT_NE(r.err.find("page 2: 2 new rows, 4 in all: " + site.url("chain2.html")),
            std::string::npos)
      << r.err;
  // One new row on page 3 is written "1 new row", in the singular.
  EXPECT_NE(r.err.find("page 3: 1 new row, 5 in all"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("5 rows from 3 pages written to " + out), std::string::npos) << r.err;

  // Without -o the same bytes go to standard output.
  const auto toStdout =
      runCommand(QUOR_BINARY, {"extract", kSite + "chain.qvt", "--start", site.url("chain1.html")});
  // The same run without -o must print exactly the fixture bytes.
  ASSERT_EQ(toStdout.exitStatus, 0) << toStdout.err;
  EXPECT_EQ(toStdout.out, slurp(kSite + "chain.csv"));
}

// Each case lists the expected names and how many requests the server saw; --max-pages 9 is more
// than the chain's three pages, so it ends at its last page.
TEST_F(ExtractCliTest, PageLimitsStopTheChain) {
  struct Case {
    std::vector<std::string> options;
    std::vector<std::string> expectedNames;
    std::size_t requests;
  };
  const std::vector<Case> cases = {
      {{"--single"}, {"Alder Bakery", "Birch Books"}, 1},
      {{"--max-pages", "2"}, {"Alder Bakery", "Birch Books", "Cedar Cafe", "Dogwood Deli"}, 2},
      {{"--max-pages", "9", "--delay", "50"},
       {"Alder Bakery", "Birch Books", "Cedar Cafe", "Dogwood Deli", "Elm Electric"},
       3},
  };
  for (const Case& c : cases) {
    // A fresh server per case, so paths() counts only this run's requests.
    SiteServer site;
    const std::string out = path("rows.csv");
    std::vector<std::string> args = {"extract", kSite + "chain.qvt", "-o",
                                     out,       "--start",           site.url("chain1.html")};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const auto r = runCommand(QUOR_BINARY, args);
    // The first option names the failing case in the messages.
    ASSERT_EQ(r.exitStatus, 0) << c.options[0] << ": " << r.err;
    EXPECT_EQ(names(slurp(out)), c.expectedNames) << c.options[0];
    EXPECT_EQ(site.paths().size(), c.requests) << c.options[0];
  }
}

// From types.html each rule type must follow its own link; the run makes exactly two requests and
// writes two rows, one of them reachedName.
TEST_F(ExtractCliTest, EachNextPageTypeFollowsItsOwnLink) {
  struct Case {
    std::string type;
    std::string pattern;
    std::string target;
    std::string reachedName;
  };
  const std::vector<Case> cases = {
      {"NextPagebyText", "onward", "/by-text.html", "Dogwood Deli"},
      {"NextPagebyID", "FORWARD", "/by-id.html", "Elm Electric"},
      {"NextPagebyClass", "pager-next", "/by-class.html", "Cedar Cafe"},
      // The file loses quotes that enclose a whole value, so the quoted alternative has company.
      {"NextPagebyTitle", "\"next RESULTS\" | unused", "/by-title.html", "Birch Books"},
      {"NextPagebyImage", "Arrow-Right", "/by-image.html", "Image Target"},
  };
  for (const Case& c : cases) {
    SiteServer site;
    const std::string out = path("rows.csv");
    // templateWith writes a separate file per type, so cases do not overwrite each other's
    // template.
    const auto r = runCommand(QUOR_BINARY, {"extract", templateWith(c.type, c.pattern), "-o", out,
                                            "--start", site.url("types.html")});
    ASSERT_EQ(r.exitStatus, 0) << c.type << ": " << r.err;
    EXPECT_EQ(site.paths(), (std::vector<std::string>{"/types.html", c.target})) << c.type;
    const std::vector<std::string> rows = names(slurp(out));
    EXPECT_EQ(rows.size(), 2u) << c.type;
    EXPECT_NE(std::find(rows.begin(), rows.end(), c.reachedName), rows.end()) << c.type;
  }
}

TEST_F(ExtractCliTest, LinkTypeInputSubmitsTheFormWhenWrittenInCapitals) {
  SiteServer site;
  const std::string out = path("rows.csv");
  // LinkType=INPUT in capitals makes quor submit form.html's form, which shows up as the request
  // /form-results.html?page=2.
  auto r = runCommand(QUOR_BINARY, {"extract", templateWith("NextPagebyClass", "go-next", "INPUT"),
                                    "-o", out, "--start", site.url("form.html")});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(site.paths(), (std::vector<std::string>{"/form.html", "/form-results.html?page=2"}));
  EXPECT_EQ(names(slurp(out)),
            (std::vector<std::string>{"Alder Bakery", "Birch Books", "Cedar Cafe"}));

  SiteServer lower;
  // "Input" in mixed case picks no element: only form.html is asked for, and the run still exits
  // 0.
  r = runCommand(QUOR_BINARY, {"extract", templateWith("NextPagebyClass", "go-next", "Input"), "-o",
                               out, "--start", lower.url("form.html")});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(lower.paths(), std::vector<std::string>{"/form.html"});
}

TEST_F(ExtractCliTest, PageThatFailsToLoadEndsTheChainAndKeepsTheRows) {
  // /slow.html answers only after 4000 ms; with --timeout 1 the test expects the load to be given
  // up, so page 2 fails.
  SiteServer site(milliseconds(4000));
  const std::string out = path("rows.csv");
  // The output file exists before the run with other content.
  std::ofstream(out, std::ios::binary) << "old file";
  const auto r = runCommand(QUOR_BINARY, {"extract", kSite + "chain.qvt", "-o", out, "--start",
                                          site.url("broken1.html"), "--timeout", "1"});
  // A failed load ends the run with status 1, yet page 1's rows replace the old file.
  EXPECT_EQ(r.exitStatus, 1) << r.err;
  EXPECT_NE(
      r.err.find("page 2: The next page did not load: Could not load " + site.url("slow.html")),
      std::string::npos)
      << r.err;
  EXPECT_EQ(names(slurp(out)), (std::vector<std::string>{"Alder Bakery", "Birch Books"}));

  // A start page that cannot be loaded: nothing captured, the old file stays.
  const std::string kept = path("kept.csv");
  std::ofstream(kept, std::ios::binary) << "old file";
  // When the start page itself fails, nothing is captured and the old file keeps its bytes.
  const auto first = runCommand(QUOR_BINARY, {"extract", kSite + "chain.qvt", "-o", kept, "--start",
                                              site.url("slow.html"), "--timeout", "1"});
  EXPECT_EQ(first.exitStatus, 1) << first.err;
  EXPECT_NE(first.err.find("page 1: could not load"), std::string::npos) << first.err;
  EXPECT_EQ(slurp(kept), "old file");
}

// deadend1 links to gone.html, which answers 404; an HTTP error counts as a failed load, with exit
// 1 and page 1's rows written.
TEST_F(ExtractCliTest, HttpErrorPagesEndTheChainAsFailedLoads) {
  SiteServer site;
  const std::string out = path("rows.csv");
  const auto r = runCommand(QUOR_BINARY, {"extract", kSite + "chain.qvt", "-o", out, "--start",
                                          site.url("deadend1.html")});
  EXPECT_EQ(r.exitStatus, 1) << r.err;
  EXPECT_NE(r.err.find("page 2: The next page did not load: the server answered 404 for " +
                       site.url("gone.html")),
            std::string::npos)
      << r.err;
  EXPECT_EQ(names(slurp(out)), (std::vector<std::string>{"Alder Bakery", "Birch Books"}));

  // Starting at gone.html writes no file at all.
  const auto first = runCommand(QUOR_BINARY, {"extract", kSite + "chain.qvt", "-o", path("x.csv"),
                                              "--start", site.url("gone.html")});
  EXPECT_EQ(first.exitStatus, 1) << first.err;
  EXPECT_NE(first.err.find("the server answered 404"), std::string::npos) << first.err;
  EXPECT_FALSE(fs::exists(path("x.csv")));
}

// The output folder does not exist, so the CSV cannot be written; the rows must land in a rescue
// file named on standard error.
TEST_F(ExtractCliTest, UnwritableOutputKeepsTheRowsInARescueFile) {
  SiteServer site;
  const std::string out = path("no-such-folder/rows.csv");
  const auto r = runCommand(
      QUOR_BINARY, {"extract", kSite + "chain.qvt", "-o", out, "--start", site.url("chain1.html")});
  EXPECT_EQ(r.exitStatus, 1) << r.err;
  const std::string marker = "the 5 rows were written to ";
  const std::size_t at = r.err.find(marker);
  ASSERT_NE(at, std::string::npos) << r.err;
  // The rescue path is the text between the marker and " instead", e.g. "the 5 rows were written
  // to /tmp/quor-extract-x instead" gives /tmp/quor-extract-x.
  const std::string rescue =
      r.err.substr(at + marker.size(), r.err.find(" instead", at) - at - marker.size());
  EXPECT_EQ(slurp(rescue), slurp(kSite + "chain.csv"));
  // Removed so the rescue file does not stay behind in the temporary folder.
  fs::remove(rescue);
}

// loop1 to loop2 to loop1: the third request is made and then found to repeat page 1, adding no
// rows.
TEST_F(ExtractCliTest, ChainThatLeadsBackEndsWhereItRepeats) {
  SiteServer site;
  const std::string out = path("rows.csv");
  const auto r = runCommand(
      QUOR_BINARY, {"extract", kSite + "chain.qvt", "-o", out, "--start", site.url("loop1.html")});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(site.paths(), (std::vector<std::string>{"/loop1.html", "/loop2.html", "/loop1.html"}));
  EXPECT_NE(r.err.find("the chain ended after page 3: page 3 repeats page 1"), std::string::npos)
      << r.err;
  EXPECT_EQ(names(slurp(out)), (std::vector<std::string>{"Alder Bakery", "Birch Books"}));
}

// Each case is refused with 2: a template that does not exist, one without [WebSource] and without
// --start, one without [Fields], and --max-pages 0.
TEST_F(ExtractCliTest, UnusableInputExitsWithTwo) {
  const std::string noStart = path("nostart.qvt");
  std::ofstream(noStart, std::ios::binary) << "[Fields]\r\nFieldCount=1\r\n0=SPANname\r\n";
  const std::string noFields = path("nofields.qvt");
  std::ofstream(noFields, std::ios::binary) << "[WebSource]\r\nURL=http://127.0.0.1:9/\r\n";
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"extract", path("missing.qvt")}, "no such template file"},
      {{"extract", noStart}, "names no start address"},
      {{"extract", noFields}, "has no fields"},
      {{"extract", kSite + "chain.qvt", "--max-pages", "0"}, "--max-pages"},
  };
  for (const Case& c : cases) {
    const auto r = runCommand(QUOR_BINARY, c.args);
    EXPECT_EQ(r.exitStatus, 2) << c.message << ": " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
}

// Ctrl-C while page 2 loads: page 2 is still captured, page 3 is never asked for, and every row
// is written.
TEST_F(ExtractCliTest, InterruptAbortsTheCurrentLoadAndWritesEarlierRows) {
  // broken1 -> slow (chain page 2, answered late, its load aborted) -> chain3, never asked for.
  SiteServer site(milliseconds(1500));
  // runCommand waits for the end of the run, so this test spawns quor itself in order to signal it
  // while page 2 loads.
  const std::string out = path("rows.csv");
  const std::string err = path("stderr.txt");

  // Standard input and output go to /dev/null; standard error goes to a file the test polls for
  // progress.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const std::string startUrl = site.url("broken1.html");
  std::vector<std::string> args = {QUOR_BINARY, "extract", kSite + "chain.qvt", "-o", out,
                                   "--start",   startUrl};
  std::vector<char*> argv;
  // data() gives the non-const char* that argv needs; args must outlive the spawn call.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(::posix_spawn(&pid, QUOR_BINARY, &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);

  // Wait until page 1 is captured and page 2 has been asked for, then press Ctrl-C.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Polls every 20 ms until page 1 is reported and the server has seen a second request, giving up
  // after 20 s.
  while (std::chrono::steady_clock::now() < giveUp &&
         (slurp(err).find("page 1:") == std::string::npos || site.paths().size() < 2)) {
    std::this_thread::sleep_for(milliseconds(20));
  }
  // Exactly two requests means SIGINT arrives while /slow.html, held 1500 ms by the server, is
  // still pending.
  ASSERT_EQ(site.paths().size(), 2u) << slurp(err);
  ::kill(pid, SIGINT);
  // waitpid fills status so the exit can be checked below.
  int status = 0;
  ::waitpid(pid, &status, 0);
  const std::string messages = slurp(err);
  ASSERT_TRUE(WIFEXITED(status)) << messages;
  // 130 is the usual 128 plus SIGINT's number, 2.
  EXPECT_EQ(WEXITSTATUS(status), 130) << messages;
  EXPECT_NE(messages.find("stopping now"), std::string::npos) << messages;
  EXPECT_NE(messages.find("the chain ended after page 1: stopped by the user (Ctrl-C)"),
            std::string::npos)
      << messages;
  // chain3 is never asked for, and only page 1's rows are in the file.
  EXPECT_EQ(site.paths(), (std::vector<std::string>{"/broken1.html", "/slow.html"}));
  EXPECT_EQ(names(slurp(out)), (std::vector<std::string>{"Alder Bakery", "Birch Books"}));
}

// Starts quor with args in the background, its standard error going to errPath.
pid_t spawnQuor(std::vector<std::string> args, const std::string& errPath) {
  // The same redirections as in the test above: no input, no output, standard error to errPath.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  // args is taken by value, so putting the binary in as argv[0] leaves the caller's vector as it
  // was.
  args.insert(args.begin(), QUOR_BINARY);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  // -1 on a failed spawn, so a caller can check pid > 0.
  if (::posix_spawn(&pid, QUOR_BINARY, &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// The guarantee of the journal: a run killed with SIGKILL after page 2 is journalled, then
// resumed, writes exactly the bytes of an unbroken run, and asks for no page it already had.
TEST_F(ExtractCliTest, KilledRunResumedWritesTheBytesOfAnUnbrokenRun) {
  // Kills a run with SIGKILL once page 2 is journalled, tacks a cut-off page 3 record onto the
  // journal, then resumes and compares with an unbroken run.
  SiteServer site;
  const std::string out = path("rows.csv");
  // Without --journal the journal lies beside the output, named after it with ".journal".
  const std::string journal = out + ".journal";
  const std::vector<std::string> run = {"extract", kSite + "chain.qvt", "-o",
                                        out,       "--start",           site.url("chain1.html")};
  std::vector<std::string> slow = run;
  slow.insert(slow.end(), {"--delay", "3000"});  // time to kill it before page 3 is asked for
  const pid_t pid = spawnQuor(slow, path("stderr.txt"));
  ASSERT_GT(pid, 0);
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // "\nend\t2\t" in the journal is what the test waits for before killing the run.
  while (std::chrono::steady_clock::now() < giveUp &&
         slurp(journal).find("\nend\t2\t") == std::string::npos) {
    std::this_thread::sleep_for(milliseconds(10));
  }
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // The run must have died from the signal, not finished on its own.
  ASSERT_TRUE(WIFSIGNALED(status)) << slurp(path("stderr.txt"));
  // Only pages 1 and 2 were asked for before the kill.
  ASSERT_EQ(site.paths(), (std::vector<std::string>{"/chain1.html", "/chain2.html"}));
  EXPECT_FALSE(fs::exists(out)) << "the killed run wrote no CSV";
  // As if the kill had come in the middle of appending page 3.
  std::ofstream(journal, std::ios::binary | std::ios::app) << "page\t3\t00ab";

  // A new run without --resume does not touch the journal of the interrupted one.
  const std::string kept = slurp(journal);
  // The same command without --resume exits 2 and names --resume, leaving the journal exactly as
  // kept.
  const auto refused = runCommand(QUOR_BINARY, run);
  EXPECT_EQ(refused.exitStatus, 2) << refused.err;
  EXPECT_NE(refused.err.find("--resume"), std::string::npos) << refused.err;
  EXPECT_EQ(slurp(journal), kept);

  std::vector<std::string> resume = run;
  resume.push_back("--resume");
  // On resume, chain2 is asked for again and then chain3, while chain1 is not; the cut-off page 3
  // record does not show in the output.
  const auto r = runCommand(QUOR_BINARY, resume);
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_NE(r.err.find("resuming after 2 pages and 4 rows"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("page 3: 1 new row, 5 in all"), std::string::npos) << r.err;
  EXPECT_EQ(site.paths(), (std::vector<std::string>{"/chain1.html", "/chain2.html", "/chain2.html",
                                                    "/chain3.html"}));
  // A successful run removes its journal.
  EXPECT_FALSE(fs::exists(journal)) << "the journal goes once the CSV is saved";

  // The resumed CSV is moved aside so an unbroken run can write the same path and be compared byte
  // for byte.
  const std::string resumed = slurp(out);
  fs::remove(out);
  const auto unbroken = runCommand(QUOR_BINARY, run);
  ASSERT_EQ(unbroken.exitStatus, 0) << unbroken.err;
  EXPECT_EQ(resumed, slurp(out));
  EXPECT_EQ(resumed, slurp(kSite + "chain.csv"));
  EXPECT_FALSE(fs::exists(journal));
}

// A resumed chain that had already ended (here on its page limit) only writes the CSV.
TEST_F(ExtractCliTest, ResumeOfAFinishedChainOnlyWrites) {
  SiteServer site;
  const std::string out = path("rows.csv");
  const std::string journal = path("run.journal");
  // An explicit --journal path and a two-page limit.
  std::vector<std::string> run = {
      "extract", kSite + "chain.qvt", "-o", out, "--start", site.url("chain1.html"), "--journal",
      journal,   "--max-pages",       "2"};
  // A journal of two pages, as a run killed just before saving leaves it.
  std::vector<std::string> first = run;
  // The first run gives the bytes a two-page capture writes and must leave no journal behind.
  first.insert(first.end(), {"--delay", "0"});
  ASSERT_EQ(runCommand(QUOR_BINARY, first).exitStatus, 0);
  const std::string twoPages = slurp(out);
  fs::remove(out);
  ASSERT_FALSE(fs::exists(journal));
  // This run has no --max-pages, so it would go on to page 3 after the delay; it is killed once
  // page 2 is journalled, and the resume below, with --max-pages 2, already stands at its limit.
  const pid_t pid = spawnQuor({"extract", kSite + "chain.qvt", "-o", out, "--start",
                               site.url("chain1.html"), "--journal", journal, "--delay", "3000"},
                              path("stderr.txt"));
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < giveUp &&
         slurp(journal).find("\nend\t2\t") == std::string::npos) {
    std::this_thread::sleep_for(milliseconds(10));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  // Requests so far; the resume must add none.
  const std::size_t requests = site.paths().size();
  run.push_back("--resume");
  const auto r = runCommand(QUOR_BINARY, run);
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(site.paths().size(), requests) << "no page is loaded again";
  // The resumed run writes exactly the two-page bytes of the first run.
  EXPECT_EQ(slurp(out), twoPages);
  EXPECT_FALSE(fs::exists(journal));
}

TEST_F(ExtractCliTest, ResumeRefusesWhatIsNotItsJournal) {
  SiteServer site;
  const std::string out = path("rows.csv");
  const std::string journal = out + ".journal";
  const std::string otherRun =
      "QUOR-JOURNAL\t1\t0000000000000000 http://dir.test/\npage\t1\t0000000000000000\tx\n";
  struct Case {
    std::string name;
    std::string journalBytes;  // empty: no journal
    std::vector<std::string> extra;
    std::string says;
  };
  const std::vector<Case> cases = {
      {"no journal", "", {"--resume"}, "cannot resume"},
      {"another run's journal", otherRun, {"--resume"}, "journal of another run"},
      {"not a journal", "my notes\n", {"--resume"}, "not a capture journal"},
      {"journal named as the template", "", {"--journal", kSite + "chain.qvt"}, "is the template"},
      {"journal named as the output", "", {"--journal", out}, "is the output"},
      {"resume to standard output", "", {"--resume", "--journal", ""}, "--resume needs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts with no journal, so one case's file cannot carry into the next.
    fs::remove(journal);
    if (!c.journalBytes.empty()) std::ofstream(journal, std::ios::binary) << c.journalBytes;
    std::vector<std::string> args = {"extract", kSite + "chain.qvt", "--start",
                                     site.url("chain1.html")};
    // The standard-output case leaves out -o and gives an empty --journal together with --resume.
    if (c.name != "resume to standard output") args.insert(args.end(), {"-o", out});
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const auto r = runCommand(QUOR_BINARY, args);
    EXPECT_EQ(r.exitStatus, 2) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    // A refused run must leave an existing journal's bytes as they were.
    if (!c.journalBytes.empty()) {
      EXPECT_EQ(slurp(journal), c.journalBytes);
    }
    EXPECT_FALSE(fs::exists(out));
  }
  // Every refusal comes before any page is requested.
  EXPECT_TRUE(site.paths().empty()) << "nothing ran";
}

// -o naming the template, by whatever name reaches it, is refused before any page is loaded.
TEST_F(ExtractCliTest, OutputOntoTheTemplateIsRefused) {
  // The template is reached under four names: its path, a symlink, a hard link, and a path through
  // "." and ".." components.
  SiteServer site;
  const std::string qvt = path("chain.qvt");
  fs::copy_file(kSite + "chain.qvt", qvt);
  const std::string original = slurp(qvt);
  fs::create_symlink(qvt, path("link.csv"));
  fs::create_hard_link(qvt, path("hard.csv"));
  for (const std::string& output :
       {qvt, path("link.csv"), path("hard.csv"),
        m_dir.string() + "/./../" + m_dir.filename().string() + "/chain.qvt"}) {
    const auto r =
        runCommand(QUOR_BINARY, {"extract", qvt, "-o", output, "--start", site.url("chain1.html")});
    EXPECT_EQ(r.exitStatus, 2) << output << ": " << r.err;
    EXPECT_NE(r.err.find("is the template"), std::string::npos) << r.err;
    // Whatever the name, the template's bytes stay the same.
    EXPECT_EQ(slurp(qvt), original);
  }
  EXPECT_TRUE(site.paths().empty());
  // The symlink is still a symlink, not replaced by a file.
  EXPECT_TRUE(fs::is_symlink(path("link.csv")));
}

// Outputs that are not regular files are written in place, and a write error says why.
TEST_F(ExtractCliTest, SpecialOutputsAreWrittenInPlace) {
  // Opening a FIFO for writing blocks until a reader opens it, so the reader thread starts before
  // quor runs and collects everything written.
  SiteServer site;
  const std::string fifo = path("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string received;
  std::thread reader([&] { received = slurp(fifo); });
  auto r = runCommand(QUOR_BINARY, {"extract", kSite + "chain.qvt", "-o", fifo, "--start",
                                    site.url("chain1.html"), "--journal", path("j")});
  reader.join();
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(received, slurp(kSite + "chain.csv"));
  // The FIFO is still a FIFO after the run.
  EXPECT_TRUE(fs::is_fifo(fifo));

  // Writes to /dev/full fail with ENOSPC, whose text "No space left on device" must appear in the
  // message.
  r = runCommand(QUOR_BINARY, {"extract", kSite + "chain.qvt", "-o", "/dev/full", "--start",
                               site.url("chain1.html"), "--journal", path("j")});
  EXPECT_EQ(r.exitStatus, 1) << r.err;
  EXPECT_NE(r.err.find("cannot write /dev/full: No space left on device"), std::string::npos)
      << r.err;
  // The device is left in place, not replaced by a file.
  EXPECT_TRUE(fs::is_character_file("/dev/full"));
  const std::size_t rescued = r.err.find("rows were written to ");
  ASSERT_NE(rescued, std::string::npos) << r.err;
  // 21 is the length of "rows were written to "; the rescue file is removed afterwards.
  fs::remove(r.err.substr(rescued + 21, r.err.find(" instead", rescued) - rescued - 21));
}

// The rescue file: a new file of its own in $TMPDIR, readable by the user only; when it cannot be
// made either, the message says the rows are lost and why.
TEST_F(ExtractCliTest, RescueFileIsPrivateAndNamedOrTheLossIsSaid) {
  // TMPDIR points first at an empty folder, then at one that does not exist.
  SiteServer site;
  fs::create_directory(path("tmp"));
  struct Case {
    std::string tmpdir;
    bool kept;
    std::string says;
  };
  const std::vector<Case> cases = {
      {path("tmp"), true, "the 5 rows were written to " + path("tmp") + "/quor-extract-"},
      {path("missing"), false,
       "the 5 rows are lost: they could not be kept in a rescue file either (cannot create a "
       "file in " +
           path("missing") + ": No such file or directory)"},
  };
  for (const Case& c : cases) {
    ::setenv("TMPDIR", c.tmpdir.c_str(), 1);
    // runCommand's child inherits the TMPDIR just set; it is unset right after so later tests see
    // the usual environment.
    const auto r = runCommand(
        QUOR_BINARY, {"extract", kSite + "chain.qvt", "-o", path("no-such-folder/rows.csv"),
                      "--start", site.url("chain1.html")});
    ::unsetenv("TMPDIR");
    EXPECT_EQ(r.exitStatus, 1) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    // When the rescue file could not be made, the folder holds nothing to check.
    if (!c.kept) continue;
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(path("tmp"))) files.push_back(e.path());
    // Exactly one new file in the rescue folder, holding the five rows of chain.csv.
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(slurp(files[0].string()), slurp(kSite + "chain.csv"));
    // Only the owner's read and write bits may be set, i.e. mode 0600.
    EXPECT_EQ(fs::status(files[0]).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
  }
}

// Every way a chain ends is named on standard error and in the --json report; the exit status
// stays what it was.
TEST_F(ExtractCliTest, ChainEndsWithItsReason) {
  // A template without [NextPage], so the chain can only end with a "no rule" reason.
  const std::string noRule = path("norule.qvt");
  std::ofstream(noRule, std::ios::binary)
      << "[Fields]\r\nFieldCount=2\r\n0=SPANname\r\n1=SPANphone\r\n";
  struct Case {
    std::string name;
    std::string qvt;
    std::string startPage;
    std::vector<std::string> options;
    int exitStatus;
    std::string reason;  // the JSON's end.reason
    int afterPage;
    std::string says;  // on standard error
  };
  // afterPage 0 stands for the start page failing; it comes with a null output in the report.
  const std::vector<Case> cases = {
      {"the last page has no Next link",
       kSite + "chain.qvt",
       "chain1.html",
       {},
       0,
       "no-match",
       3,
       "the chain ended after page 3: no element matched the next-page rule NextPagebyText "
       "\"Next\""},
      {"a Next link that leads back",
       kSite + "chain.qvt",
       "loop1.html",
       {},
       0,
       "repeated-page",
       3,
       "the chain ended after page 3: page 3 repeats page 1"},
      {"--max-pages",
       kSite + "chain.qvt",
       "chain1.html",
       {"--max-pages", "2"},
       0,
       "max-pages",
       2,
       "the chain ended after page 2: --max-pages 2 reached"},
      {"--single",
       kSite + "chain.qvt",
       "chain1.html",
       {"--single"},
       0,
       "single",
       1,
       "the chain ended after page 1: --single captures the start page only"},
      {"no next-page rule",
       noRule,
       "chain1.html",
       {},
       0,
       "no-next-page-rule",
       1,
       "the chain ended after page 1: the template has no next-page rule"},
      {"the next page is not there",
       kSite + "chain.qvt",
       "deadend1.html",
       {},
       1,
       "load-failed",
       1,
       "the chain ended after page 1: The next page did not load: the server answered 404"},
      {"the start page is not there",
       kSite + "chain.qvt",
       "gone.html",
       {},
       1,
       "load-failed",
       0,
       "the chain ended before its first page: could not load"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SiteServer site;
    const std::string out = path("rows.csv");
    std::vector<std::string> args = {
        "extract", c.qvt, "-o", out, "--json", "--start", site.url(c.startPage)};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const auto r = runCommand(QUOR_BINARY, args);
    EXPECT_EQ(r.exitStatus, c.exitStatus) << r.err;
    EXPECT_NE(r.err.find("quor extract: " + c.says), std::string::npos) << r.err;
    // Parsing without exceptions gives a discarded value on bad JSON, so the assertion below can
    // show what was printed.
    const nlohmann::json report = nlohmann::json::parse(r.out, nullptr, false);
    ASSERT_FALSE(report.is_discarded()) << r.out;
    EXPECT_EQ(report["end"]["reason"], c.reason) << r.out;
    EXPECT_EQ(report["end"]["afterPage"], c.afterPage) << r.out;
    EXPECT_EQ(report["exitStatus"], c.exitStatus) << r.out;
    // The report's text must hold what follows the first ": " of the expected line, e.g. "no
    // element matched the next-page rule NextPagebyText \"Next\"".
    EXPECT_NE(report["end"]["text"].get<std::string>().find(c.says.substr(c.says.find(": ") + 2)),
              std::string::npos)
        << r.out;
    if (c.reason == "repeated-page") {
      // Only the repeated-page case reports which page was repeated.
      EXPECT_EQ(report["end"]["repeatsPage"], 1);
    }
    // After at least one page, the report names the output, its row count equals the names in the
    // file, and pages equals afterPage.
    if (c.afterPage > 0) {
      EXPECT_EQ(report["output"], out);
      EXPECT_EQ(report["rows"], names(slurp(out)).size());
      EXPECT_EQ(report["pages"], c.afterPage);
    } else {
      EXPECT_TRUE(report["output"].is_null()) << "nothing written";
    }
  }

  // --json takes standard output, so the rows need a file.
  const auto refused = runCommand(QUOR_BINARY, {"extract", kSite + "chain.qvt", "--json"});
  // --json without -o is refused with 2, before any load.
  EXPECT_EQ(refused.exitStatus, 2);
  EXPECT_NE(refused.err.find("--json prints the run's report on standard output"),
            std::string::npos)
      << refused.err;
}

// A Next link that reads "Next Page" and a template whose Pattern=Next Page (two alternatives):
// the chain ends after page 1 and says which link the rule missed and the Pattern that picks it.
TEST_F(ExtractCliTest, NoMatchNamesTheNearestCandidate) {
  // phrase1.html's Next link reads "Next Page", but Pattern=Next Page is two alternatives, "Next"
  // and "Page".
  SiteServer site;
  const std::string out = path("rows.csv");
  const auto r =
      runCommand(QUOR_BINARY, {"extract", templateWith("NextPagebyText", "Next Page"), "-o", out,
                               "--json", "--start", site.url("phrase1.html")});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  // Only phrase1.html is requested; the chain ends with no match, and the exit status is 0.
  EXPECT_EQ(site.paths(), std::vector<std::string>{"/phrase1.html"});
  // Standard error gives the reason line, then a "nearest:" line with the link's tag, text and
  // resolved address.
  EXPECT_NE(r.err.find("quor extract: the chain ended after page 1: no element matched the "
                       "next-page rule NextPagebyText \"Next Page\"\n"
                       "quor extract:   nearest: A \"Next Page\" -> " +
                       site.url("phrase2.html") + ": "),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("; Type=NextPagebyText Pattern='\"Next Page\"' picks it\n"),
            std::string::npos)
      << r.err;
  const nlohmann::json report = nlohmann::json::parse(r.out);
  // The link that reads the whole pattern first, then "First page", which holds the word Page.
  ASSERT_EQ(report["end"]["nearest"].size(), 2u) << r.out;
  // The second candidate is "First page", which the test's own comment gives as holding the word
  // Page.
  EXPECT_EQ(report["end"]["nearest"][1]["text"], "First page");
  const nlohmann::json& near = report["end"]["nearest"][0];
  EXPECT_EQ(near["tag"], "A");
  EXPECT_EQ(near["text"], "Next Page");
  EXPECT_EQ(near["href"], site.url("phrase2.html"));
  // The suggested pattern in the JSON is the one that reads the two words as one phrase.
  EXPECT_EQ(near["pattern"], "'\"Next Page\"'");
  EXPECT_FALSE(near["why"].get<std::string>().empty());

  // With the Pattern it names, the chain goes on to page 2.
  SiteServer fixed;
  // The single quotes around the value keep the double quotes inside it in the file, so the phrase
  // stays one alternative.
  const auto followed =
      runCommand(QUOR_BINARY, {"extract", templateWith("NextPagebyText", "'\"Next Page\"'"), "-o",
                               out, "--start", fixed.url("phrase1.html")});
  ASSERT_EQ(followed.exitStatus, 0) << followed.err;
  // With that pattern the chain reaches phrase2.html.
  EXPECT_EQ(fixed.paths(), (std::vector<std::string>{"/phrase1.html", "/phrase2.html"}));
}

// --format and --keep-order: the rows of a two-page chain whose capture order is not Name order,
// in each format and order; the default stays the bytes of the CSV file.
TEST_F(ExtractCliTest, FormatsAndCaptureOrder) {
  struct Case {
    std::vector<std::string> options;
    std::string expected;
  };
  const std::string bom = kBom;
  // The phone cell keeps its leading blank, as written in every expected format.
  const std::string dogwood = "\"Dogwood Deli\",\" (512) 555-0104\",\"dogwood@deli.test\"\r\n";
  const std::string alder = "\"Alder Bakery\",\" (512) 555-0101\",\"alder@bakery.test\"\r\n";
  const std::string cedar = "\"Cedar Cafe\",\" (512) 555-0103\",\"cedar@cafe.test\"\r\n";
  // Capture order is Dogwood, Alder, Cedar; the default and "csv" sort by name, --keep-order keeps
  // capture order, csv-header starts with the tags and has no byte order mark, and jsonl keys each
  // value by its field's tag.
  const std::vector<Case> cases = {
      {{}, bom + alder + cedar + dogwood},
      {{"--format", "csv"}, bom + alder + cedar + dogwood},
      {{"--keep-order"}, bom + dogwood + alder + cedar},
      {{"--format", "csv-header"},
       "SPANname,SPANphone,AmailIT\r\n"
       "Alder Bakery, (512) 555-0101,alder@bakery.test\r\n"
       "Cedar Cafe, (512) 555-0103,cedar@cafe.test\r\n"
       "Dogwood Deli, (512) 555-0104,dogwood@deli.test\r\n"},
      {{"--format", "jsonl", "--keep-order"},
       "{\"SPANname\":\"Dogwood Deli\",\"SPANphone\":\" (512) 555-0104\","
       "\"AmailIT\":\"dogwood@deli.test\"}\n"
       "{\"SPANname\":\"Alder Bakery\",\"SPANphone\":\" (512) 555-0101\","
       "\"AmailIT\":\"alder@bakery.test\"}\n"
       "{\"SPANname\":\"Cedar Cafe\",\"SPANphone\":\" (512) 555-0103\","
       "\"AmailIT\":\"cedar@cafe.test\"}\n"},
  };
  for (const Case& c : cases) {
    std::string name;
    // The options joined with blanks name each case in failures; no options read as "default".
    for (const std::string& o : c.options) name += o + " ";
    SCOPED_TRACE(name.empty() ? "default" : name);
    SiteServer site;
    std::vector<std::string> args = {"extract", kSite + "phrase.qvt", "--start",
                                     site.url("phrase1.html")};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const auto r = runCommand(QUOR_BINARY, args);
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.out, c.expected);
    EXPECT_EQ(site.paths(), (std::vector<std::string>{"/phrase1.html", "/phrase2.html"}));
  }
  // An unknown format is a bad argument (2) and the message names --format.
  const auto bad = runCommand(QUOR_BINARY, {"extract", kSite + "chain.qvt", "--format", "xml"});
  EXPECT_EQ(bad.exitStatus, 2) << bad.err;
  EXPECT_NE(bad.err.find("--format"), std::string::npos) << bad.err;
}

// Addresses with a scheme, in any case, and absolute paths are taken as they are; an empty one
// stays empty; relative ones are joined to the template's folder and normalised, e.g.
// "../pages/./p.html" from /t/dir gives /t/pages/p.html.
TEST(StartAddressTest, OnlyRelativePathsAreTakenFromTheTemplatesFolder) {
  struct Case {
    std::string address;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"", ""},
      {"http://x.test/a b", "http://x.test/a b"},
      {"HTTPS://x.test/", "HTTPS://x.test/"},
      {"file:///srv/p.html", "file:///srv/p.html"},
      {"about:blank", "about:blank"},
      {"/srv/p.html", "/srv/p.html"},
      {"p.html", "/t/dir/p.html"},
      {"site/p.html?page=2", "/t/dir/site/p.html?page=2"},
      {"../pages/./p.html", "/t/pages/p.html"},
      // One letter before a colon is a drive, as browsers read a typed address.
      {"c:p.html", "/t/dir/c:p.html"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(resolveStartAddress(c.address, "/t/dir/t.qvt"), c.expected) << c.address;
  }
  // A template named without a folder lies in the current one.
  EXPECT_EQ(resolveStartAddress("p.html", "t.qvt"), (fs::current_path() / "p.html").string());
}

// A relative start address, in the template or after --start, is the template's neighbour
// wherever quor runs from; absolute paths and addresses with a scheme are taken as they are.
TEST_F(ExtractCliTest, RelativeStartAddressesAreTakenFromTheTemplatesFolder) {
  // The pages lie in a subfolder of the template's folder, and quor runs from another folder.
  const fs::path folder = m_dir / "templates";
  fs::create_directories(folder / "pages");
  fs::copy_file(kSite + "chain3.html", folder / "pages" / "third.html");
  fs::copy_file(kSite + "loop2.html", folder / "pages" / "other.html");
  const std::string qvt = (folder / "t.qvt").string();
  // The template's own URL is relative, so it must be read from the template's folder.
  std::ofstream(qvt, std::ios::binary)
      << "[Fields]\r\nFieldCount=1\r\n0=SPANname\r\n[WebSource]\r\nURL=pages/third.html\r\n";
  struct Case {
    std::string name;
    std::vector<std::string> start;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"the template's relative URL", {}, {"Cedar Cafe", "Elm Electric"}},
      {"a relative --start", {"--start", "pages/other.html"}, {"Birch Books"}},
      {"an absolute --start",
       {"--start", (folder / "pages" / "other.html").string()},
       {"Birch Books"}},
      {"a file:// --start",
       {"--start", "file://" + (folder / "pages" / "third.html").string()},
       {"Cedar Cafe", "Elm Electric"}},
  };
  // Guards the test's premise: were the run started in the template's folder, a path read from the
  // current folder would pass too.
  ASSERT_NE(fs::current_path(), folder) << "the run starts elsewhere";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"extract", qvt};
    args.insert(args.end(), c.start.begin(), c.start.end());
    const auto r = runCommand(QUOR_BINARY, args);
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    // Without -o the rows come on standard output, and names() reads them there.
    EXPECT_EQ(names(r.out), c.expected);
  }
  // A relative address that names nothing says where it looked.
  const auto missing = runCommand(QUOR_BINARY, {"extract", qvt, "--start", "pages/none.html"});
  // A relative start that names no file is a failed load (1), not a bad argument, and the message
  // gives the full path it looked at.
  EXPECT_EQ(missing.exitStatus, 1);
  EXPECT_NE(missing.err.find((folder / "pages" / "none.html").string()), std::string::npos)
      << missing.err;
}

}  // namespace
}  // namespace quor
