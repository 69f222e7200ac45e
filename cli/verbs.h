#pragma once

#include <CLI/CLI.hpp>

namespace quor::cli {

// Each verb adds its subcommand to the application and sets the exit status it ends with
// through the callback. Exit statuses: 0 success, 1 the job ran but something failed (a pattern,
// a record, a page), 2 the input could not be used (missing file, template that fails to load).
void registerCheck(CLI::App& app, int& exitStatus);
void registerMatch(CLI::App& app, int& exitStatus);
void registerPageText(CLI::App& app, int& exitStatus);
void registerExtract(CLI::App& app, int& exitStatus);

}  // namespace quor::cli
