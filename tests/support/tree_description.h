#pragma once

// A tree as text, every node with all it holds, for comparing two trees and showing where they
// differ.

#include <cstdint>
#include <sstream>
#include <string>

#include "browser/static/dom.h"

namespace quor::testing {

// One line per node in stored order; indices name parents and form owners, so the layout in
// document order is compared too.
inline std::string describeTree(const dom::Tree& tree) {
  std::ostringstream out;
  for (std::uint32_t i = 0; i < tree.size(); ++i) {
    const dom::Node& n = tree.node(i);
    out << i << " parent=" << n.parent << " kind=" << static_cast<int>(n.kind)
        << " ns=" << static_cast<int>(n.ns) << " tag=" << static_cast<int>(n.tag)
        << " form=" << n.formOwner << " template=" << n.inTemplateContent << " data=["
        << tree.data(n) << "]";
    for (std::uint32_t a = 0; n.kind == dom::NodeKind::kElement && a < n.attrCount; ++a) {
      const dom::AttrView attr = tree.attrAt(i, a);
      out << " " << static_cast<int>(attr.ns) << ":" << attr.name << "=[" << attr.value << "]";
    }
    out << "\n";
  }
  return out.str();
}

}  // namespace quor::testing
