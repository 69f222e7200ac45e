#pragma once

// A test fixture that gives each test a fresh folder of its own and removes it afterwards. The
// folder is named after the process and the test, so that tests run in parallel processes (as
// ctest runs them) never share one, and a folder left over by a crashed run is cleared first.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/slurp.h"

namespace quor::testing {

class TempFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string("quor-") + test->test_suite_name() + "-" + test->name();
    std::replace(name.begin(), name.end(), '/', '_');  // parameterised tests: "Name/0"
    m_dir = std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(m_dir);
    std::filesystem::create_directories(m_dir);
  }
  void TearDown() override { std::filesystem::remove_all(m_dir); }

  // The path of `name` inside the folder.
  std::string path(const std::string& name) const { return (m_dir / name).string(); }

  // Writes bytes, unchanged, to `name` inside the folder; returns its path.
  std::string createFile(const std::string& name, const std::string& bytes) const {
    const std::string file = path(name);
    std::ofstream(file, std::ios::binary) << bytes;
    return file;
  }

  // The names of the entries in the folder, sorted: a leftover file shows here.
  std::vector<std::string> entryNames() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(m_dir)) {
      out.push_back(e.path().filename().string());
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  std::filesystem::path m_dir;
};

}  // namespace quor::testing
