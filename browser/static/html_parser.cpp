#include "browser/static/html_parser.h"

// The library's internal headers are used (not api.h) because the scripting flag and the
// parser's form element pointer are reachable only through them.
#include <malloc.h>
#include <mycore/utils/mchar_async.h>
#include <mycore/utils/mcobject_async.h>
#include <myencoding/encoding.h>
#include <myhtml/myhtml.h>
#include <myhtml/token.h>
#include <myhtml/tree.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "template/text.h"
#include "template/utf16.h"

// MyHTML (Debian's libmodest 0.0.6) merges two adjacent text tokens by appending one string to
// the other with memcpy, and the two ranges can overlap, the destination before the source
// (myhtml_token_merged_two_token_string -> mycore_string_append). Such a forward copy comes out
// right, and glibc's memcpy on x86-64 is its memmove, but AddressSanitizer stops at every
// overlap: in the sanitizer build that one report is suppressed. The input that shows it is
// replayed from tests/fuzz/crashes/page_text/myhtml-text-merge-overlap.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUOR_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(QUOR_ASAN)
extern "C" const char* __asan_default_suppressions() {
  return "interceptor_via_fun:myhtml_token_merged_two_token_string\n";
}
#endif

namespace quor::dom {
namespace {

struct ParserDeleter {
  void operator()(myhtml_t* parser) const { myhtml_destroy(parser); }
};
struct TreeDeleter {
  void operator()(myhtml_tree_t* tree) const { myhtml_tree_destroy(tree); }
};
using ParserHandle = std::unique_ptr<myhtml_t, ParserDeleter>;

ParserHandle createParser() {
  ParserHandle parser(myhtml_create());
  if (parser &&
      myhtml_init(parser.get(), MyHTML_OPTIONS_PARSE_MODE_SINGLE, 1, 0) != MyHTML_STATUS_OK) {
    parser.reset();
  }
  return parser;
}

// One parser instance per thread, created on first use; nullptr when it could not be made.
myhtml_t* threadParser() {
  thread_local const ParserHandle parser = createParser();
  return parser.get();
}

bool isFormAssociated(myhtml_tag_id_t tag) {
  switch (tag) {
    case MyHTML_TAG_BUTTON:
    case MyHTML_TAG_FIELDSET:
    case MyHTML_TAG_INPUT:
    case MyHTML_TAG_OBJECT:
    case MyHTML_TAG_OUTPUT:
    case MyHTML_TAG_SELECT:
    case MyHTML_TAG_TEXTAREA:
    case MyHTML_TAG_IMG:
      return true;
    default:
      return false;
  }
}

// What one parse keeps track of in the parser's callbacks.
struct ParseState {
  const ParseLimits* limits = nullptr;
  std::size_t nodes = 0;
  std::size_t tokens = 0;
  ParseStop stopped = ParseStop::kNone;
  // The token whose tree construction runs after the current callback, and whether a node
  // inserted meanwhile holds it.
  myhtml_token_node_t* building = nullptr;
  bool buildingInTree = false;
  // The node inserted last.
  myhtml_tree_node_t* lastInserted = nullptr;
};

// In the sanitizer build, overwrites what was given back to the parser's pools, which the
// sanitizer does not see into, so that a later read of it reads garbage, not what it held.
template <typename T>
void scribble(T* object) {
#if defined(__SANITIZE_ADDRESS__) || defined(QUOR_ASAN)
  std::memset(static_cast<void*>(object), 0xA5, sizeof(T));
#else
  (void)object;
#endif
}

// Gives a token and its attributes back to the parser's pools but not their strings: the pool of
// strings files what it is given back in a search tree, unbalanced, that takes time in proportion
// to its size for each string, which for the strings of whole nodes makes a parse quadratic.
// Returns the number of attributes.
std::size_t releaseTokenKeepingStrings(myhtml_tree_t* tree, myhtml_token_node_t* token) {
  std::size_t attributes = 0;
  myhtml_token_attr_t* attr = token->attr_first;
  while (attr != nullptr) {
    myhtml_token_attr_t* next = attr->next;
    mcobject_async_free(tree->token->attr_obj, attr);
    scribble(attr);
    attr = next;
    ++attributes;
  }
  mcobject_async_free(tree->token->nodes_obj, token);
  scribble(token);
  return attributes;
}

// Gives a token, its attributes and their strings back to the parser's pools, where the next
// tokens reuse them (the parser itself frees nothing before its tree is destroyed).
void releaseToken(myhtml_tree_t* tree, myhtml_token_node_t* token) {
  myhtml_token_attr_delete_all(tree->token, token);  // the attributes' strings
  if (token->str.data != nullptr && token->str.mchar != nullptr) {
    mchar_async_free(token->str.mchar, token->str.node_idx, token->str.data);
  }
  releaseTokenKeepingStrings(tree, token);
}

// The pool of strings files the strings given back to it (the parser gives back a string's old
// storage each time it grows one) in a search tree that takes the same-sized ones one after
// the other: on a page of 100 MB its searches took a third of the time, growing with the square
// of the page's length. Forgetting them from time to time bounds the searches; their storage
// stays with the pool, unused, until the tree is cleaned.
void forgetFreedStrings(myhtml_tree_t* tree) {
  mchar_async_t* strings = tree->mchar;
  for (std::size_t i = 0; i < strings->nodes_length; ++i) {
    mchar_async_cache_clean(&strings->nodes[i].cache);
  }
}

// Releases an end tag's token: the parser keeps every token until the tree is destroyed, and end
// tags, about half the tags of a page, are needed by nothing once the tree construction has
// seen them. Only a token still an end tag after its tree construction (an end tag </br> is
// made a start tag and becomes the BR element's token) and held by no inserted node is
// released; nothing else the parser keeps points at end tags (it holds nodes, and its pending
// table text holds text tokens only).
void releaseEndTagToken(myhtml_tree_t* tree, ParseState& state) {
  myhtml_token_node_t* token = state.building;
  state.building = nullptr;
  if (token == nullptr || state.buildingInTree || (token->type & MyHTML_TOKEN_TYPE_CLOSE) == 0) {
    return;
  }
  releaseToken(tree, token);
}

// Stops the tree builder: the tokens still to come in the current slice are read but build
// nothing, and no further slice is fed.
void stopParsing(myhtml_tree_t* tree, ParseState& state, ParseStop why) {
  if (state.stopped != ParseStop::kNone) return;
  state.stopped = why;
  tree->parse_flags = static_cast<myhtml_tree_parse_flags_t>(
      tree->parse_flags | MyHTML_TREE_PARSE_FLAGS_WITHOUT_PROCESS_TOKEN);
}

// Checks the deadline and the interruption flag.
ParseStop timeOrInterrupt(const ParseLimits& limits) {
  if (limits.interrupted != nullptr && limits.interrupted->load(std::memory_order_relaxed)) {
    return ParseStop::kInterrupted;
  }
  if (limits.deadline && std::chrono::steady_clock::now() >= *limits.deadline) {
    return ParseStop::kDeadline;
  }
  return ParseStop::kNone;
}

// Remembers the form a control was associated with when the parser inserted it (the form
// element pointer), which is not always an ancestor: <table><form><tr><td><input> puts the
// form, empty, into the table and the input into the cell. Counts the nodes against the limit.
void onNodeInserted(myhtml_tree_t* tree, myhtml_tree_node_t* node, void* context) {
  auto& state = *static_cast<ParseState*>(context);
  state.lastInserted = node;
  if (node->token == state.building) state.buildingInTree = true;
  if (++state.nodes > state.limits->maxNodes) stopParsing(tree, state, ParseStop::kTooManyNodes);
  if (node->data != nullptr || tree->node_form == nullptr) return;
  if (node->ns != MyHTML_NAMESPACE_HTML || !isFormAssociated(node->tag_id)) return;
  node->data = tree->node_form;
}

bool isVoidElement(myhtml_tag_id_t tag) {
  switch (tag) {
    case MyHTML_TAG_AREA:
    case MyHTML_TAG_BASE:
    case MyHTML_TAG_BR:
    case MyHTML_TAG_COL:
    case MyHTML_TAG_EMBED:
    case MyHTML_TAG_HR:
    case MyHTML_TAG_IMG:
    case MyHTML_TAG_INPUT:
    case MyHTML_TAG_LINK:
    case MyHTML_TAG_META:
    case MyHTML_TAG_PARAM:
    case MyHTML_TAG_SOURCE:
    case MyHTML_TAG_TRACK:
    case MyHTML_TAG_WBR:
      return true;
    default:
      return false;
  }
}

// True in the insertion modes where closing the innermost element and resetting the mode is
// what the tree construction itself does when an end tag closes it.
bool mayCloseInnermost(myhtml_tree_t* tree) {
  switch (tree->insert_mode) {
    case MyHTML_INSERTION_MODE_IN_BODY:
    case MyHTML_INSERTION_MODE_IN_TABLE:
    case MyHTML_INSERTION_MODE_IN_CAPTION:
    case MyHTML_INSERTION_MODE_IN_TABLE_BODY:
    case MyHTML_INSERTION_MODE_IN_ROW:
    case MyHTML_INSERTION_MODE_IN_CELL:
    case MyHTML_INSERTION_MODE_IN_SELECT:
    case MyHTML_INSERTION_MODE_IN_SELECT_IN_TABLE:
      break;
    default:
      return false;
  }
  const myhtml_tree_list_t* open = tree->open_elements;
  if (open->length < 2) return false;
  const myhtml_tree_node_t* current = open->list[open->length - 1];
  if (current->ns != MyHTML_NAMESPACE_HTML) return true;
  switch (current->tag_id) {
    case MyHTML_TAG_HTML:
    case MyHTML_TAG_HEAD:
    case MyHTML_TAG_BODY:
    case MyHTML_TAG_FRAMESET:
    case MyHTML_TAG_TEMPLATE:
      return false;
    default:
      return true;
  }
}

// Counts the token's attributes against the node limit, caps the depth of open elements and
// checks the time limits every few hundred tokens.
void checkToken(myhtml_tree_t* tree, myhtml_token_node_t* token, ParseState& state) {
  if (state.stopped != ParseStop::kNone) return;
  if ((++state.tokens & 0xFF) == 0) {
    if (const ParseStop why = timeOrInterrupt(*state.limits); why != ParseStop::kNone) {
      stopParsing(tree, state, why);
      return;
    }
  }
  // Attributes cost memory like nodes do, in the parser and in the tree.
  std::size_t attributes = 0;
  for (const myhtml_token_attr_t* a = token->attr_first; a != nullptr; a = a->next) ++attributes;
  state.nodes += attributes;
  if (state.nodes > state.limits->maxNodes) {
    stopParsing(tree, state, ParseStop::kTooManyNodes);
    return;
  }
  const bool opensElement =
      (token->type & (MyHTML_TOKEN_TYPE_CLOSE | MyHTML_TOKEN_TYPE_CLOSE_SELF)) == 0 &&
      token->tag_id > MyHTML_TAG__DOCTYPE && token->tag_id < MyHTML_TAG__END_OF_FILE &&
      !isVoidElement(token->tag_id);
  if (opensElement && tree->open_elements->length >= kMaxOpenElements && mayCloseInnermost(tree)) {
    // Closed as its end tag would close it: a formatting element leaves the list of active
    // formatting elements too, or the next text would open it again one level deeper.
    myhtml_tree_node_t* innermost = tree->open_elements->list[tree->open_elements->length - 1];
    myhtml_tree_open_elements_pop(tree);
    myhtml_tree_active_formatting_remove(tree, innermost);
    myhtml_tree_reset_insertion_mode_appropriately(tree);
  }
}

// Runs between a token's reading and its tree construction, once the previous token's tree
// construction is done: releases that token when it is an end tag, then checks the new one.
void* onTokenRead(myhtml_tree_t* tree, myhtml_token_node_t* token, void* context) {
  auto& state = *static_cast<ParseState*>(context);
  releaseEndTagToken(tree, state);
  state.building = token;
  state.buildingInTree = false;
  checkToken(tree, token, state);
  // A token the stopped tree builder skips counts as built: the tokenizer waits for the last
  // token to be built before it reads a CDATA section, and with single-threaded parsing that
  // wait dereferences a thread the parser does not have.
  if (state.stopped != ParseStop::kNone) tree->token_last_done = token;
  return context;
}

AttrNamespace attrNamespace(myhtml_namespace_t ns) {
  switch (ns) {
    case MyHTML_NAMESPACE_XLINK:
      return AttrNamespace::kXlink;
    case MyHTML_NAMESPACE_XML:
      return AttrNamespace::kXml;
    case MyHTML_NAMESPACE_XMLNS:
      return AttrNamespace::kXmlns;
    default:
      return AttrNamespace::kNone;
  }
}

Namespace elementNamespace(myhtml_namespace_t ns) {
  switch (ns) {
    case MyHTML_NAMESPACE_HTML:
    case MyHTML_NAMESPACE_UNDEF:
      return Namespace::kHtml;
    case MyHTML_NAMESPACE_SVG:
      return Namespace::kSvg;
    case MyHTML_NAMESPACE_MATHML:
      return Namespace::kMathMl;
    default:
      return Namespace::kOther;
  }
}

std::string_view nodeText(myhtml_tree_node_t* node) {
  std::size_t length = 0;
  const char* text = myhtml_node_text(node, &length);
  return text == nullptr ? std::string_view() : std::string_view(text, length);
}

// With scripting on, a NOSCRIPT's content is raw text, read as written; the parser decodes
// character references in it ("&amp;"), which browsers leave as they are. This is that content
// as it stands in the UTF-8 input: from the end of the start tag to the next "</noscript", or
// nullopt when the parser kept no record of where the start tag was.
std::optional<std::string_view> rawNoscriptText(myhtml_tree_node_t* node, std::string_view input) {
  const myhtml_token_node_t* token = node->token;
  if (token == nullptr) return std::nullopt;
  const std::size_t start = token->element_begin + token->element_length;
  if (token->element_length == 0 || start > input.size() || input[start - 1] != '>') {
    return std::nullopt;
  }
  std::size_t end = start;
  while (true) {
    end = input.find("</", end);
    if (end == std::string_view::npos) {
      end = input.size();
      break;
    }
    if (equalsIgnoringAsciiCase(input.substr(end + 2, 8), "noscript")) break;
    end += 2;
  }
  return input.substr(start, end - start);
}

// The page's bytes, when NOSCRIPT content can be taken from them as written: UTF-8 or
// windows-1252 input.
struct RawInput {
  std::string_view bytes;  // empty when not
  bool windows1252 = false;
};

// What convert() will store, counted beforehand so that the tree is built in storage of its
// final size. Never less than what is stored: a text node the copy merges into the one before
// it is counted, and a NOSCRIPT's content as written is counted beside the parsed one.
struct TreeSize {
  std::size_t nodes = 1;  // the document
  std::size_t attrs = 0;
  std::size_t poolBytes = 0;
};

TreeSize measure(myhtml_tree_t* parsed, RawInput input) {
  TreeSize size;
  myhtml_tree_node_t* document = myhtml_tree_get_document(parsed);
  myhtml_tree_node_t* node = myhtml_node_child(document);
  while (node != nullptr) {
    ++size.nodes;
    const myhtml_tag_id_t tagId = myhtml_node_tag_id(node);
    if (tagId == MyHTML_TAG__TEXT || tagId == MyHTML_TAG__COMMENT) {
      size.poolBytes += nodeText(node).size();
    } else {
      if (tagId != MyHTML_TAG__DOCTYPE) {
        std::size_t nameLength = 0;
        myhtml_tag_name_by_id(parsed, tagId, &nameLength);
        size.poolBytes += nameLength;
      }
      for (myhtml_tree_attr_t* a = myhtml_node_attribute_first(node); a != nullptr;
           a = myhtml_attribute_next(a)) {
        std::size_t keyLength = 0;
        std::size_t valueLength = 0;
        myhtml_attribute_key(a, &keyLength);
        myhtml_attribute_value(a, &valueLength);
        size.poolBytes += keyLength + valueLength;
        ++size.attrs;
      }
      if (tagId == MyHTML_TAG_NOSCRIPT && !input.bytes.empty()) {
        if (const auto raw = rawNoscriptText(node, input.bytes)) {
          // windows-1252 takes up to three bytes a character in UTF-8.
          size.poolBytes += raw->size() * (input.windows1252 ? 3 : 1);
          ++size.nodes;
        }
      }
    }
    // On in document order: the first child, else the next sibling of the node or of its
    // nearest ancestor that has one.
    if (myhtml_tree_node_t* child = myhtml_node_child(node)) {
      node = child;
      continue;
    }
    while (node != document && myhtml_node_next(node) == nullptr) node = myhtml_node_parent(node);
    node = node == document ? nullptr : myhtml_node_next(node);
  }
  return size;
}

// Copies the parser's tree into a dom::Tree, in document order, walking with an explicit stack.
// A parsed page is copied whole (copyAll). A long page is copied in steps while it is parsed:
// each step copies what the rest of the parse can no longer change, the body's children and,
// with enterOpenElements, those of the open elements it goes into, and frees it in the parser's
// tree; finish() copies what is left. The copy is the same.
class TreeCopier {
 public:
  TreeCopier(myhtml_tree_t* parsed, RawInput input, bool enterOpenElements)
      : m_parsed(parsed), m_input(input), m_enterOpenElements(enterOpenElements) {}

