#include "extractor/results/order_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace quor {
namespace {

// Orders by prefix, then by a second key kept outside the entries (as the list keeps full sort
// keys), then by id.
struct TestLess {
  const std::vector<int>* secondary;
  bool operator()(const OrderEntry& a, const OrderEntry& b) const {
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    const int sa = (*secondary)[a.id], sb = (*secondary)[b.id];
    if (sa != sb) return sa < sb;
    return a.id < b.id;
  }
};

class OrderTreeTest : public ::testing::Test {
 protected:
  OrderEntry make(std::uint64_t prefix, int secondary) {
    m_secondary.push_back(secondary);
    OrderEntry e;
    e.prefix = prefix;
    e.id = static_cast<std::uint32_t>(m_secondary.size() - 1);
    return e;
  }
  void insert(const OrderEntry& e) {
    const auto pos = std::upper_bound(m_model.begin(), m_model.end(), e, TestLess{&m_secondary});
    const std::size_t expected = static_cast<std::size_t>(pos - m_model.begin());
    m_model.insert(pos, e);
    ASSERT_EQ(m_tree.insert(e), expected);
  }
  void erase(std::size_t index) {
    m_tree.erase(m_model[index]);
    m_model.erase(m_model.begin() + static_cast<std::ptrdiff_t>(index));
  }
  void expectSameAsModel() {
    ASSERT_EQ(m_tree.size(), m_model.size());
    std::vector<std::uint32_t> walked;
    m_tree.forEach([&](const OrderEntry& e) { walked.push_back(e.id); });
    ASSERT_EQ(walked.size(), m_model.size());
    for (std::size_t i = 0; i < m_model.size(); ++i) {
      ASSERT_EQ(walked[i], m_model[i].id) << "walk, position " << i;
      ASSERT_EQ(m_tree.at(i).id, m_model[i].id) << "at, position " << i;
    }
  }

  std::vector<int> m_secondary;
  OrderTree<TestLess> m_tree{TestLess{&m_secondary}};
  std::vector<OrderEntry> m_model;  // the same entries in a plain sorted vector
};

TEST_F(OrderTreeTest, RandomInsertsAndErasesMatchASortedVector) {
  std::mt19937 rng(7);
  // Few distinct prefixes, so the secondary order decides often; enough entries for three
  // levels of nodes.
  for (int i = 0; i < 30000; ++i) {
    ASSERT_NO_FATAL_FAILURE(insert(make(rng() % 50, static_cast<int>(rng() % 1000))));
    if (i % 3 == 2) erase(rng() % m_model.size());
  }
  expectSameAsModel();
}

TEST_F(OrderTreeTest, AscendingDescendingAndEmptiedAgain) {
  for (int i = 0; i < 5000; ++i)
    ASSERT_NO_FATAL_FAILURE(insert(make(static_cast<std::uint64_t>(i), 0)));
  // Each of these goes to the very front.
  for (int i = 0; i < 5000; ++i) ASSERT_NO_FATAL_FAILURE(insert(make(0, -i)));
  expectSameAsModel();
  // Erase from the front until whole nodes empty and the root shrinks, then from the back.
  while (m_model.size() > 4000) erase(0);
  while (m_model.size() > 10) erase(m_model.size() - 1);
  expectSameAsModel();
  while (!m_model.empty()) erase(m_model.size() / 2);
  expectSameAsModel();
  EXPECT_TRUE(m_tree.empty());
  for (int i = 0; i < 200; ++i) insert(make(static_cast<std::uint64_t>(200 - i), 0));
  expectSameAsModel();
}

}  // namespace
}  // namespace quor
