// quor-webengine: the same command line with the Chromium backend linked in, for --browser
// webengine (quor hands such commands over to it). Chromium starts on the first browser made,
// headless when there is no display.

#include <memory>

#include "browser/webengine/webengine_browser.h"
#include "cli/app.h"

int main(int argc, char** argv) {
  return quor::cli::runCommandLine(argc, argv,
                                   []() -> quor::Result<std::unique_ptr<quor::Browser>> {
                                     quor::Result<std::unique_ptr<quor::WebEngineBrowser>> made =
                                         quor::WebEngineBrowser::create();
                                     if (!made) return made.status();
                                     return std::unique_ptr<quor::Browser>(std::move(made).value());
                                   });
}
