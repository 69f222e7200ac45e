/*
 * Builds the quor command line with CLI11: the browser factory is set from the arguments first,
 * each verb registers itself with a shared exit status, and parse() runs the chosen verb.
 */
#include "cli/app.h"

#include <iostream>
#include <new>

#include "cli/verbs.h"
#include "template/version.h"

namespace quor::cli {

int runCommandLine(int argc, char** argv, WebEngineMaker webEngine) {
  // Set before parsing so that the verb callbacks run by parse() find the factory.
  setBrowserFactory(argc, argv, std::move(webEngine));
  CLI::App app{
      "quor - pull contact records out of web directory pages with an extraction template "
      "(.qvt)"};
  app.require_subcommand(1);
  app.set_version_flag("--version", "quor " QUOR_VERSION_TEXT);
  // The verbs write their result into this through the reference they get, and it is returned
  // after parsing.
  int exitStatus = 0;
  registerCheck(app, exitStatus);
  registerPageText(app, exitStatus);
  registerMatch(app, exitStatus);
  registerExtract(app, exitStatus);
  registerSuggest(app, exitStatus);
  registerFields(app, exitStatus);
  app.footer(
      "Writing templates (sections and keys, tags, formulas, cleaners, next-page rules): "
      "docs/templates.md in the QuorPages sources.");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // app.exit() prints help, version or the parse error; its 0 (help, version) stays 0, and any
    // other parse failure becomes 2.
    return app.exit(e) == 0 ? 0 : 2;
  } catch (const std::bad_alloc&) {
    // The last resort; the verbs write what they captured before memory ran out themselves.
    std::cerr << "quor: out of memory; the run ends\n";
    return 1;
  }
  return exitStatus;
}

}  // namespace quor::cli
