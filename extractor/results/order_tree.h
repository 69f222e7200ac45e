#pragma once

// An order-statistics B+ tree: keeps entries sorted by a caller's strict weak order and gives the
// entry at any position, both in O(log n). Each inner node keeps the entry count of every child,
// so insertion reports the new entry's position and a view can ask for row k directly.
//
// Entries carry the first 16 bytes of their sort key and a pointer to the rest beside the id, so
// most comparisons stay inside a node's cache lines and the others read the key directly.
//
// Erasing never merges nodes, it only frees nodes that become empty: separators remain valid
// lower bounds, and the height stays that of the largest size the tree has had.

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace quor {

struct OrderEntry {
  // The first 16 bytes of the sort key, big-endian, zero-padded: comparing them as integers
  // orders as comparing those bytes does.
  std::uint64_t prefix = 0;
  std::uint64_t prefix2 = 0;
  const std::uint8_t* key = nullptr;  // the whole key, owned by the caller
  std::uint32_t keySize = 0;
  std::uint32_t id = 0;
};

// Less(a, b): a strict total order on entries (ties broken by id, so no two entries are equal).
template <class Less>
class OrderTree {
 public:
  explicit OrderTree(Less less = Less()) : m_less(std::move(less)) {}
  ~OrderTree() { destroy(m_root); }
  OrderTree(const OrderTree&) = delete;
  OrderTree& operator=(const OrderTree&) = delete;

  std::size_t size() const { return m_size; }
  bool empty() const { return m_size == 0; }

  // Inserts e and returns its position (0-based) in the order.
  // REQUIRES: no entry with e's id is in the tree.
  std::size_t insert(const OrderEntry& e);

  // REQUIRES: e (same prefix and id as when inserted) is in the tree.
  void erase(const OrderEntry& e);

  // REQUIRES: index < size().
  const OrderEntry& at(std::size_t index) const;

  // Calls f(entry) for every entry in order.
  template <class F>
  void forEach(F&& f) const {
    if (m_root != nullptr) visit(m_root, f);
  }

  void clear() {
    destroy(m_root);
    m_root = nullptr;
    m_size = 0;
  }

 private:
  // Leaves stay small, since an insertion shifts half a leaf on average; inner nodes are wider.
  static constexpr int kLeafCap = 32;
  static constexpr int kCap = 64;
  struct Node {
    bool leaf;
    int count = 0;
  };
  struct Leaf : Node {
    Leaf() : Node{true} {}
    OrderEntry entries[kLeafCap];
  };
  struct Inner : Node {
    Inner() : Node{false} {}
    std::size_t sizes[kCap];  // entries under each child
    Node* children[kCap];
    OrderEntry seps[kCap];  // seps[i] <= every entry under child i, > every entry under i - 1
  };
  struct Step {
    Inner* node;
    int child;
  };

  // The child of n to descend into for e: the last i >= 1 with seps[i] <= e, else 0.
  int childFor(const Inner* n, const OrderEntry& e) const {
    int lo = 1, hi = n->count;
    while (lo < hi) {
      const int mid = (lo + hi) / 2;
      if (m_less(e, n->seps[mid])) {
        hi = mid;
      } else {
        lo = mid + 1;
      }
    }
    return lo - 1;
  }

  static std::size_t subtreeSize(const Node* n) {
    if (n->leaf) return static_cast<std::size_t>(n->count);
    const Inner* in = static_cast<const Inner*>(n);
    std::size_t s = 0;
    for (int i = 0; i < in->count; ++i) s += in->sizes[i];
    return s;
  }

  // Puts child (with separator sep and size) at position at of the node at path[level], splitting
  // nodes upwards as needed.
  void insertChild(std::vector<Step>& path, int level, int at, Node* child, const OrderEntry& sep,
                   std::size_t childSize);

  template <class F>
  static void visit(const Node* n, F& f) {
    if (n->leaf) {
      const Leaf* l = static_cast<const Leaf*>(n);
      for (int i = 0; i < l->count; ++i) f(l->entries[i]);
      return;
    }
    const Inner* in = static_cast<const Inner*>(n);
    for (int i = 0; i < in->count; ++i) visit(in->children[i], f);
  }

  static void destroy(Node* n) {
    if (n == nullptr) return;
    if (n->leaf) {
      delete static_cast<Leaf*>(n);
      return;
    }
    Inner* in = static_cast<Inner*>(n);
    for (int i = 0; i < in->count; ++i) destroy(in->children[i]);
    delete in;
  }

  Node* m_root = nullptr;
  std::size_t m_size = 0;
  Less m_less;
  std::vector<Step> m_path;  // scratch for insert and erase
};

template <class Less>
std::size_t OrderTree<Less>::insert(const OrderEntry& e) {
  if (m_root == nullptr) m_root = new Leaf();
  m_path.clear();
  std::size_t rank = 0;
  Node* n = m_root;
  while (!n->leaf) {
    Inner* in = static_cast<Inner*>(n);
    const int c = childFor(in, e);
    for (int i = 0; i < c; ++i) rank += in->sizes[i];
    ++in->sizes[c];
    m_path.push_back({in, c});
    n = in->children[c];
  }
  Leaf* leaf = static_cast<Leaf*>(n);
  int pos = static_cast<int>(
      std::upper_bound(leaf->entries, leaf->entries + leaf->count, e, m_less) - leaf->entries);
  ++m_size;

  if (leaf->count < kLeafCap) {
    std::copy_backward(leaf->entries + pos, leaf->entries + leaf->count,
                       leaf->entries + leaf->count + 1);
    leaf->entries[pos] = e;
    ++leaf->count;
    return rank + static_cast<std::size_t>(pos);
  }

  // Split the full leaf in two halves, then insert into the half that takes e.
  Leaf* right = new Leaf();
  constexpr int kHalf = kLeafCap / 2;
  std::copy(leaf->entries + kHalf, leaf->entries + kLeafCap, right->entries);
  right->count = kLeafCap - kHalf;
  leaf->count = kHalf;
  Leaf* target = leaf;
  if (pos > kHalf) {
    target = right;
    pos -= kHalf;
  }
  std::copy_backward(target->entries + pos, target->entries + target->count,
                     target->entries + target->count + 1);
  target->entries[pos] = e;
  ++target->count;
  const std::size_t result = rank + static_cast<std::size_t>(pos) +
                             (target == right ? static_cast<std::size_t>(kHalf) : 0);

  if (m_path.empty()) {
    Inner* root = new Inner();
    root->children[0] = leaf;
    root->children[1] = right;
    root->sizes[0] = static_cast<std::size_t>(leaf->count);
    root->sizes[1] = static_cast<std::size_t>(right->count);
    root->seps[1] = right->entries[0];
    root->count = 2;
    m_root = root;
  } else {
    Step& parent = m_path.back();
    parent.node->sizes[parent.child] = static_cast<std::size_t>(leaf->count);
    insertChild(m_path, static_cast<int>(m_path.size()) - 1, parent.child + 1, right,
                right->entries[0], static_cast<std::size_t>(right->count));
  }
  return result;
}

template <class Less>
void OrderTree<Less>::insertChild(std::vector<Step>& path, int level, int at, Node* child,
                                  const OrderEntry& sep, std::size_t childSize) {
  Inner* n = path[static_cast<std::size_t>(level)].node;
  auto place = [](Inner* in, int i, Node* c, const OrderEntry& s, std::size_t size) {
    std::copy_backward(in->children + i, in->children + in->count, in->children + in->count + 1);
    std::copy_backward(in->seps + i, in->seps + in->count, in->seps + in->count + 1);
    std::copy_backward(in->sizes + i, in->sizes + in->count, in->sizes + in->count + 1);
    in->children[i] = c;
    in->seps[i] = s;
    in->sizes[i] = size;
    ++in->count;
  };
  if (n->count < kCap) {
    place(n, at, child, sep, childSize);
    return;
  }

  // Split n: the upper half moves to a new node whose first separator goes up a level.
  Inner* right = new Inner();
  constexpr int kHalf = kCap / 2;
  std::copy(n->children + kHalf, n->children + kCap, right->children);
  std::copy(n->seps + kHalf, n->seps + kCap, right->seps);
  std::copy(n->sizes + kHalf, n->sizes + kCap, right->sizes);
  right->count = kCap - kHalf;
  n->count = kHalf;
  if (at > kHalf) {
    place(right, at - kHalf, child, sep, childSize);
  } else {
    place(n, at, child, sep, childSize);
  }
  const OrderEntry up = right->seps[0];
  if (level == 0) {
    Inner* root = new Inner();
    root->children[0] = n;
    root->children[1] = right;
    root->sizes[0] = subtreeSize(n);
    root->sizes[1] = subtreeSize(right);
    root->seps[1] = up;
    root->count = 2;
    m_root = root;
    return;
  }
  Step& parent = path[static_cast<std::size_t>(level) - 1];
  parent.node->sizes[parent.child] = subtreeSize(n);
  insertChild(path, level - 1, parent.child + 1, right, up, subtreeSize(right));
}

template <class Less>
void OrderTree<Less>::erase(const OrderEntry& e) {
  assert(m_root != nullptr);
  m_path.clear();
  Node* n = m_root;
  while (!n->leaf) {
    Inner* in = static_cast<Inner*>(n);
    const int c = childFor(in, e);
    --in->sizes[c];
    m_path.push_back({in, c});
    n = in->children[c];
  }
  Leaf* leaf = static_cast<Leaf*>(n);
  const int pos = static_cast<int>(
      std::lower_bound(leaf->entries, leaf->entries + leaf->count, e, m_less) - leaf->entries);
  assert(pos < leaf->count && leaf->entries[pos].id == e.id);
  std::copy(leaf->entries + pos + 1, leaf->entries + leaf->count, leaf->entries + pos);
  --leaf->count;
  --m_size;

  // Free nodes that became empty, bottom up.
  Node* emptied = leaf->count == 0 ? leaf : nullptr;
  while (emptied != nullptr) {
    destroy(emptied);
    if (m_path.empty()) {
      m_root = nullptr;
      return;
    }
    const Step s = m_path.back();
    m_path.pop_back();
    Inner* in = s.node;
    std::copy(in->children + s.child + 1, in->children + in->count, in->children + s.child);
    std::copy(in->seps + s.child + 1, in->seps + in->count, in->seps + s.child);
    std::copy(in->sizes + s.child + 1, in->sizes + in->count, in->sizes + s.child);
    --in->count;
    emptied = in->count == 0 ? in : nullptr;
  }
  // A root with a single child hands its place down.
  while (!m_root->leaf && m_root->count == 1) {
    Inner* old = static_cast<Inner*>(m_root);
    m_root = old->children[0];
    old->count = 0;
    delete old;
  }
}

template <class Less>
const OrderEntry& OrderTree<Less>::at(std::size_t index) const {
  assert(index < m_size);
  const Node* n = m_root;
  while (!n->leaf) {
    const Inner* in = static_cast<const Inner*>(n);
    int c = 0;
    while (index >= in->sizes[c]) index -= in->sizes[c++];
    n = in->children[c];
  }
  return static_cast<const Leaf*>(n)->entries[index];
}

}  // namespace quor
