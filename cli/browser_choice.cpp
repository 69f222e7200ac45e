/*
 * Keeps the saved command line and the Chromium maker in file-local globals that setBrowserFactory
 * fills. canMake and makeBrowser go by whether the maker is set, and handOverToWebEngineBinary
 * replays the saved arguments to the sibling program. Until setBrowserFactory runs, only the
 * static kind can be made, and a hand-over fails with a message. interruptibleLoop wraps a
 * browser's event loop, and markupHasScripts scans lowered markup as plain text.
 */
#include "cli/browser_choice.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <system_error>
#include <vector>

#include "browser/static/static_browser.h"

namespace quor::cli {
namespace {

// Looked up in the same folder as the running program, never on PATH.
constexpr char kWebEngineBinary[] = "quor-webengine";

int g_argc = 0;
char** g_argv = nullptr;
WebEngineMaker g_webEngine;

// Letters and digits only; the cast keeps bytes above 127 from reaching isalnum as negative
// values.
bool isNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

// Lower-case ASCII copy, for case-insensitive searches in markup. A plain byte mapping: the
// locale's tolower call per byte took half the time of looking through a page's markup for scripts.
std::string lowered(std::string_view text) {
  // Only A-Z changes and each byte stays one byte, so a position found in the copy is the same
  // position in text.
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

std::string_view browserName(BrowserKind kind) {
  return kind == BrowserKind::kWebEngine ? "webengine" : "static";
}

void setBrowserFactory(int argc, char** argv, WebEngineMaker webEngine) {
  g_argc = argc;
  g_argv = argv;
  g_webEngine = std::move(webEngine);
}

void addBrowserOption(CLI::App& verb, BrowserKind& kind) {
  const std::map<std::string, BrowserKind> kinds{{"static", BrowserKind::kStatic},
                                                 {"webengine", BrowserKind::kWebEngine}};
  verb.add_option("--browser", kind,
                  "the browser that loads the pages: static (the default: embedded, runs no "
                  "scripts) or webengine (Chromium, runs the page's scripts; run by the "
                  "quor-webengine program beside quor)")
      ->transform(CLI::CheckedTransformer(kinds, CLI::ignore_case));
}

bool canMake(BrowserKind kind) {
  return kind == BrowserKind::kStatic || static_cast<bool>(g_webEngine);
}

void handOverToWebEngineBinary(std::string_view verb) {
  const std::string lead = "quor " + std::string(verb) + ": ";
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || g_argv == nullptr) {
    std::cerr << lead << "--browser webengine needs " << kWebEngineBinary
              << ", but the folder of this program cannot be found"
              << (error ? ": " + error.message() : std::string()) << "\n";
    return;
  }
  const std::string sibling = (self.parent_path() / kWebEngineBinary).string();
  std::vector<char*> args;
  // The sibling's path goes in argv[0], the user's arguments follow unchanged, and execv needs the
  // closing null.
  args.push_back(const_cast<char*>(sibling.c_str()));
  for (int i = 1; i < g_argc; ++i) args.push_back(g_argv[i]);
  args.push_back(nullptr);
  // Buffered output not yet written would be lost when execv replaces the process.
  std::cout.flush();
  std::cerr.flush();
  ::execv(sibling.c_str(), args.data());
  // execv returns only on failure; errno is read before the output calls below can change it.
  const int why = errno;
  std::cerr << lead << "--browser webengine needs " << sibling << " (the command line built with "
            << "the Chromium backend), which cannot be run: " << std::strerror(why) << "\n";
}

Result<std::unique_ptr<Browser>> makeBrowser(BrowserKind kind,
                                             std::chrono::milliseconds loadTimeout) {
  if (kind == BrowserKind::kWebEngine) {
    if (!g_webEngine) return Status::error("this program has no Chromium backend");
    return g_webEngine();
  }
  StaticBrowserOptions options;
  options.timeout = loadTimeout;
  return createStaticBrowser(options);
}

EventLoop interruptibleLoop(Browser& browser, std::function<bool()> interrupted) {
  EventLoop loop = EventLoop::of(browser);
  // The original clock is copied out first, because the replacement calls it; reading loop.now
  // inside the replacement would call itself.
  const auto clock = loop.now;
  loop.now = [clock, interrupted] {
    // Far enough ahead that any limit has passed, far enough from the end of the range that
    // subtracting the start does not overflow.
    return interrupted() ? std::chrono::milliseconds::max() / 4 : clock();
  };
  const auto process = loop.processEvents;
  loop.processEvents = [process](std::chrono::milliseconds maxWait) {
    // A wait of 5000 ms runs as one slice of 100 ms, so control returns to the caller at least
    // that often; a wait of 20 ms is left as it is.
    process(std::min(maxWait, std::chrono::milliseconds(100)));
  };
  return loop;
}

bool markupHasScripts(std::string_view html) {
  const std::string text = lowered(html);
  if (text.find("<script") != std::string::npos) return true;
  if (text.find("javascript:") != std::string::npos) return true;
  // An attribute " on<name>=" inside a tag.
  for (std::size_t at = text.find(" on"); at != std::string::npos; at = text.find(" on", at + 1)) {
    // end walks over the name after " on"; a bare " on" with no name after it, as in " on =", is
    // no attribute.
    std::size_t end = at + 3;
    while (end < text.size() && isNameChar(text[end])) ++end;
    if (end == at + 3) continue;
    while (end < text.size() && text[end] == ' ') ++end;
    if (end < text.size() && text[end] == '=') {
      // The match is inside a tag when the last '<' before it comes after the last '>'. In "<a
      // onclick=x>" there is no '>' before the match, while in "<p> one = two" the '>' at 3
      // follows the '<' at 0.
      const std::size_t open = text.rfind('<', at);
      const std::size_t close = text.rfind('>', at);
      if (open != std::string::npos && (close == std::string::npos || close < open)) return true;
    }
  }
  return false;
}

}  // namespace quor::cli
