// quor-webengine: the same command line with the Chromium backend linked in, for --browser
// webengine (quor hands such commands over to it). Chromium starts on the first browser made,
// headless when there is no display.

#include <cstdlib>
#include <memory>

#include "browser/webengine/webengine_browser.h"
#include "cli/app.h"

int main(int argc, char** argv) {
  // Qt WebEngine describes its graphics set-up on every start; a command line keeps that quiet
  // unless the user asks for Qt's logging.
  ::setenv("QT_LOGGING_RULES", "qt.webenginecontext.info=false", 0);
  return quor::cli::runCommandLine(argc, argv,
                                   []() -> quor::Result<std::unique_ptr<quor::Browser>> {
                                     quor::Result<std::unique_ptr<quor::WebEngineBrowser>> made =
                                         quor::WebEngineBrowser::create();
                                     if (!made) return made.status();
                                     return std::unique_ptr<quor::Browser>(std::move(made).value());
                                   });
}
