// What a click does on a page without scripts: follow a link, or submit a form from its submit
// button with the form's controls encoded as application/x-www-form-urlencoded.

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "browser/static/static_document.h"
#include "browser/static/url.h"
#include "template/text.h"
#include "template/utf16.h"

namespace quor::staticbrowser {
namespace {

using dom::kNoNode;
using dom::Tag;

// Strips HTML whitespace (space, tab, LF, CR, FF) from both ends, then lowers ASCII letters, so "
// POST\n" compares equal to "post".
std::string trimmedLower(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\n' ||
                           text.front() == '\r' || text.front() == '\f')) {
    text.remove_prefix(1);
  }
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n' ||
                           text.back() == '\r' || text.back() == '\f')) {
    text.remove_suffix(1);
  }
  return asciiLower(text);
}

// Only the http, https and file schemes, as url::scheme reports them, count as loadable; anything
// else makes the click a no-op.
bool isLoadable(std::string_view address) {
  const std::string s = url::scheme(address);
  return s == "http" || s == "https" || s == "file";
}

// The type of a BUTTON or INPUT as the browser understands it.
std::string controlType(const dom::Tree& tree, std::uint32_t node) {
  // A BUTTON is a submit button unless its trimmed, lowered type is exactly "button" or "reset",
  // so a missing or unknown type gives "submit". An INPUT without a type is "text", and any other
  // INPUT type is returned lowered as written.
  const std::string type = trimmedLower(tree.attrOrEmpty(node, "type"));
  if (tree.isElement(node, Tag::kButton)) {
    return type == "button" || type == "reset" ? type : std::string("submit");
  }
  return type.empty() ? std::string("text") : type;
}

// True only for a BUTTON whose type resolves to "submit" or an INPUT of type "submit" or "image";
// an INPUT of type "reset" or "button" is not one.
bool isSubmitButton(const dom::Tree& tree, std::uint32_t node) {
  if (tree.isElement(node, Tag::kButton)) return controlType(tree, node) == "submit";
  if (tree.isElement(node, Tag::kInput)) {
    const std::string type = controlType(tree, node);
    return type == "submit" || type == "image";
  }
  return false;
}

// Linear scan in tree order, so with duplicate ids the first element wins. Elements inside
// template contents are never returned.
std::uint32_t elementById(const dom::Tree& tree, std::string_view id) {
  for (std::uint32_t i = 0; i < tree.size(); ++i) {
    const dom::Node& n = tree.node(i);
    if (n.kind == dom::NodeKind::kElement && !n.inTemplateContent && tree.attr(i, "id") == id) {
      return i;
    }
  }
  return kNoNode;
}

// The form a control belongs to: its form attribute, else the form the parser associated it
// with, else its nearest FORM ancestor.
std::uint32_t formOwner(const dom::Tree& tree, std::uint32_t control) {
  // A form attribute takes precedence even when it names no element or a non-FORM element: the
  // control then has no owner, and neither the parser's association nor the ancestors are
  // consulted.
  if (auto formId = tree.attr(control, "form")) {
    const std::uint32_t form = elementById(tree, *formId);
    return form != kNoNode && tree.isElement(form, Tag::kForm) ? form : kNoNode;
  }
  if (tree.node(control).formOwner != kNoNode) return tree.node(control).formOwner;
  for (std::uint32_t n = tree.node(control).parent; n != kNoNode; n = tree.node(n).parent) {
    if (tree.isElement(n, Tag::kForm)) return n;
  }
  return kNoNode;
}

// A control is disabled by its own disabled attribute, by any FIELDSET ancestor carrying disabled,
// or by any DATALIST ancestor, so controls inside a datalist are never submitted.
bool isDisabled(const dom::Tree& tree, std::uint32_t control) {
  if (tree.hasAttr(control, "disabled")) return true;
  for (std::uint32_t n = tree.node(control).parent; n != kNoNode; n = tree.node(n).parent) {
    if (tree.isElement(n, Tag::kFieldset) && tree.hasAttr(n, "disabled")) return true;
    if (tree.isElement(n, Tag::kDatalist)) return true;
  }
  return false;
}

// Used as a TEXTAREA's value: concatenates text nodes in tree order. It descends into elements
// other than SCRIPT and skips other node kinds, such as comments, together with their children.
std::string descendantText(const dom::Tree& tree, std::uint32_t node) {
  std::string out;
  tree.forEachDescendant(node, [&](std::uint32_t n) {
    if (tree.node(n).kind == dom::NodeKind::kText) {
      out.append(tree.data(tree.node(n)));
      return dom::Walk::kGoOn;
    }
    return tree.node(n).kind == dom::NodeKind::kElement && !tree.isElement(n, Tag::kScript)
               ? dom::Walk::kGoOn
               : dom::Walk::kSkipChildren;
  });
  return out;
}

// A value attribute, even an empty one, wins over the option's text.
std::string optionValue(const dom::Tree& tree, std::uint32_t option) {
  if (auto value = tree.attr(option, "value")) return std::string(*value);
  return dom::optionText(tree, option);
}

