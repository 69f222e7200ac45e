// quor check TEMPLATE: loads a template, compiles every pattern that record matching uses and
// describes it.

#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "cli/verb_support.h"
#include "cli/verbs.h"
#include "extractor/engine/record_matcher.h"
#include "template/template.h"

namespace quor::cli {
namespace {

nlohmann::json toJson(const ExtractionTemplate& t, const std::vector<PatternFailure>& problems) {
  nlohmann::json fields = nlohmann::json::array();
  for (const TemplateField& f : t.fields) {
    fields.push_back({{"tag", f.tag},
                      {"formula", f.formula},
                      {"multiple", f.multiple},
                      {"email", f.email},
                      {"http", f.http},
                      {"phone", f.phone},
                      {"capitalized", f.capitalized}});
  }
  nlohmann::json errors = nlohmann::json::array();
  for (const PatternFailure& p : problems) {
    errors.push_back({{"field", p.field}, {"pattern", p.pattern}, {"message", p.message}});
  }
  return {{"fields", fields},
          {"sourceUrl", t.sourceUrl},
          {"author", t.author},
          {"nextPage",
           {{"pattern", t.nextPagePattern},
            {"type", t.nextPageType},
            {"linkType", t.nextPageLinkType},
            {"delay", t.nextPageDelay}}},
          {"phoneToggles", t.phoneTogglePattern},
          {"errors", errors}};
}

void printSummary(const std::string& path, const ExtractionTemplate& t,
                  const std::vector<PatternFailure>& problems) {
  std::cout << path << "\n"
            << "  author:     " << t.author << "\n"
            << "  start:      " << (t.sourceUrl.empty() ? "(none)" : t.sourceUrl) << "\n"
            << "  fields:     " << t.fields.size() << "\n";
  for (std::size_t i = 0; i < t.fields.size(); ++i) {
    const TemplateField& f = t.fields[i];
    std::string options;
    auto add = [&](bool on, const char* name) {
      if (on) options += options.empty() ? name : std::string(", ") + name;
    };
    add(f.multiple, "multiple");
    add(f.email, "email");
    add(f.http, "web link");
    add(f.phone, "phone");
    add(f.capitalized, "capitalized");
    std::cout << "    " << i << "  " << f.tag;
    if (!f.formula.empty()) std::cout << "  formula " << f.formula;
    if (!options.empty()) std::cout << "  [" << options << "]";
    std::cout << "\n";
  }
  std::cout << "  next page:  ";
  if (t.nextPageType.empty() && t.nextPagePattern.empty()) {
    std::cout << "(none)\n";
  } else {
    std::cout << t.nextPageType << " \"" << t.nextPagePattern << "\"";
    if (!t.nextPageLinkType.empty()) std::cout << ", also " << t.nextPageLinkType << " elements";
    if (t.nextPageDelay) std::cout << ", with delay";
    std::cout << "\n";
  }
  std::cout << "  phone toggles: "
            << (t.phoneTogglePattern.empty() ? "(none)" : t.phoneTogglePattern) << "\n";
  if (problems.empty() && !t.fields.empty()) {
    std::cout << "All patterns compile.\n";
  }
}

}  // namespace

void registerCheck(CLI::App& app, int& exitStatus) {
  auto* cmd = app.add_subcommand(
      "check",
      "Load a template, compile every pattern that record matching uses and describe it. Exit "
      "status 1 when a pattern does not compile, 2 when the template cannot be loaded or has no "
      "fields.");
  auto path = std::make_shared<std::string>();
  auto json = std::make_shared<bool>(false);
  cmd->add_option("TEMPLATE", *path, "the extraction template (.qvt)")->required();
  cmd->add_flag("--json", *json, "print one JSON object instead of the summary");
  cmd->callback([path, json, &exitStatus] {
    const std::optional<ExtractionTemplate> loaded =
        loadTemplateFor("check", *path, FieldsRule::kOptional);
    if (!loaded) {
      exitStatus = 2;
      return;
    }
    // The patterns record matching compiles, compiled by record matching itself.
    const std::vector<PatternFailure> problems = RecordMatcher(*loaded).checkPatterns();
    // A template without fields cannot capture anything: match and extract refuse it too.
    const bool noFields = loaded->fields.empty();
    if (*json) {
      std::cout << toJson(*loaded, problems).dump(2) << "\n";
    } else {
      printSummary(*path, *loaded, problems);
    }
    for (const PatternFailure& p : problems) {
      std::cerr << "quor check: field " << p.field << " (" << p.pattern << "): " << p.message
                << "\n";
    }
    if (noFields) {
      std::cerr << "quor check: " << *path << ": the template has no fields\n";
      exitStatus = 2;
    } else if (!problems.empty()) {
      exitStatus = 1;
    }
  });
}

}  // namespace quor::cli
