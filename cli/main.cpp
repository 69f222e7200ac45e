// quor: the command line with the embedded static browser only; it links no Qt. --browser
// webengine hands the command over to quor-webengine beside it.

#include "cli/app.h"

int main(int argc, char** argv) { return quor::cli::runCommandLine(argc, argv, {}); }
