// Every example of docs/templates.md is run here, so the reference cannot drift from the program:
//   ```ini FILE / ```text FILE   the block is the whole of docs/examples/FILE;
//   ```console                   each "$ quor ..." line is run in docs/examples and what it
//                                prints must be the lines that follow it.
// In expected output a line "..." stands for any number of lines, "[exit status N]" (last) for
// the exit status; the checkout's folder reads as /path/to/quorpages. "2>&1" at the end of a
// command shows standard error after standard output; otherwise only standard output counts.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/run_command.h"
#include "tests/support/slurp.h"

namespace quor {
namespace {

namespace fs = std::filesystem;
using testing::runCommand;

const fs::path kExamples = fs::path(QUOR_SOURCE_DIR) / "docs" / "examples";

struct Block {
  int line = 0;  // of the opening fence, counted from 1
  std::string info;
  std::vector<std::string> lines;
};

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  std::istringstream in(text);
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

std::vector<Block> fencedBlocks(const std::string& markdown) {
  std::vector<Block> blocks;
  const std::vector<std::string> lines = splitLines(markdown);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].rfind("```", 0) != 0) continue;
    Block b;
    b.line = static_cast<int>(i) + 1;
    b.info = lines[i].substr(3);
    for (++i; i < lines.size() && lines[i].rfind("```", 0) != 0; ++i) b.lines.push_back(lines[i]);
    blocks.push_back(std::move(b));
  }
  return blocks;
}

// Words of a command line as a shell splits them, with '...' and "..." quoting.
std::vector<std::string> words(const std::string& command) {
  std::vector<std::string> out;
  std::string word;
  bool inWord = false;
  for (std::size_t i = 0; i < command.size(); ++i) {
    const char c = command[i];
    if (c == '\'' || c == '"') {
      const std::size_t close = command.find(c, i + 1);
      word += command.substr(i + 1, close - i - 1);
      i = close;
      inWord = true;
    } else if (c == ' ') {
      if (inWord) out.push_back(word);
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) out.push_back(word);
  return out;
}

// Whether actual matches expected, where an expected "..." takes any number of lines.
bool matches(const std::vector<std::string>& expected, std::size_t e,
             const std::vector<std::string>& actual, std::size_t a) {
  if (e == expected.size()) return a == actual.size();
  if (expected[e] == "...") {
    for (std::size_t skip = a; skip <= actual.size(); ++skip) {
      if (matches(expected, e + 1, actual, skip)) return true;
    }
    return false;
  }
  return a < actual.size() && expected[e] == actual[a] && matches(expected, e + 1, actual, a + 1);
}

std::string printed(const testing::CommandResult& r, bool withErrors) {
  std::string out = r.out + (withErrors ? r.err : std::string());
  if (out.rfind("\xEF\xBB\xBF", 0) == 0) out.erase(0, 3);
  for (std::size_t at = out.find(QUOR_SOURCE_DIR); at != std::string::npos;
       at = out.find(QUOR_SOURCE_DIR)) {
    out.replace(at, std::string(QUOR_SOURCE_DIR).size(), "/path/to/quorpages");
  }
  return out;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

class DocsExamplesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_blocks =
        fencedBlocks(testing::slurp((fs::path(QUOR_SOURCE_DIR) / "docs/templates.md").string()));
    ASSERT_FALSE(m_blocks.empty());
  }
  std::vector<Block> m_blocks;
};

TEST_F(DocsExamplesTest, EveryFileShownIsTheExampleFile) {
  int shown = 0;
  for (const Block& b : m_blocks) {
    const std::vector<std::string> info = words(b.info);
    if (info.size() != 2 || (info[0] != "ini" && info[0] != "text")) continue;
    ++shown;
    const fs::path file = kExamples / info[1];
    ASSERT_TRUE(fs::exists(file)) << "line " << b.line << ": " << file;
    EXPECT_EQ(joined(b.lines), joined(splitLines(testing::slurp(file.string()))))
        << "line " << b.line << ": " << info[1];
  }
  EXPECT_GT(shown, 0);
}

TEST_F(DocsExamplesTest, EveryCommandPrintsWhatTheReferenceShows) {
  const fs::path before = fs::current_path();
  fs::current_path(kExamples);
  int run = 0;
  for (const Block& b : m_blocks) {
    if (b.info != "console") continue;
    for (std::size_t i = 0; i < b.lines.size(); ++i) {
      const std::string& line = b.lines[i];
      ASSERT_EQ(line.rfind("$ quor ", 0), 0u) << "line " << b.line + 1 + i << ": " << line;
      std::vector<std::string> args = words(line.substr(7));
      const bool withErrors = !args.empty() && args.back() == "2>&1";
      if (withErrors) args.pop_back();
      std::vector<std::string> expected;
      for (++i; i < b.lines.size() && b.lines[i].rfind("$ ", 0) != 0; ++i) {
        expected.push_back(b.lines[i]);
      }
      --i;
      int status = 0;
      if (!expected.empty() && expected.back().rfind("[exit status ", 0) == 0) {
        status = std::stoi(expected.back().substr(13));
        expected.pop_back();
      }
      const auto r = runCommand(QUOR_BINARY, args);
      ++run;
      const std::string out = printed(r, withErrors);
      EXPECT_EQ(r.exitStatus, status) << line << "\n" << r.err;
      EXPECT_TRUE(matches(expected, 0, splitLines(out), 0))
          << line << "\n--- the reference shows:\n"
          << joined(expected) << "--- it printed:\n"
          << out;
    }
  }
  fs::current_path(before);
  EXPECT_GT(run, 0);
}

TEST(DocsReferenceTest, HelpAndReadmeNameTheReference) {
  const auto help = runCommand(QUOR_BINARY, {"--help"});
  EXPECT_EQ(help.exitStatus, 0);
  EXPECT_NE(help.out.find("docs/templates.md"), std::string::npos) << help.out;
  const std::string readme = testing::slurp(std::string(QUOR_SOURCE_DIR) + "/README.md");
  EXPECT_NE(readme.find("(docs/templates.md)"), std::string::npos);
}

}  // namespace
}  // namespace quor
