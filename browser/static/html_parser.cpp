#include "browser/static/html_parser.h"

// The library's internal headers are used (not api.h) because the scripting flag and the
// parser's form element pointer are reachable only through them.
#include <myencoding/encoding.h>
#include <myhtml/myhtml.h>
#include <myhtml/tree.h>

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "template/utf16.h"

namespace quor::dom {
namespace {

// One parser instance per thread, created on first use.
class Parser {
 public:
  Parser() {
    m_myhtml = myhtml_create();
    if (m_myhtml != nullptr &&
        myhtml_init(m_myhtml, MyHTML_OPTIONS_PARSE_MODE_SINGLE, 1, 0) != MyHTML_STATUS_OK) {
      myhtml_destroy(m_myhtml);
      m_myhtml = nullptr;
    }
  }
  ~Parser() {
    if (m_myhtml != nullptr) myhtml_destroy(m_myhtml);
  }
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;
  myhtml_t* get() const { return m_myhtml; }

 private:
  myhtml_t* m_myhtml = nullptr;
};

myhtml_t* threadParser() {
  thread_local Parser parser;
  return parser.get();
}

struct TreeDeleter {
  void operator()(myhtml_tree_t* tree) const { myhtml_tree_destroy(tree); }
};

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

// Remembers the form a control was associated with when the parser inserted it (the form
// element pointer), which is not always an ancestor: <table><form><tr><td><input> puts the
// form, empty, into the table and the input into the cell.
void onNodeInserted(myhtml_tree_t* tree, myhtml_tree_node_t* node, void*) {
  if (node->data != nullptr || tree->node_form == nullptr) return;
  if (node->ns != MyHTML_NAMESPACE_HTML || !isFormAssociated(node->tag_id)) return;
  node->data = tree->node_form;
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

// Copies the parser's tree into a dom::Tree, walking with an explicit stack.
Tree convert(myhtml_tree_t* parsed) {
  Tree tree;
  std::unordered_map<myhtml_tree_node_t*, std::uint32_t> forms;
  struct Pending {
    myhtml_tree_node_t* node;
    std::uint32_t parent;
    bool inTemplate;
  };
  std::vector<Pending> stack;
  auto pushChildren = [&](myhtml_tree_node_t* parent, std::uint32_t index, bool inTemplate) {
    for (myhtml_tree_node_t* c = myhtml_node_last_child(parent); c != nullptr;
         c = myhtml_node_prev(c)) {
      stack.push_back({c, index, inTemplate});
    }
  };
  pushChildren(myhtml_tree_get_document(parsed), 0, false);
  while (!stack.empty()) {
    const Pending p = stack.back();
    stack.pop_back();
    myhtml_tree_node_t* node = p.node;
    const myhtml_tag_id_t tagId = myhtml_node_tag_id(node);
    Node out;
    out.inTemplateContent = p.inTemplate;
    if (tagId == MyHTML_TAG__TEXT || tagId == MyHTML_TAG__COMMENT) {
      const std::string_view text = nodeText(node);
      out.kind = tagId == MyHTML_TAG__TEXT ? NodeKind::kText : NodeKind::kComment;
      if (out.kind == NodeKind::kText && text.empty()) continue;
      const Node& parent = tree.node(p.parent);
      if (out.kind == NodeKind::kText && parent.lastChild != kNoNode &&
          tree.extendLastText(parent.lastChild, text)) {
        continue;
      }
      out.dataOffset = tree.addToPool(text);
      out.dataLength = static_cast<std::uint32_t>(text.size());
      tree.appendChild(p.parent, out);
      continue;
    }
    if (tagId == MyHTML_TAG__DOCTYPE) {
      out.kind = NodeKind::kDoctype;
      std::string_view name;
      if (myhtml_tree_attr_t* a = myhtml_node_attribute_first(node)) {
        std::size_t length = 0;
        const char* key = myhtml_attribute_key(a, &length);
        if (key != nullptr) name = std::string_view(key, length);
      }
      out.dataOffset = tree.addToPool(name);
      out.dataLength = static_cast<std::uint32_t>(name.size());
      tree.appendChild(p.parent, out);
      continue;
    }
    std::size_t nameLength = 0;
    const char* name = myhtml_tag_name_by_id(parsed, tagId, &nameLength);
    const std::string_view localName =
        name == nullptr ? std::string_view() : std::string_view(name, nameLength);
    out.kind = NodeKind::kElement;
    out.ns = elementNamespace(myhtml_node_namespace(node));
    if (out.ns == Namespace::kHtml) {
      out.tag = tagForHtmlName(localName);
    } else if (out.ns == Namespace::kSvg && localName == "svg") {
      out.tag = Tag::kSvgRoot;
    }
    out.dataOffset = tree.addToPool(localName);
    out.dataLength = static_cast<std::uint32_t>(localName.size());
    if (node->data != nullptr) {
      auto it = forms.find(static_cast<myhtml_tree_node_t*>(node->data));
      if (it != forms.end()) out.formOwner = it->second;
    }
    const std::uint32_t index = tree.appendChild(p.parent, out);
    if (out.tag == Tag::kForm) forms.emplace(node, index);
    for (myhtml_tree_attr_t* a = myhtml_node_attribute_first(node); a != nullptr;
         a = myhtml_attribute_next(a)) {
      std::size_t keyLength = 0;
      std::size_t valueLength = 0;
      const char* key = myhtml_attribute_key(a, &keyLength);
      const char* value = myhtml_attribute_value(a, &valueLength);
      tree.addAttr(index, key == nullptr ? std::string_view() : std::string_view(key, keyLength),
                   value == nullptr ? std::string_view() : std::string_view(value, valueLength),
                   attrNamespace(myhtml_attribute_namespace(a)));
    }
    pushChildren(node, index, p.inTemplate || out.tag == Tag::kTemplate);
  }
  return tree;
}

Tree parseWithEncoding(std::string_view bytes, myencoding_t encoding) {
  myhtml_t* myhtml = threadParser();
  if (myhtml == nullptr) return Tree();
  std::unique_ptr<myhtml_tree_t, TreeDeleter> parsed(myhtml_tree_create());
  if (!parsed || myhtml_tree_init(parsed.get(), myhtml) != MyHTML_STATUS_OK) return Tree();
  parsed->flags = static_cast<myhtml_tree_flags>(parsed->flags | MyHTML_TREE_FLAGS_SCRIPT);
  myhtml_callback_tree_node_insert_set(parsed.get(), onNodeInserted, nullptr);
  // The parser wants a non-null buffer even for an empty page.
  static const char kEmpty[] = "";
  const char* data = bytes.empty() ? kEmpty : bytes.data();
  if (myhtml_parse(parsed.get(), encoding, data, bytes.size()) != MyHTML_STATUS_OK) {
    return Tree();
  }
  return convert(parsed.get());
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
    if (i + 5 <= window.size()) {
      const std::string_view tag = window.substr(i + 1, 4);
      bool body = true;
      for (std::size_t k = 0; k < 4; ++k) {
        if ((tag[k] | 0x20) != "body"[k]) body = false;
      }
      if (body) return std::min(bytes.size(), std::max(kMinimum, i));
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
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return out;
}

}  // namespace

SniffedEncoding sniffEncoding(std::string_view bytes, std::string_view transportCharset) {
  const Sniffed s = sniff(bytes, transportCharset);
  return {encodingName(s.encoding), s.source};
}

ParsedHtml parseHtmlBytes(std::string_view bytes, std::string_view transportCharset) {
  const Sniffed s = sniff(bytes, transportCharset);
  bytes.remove_prefix(s.bomLength);
  ParsedHtml result;
  result.encoding = encodingName(s.encoding);
  if (s.encoding == MyENCODING_UTF_8) {
    result.tree = parseHtmlUtf8(bytes);
  } else {
    result.tree = parseWithEncoding(bytes, s.encoding);
  }
  return result;
}

Tree parseHtmlUtf8(std::string_view utf8) {
  // The parser passes malformed UTF-8 through unchanged; browsers show U+FFFD instead.
  if (!isValidUtf8(utf8)) {
    const std::string repaired = utf16ToUtf8(utf8ToUtf16(utf8));
    return parseWithEncoding(repaired, MyENCODING_UTF_8);
  }
  return parseWithEncoding(utf8, MyENCODING_UTF_8);
}

}  // namespace quor::dom
