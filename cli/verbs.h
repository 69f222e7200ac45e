#pragma once

#include <CLI/CLI.hpp>

namespace quor::cli {

// Each verb adds its subcommand to the application and sets the exit status it ends with
// through the callback. One rule for every verb:
//   0    success;
//   1    the job ran but something failed (a pattern, a record, a page, writing the output) or
//        nothing was found (no rows);
//   2    the input could not be used, and nothing was run: bad arguments, a missing file, a
//        template that does not load or has no fields, an output that is one of the inputs;
//   130  interrupted (Ctrl-C), after writing what was captured; it wins over 1.
void registerCheck(CLI::App& app, int& exitStatus);
void registerMatch(CLI::App& app, int& exitStatus);
void registerPageText(CLI::App& app, int& exitStatus);
void registerExtract(CLI::App& app, int& exitStatus);
void registerSuggest(CLI::App& app, int& exitStatus);
void registerFields(CLI::App& app, int& exitStatus);

}  // namespace quor::cli