using Entries = std::vector<std::pair<std::string, std::string>>;

void addSelectEntries(const dom::Tree& tree, std::uint32_t select, const std::string& name,
                      Entries& entries) {
  // Collects every OPTION descendant, including those inside OPTGROUP, in tree order.
  std::vector<std::uint32_t> options;
  tree.forEachDescendant(select, [&](std::uint32_t n) {
    if (tree.isElement(n, Tag::kOption)) options.push_back(n);
    return dom::Walk::kGoOn;
  });
  const bool multiple = tree.hasAttr(select, "multiple");
  std::vector<std::uint32_t> chosen;
  for (const std::uint32_t o : options) {
    if (tree.hasAttr(o, "selected")) {
      if (!multiple) chosen.clear();  // the last selected option wins in a single select
      chosen.push_back(o);
    }
  }
  // With no selected option, a single select falls back to its first enabled option, while a
  // multiple select sends nothing.
  if (chosen.empty() && !multiple) {
    for (const std::uint32_t o : options) {
      if (!tree.hasAttr(o, "disabled")) {
        chosen.push_back(o);
        break;
      }
    }
  }
  // A disabled option is dropped even when it is chosen: a single select whose last selected
  // option is disabled sends nothing rather than falling back.
  for (const std::uint32_t o : chosen) {
    if (!tree.hasAttr(o, "disabled")) entries.emplace_back(name, optionValue(tree, o));
  }
}

// The form data set: every named, enabled control of the form in tree order, with the submit
// button that was clicked as the only button.
Entries formDataSet(const dom::Tree& tree, std::uint32_t form, std::uint32_t submitter) {
  // Scans the whole tree rather than the form's descendants, because a form attribute can tie a
  // control anywhere in the document to this form. Template contents and non-HTML elements are
  // skipped.
  Entries entries;
  for (std::uint32_t i = 0; i < tree.size(); ++i) {
    const dom::Node& n = tree.node(i);
    if (n.kind != dom::NodeKind::kElement || n.inTemplateContent || n.ns != dom::Namespace::kHtml) {
      continue;
    }
    if (n.tag != Tag::kInput && n.tag != Tag::kButton && n.tag != Tag::kSelect &&
        n.tag != Tag::kTextarea) {
      continue;
    }
    if (formOwner(tree, i) != form || isDisabled(tree, i)) continue;
    const std::string name(tree.attrOrEmpty(i, "name"));
    if (n.tag == Tag::kButton || n.tag == Tag::kInput) {
      const std::string type = controlType(tree, i);
      const bool isButton = n.tag == Tag::kButton || type == "submit" || type == "image" ||
                            type == "reset" || type == "button";
      if (isButton) {
        // Buttons other than the clicked submitter contribute nothing.
        if (i != submitter) continue;
        // An image submitter sends click coordinates, here always 0: one named "go" adds go.x=0
        // and go.y=0, an unnamed one adds x=0 and y=0.
        if (type == "image") {
          const std::string prefix = name.empty() ? std::string() : name + ".";
          entries.emplace_back(prefix + "x", "0");
          entries.emplace_back(prefix + "y", "0");
          continue;
        }
        if (!name.empty()) entries.emplace_back(name, std::string(tree.attrOrEmpty(i, "value")));
        continue;
      }
      if (name.empty()) continue;
      // Unchecked boxes and radios are left out; a checked one without a value attribute sends
      // "on".
      if (type == "checkbox" || type == "radio") {
        if (!tree.hasAttr(i, "checked")) continue;
        const auto value = tree.attr(i, "value");
        entries.emplace_back(name, value ? std::string(*value) : std::string("on"));
        continue;
      }
      if (type == "file") {
        entries.emplace_back(name, std::string());
        continue;
      }
      // The value attribute is the markup's initial value; it is the only value a page without
      // scripts has.
      std::string value(tree.attrOrEmpty(i, "value"));
      if (type != "hidden") {
        // Single-line controls drop line breaks from their value.
        std::erase_if(value, [](char c) { return c == '\n' || c == '\r'; });
      }
      entries.emplace_back(name, std::move(value));
      continue;
    }
    if (name.empty()) continue;
    if (n.tag == Tag::kSelect) {
      addSelectEntries(tree, i, name, entries);
    } else {
      // Reached only for TEXTAREA, whose value is its text content.
      entries.emplace_back(name, descendantText(tree, i));
    }
  }
  return entries;
}

// Line breaks in names and values go out as CR LF.
std::string normalizeNewlines(std::string_view text) {
  // Each CR LF pair, lone CR and lone LF becomes one CR LF: "a\nb\r\nc\rd" gives
  // "a\r\nb\r\nc\r\nd".
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out += "\r\n";
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (text[i] == '\n') {
      out += "\r\n";
    } else {
      out += text[i];
    }
  }
  return out;
}

