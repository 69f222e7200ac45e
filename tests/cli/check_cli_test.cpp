#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "tests/support/run_command.h"
#include "tests/support/temp_folder.h"

namespace quor {
namespace {

using testing::runCommand;
namespace fs = std::filesystem;

using CheckCliTest = testing::TempFolderTest;

TEST_F(CheckCliTest, JsonDescribesTheTemplate) {
  const std::string path =
      createFile("t.qvt",
                 "[Fields]\r\nFieldCount=3\r\n0=SPANname\r\n1=SPANcity\r\n2=Amail\r\n[Formulas]\r\n"
                 "1={*}, {AA}\r\n[Emails]\r\n2=1\r\n[WebSource]\r\nURL=http://127.0.0.1/list\r\n"
                 "[Author]\r\nName=Desk [1/2/2024]\r\n[NextPage]\r\nType=NextPagebyText\r\n"
                 "Pattern=Next\r\nLinkType=INPUT\r\n[PhoneToggles]\r\nPattern=Show phone\r\n");
  const auto r = runCommand(QUOR_BINARY, {"check", "--json", path});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  const auto j = nlohmann::json::parse(r.out);
  ASSERT_EQ(j["fields"].size(), 3u);
  EXPECT_EQ(j["fields"][0]["tag"], "SPANname");
  EXPECT_EQ(j["fields"][1]["formula"], "{*}, {AA}");
  EXPECT_EQ(j["fields"][2]["email"], true);
  EXPECT_EQ(j["fields"][2]["phone"], false);
  EXPECT_EQ(j["sourceUrl"], "http://127.0.0.1/list");
  EXPECT_EQ(j["author"], "Desk [1/2/2024]");
  EXPECT_EQ(j["nextPage"]["type"], "NextPagebyText");
  EXPECT_EQ(j["nextPage"]["pattern"], "Next");
  EXPECT_EQ(j["nextPage"]["linkType"], "INPUT");
  EXPECT_EQ(j["nextPage"]["delay"], false);
  EXPECT_EQ(j["phoneToggles"], "Show phone");

  const auto text = runCommand(QUOR_BINARY, {"check", path});
  EXPECT_EQ(text.exitStatus, 0);
  EXPECT_NE(text.out.find("SPANcity  formula {*}, {AA}"), std::string::npos) << text.out;
}

TEST_F(CheckCliTest, BrokenPatternsNameFieldOffsetAndReason) {
  const std::string path =
      createFile("bad.qvt",
                 "[Fields]\r\nFieldCount=3\r\n0=SPANname\r\n1=SPAN(addr\r\n2=DIV\r\n"
                 "[Formulas]\r\n2={*\r\n");
  const auto r = runCommand(QUOR_BINARY, {"check", "--json", path});
  EXPECT_EQ(r.exitStatus, 1);
  const auto j = nlohmann::json::parse(r.out);
  ASSERT_EQ(j["errors"].size(), 2u);
  EXPECT_EQ(j["errors"][0]["field"], 1);
  EXPECT_EQ(j["errors"][1]["field"], 2);
  EXPECT_EQ(j["errors"][1]["pattern"], "formula");
  EXPECT_NE(r.err.find("field 1 (tag)"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("offset"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("missing closing parenthesis"), std::string::npos) << r.err;

  // Patterns that record matching never compiles are not checked either: a formula of field 0,
  // of a field without a tag, of a single e-mail value.
  const std::string unused =
      createFile("unused.qvt",
                 "[Fields]\r\nFieldCount=3\r\n0=SPANname\r\n1=\r\n2=Amail\r\n"
                 "[Formulas]\r\n0={*\r\n1={*\r\n2={*\r\n[Emails]\r\n2=1\r\n");
  const auto fine = runCommand(QUOR_BINARY, {"check", "--json", unused});
  EXPECT_EQ(fine.exitStatus, 0) << fine.err;
  EXPECT_TRUE(nlohmann::json::parse(fine.out)["errors"].empty()) << fine.out;
}

TEST_F(CheckCliTest, UnusableInputExitsWithTwo) {
  struct Case {
    std::string path;
    const char* says;
  } cases[] = {
      {(m_dir / "missing.qvt").string(), "no such template file"},
      {createFile("neg.qvt", "[Fields]\r\nFieldCount=-2\r\n"), "cannot be loaded"},
      {createFile("big.qvt", "[Fields]\r\nFieldCount=300\r\n"), "cannot be loaded"},
      // Loads, but captures nothing: match and extract refuse it with 2 as well.
      {createFile("none.qvt", "[WebSource]\r\nURL=http://dir.test/\r\n"), "has no fields"}};
  for (const Case& c : cases) {
    const auto r = runCommand(QUOR_BINARY, {"check", c.path});
    EXPECT_EQ(r.exitStatus, 2) << c.path;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
  EXPECT_EQ(runCommand(QUOR_BINARY, {"check"}).exitStatus, 2);
  const auto help = runCommand(QUOR_BINARY, {"check", "--help"});
  EXPECT_EQ(help.exitStatus, 0);
  EXPECT_NE(help.out.find("--json"), std::string::npos);
}

}  // namespace
}  // namespace quor
