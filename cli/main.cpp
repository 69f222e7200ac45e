#include <iostream>
#include <new>

#include "cli/verbs.h"
#include "template/version.h"

int main(int argc, char** argv) {
  CLI::App app{
      "quor - pull contact records out of web directory pages with an extraction template "
      "(.qvt)"};
  app.require_subcommand(1);
  app.set_version_flag("--version", "quor " QUOR_VERSION_TEXT);
  int exitStatus = 0;
  quor::cli::registerCheck(app, exitStatus);
  quor::cli::registerPageText(app, exitStatus);
  quor::cli::registerMatch(app, exitStatus);
  quor::cli::registerExtract(app, exitStatus);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? 0 : 2;
  } catch (const std::bad_alloc&) {
    // The last resort; the verbs write what they captured before memory ran out themselves.
    std::cerr << "quor: out of memory; the run ends\n";
    return 1;
  }
  return exitStatus;
}
