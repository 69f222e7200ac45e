#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "browser/static/dom.h"
#include "browser/static/html_parser.h"

namespace quor::dom {
namespace {

// A node's label in a trace: an element's local name, a text's characters in quotes.
std::string label(const Tree& tree, std::uint32_t n) {
  const Node& node = tree.node(n);
  if (node.kind == NodeKind::kText) return "'" + std::string(tree.data(node)) + "'";
  if (node.kind == NodeKind::kElement) return std::string(tree.localName(n));
  return "#";
}

std::uint32_t byId(const Tree& tree, std::string_view id) {
  for (std::uint32_t n = 0; n < tree.size(); ++n) {
    if (tree.node(n).kind == NodeKind::kElement && tree.attr(n, "id") == id) return n;
  }
  return kNoNode;
}

struct WalkCase {
  const char* name;
  const char* html;    // the walk starts at the element with id "r"
  const char* answer;  // the label whose node gets `reply`; every other node gets kGoOn
  Walk reply;
  const char* trace;  // "+x" when x is entered, "-x" when it is left
};

class WalkTest : public ::testing::TestWithParam<WalkCase> {};

TEST_P(WalkTest, VisitsDescendantsInDocumentOrder) {
  const WalkCase& c = GetParam();
  const Tree tree = parseHtmlUtf8(c.html);
  const std::uint32_t root = byId(tree, "r");
  ASSERT_NE(root, kNoNode);
  std::string trace;
  std::string entered;
  auto enter = [&](std::uint32_t n) {
    trace += " +" + label(tree, n);
    entered += " +" + label(tree, n);
    return label(tree, n) == c.answer ? c.reply : Walk::kGoOn;
  };
  tree.forEachDescendant(root, enter, [&](std::uint32_t n) { trace += " -" + label(tree, n); });
  EXPECT_EQ(trace, c.trace);

  // Without a leave visitor the same nodes are entered in the same order.
  std::string expectedEntered;
  for (std::size_t at = trace.find(" +"); at != std::string::npos; at = trace.find(" +", at + 1)) {
    expectedEntered += trace.substr(at, trace.find(' ', at + 1) - at);
  }
  entered.clear();
  tree.forEachDescendant(root, enter);
  EXPECT_EQ(entered, expectedEntered);
}

const WalkCase kWalkCases[] = {
    {"everything_in_and_out", "<div id=r><p>a<b>b</b></p><i>c</i></div><p>after</p>", "",
     Walk::kGoOn, " +p +'a' -'a' +b +'b' -'b' -b -p +i +'c' -'c' -i"},
    {"skipped_node_is_still_left", "<div id=r><p>a<b>b</b></p><i>c</i></div>", "p",
     Walk::kSkipChildren, " +p -p +i +'c' -'c' -i"},
    {"skipping_the_last_child_closes_its_ancestors",
     "<div id=r><p><b><i>x</i></b></p></div><u>y</u>", "i", Walk::kSkipChildren,
     " +p +b +i -i -b -p"},
    {"stop_ends_without_leaving", "<div id=r><p>a<b>b</b></p><i>c</i></div>", "b", Walk::kStop,
     " +p +'a' -'a' +b"},
    {"no_descendants", "<div id=r></div><p>x</p>", "", Walk::kGoOn, ""},
    {"root_ending_the_document", "<body><div id=r><p><b>x</b></p></div></body>", "", Walk::kGoOn,
     " +p +b +'x' -'x' -b -p"},
    {"siblings_after_a_deep_branch", "<ul id=r><li><b><i>1</i></b></li><li>2</li></ul>", "",
     Walk::kGoOn, " +li +b +i +'1' -'1' -i -b -li +li +'2' -'2' -li"},
};

INSTANTIATE_TEST_SUITE_P(Cases, WalkTest, ::testing::ValuesIn(kWalkCases),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST(SubtreeEndTest, IsTheFirstNodeAfterTheDescendants) {
  const Tree tree =
      parseHtmlUtf8("<div id=a><p id=b>x</p><p id=c><i id=d>y</i></p></div><b id=e>z</b>");
  struct Case {
    const char* id;
    const char* endsAt;  // the id of the node after the subtree; "" for the end of the tree
  } cases[] = {{"a", "e"}, {"b", "c"}, {"c", "e"}, {"d", "e"}, {"e", ""}};
  for (const Case& c : cases) {
    const std::uint32_t end = tree.subtreeEnd(byId(tree, c.id));
    if (*c.endsAt == '\0') {
      EXPECT_EQ(end, tree.size()) << c.id;
    } else {
      EXPECT_EQ(end, byId(tree, c.endsAt)) << c.id;
    }
  }
  EXPECT_EQ(tree.subtreeEnd(0), tree.size());
}

// Far deeper than the parser lets markup nest: the walk keeps no stack, so depth costs nothing.
TEST(DeepWalkTest, ChainIsWalkedInAndOutInOrder) {
  constexpr std::uint32_t kDepth = 200'000;
  Tree tree;
  std::uint32_t parent = 0;
  for (std::uint32_t i = 0; i < kDepth; ++i) {
    Node node;
    node.kind = NodeKind::kElement;
    parent = tree.appendChild(parent, node);
  }
  std::vector<std::uint32_t> entered;
  std::vector<std::uint32_t> left;
  tree.forEachDescendant(
      0,
      [&](std::uint32_t n) {
        entered.push_back(n);
        return Walk::kGoOn;
      },
      [&](std::uint32_t n) { left.push_back(n); });
  ASSERT_EQ(entered.size(), kDepth);
  ASSERT_EQ(left.size(), kDepth);
  EXPECT_EQ(entered.front(), 1u);
  EXPECT_EQ(entered.back(), kDepth);
  EXPECT_EQ(left.front(), kDepth);  // the innermost is left first
  EXPECT_EQ(left.back(), 1u);
}

}  // namespace
}  // namespace quor::dom