  Tree copyAll() {
    const TreeSize size = measure(m_parsed, m_input);
    m_tree.reserve(size.nodes, size.attrs, size.poolBytes);
    copySiblings(myhtml_node_child(m_parsed->document), 0);
    return std::move(m_tree);
  }

  // One step, between two slices of the input; parsedBytes of totalBytes have been parsed.
  // Returns the number of nodes and attributes freed in the parser's tree.
  std::size_t step(const ParseState& state, std::size_t parsedBytes, std::size_t totalBytes);

  // Once the parse is done: the whole tree, or nullopt when the parser changed a part that a
  // step had copied already (its tree construction does not do that once the body has content).
  std::optional<Tree> finish();

 private:
  struct Pending {
    myhtml_tree_node_t* node;
    std::uint32_t parent;
    bool inTemplate;
  };

  // Appends the node to `parent`; returns its index when its children are to be copied next.
  std::optional<std::uint32_t> copyNode(myhtml_tree_node_t* node, std::uint32_t parent,
                                        bool inTemplate);
  void pushChildren(myhtml_tree_node_t* parent, std::uint32_t index, bool inTemplate) {
    for (myhtml_tree_node_t* c = myhtml_node_last_child(parent); c != nullptr;
         c = myhtml_node_prev(c)) {
      m_stack.push_back({c, index, inTemplate});
    }
  }
  // Copies the node and its descendants.
  void copySubtree(myhtml_tree_node_t* node, std::uint32_t parent) {
    m_stack.push_back({node, parent, false});
    while (!m_stack.empty()) {
      const Pending p = m_stack.back();
      m_stack.pop_back();
      if (const auto index = copyNode(p.node, p.parent, p.inTemplate)) {
        pushChildren(p.node, *index, p.inTemplate || m_tree.node(*index).tag == Tag::kTemplate);
      }
    }
  }
  // Copies the node, the siblings after it and all their descendants.
  void copySiblings(myhtml_tree_node_t* first, std::uint32_t parent) {
    for (myhtml_tree_node_t* c = first; c != nullptr; c = myhtml_node_next(c)) {
      copySubtree(c, parent);
    }
  }
  void collectDescendants(myhtml_tree_node_t* node) {
    std::vector<myhtml_tree_node_t*> pending(1, node);
    while (!pending.empty()) {
      myhtml_tree_node_t* n = pending.back();
      pending.pop_back();
      for (myhtml_tree_node_t* c = n->child; c != nullptr; c = c->next) {
        m_copied.push_back(c);
        pending.push_back(c);
      }
    }
  }
  bool begin(const ParseState& state, std::size_t parsedBytes, std::size_t totalBytes);
  bool pathIntact() const;
  // Copies the node's children from `first` on, and with m_collect, takes them out of the
  // parser's tree.
  void copyAndTakeOut(myhtml_tree_node_t* parent, std::uint32_t index, bool all,
                      const std::unordered_set<myhtml_tree_node_t*>& busy);
  // Returns the number of nodes and attributes freed.
  std::size_t freeCopied();
  // Copies the node's attributes from its attribute number `from` on.
  void copyAttributes(myhtml_tree_node_t* node, std::uint32_t index, std::uint32_t from);

