// quor check TEMPLATE: loads a template, compiles every pattern it holds and describes it.

#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>

#include "cli/verbs.h"
#include "extractor/engine/record_matcher.h"
#include "template/pattern.h"
#include "template/template.h"

namespace quor::cli {
namespace {

struct PatternProblem {
  int field;
  std::string what;  // "tag", "record start" or "formula"
  std::string message;
};

// Compiles each pattern the way record matching will use it.
std::vector<PatternProblem> compileAll(const ExtractionTemplate& t) {
  std::vector<PatternProblem> problems;
  auto tryCompile = [&](int field, const char* what, const std::string& source, unsigned options) {
    auto compiled = Pattern::compile(source, options);
    if (!compiled) problems.push_back({field, what, compiled.status().message()});
  };
  for (std::size_t i = 0; i < t.fields.size(); ++i) {
    const TemplateField& f = t.fields[i];
    const int index = static_cast<int>(i);
    if (i == 0) tryCompile(index, "record start", f.tag, Pattern::kCaseless | Pattern::kDotAll);
    if (i == 0 || !f.tag.empty()) tryCompile(index, "tag", TagToRegex(f.tag) + ": (.+)", 0);
    if (i > 0 && !f.formula.empty()) tryCompile(index, "formula", FormulaToRegex(f.formula), 0);
  }
  return problems;
}

nlohmann::json toJson(const ExtractionTemplate& t, const std::vector<PatternProblem>& problems) {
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
  for (const PatternProblem& p : problems) {
    errors.push_back({{"field", p.field}, {"pattern", p.what}, {"message", p.message}});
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
                  const std::vector<PatternProblem>& problems) {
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
      "Load a template, compile every pattern in it and describe it. Exit status 1 when a "
      "pattern does not compile, 2 when the template cannot be loaded or has no fields.");
  auto path = std::make_shared<std::string>();
  auto json = std::make_shared<bool>(false);
  cmd->add_option("TEMPLATE", *path, "the extraction template (.qvt)")->required();
  cmd->add_flag("--json", *json, "print one JSON object instead of the summary");
  cmd->callback([path, json, &exitStatus] {
    std::error_code error;
    if (!std::filesystem::is_regular_file(*path, error)) {
      std::cerr << "quor check: " << *path << ": no such template file\n";
      exitStatus = 2;
      return;
    }
    auto loaded = ReadTemplate(*path);
    if (!loaded) {
      std::cerr << "quor check: " << *path
                << ": the template cannot be loaded: " << loaded.status().message() << "\n";
      exitStatus = 2;
      return;
    }
    const std::vector<PatternProblem> problems = compileAll(*loaded);
    // A template without fields cannot capture anything: match and extract refuse it too.
    const bool noFields = loaded->fields.empty();
    if (*json) {
      std::cout << toJson(*loaded, problems).dump(2) << "\n";
    } else {
      printSummary(*path, *loaded, problems);
    }
    for (const PatternProblem& p : problems) {
      std::cerr << "quor check: field " << p.field << " (" << p.what << "): " << p.message << "\n";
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
