#pragma once

#include "cli/browser_choice.h"

namespace quor::cli {

// The whole command line: parses argv, runs the verb it names and returns the exit status (see
// verbs.h). webEngine makes the Chromium browser; empty in the binary built without it.
int runCommandLine(int argc, char** argv, WebEngineMaker webEngine);

}  // namespace quor::cli