// Returns a default ClickAction, which does nothing, when the submitter has no form owner or is
// disabled, when the method is "dialog", or when the resolved action address is not loadable.
ClickAction submitForm(const PageData& page, std::uint32_t submitter) {
  const dom::Tree& tree = page.tree();
  ClickAction action;
  const std::uint32_t form = formOwner(tree, submitter);
  if (form == kNoNode || isDisabled(tree, submitter)) return action;

  // An attribute on the submitter (formmethod, formaction, formenctype) overrides the form's, even
  // when its value is empty.
  auto pick = [&](std::string_view submitterAttr, std::string_view formAttr) {
    if (auto v = tree.attr(submitter, submitterAttr)) return std::string(*v);
    return std::string(tree.attrOrEmpty(form, formAttr));
  };
  // Any method other than "post" after trimming and lowering, including a missing one, is sent as
  // GET below.
  const std::string method = trimmedLower(pick("formmethod", "method"));
  if (method == "dialog") return action;
  const std::string actionAttr = pick("formaction", "action");
  std::string target = url::resolve(page.baseUrl(), actionAttr);
  if (!isLoadable(target)) return action;

  const std::string enctype = trimmedLower(pick("formenctype", "enctype"));
  // text/plain is honoured only with POST; a GET always builds a urlencoded query.
  const bool plainText = method == "post" && enctype == "text/plain";
  if (method == "post" && enctype == "multipart/form-data") {
    action.kind = ClickAction::Kind::kUnsupported;
    action.problem = "The form sends multipart/form-data, which this browser cannot submit.";
    return action;
  }

  std::string encoded;
  // Each name and value is line-normalised and converted to the page's encoding first. text/plain
  // writes name=value lines ending in CR LF without percent-encoding; otherwise pairs are joined
  // by '&' through url::appendFormEncoded.
  for (const auto& [name, value] : formDataSet(tree, form, submitter)) {
    if (plainText) {
      encoded += encodeForForm(normalizeNewlines(name), page.encoding()) + "=" +
                 encodeForForm(normalizeNewlines(value), page.encoding()) + "\r\n";
      continue;
    }
    if (!encoded.empty()) encoded += '&';
    url::appendFormEncoded(encoded, encodeForForm(normalizeNewlines(name), page.encoding()));
    encoded += '=';
    url::appendFormEncoded(encoded, encodeForForm(normalizeNewlines(value), page.encoding()));
  }

  action.kind = ClickAction::Kind::kNavigate;
  action.request.referrer = page.url();
  if (method == "post") {
    action.request.method = "POST";
    action.request.url = std::move(target);
    action.request.body = std::move(encoded);
    action.request.contentType = plainText ? "text/plain" : "application/x-www-form-urlencoded";
  } else {
    // GET replaces the action's query with the form data and keeps its fragment.
    const std::size_t hash = target.find('#');
    const std::string fragment = hash == std::string::npos ? std::string() : target.substr(hash);
    std::string address = target.substr(0, std::min(target.find('?'), hash));
    action.request.url = address + "?" + encoded + fragment;
  }
  return action;
}

}  // namespace

// Walks from the clicked node up through its ancestors; node 0 is never examined.
ClickAction clickAction(const PageData& page, std::uint32_t node) {
  const dom::Tree& tree = page.tree();
  // The click goes to the nearest element, itself or an ancestor, that acts on clicks.
  for (std::uint32_t n = node; n != kNoNode && n != 0; n = tree.node(n).parent) {
    // An A or AREA with any href attribute, even an empty one, takes the click.
    if ((tree.isElement(n, Tag::kA) || tree.isElement(n, Tag::kArea)) && tree.hasAttr(n, "href")) {
      ClickAction action;
      const std::string target = page.resolver().resolve(*tree.attr(n, "href"));
      if (!isLoadable(target)) return action;  // javascript:, mailto: and the like
      const std::size_t hash = target.find('#');
      // The click only scrolls (kFragment) when the target has a '#' and equals the current
      // address once fragments are dropped; the same page without a '#' is navigated to again.
      if (hash != std::string::npos &&
          url::withoutFragment(target) == url::withoutFragment(page.url())) {
        action.kind = ClickAction::Kind::kFragment;
      } else {
        action.kind = ClickAction::Kind::kNavigate;
      }
      action.request.url = target;
      action.request.referrer = page.url();
      return action;
    }
    // The first BUTTON or INPUT on the way up ends the search: a control that is not a submit
    // button swallows the click, even inside a link.
    if (tree.isElement(n, Tag::kButton) || tree.isElement(n, Tag::kInput)) {
      if (isSubmitButton(tree, n)) return submitForm(page, n);
      return {};
    }
  }
  return {};
}

// Only the label windows-1252 (ASCII case ignored) is converted; any other encoding passes the
// UTF-8 through unchanged.
std::string encodeForForm(std::string_view utf8, std::string_view encoding) {
  if (asciiLower(encoding) != "windows-1252") return std::string(utf8);
  // As browsers do, a character the encoding cannot hold is sent as a numeric reference.
  return utf8ToWindows1252(utf8, [](char32_t cp) {
    return "&#" + std::to_string(static_cast<std::uint32_t>(cp)) + ";";
  });
}

}  // namespace quor::staticbrowser