  myhtml_tree_t* m_parsed;
  RawInput m_input;
  bool m_enterOpenElements;
  Tree m_tree;
  std::vector<Pending> m_stack;
  std::unordered_map<myhtml_tree_node_t*, std::uint32_t> m_forms;
  // The Tag of each of the parser's own tag numbers, looked up by name once per page; the
  // numbers of tags it does not know are the page's own and looked up each time.
  std::array<std::optional<Tag>, MyHTML_TAG_LAST_ENTRY> m_knownTags;

  // Set once a step has copied the document up to the body's start tag.
  bool m_begun = false;
  myhtml_tree_node_t* m_html = nullptr;
  myhtml_tree_node_t* m_body = nullptr;
  myhtml_tree_node_t* m_htmlPrev = nullptr;
  myhtml_tree_node_t* m_bodyPrev = nullptr;
  std::uint32_t m_htmlIndex = 0;
  // The open elements whose start has been copied and whose children are being copied: the
  // body, then each one's first child in the parser's tree (those before it are copied and gone).
  struct Level {
    myhtml_tree_node_t* node;
    std::uint32_t index;
  };
  std::vector<Level> m_path;
  // Set once the parser has changed a part already copied; finish() then gives nullopt.
  bool m_broken = false;
  // During a step: the nodes copied, to be freed in the parser's tree.
  bool m_collect = false;
  std::vector<myhtml_tree_node_t*> m_copied;
};

std::optional<std::uint32_t> TreeCopier::copyNode(myhtml_tree_node_t* node, std::uint32_t parent,
                                                  bool inTemplate) {
  if (m_collect) m_copied.push_back(node);
  const myhtml_tag_id_t tagId = myhtml_node_tag_id(node);
  Node out;
  out.inTemplateContent = inTemplate;
  if (tagId == MyHTML_TAG__TEXT || tagId == MyHTML_TAG__COMMENT) {
    const std::string_view text = nodeText(node);
    out.kind = tagId == MyHTML_TAG__TEXT ? NodeKind::kText : NodeKind::kComment;
    if (out.kind == NodeKind::kText && text.empty()) return std::nullopt;
    const Node& parentNode = m_tree.node(parent);
    if (out.kind == NodeKind::kText && parentNode.lastChild != kNoNode &&
        m_tree.extendLastText(parentNode.lastChild, text)) {
      return std::nullopt;
    }
    out.dataOffset = m_tree.addToPool(text);
    out.dataLength = static_cast<std::uint32_t>(text.size());
    m_tree.appendChild(parent, out);
    return std::nullopt;
  }
  if (tagId == MyHTML_TAG__DOCTYPE) {
    out.kind = NodeKind::kDoctype;
    std::string_view name;
    if (myhtml_tree_attr_t* a = myhtml_node_attribute_first(node)) {
      std::size_t length = 0;
      const char* key = myhtml_attribute_key(a, &length);
      if (key != nullptr) name = std::string_view(key, length);
    }
    out.dataOffset = m_tree.addToPool(name);
    out.dataLength = static_cast<std::uint32_t>(name.size());
    m_tree.appendChild(parent, out);
    return std::nullopt;
  }
  std::size_t nameLength = 0;
  const char* name = myhtml_tag_name_by_id(m_parsed, tagId, &nameLength);
  const std::string_view localName =
      name == nullptr ? std::string_view() : std::string_view(name, nameLength);
  out.kind = NodeKind::kElement;
  out.ns = elementNamespace(myhtml_node_namespace(node));
  if (out.ns == Namespace::kHtml) {
    if (tagId < m_knownTags.size()) {
      std::optional<Tag>& known = m_knownTags[tagId];
      if (!known) known = tagForHtmlName(localName);
      out.tag = *known;
    } else {
      out.tag = tagForHtmlName(localName);
    }
  } else if (out.ns == Namespace::kSvg && localName == "svg") {
    out.tag = Tag::kSvgRoot;
  }
  out.dataOffset = m_tree.addToPool(localName);
  out.dataLength = static_cast<std::uint32_t>(localName.size());
  if (node->data != nullptr) {
    auto it = m_forms.find(static_cast<myhtml_tree_node_t*>(node->data));
    if (it != m_forms.end()) out.formOwner = it->second;
  }
  const std::uint32_t index = m_tree.appendChild(parent, out);
  if (out.tag == Tag::kForm) m_forms.emplace(node, index);
  copyAttributes(node, index, 0);
  if (out.tag == Tag::kNoscript && out.ns == Namespace::kHtml && !m_input.bytes.empty()) {
    auto raw = rawNoscriptText(node, m_input.bytes);
    std::string decoded;
    if (raw && m_input.windows1252) {
      decoded = windows1252ToUtf8(*raw);
      raw = decoded;
    }
    // Only text the parser would not have changed otherwise (no NUL, no CR to normalise).
    if (raw && isValidUtf8(*raw) && raw->find('\0') == std::string_view::npos &&
        raw->find('\r') == std::string_view::npos) {
      if (!raw->empty()) {
        Node text;
        text.kind = NodeKind::kText;
        text.inTemplateContent = inTemplate;
        text.dataOffset = m_tree.addToPool(*raw);
        text.dataLength = static_cast<std::uint32_t>(raw->size());
        m_tree.appendChild(index, text);
      }
      // Its parsed content is not copied, but freed with it all the same.
      if (m_collect) collectDescendants(node);
      return std::nullopt;
    }
  }
  return index;
}

// Copies the document up to the body's start tag: what comes before the HTML element, the HTML
// element, its children before the body, and the body with its attributes. The tree
// construction changes none of that once the body has content, other than adding attributes to
// HTML and BODY, which finish() copies.
bool TreeCopier::begin(const ParseState& state, std::size_t parsedBytes, std::size_t totalBytes) {
  myhtml_tree_node_t* document = m_parsed->document;
  myhtml_tree_node_t* html = m_parsed->node_html;
  myhtml_tree_node_t* body = m_parsed->node_body;
  if (html == nullptr || html->parent != document || body->parent != html) return false;
  // Room for the whole page, judged from the part parsed so far once it is large enough to tell;
  // storage reserved and not yet written takes no memory.
  constexpr std::size_t kJudgeFromBytes = 256 * 1024;
  if (parsedBytes >= kJudgeFromBytes && totalBytes > parsedBytes) {
    const TreeSize sofar = measure(m_parsed, m_input);
    const double scale = 1.25 * static_cast<double>(totalBytes) / static_cast<double>(parsedBytes);
    const auto scaled = [&](std::size_t n, std::size_t cap) {
      return std::min(cap, static_cast<std::size_t>(static_cast<double>(n) * scale));
    };
    const std::size_t maxNodes = state.limits->maxNodes + 1;
    m_tree.reserve(scaled(sofar.nodes, maxNodes), scaled(sofar.attrs, maxNodes),
                   scaled(sofar.poolBytes, 4 * totalBytes));
  }
  for (myhtml_tree_node_t* c = document->child; c != html; c = c->next) copySubtree(c, 0);
  m_htmlIndex = *copyNode(html, 0, false);
  for (myhtml_tree_node_t* c = html->child; c != body; c = c->next) copySubtree(c, m_htmlIndex);
  m_path.push_back({body, *copyNode(body, m_htmlIndex, false)});
  m_html = html;
  m_body = body;
  m_htmlPrev = html->prev;
  m_bodyPrev = body->prev;
  m_begun = true;
  return true;
}

bool TreeCopier::pathIntact() const {
  if (m_parsed->node_body != m_body || m_body->parent != m_html ||
      m_html->parent != m_parsed->document || m_body->prev != m_bodyPrev ||
      m_html->prev != m_htmlPrev) {
    return false;
  }
  for (std::size_t i = 1; i < m_path.size(); ++i) {
    if (m_path[i].node->parent != m_path[i - 1].node || m_path[i].node->prev != nullptr) {
      return false;
    }
  }
  return true;
}

void TreeCopier::copyAndTakeOut(myhtml_tree_node_t* parent, std::uint32_t index, bool all,
                                const std::unordered_set<myhtml_tree_node_t*>& busy) {
  // Not a busy child, nor the last (the next text joins it), nor a text node just before a busy
  // child (text put before an open table joins it).
  const auto done = [&](myhtml_tree_node_t* child) {
    if (all) return true;
    if (child->next == nullptr || busy.contains(child)) return false;
    return child->tag_id != MyHTML_TAG__TEXT || !busy.contains(child->next);
  };
  for (myhtml_tree_node_t* child = parent->child; child != nullptr && done(child);
       child = parent->child) {
    copySubtree(child, index);
    myhtml_tree_node_remove(child);
  }
}

std::size_t TreeCopier::step(const ParseState& state, std::size_t parsedBytes,
                             std::size_t totalBytes) {
  // While the page could still turn out a frameset, the body may yet be taken out of the tree.
  if ((m_parsed->flags & MyHTML_TREE_FLAGS_FRAMESET_OK) != 0) return 0;
  if (m_parsed->node_body == nullptr) return 0;
  if (!m_begun && !begin(state, parsedBytes, totalBytes)) return 0;
  if (m_broken || !pathIntact()) {
    m_broken = true;
    return 0;
  }
  // What the parse may still change: an open element, an element on the list of active
  // formatting elements (the next text opens a copy of it, the adoption agency moves what is in
  // it), the form element pointer, the node inserted last, and everything holding one of these.
  std::unordered_set<myhtml_tree_node_t*> busy;
  const auto markBusy = [&](myhtml_tree_node_t* node) {
    for (; node != nullptr && busy.insert(node).second; node = node->parent) {
    }
  };
  const myhtml_tree_list_t* open = m_parsed->open_elements;
  const myhtml_tree_list_t* formatting = m_parsed->active_formatting;
  for (std::size_t i = 0; i < open->length; ++i) markBusy(open->list[i]);
  for (std::size_t i = 0; i < formatting->length; ++i) markBusy(formatting->list[i]);
  markBusy(m_parsed->node_form);
  markBusy(state.lastInserted);
  const std::unordered_set<myhtml_tree_node_t*> openSet(open->list, open->list + open->length);
  const std::unordered_set<myhtml_tree_node_t*> formattingSet(
      formatting->list, formatting->list + formatting->length);
  m_collect = true;
  // An element entered last that has been closed since, and holds nothing busy, gets nothing
  // more: the rest of its children are copied, and so is it.
  while (m_path.size() > 1 && !busy.contains(m_path.back().node)) {
    const Level done = m_path.back();
    m_path.pop_back();
    copyAndTakeOut(done.node, done.index, true, busy);
    myhtml_tree_node_remove(done.node);
    m_copied.push_back(done.node);
  }
  // The innermost entered element's finished children (see copyAndTakeOut). Then its first child,
  // when that is an open element, is entered in turn, unless an open formatting element is above
  // it: the adoption agency moves what is below one.
  std::size_t enterAbove = open->length;
  for (std::size_t i = 0; i < open->length; ++i) {
    if (formattingSet.contains(open->list[i])) {
      enterAbove = i;
      break;
    }
  }
  while (true) {
    const Level at = m_path.back();
    copyAndTakeOut(at.node, at.index, false, busy);
    myhtml_tree_node_t* first = at.node->child;
    if (!m_enterOpenElements || first == nullptr || !openSet.contains(first) ||
        first->ns != MyHTML_NAMESPACE_HTML || first->tag_id == MyHTML_TAG_NOSCRIPT ||
        first->tag_id == MyHTML_TAG_TEMPLATE) {
      break;
    }
    const auto depth = static_cast<std::size_t>(
        std::find(open->list, open->list + open->length, first) - open->list);
    if (depth >= enterAbove) break;
    m_collect = false;
    const std::optional<std::uint32_t> index = copyNode(first, at.index, false);
    m_collect = true;
    if (!index) break;
    m_path.push_back({first, *index});
  }
  m_collect = false;
  const std::size_t freed = freeCopied();
  forgetFreedStrings(m_parsed);
  return freed;
}

// Gives the copied nodes and their tokens back to the parser's pools, for its next nodes to
// reuse (their strings stay: see releaseTokenKeepingStrings). A FORM element stays: controls
// copied later name their form by its address, which must not be reused meanwhile.
std::size_t TreeCopier::freeCopied() {
  std::size_t freed = 0;
  for (myhtml_tree_node_t* node : m_copied) {
    if (node->tag_id == MyHTML_TAG_FORM && node->ns == MyHTML_NAMESPACE_HTML) continue;
    if (node->token != nullptr) freed += releaseTokenKeepingStrings(m_parsed, node->token);
    mcobject_async_free(m_parsed->tree_obj, node);
    scribble(node);
    ++freed;
  }
  m_copied.clear();
  return freed;
}

void TreeCopier::copyAttributes(myhtml_tree_node_t* node, std::uint32_t index, std::uint32_t from) {
  std::uint32_t i = 0;
  for (myhtml_tree_attr_t* a = myhtml_node_attribute_first(node); a != nullptr;
       a = myhtml_attribute_next(a)) {
    if (i++ < from) continue;
    std::size_t keyLength = 0;
    std::size_t valueLength = 0;
    const char* key = myhtml_attribute_key(a, &keyLength);
    const char* value = myhtml_attribute_value(a, &valueLength);
    m_tree.addAttr(index, key == nullptr ? std::string_view() : std::string_view(key, keyLength),
                   value == nullptr ? std::string_view() : std::string_view(value, valueLength),
                   attrNamespace(myhtml_attribute_namespace(a)));
  }
}

std::optional<Tree> TreeCopier::finish() {
  if (!m_begun) return copyAll();
  if (m_broken || !pathIntact()) return std::nullopt;
  // In document order: the rest of the innermost entered element's children, then, outwards,
  // what follows each entered element in its parent.
  copySiblings(m_path.back().node->child, m_path.back().index);
  for (std::size_t i = m_path.size() - 1; i > 0; --i) {
    copySiblings(m_path[i].node->next, m_path[i - 1].index);
  }
  copySiblings(m_body->next, m_htmlIndex);
  copySiblings(m_html->next, 0);
  // A second <html> or <body> start tag adds the attributes the element does not have yet, after
  // those it had.
  copyAttributes(m_html, m_htmlIndex, m_tree.node(m_htmlIndex).attrCount);
  const std::uint32_t bodyIndex = m_path.front().index;
  copyAttributes(m_body, bodyIndex, m_tree.node(bodyIndex).attrCount);
  return std::move(m_tree);
}

constexpr std::size_t kMaxSlices = 64;

// How many nodes copied out of the parser's tree during a parse count as one still in it: one
// costs about 60 bytes in our tree, with its text, and about 350 in the parser's.
constexpr std::size_t kCopiedNodeShare = 5;

bool plaintextIsOpen(const myhtml_tree_t* tree) {
  const myhtml_tree_list_t* open = tree->open_elements;
  for (std::size_t i = open->length; i > 0; --i) {
    const myhtml_tree_node_t* node = open->list[i - 1];
    if (node->tag_id == MyHTML_TAG_PLAINTEXT && node->ns == MyHTML_NAMESPACE_HTML) return true;
  }
  return false;
}

using TreeHandle = std::unique_ptr<myhtml_tree_t, TreeDeleter>;

// The parser's tree, kept between the parses of a thread that parses page after page (the
// loading thread of a capture): its pools are then allocated and written once, not once per
// page, which halves the page faults of a run. A thread's first parse keeps nothing, so a thread
// that parses once holds no memory afterwards, and only a whole parse of a page of at most
// kKeptTreeMaxPageBytes is kept, which bounds what the kept pools hold.
constexpr std::size_t kKeptTreeMaxPageBytes = 1024 * 1024;

struct ThreadTrees {
  TreeHandle spare;
  int parses = 0;
};

// Made after threadParser() on each thread, so destroyed before the parser its tree refers to.
ThreadTrees& threadTrees() {
  thread_local ThreadTrees trees;
  return trees;
}

TreeHandle takeTree(myhtml_t* myhtml) {
  ThreadTrees& trees = threadTrees();
  if (trees.spare) {
    TreeHandle tree = std::move(trees.spare);
    myhtml_tree_clean(tree.get());
    tree->parse_flags = MyHTML_TREE_PARSE_FLAGS_CLEAN;  // cleaning leaves a stop in place
    return tree;
  }
  TreeHandle tree(myhtml_tree_create());
  if (!tree || myhtml_tree_init(tree.get(), myhtml) != MyHTML_STATUS_OK) return nullptr;
  return tree;
}

void keepTree(TreeHandle tree, std::size_t pageBytes) {
  ThreadTrees& trees = threadTrees();
  if (++trees.parses >= 2 && pageBytes <= kKeptTreeMaxPageBytes) trees.spare = std::move(tree);
}

// With enterOpenElements, copy steps go into open elements (see TreeCopier).
ParsedHtml parseWithEncoding(std::string_view bytes, myencoding_t encoding,
                             const ParseLimits& limits, bool enterOpenElements = true) {
  ParsedHtml result;
  RawInput raw;
  if (encoding == MyENCODING_UTF_8 || encoding == MyENCODING_WINDOWS_1252) {
    raw.bytes = bytes;
    raw.windows1252 = encoding == MyENCODING_WINDOWS_1252;
  }
  myhtml_t* myhtml = threadParser();
  if (myhtml == nullptr) return result;
  TreeHandle parsed = takeTree(myhtml);
  if (!parsed) return result;
  myhtml_tree_t* tree = parsed.get();
  tree->flags = static_cast<myhtml_tree_flags>(tree->flags | MyHTML_TREE_FLAGS_SCRIPT);
  ParseState state;
  state.limits = &limits;
  myhtml_callback_tree_node_insert_set(tree, onNodeInserted, &state);
  myhtml_callback_after_token_done_set(tree, onTokenRead, &state);
  myhtml_encoding_set(tree, encoding);
  TreeCopier copier(tree, raw, enterOpenElements);
  // The parser finds a token's input by walking its slices from the first, for every token: a
  // long page goes in at most kMaxSlices larger slices, or the walks would grow with the square
  // of its length.
  const std::size_t sliceBytes =
      std::max({std::size_t{1}, limits.sliceBytes, bytes.size() / kMaxSlices});
  const bool copyInSteps = bytes.size() > limits.copyEveryBytes;
  std::size_t nextStep = limits.copyEveryBytes;
  // The parser wants a non-null buffer, and at least one slice, even for an empty page.
  static const char kEmpty[] = "";
  std::size_t offset = 0;
  do {
    std::size_t length = std::min(sliceBytes, bytes.size() - offset);
    if (offset > 0 && plaintextIsOpen(tree)) {
      // Everything after <plaintext> is text. The parser leaves that state at the end of each
      // slice and would copy the text whole once per slice: the rest goes in one.
      tree->state = MyHTML_TOKENIZER_STATE_PLAINTEXT;
      length = bytes.size() - offset;
    }
    // A slice ends before a "<", so that no tag is split (the parser misreads an end tag
    // split between slices), or else on a character boundary.
    if (offset + length < bytes.size()) {
      const std::size_t lt = bytes.substr(offset, length).rfind('<');
      if (lt != std::string_view::npos && lt > 0) {
        length = lt;
      } else if (encoding == MyENCODING_UTF_8) {
        while (length > 1 && (static_cast<unsigned char>(bytes[offset + length]) & 0xC0) == 0x80) {
          --length;
        }
      }
    }
    const char* data = bytes.empty() ? kEmpty : bytes.data() + offset;
    if (myhtml_parse_chunk_single(tree, data, length) != MyHTML_STATUS_OK) return result;
    offset += length;
    if (state.stopped == ParseStop::kNone && offset < bytes.size()) {
      if (const ParseStop why = timeOrInterrupt(limits); why != ParseStop::kNone) {
        stopParsing(tree, state, why);
      } else if (copyInSteps && offset >= nextStep) {
        // Nodes copied out cost a fraction of what they cost in the parser's tree, and count as
        // that against the limit from now on.
        const std::size_t freed = copier.step(state, offset, bytes.size());
        state.nodes -= std::min(state.nodes, freed - freed / kCopiedNodeShare);
        nextStep = offset + limits.copyEveryBytes;
      }
    }
  } while (offset < bytes.size() && state.stopped == ParseStop::kNone);
  if (myhtml_parse_chunk_end(tree) != MyHTML_STATUS_OK) return result;
  result.stopped = state.stopped;
  // A parse cut short gives no document: a partial one would not show the page.
  if (result.stopped == ParseStop::kNone) {
    std::optional<Tree> copied = copier.finish();
    if (!copied) {
      // The parser changed a part a step had copied: text fostered out of a table put before an
      // element a step had gone into. The page is parsed again with steps that copy the body's
      // children only, and should even those fail (not seen), whole.
      parsed.reset();
      if (enterOpenElements) return parseWithEncoding(bytes, encoding, limits, false);
      ParseLimits whole = limits;
      whole.copyEveryBytes = static_cast<std::size_t>(-1);
      return parseWithEncoding(bytes, encoding, whole, false);
    }
    result.tree = std::move(*copied);
    keepTree(std::move(parsed), bytes.size());
    if (bytes.size() > kKeptTreeMaxPageBytes) {
      // The parser's pools for a long page, just freed, leave holes in the heap that stay in
      // memory: given back to the system, they do not add to what the rest of the page's reading
      // takes (on a 10 MB page with a style sheet, 110 MB at the peak against 103).
      malloc_trim(0);
    }
  }
  return result;
}

bool hasNonAscii(std::string_view bytes) {
  return std::any_of(bytes.begin(), bytes.end(),
                     [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

// How far the <meta> prescan looks: the standard's 1024 bytes, and, as Chromium does, on
// through the head when it is longer (up to the body's start tag, at most 64 KiB).
std::size_t prescanLength(std::string_view bytes) {
  constexpr std::size_t kMinimum = 1024;
  constexpr std::size_t kMaximum = 64 * 1024;
  const std::string_view window = bytes.substr(0, kMaximum);
  for (std::size_t i = window.find('<'); i != std::string_view::npos; i = window.find('<', i + 1)) {
    if (equalsIgnoringAsciiCase(window.substr(i + 1, 4), "body")) {
      return std::min(bytes.size(), std::max(kMinimum, i));
    }
  }
  return window.size();
}

struct Sniffed {
  myencoding_t encoding;
  const char* source;
  std::size_t bomLength;
};

Sniffed sniff(std::string_view bytes, std::string_view transportCharset) {
  const auto b = [&](std::size_t i) {
    return i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : 0u;
  };
  if (b(0) == 0xEF && b(1) == 0xBB && b(2) == 0xBF) {
    return {MyENCODING_UTF_8, "byte order mark", 3};
  }
  if (b(0) == 0xFE && b(1) == 0xFF) return {MyENCODING_UTF_16BE, "byte order mark", 2};
  if (b(0) == 0xFF && b(1) == 0xFE) return {MyENCODING_UTF_16LE, "byte order mark", 2};
  myencoding_t encoding = MyENCODING_NOT_DETERMINED;
  if (!transportCharset.empty() &&
      myencoding_by_name(transportCharset.data(), transportCharset.size(), &encoding) &&
      encoding != MyENCODING_NOT_DETERMINED) {
    if (encoding == MyENCODING_X_USER_DEFINED) encoding = MyENCODING_WINDOWS_1252;
    return {encoding, "transport", 0};
  }
  encoding = myencoding_prescan_stream_to_determine_encoding(bytes.data(), prescanLength(bytes));
  if (encoding != MyENCODING_NOT_DETERMINED) {
    if (encoding == MyENCODING_X_USER_DEFINED) encoding = MyENCODING_WINDOWS_1252;
    return {encoding, "meta", 0};
  }
  if (hasNonAscii(bytes) && isValidUtf8(bytes)) return {MyENCODING_UTF_8, "utf-8 bytes", 0};
  return {MyENCODING_WINDOWS_1252, "default", 0};
}

std::string encodingName(myencoding_t encoding) {
  switch (encoding) {
    case MyENCODING_UTF_8:
      return "UTF-8";
    case MyENCODING_WINDOWS_1252:
      return "windows-1252";
    case MyENCODING_UTF_16LE:
      return "UTF-16LE";
    case MyENCODING_UTF_16BE:
      return "UTF-16BE";
    default:
      break;
  }
  std::size_t length = 0;
  const char* name = myencoding_name_by_id(encoding, &length);
  if (name == nullptr) return "windows-1252";
  std::string out(name, length);
  // The Encoding Standard writes these in lower case.
  if (out.rfind("WINDOWS-", 0) == 0 || out == "MACINTOSH" || out == "X-MAC-CYRILLIC" ||
      out == "GB18030" || out == "X-USER-DEFINED") {
    out = asciiLower(out);
  }
  return out;
}

}  // namespace

SniffedEncoding sniffEncoding(std::string_view bytes, std::string_view transportCharset) {
  const Sniffed s = sniff(bytes, transportCharset);
  return {encodingName(s.encoding), s.source};
}

ParsedHtml parseHtmlBytes(std::string_view bytes, std::string_view transportCharset,
                          const ParseLimits& limits) {
  const Sniffed s = sniff(bytes, transportCharset);
  bytes.remove_prefix(s.bomLength);
  ParsedHtml result;
  if (s.encoding == MyENCODING_UTF_16LE || s.encoding == MyENCODING_UTF_16BE) {
    // Decoded here rather than by the parser, whose own UTF-16 path fails on input that
    // decodes to nothing (a lone byte order mark).
    result = parseHtmlUtf8(utf16BytesToUtf8(bytes, s.encoding == MyENCODING_UTF_16BE), limits);
  } else if (s.encoding == MyENCODING_UTF_8) {
    result = parseHtmlUtf8(bytes, limits);
  } else {
    result = parseWithEncoding(bytes, s.encoding, limits);
  }
  result.encoding = encodingName(s.encoding);
  return result;
}

ParsedHtml parseHtmlUtf8(std::string_view utf8, const ParseLimits& limits) {
  // The parser passes malformed UTF-8 through unchanged; browsers show U+FFFD instead.
  if (!isValidUtf8(utf8)) {
    const std::string repaired = utf16ToUtf8(utf8ToUtf16(utf8));
    return parseWithEncoding(repaired, MyENCODING_UTF_8, limits);
  }
  return parseWithEncoding(utf8, MyENCODING_UTF_8, limits);
}

Tree parseHtmlUtf8(std::string_view utf8) { return parseHtmlUtf8(utf8, ParseLimits()).tree; }

}  // namespace quor::dom
