// quor suggest SOURCE: loads a result page and prints a starting template for it: the repeating
// record, the fields most records share with their cleaning guessed from their values, and the
// next-page rule the page shows.

#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include "cli/page_load.h"
#include "cli/verbs.h"
#include "extractor/capture/suggest.h"
#include "extractor/engine/page_text.h"
#include "template/atomic_file.h"
#include "template/ini_file.h"
#include "template/template.h"
#include "template/text.h"

namespace quor::cli {
namespace {

// Holds the parsed command line; an empty output sends the template to standard output.
struct SuggestOptions {
  std::string source;
  std::string output;
};

// The value the file must hold for the reader to yield text (it strips one pair of enclosing
// quotes).
std::string fileValue(const std::string& text) {
  // A text that begins and ends with the same quote character would lose that pair when read back,
  // so it is wrapped in the other kind: "x" (quotes included) is written as '"x"', and the reader
  // strips the single quotes to give "x" again. A lone quote or a text like "x' is written
  // unchanged.
  if (text.size() >= 2 && text.front() == text.back() &&
      (text.front() == '"' || text.front() == '\'')) {
    return (text.front() == '"' ? "'" : "\"") + text + (text.front() == '"' ? "'" : "\"");
  }
  return text;
}

// The start address the template names: a file path made absolute, an address as given.
std::string startAddress(const std::string& source) {
  // Anything containing "://" counts as an address and is kept exactly as given.
  if (source.find("://") != std::string::npos) return source;
  std::error_code error;
  // If the path cannot be made absolute, the source is used as given; lexically_normal drops "."
  // and ".." segments.
  const std::filesystem::path absolute = std::filesystem::absolute(source, error);
  return error ? source : absolute.lexically_normal().string();
}

// The template file's text, in the sections and order the authoring program writes.
std::string templateText(const Suggestion& s, const std::string& url) {
  IniFile ini;
  // FieldCount comes before the field tags, which are keyed by their index from 0 to count-1.
  ini.writeString("Fields", "FieldCount", std::to_string(s.fields.size()));
  for (std::size_t i = 0; i < s.fields.size(); ++i) {
    ini.writeString("Fields", std::to_string(i), fileValue(s.fields[i].field.tag));
  }
  ini.writeString("WebSource", "URL", fileValue(url));
  ini.writeString("Author", "Name", "quor suggest [" + shortDateToday() + "]");
  // The NextPage section is written only when a next-page type was found; the type is written as
  // is and the pattern through fileValue.
  if (!s.nextPageType.empty()) {
    ini.writeString("NextPage", "Type", s.nextPageType);
    ini.writeString("NextPage", "Pattern", fileValue(s.nextPagePattern));
  }
  // The member pointer picks which flag to test; only fields with that flag set get a "1" entry,
  // so a section with no set flags is not written.
  auto flags = [&](const char* section, bool TemplateField::*flag) {
    for (std::size_t i = 0; i < s.fields.size(); ++i) {
      if (s.fields[i].field.*flag) ini.writeString(section, std::to_string(i), "1");
    }
  };
  flags("Multiple", &TemplateField::multiple);
  flags("Emails", &TemplateField::email);
  flags("HTTPs", &TemplateField::http);
  flags("Phones", &TemplateField::phone);
  return ini.serialize();
}

int runSuggest(const SuggestOptions& options) {
  // A null browser means the load failed; status 2 then matches the documented exit code for an
  // unloadable page.
  std::unique_ptr<Browser> browser = loadPageFor("suggest", options.source);
  if (!browser) return 2;
  Document& document = *browser->document();
  Result<std::string> text = GetValidHTML(document);
  if (!text) {
    std::cerr << "quor suggest: " << options.source << ": " << text.status().message() << "\n";
    return 1;
  }
  // If the page's next-page candidates cannot be read, an empty list is passed instead, so the
  // suggestion can still be made, only without a next-page rule.
  Result<std::vector<NextPageCandidate>> candidates = document.nextPageCandidates("", 0);
  const Suggestion s =
      suggestTemplate(*text, candidates ? *candidates : std::vector<NextPageCandidate>{});
  // With no fields there is no template to write, so nothing reaches standard output or the file.
  if (s.fields.empty()) {
    std::cerr << "quor suggest: " << options.source
              << ": no repeating record found: no line signature recurs on the page\n";
    return 1;
  }
  const std::string file = templateText(s, startAddress(options.source));
  if (options.output.empty()) {
    std::cout << file;
    std::cout.flush();
    if (!std::cout) return 1;
  } else if (const Status written = writeFileAtomically(options.output, file); !written) {
    std::cerr << "quor suggest: " << written.message() << "\n";
    return 1;
  }
  // The summary goes to standard error, so standard output holds only the template; each sample is
  // cut to its first 60 bytes before its line breaks are flattened.
  std::cerr << "quor suggest: " << s.records << " records of " << s.fields.size() << " fields";
  for (std::size_t i = 0; i < s.fields.size(); ++i) {
    const SuggestedField& f = s.fields[i];
    std::cerr << "\n  " << i << "  " << f.field.tag << "  in " << f.records << " records, e.g. \""
              << FlattenLineBreaks(f.sample.substr(0, 60)) << "\"";
  }
  std::cerr << "\n  next page: "
            << (s.nextPageType.empty() ? std::string("none found")
                                       : s.nextPageType + " " + s.nextPagePattern)
            << "\n";
  return 0;
}

}  // namespace

// The options live in a shared_ptr that the callback captures, so they outlive this call; the
// callback stores runSuggest's result in exitStatus.
void registerSuggest(CLI::App& app, int& exitStatus) {
  auto* cmd = app.add_subcommand(
      "suggest",
      "Load a result page and print a starting template for it: field 0 where each record "
      "starts, the fields most records share (e-mail, web-link and phone cleaning guessed from "
      "their values) and the page's next-page rule. Check it with `quor check --page`. Exit "
      "status 1 when no repeating record is found, 2 when the page cannot be loaded.");
  auto options = std::make_shared<SuggestOptions>();
  cmd->add_option("SOURCE", options->source, "the page's address, file:// address or file path")
      ->required();
  cmd->add_option("-o,--output", options->output, "write the template to this file (replaced)");
  cmd->callback([options, &exitStatus] { exitStatus = runSuggest(*options); });
}

}  // namespace quor::cli
