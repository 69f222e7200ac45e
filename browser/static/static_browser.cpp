#include "browser/static/static_browser.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "browser/static/html_parser.h"
#include "browser/static/static_document.h"
#include "browser/static/url.h"
#include "template/text.h"

namespace quor {
namespace {

using staticbrowser::NavigationRequest;
using staticbrowser::NavigationTarget;
using staticbrowser::PageData;
using staticbrowser::StaticDocument;
using Clock = std::chrono::steady_clock;

// Set by interruptStaticBrowsers(), possibly from a signal handler.
std::atomic<bool> g_interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);

constexpr char kInterrupted[] = "interrupted";

// What the memory budget counts while a page is read, as measured on generated pages: each byte
// of the page is held about three and a half times over (the response, the parser's text, the
// tree's text, the page text), and each node of the tree costs up to 400 bytes while the parser
// holds it, and about 80 in the tree and the page text once it has been copied out of the
// parser's tree during the parse (the parser counts it as a fifth of a node from then on).
std::size_t pageBudgetCost(std::size_t bytes) { return bytes / 2 * 7; }
constexpr std::size_t kBudgetPerNode = 400;

std::string megabytes(std::size_t bytes) { return std::to_string(bytes >> 20) + " MB"; }

// Owners of the C handles, which free them with the library's own functions.
struct MultiDeleter {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct HeaderListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using MultiHandle = std::unique_ptr<CURLM, MultiDeleter>;
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using HeaderList = std::unique_ptr<curl_slist, HeaderListDeleter>;

// Adds a line to a header list. Should the library run out of memory, the list stays as it was.
void appendHeader(HeaderList& list, const std::string& line) {
  // The library returns the list's first node: the one the owner holds, or a new first one.
  curl_slist* first = curl_slist_append(list.get(), line.c_str());
  if (first != nullptr && !list) list.reset(first);
}

// A file descriptor, closed when its owner goes out of scope.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : m_fd(fd) {}
  ~FileDescriptor() {
    if (m_fd >= 0) ::close(m_fd);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return m_fd; }

 private:
  int m_fd;
};

void initCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// What kind of document a response makes, from its MIME type.
enum class PageKind { kHtml, kPlainText, kOther };

struct ContentType {
  PageKind kind = PageKind::kHtml;
  std::string charset;
};

ContentType parseContentType(std::string_view header) {
  ContentType out;
  const std::string value = asciiLower(header);
  std::string mime = value.substr(0, value.find(';'));
  while (!mime.empty() && mime.back() == ' ') mime.pop_back();
  while (!mime.empty() && mime.front() == ' ') mime.erase(mime.begin());
  if (mime.empty() || mime == "text/html" || mime == "application/xhtml+xml" ||
      mime == "application/xml" || mime == "text/xml") {
    out.kind = PageKind::kHtml;
  } else if (mime.rfind("text/", 0) == 0 || mime == "application/json" ||
             mime == "application/javascript") {
    out.kind = PageKind::kPlainText;
  } else {
    out.kind = PageKind::kOther;
  }
  const std::size_t at = value.find("charset=");
  if (at != std::string::npos) {
    std::string charset = std::string(header.substr(at + 8));
    charset = charset.substr(0, charset.find(';'));
    std::erase_if(charset, [](char c) { return c == '"' || c == '\'' || c == ' '; });
    out.charset = charset;
  }
  return out;
}

PageKind kindOfFile(const std::string& path) {
  const std::string ext = asciiLower(std::filesystem::path(path).extension().string());
  if (ext == ".txt" || ext == ".text" || ext == ".csv" || ext == ".log" || ext == ".json") {
    return PageKind::kPlainText;
  }
  if (ext == ".png" || ext == ".jpg" || ext == ".jpeg" || ext == ".gif" || ext == ".webp" ||
      ext == ".bmp" || ext == ".ico" || ext == ".pdf" || ext == ".zip" || ext == ".gz" ||
      ext == ".exe" || ext == ".mp3" || ext == ".mp4") {
    return PageKind::kOther;
  }
  return PageKind::kHtml;
}

std::string escapeText(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 16);
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Parses a page's bytes, taken over, into its document within the limits; `stopped` tells why a
// parse ended early (the page is then incomplete and must not be shown).
std::shared_ptr<PageData> makePage(std::string bytes, PageKind kind, const std::string& charset,
                                   std::string address, const dom::ParseLimits& limits,
                                   dom::ParseStop& stopped, const css::SheetLoader& sheets) {
  stopped = dom::ParseStop::kNone;
  if (kind == PageKind::kOther) {
    return std::make_shared<PageData>(dom::Tree(), std::move(address), std::string(), false);
  }
  if (kind == PageKind::kPlainText) {
    // A text document shows as one preformatted block, as browsers show it. Parsing the bytes
    // behind <plaintext> decodes them without reading anything in them as markup.
    std::string_view text = bytes;
    std::string textCharset = charset;
    if (text.substr(0, 3) == "\xEF\xBB\xBF") {
      text.remove_prefix(3);
      textCharset = "utf-8";
    }
    dom::ParsedHtml decoded =
        dom::parseHtmlBytes(std::string("<plaintext>").append(text), textCharset, limits);
    stopped = decoded.stopped;
    if (stopped != dom::ParseStop::kNone) return nullptr;
    std::string decodedText;
    const std::uint32_t body = decoded.tree.body();
    for (std::uint32_t n = body == dom::kNoNode ? 0 : body + 1; n < decoded.tree.size(); ++n) {
      if (decoded.tree.node(n).kind == dom::NodeKind::kText) {
        decodedText.append(decoded.tree.data(decoded.tree.node(n)));
      }
    }
    decoded.tree = dom::Tree();
    const std::string html =
        "<html><head></head><body><pre>" + escapeText(decodedText) + "</pre></body></html>";
    decodedText = std::string();
    dom::ParsedHtml shown = dom::parseHtmlUtf8(html, limits);
    stopped = shown.stopped;
    if (stopped != dom::ParseStop::kNone) return nullptr;
    return std::make_shared<PageData>(std::move(shown.tree), std::move(address), decoded.encoding,
                                      true);
  }
  dom::ParsedHtml parsed = dom::parseHtmlBytes(bytes, charset, limits);
  stopped = parsed.stopped;
  if (stopped != dom::ParseStop::kNone) return nullptr;
  // The bytes are let go once parsed: the style pass and the text index of a long page need the
  // room.
  std::string().swap(bytes);
  return std::make_shared<PageData>(std::move(parsed.tree), std::move(address),
                                    std::move(parsed.encoding), true, sheets);
}

// A style sheet is read only up to one byte past the style pass's limit: one that long is
// skipped whole, so the rest need not be fetched.
constexpr std::size_t kSheetReadBytes = css::StyleLimits{}.maxSheetBytes + 1;
// What the style sheets kept for a browser's run may hold in all; past it sheets are fetched
// again for each page that links them.
constexpr std::size_t kSheetCacheBytes = std::size_t{64} << 20;

// Said once per process on standard error when a page's CSS passes a limit of the style pass.
std::atomic<bool> g_styleNoteShown{false};

// Curl's progress callback: a non-zero answer aborts the transfer.
int onTransferProgress(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return g_interrupted.load(std::memory_order_relaxed) ? 1 : 0;
}

// "file:///x" and "/x" are local; "http://..." is not.
bool isNetworkAddress(std::string_view address) {
  const std::string scheme = url::scheme(address);
  return scheme == "http" || scheme == "https";
}

int clampToInt(curl_off_t value) {
  if (value < 0) return 0;
  return static_cast<int>(std::min<curl_off_t>(value, std::numeric_limits<int>::max()));
}

// Forwards clicks from the shown document's elements to the browser while it lives.
class Navigator;

class StaticBrowser final : public Browser {
 public:
  explicit StaticBrowser(StaticBrowserOptions options);
  ~StaticBrowser() override;
  StaticBrowser(const StaticBrowser&) = delete;
  StaticBrowser& operator=(const StaticBrowser&) = delete;

  Status navigate(const std::string& address) override;
  Document* document() override { return m_document.get(); }
  int readyState() const override { return m_readyState; }
  bool busy() const override { return m_load.has_value(); }
  Status goBack() override;
  Status goForward() override;
  std::optional<std::string> lastLoadError() const override { return m_lastError; }
  int httpStatus() const override { return m_httpStatus; }
  void setEvents(BrowserEvents events) override { m_events = std::move(events); }
  void processEvents(std::chrono::milliseconds maxWait) override;

  Status requestNavigation(NavigationRequest request, std::uint64_t documentSerial);
  // A style sheet of the page being read, through the same session (cookies, time-out); each
  // address is fetched once per browser. nullopt when it cannot be loaded.
  std::optional<std::string> loadSheet(const std::string& address);
  Status navigateWithinDocument(const std::string& address, std::uint64_t documentSerial);

 private:
  struct HistoryEntry {
    NavigationRequest request;
  };
  struct Load {
    std::uint64_t id = 0;
    NavigationRequest request;
    std::size_t historyIndex = 0;
    bool started = false;
    Clock::time_point deadline;  // of the whole load, reading and parsing included
  };
  struct Outcome {
    bool ok = false;
    std::string error;
    std::string body;
    std::string finalUrl;
    ContentType contentType;
    int httpStatus = 0;  // 0 for files and failed loads
  };

  void startLoad(NavigationRequest request, std::size_t historyIndex);
  // Begins the transfer; returns an outcome at once for loads that need no network.
  std::optional<Outcome> beginTransfer(const NavigationRequest& request);
  Outcome fileOutcome(const std::string& address);
  std::optional<std::string> fetchSheet(const std::string& address);
  Outcome transferOutcome(CURLcode code);
  Outcome failure(const std::string& reason) const;
  // Parses the loaded page within the time-out and the memory budget.
  Result<std::shared_ptr<PageData>> readPage(Outcome& outcome);
  void finish(Outcome outcome);
  void abortTransfer();
  bool stillCurrent(std::uint64_t id) const { return m_load && m_load->id == id; }
  static std::size_t onData(char* data, std::size_t size, std::size_t count, void* self);

  StaticBrowserOptions m_options;
  BrowserEvents m_events;
  std::shared_ptr<Navigator> m_navigator;
  std::unique_ptr<StaticDocument> m_document;
  // The document the last load replaced (keepReplacedDocument), until the next load begins.
  std::unique_ptr<StaticDocument> m_replaced;
  std::uint64_t m_documentSerial = 0;
  int m_readyState = 0;
  std::optional<std::string> m_lastError;
  int m_httpStatus = 0;
  std::vector<HistoryEntry> m_history;
  std::size_t m_historyIndex = 0;  // meaningful when m_history is not empty
  std::optional<Load> m_load;
  std::uint64_t m_nextLoadId = 1;

  // Declared in this order so that the easy handle goes first, then the multi handle, then the
  // header list the last request used.
  HeaderList m_headers;
  MultiHandle m_multi;
  EasyHandle m_easy;
  bool m_transferring = false;
  bool m_tooLarge = false;
  bool m_outOfMemory = false;
  std::size_t m_bodyLimit = 0;  // the largest response the running transfer accepts
  std::string m_body;
  std::unordered_map<std::string, std::optional<std::string>> m_sheets;
  std::size_t m_sheetBytes = 0;
  char m_curlError[CURL_ERROR_SIZE] = {};
};

class Navigator final : public NavigationTarget {
 public:
  explicit Navigator(StaticBrowser* browser) : m_browser(browser) {}
  Status requestNavigation(NavigationRequest request, std::uint64_t serial) override {
    return m_browser->requestNavigation(std::move(request), serial);
  }
  Status navigateWithinDocument(const std::string& address, std::uint64_t serial) override {
    return m_browser->navigateWithinDocument(address, serial);
  }

 private:
  StaticBrowser* m_browser;
};

StaticBrowser::StaticBrowser(StaticBrowserOptions options)
    : m_options(std::move(options)), m_navigator(std::make_shared<Navigator>(this)) {
  initCurlOnce();
  m_multi.reset(curl_multi_init());
  m_easy.reset(curl_easy_init());
  if (m_easy) {
    // Settings for the whole session. The handle is never reset, so that the cookie engine
    // turned on here keeps the session's cookies.
    curl_easy_setopt(m_easy.get(), CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(m_easy.get(), CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(m_easy.get(), CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(m_easy.get(), CURLOPT_MAXREDIRS, 20L);
    curl_easy_setopt(m_easy.get(), CURLOPT_AUTOREFERER, 1L);
    curl_easy_setopt(m_easy.get(), CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(m_easy.get(), CURLOPT_USERAGENT, m_options.userAgent.c_str());
    curl_easy_setopt(m_easy.get(), CURLOPT_COOKIEFILE, "");
    curl_easy_setopt(m_easy.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(m_easy.get(), CURLOPT_TIMEOUT_MS,
                     static_cast<long>(m_options.timeout.count()));
    curl_easy_setopt(m_easy.get(), CURLOPT_ERRORBUFFER, m_curlError);
    curl_easy_setopt(m_easy.get(), CURLOPT_WRITEFUNCTION, &StaticBrowser::onData);
    curl_easy_setopt(m_easy.get(), CURLOPT_WRITEDATA, this);
    curl_easy_setopt(m_easy.get(), CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(m_easy.get(), CURLOPT_XFERINFOFUNCTION, &onTransferProgress);
  }
}

StaticBrowser::~StaticBrowser() {
  abortTransfer();
  m_navigator.reset();
}

Status StaticBrowser::navigate(const std::string& address) {
  const std::string loadable = url::fromUserInput(address);
  const std::string scheme = url::scheme(loadable);
  if (scheme != "http" && scheme != "https" && scheme != "file" && loadable != "about:blank") {
    return Status::error("Cannot open \"" + address +
                         "\": only http, https and file addresses can be loaded.");
  }
  if (m_history.size() > 0) m_history.resize(m_historyIndex + 1);
  NavigationRequest request;
  request.url = loadable;
  m_history.push_back({request});
  m_historyIndex = m_history.size() - 1;
  startLoad(std::move(request), m_historyIndex);
  return Status::ok();
}

Status StaticBrowser::goBack() {
  if (m_history.empty() || m_historyIndex == 0) {
    return Status::error("There is no previous page to go back to.");
  }
  --m_historyIndex;
  startLoad(m_history[m_historyIndex].request, m_historyIndex);
  return Status::ok();
}

Status StaticBrowser::goForward() {
  if (m_history.empty() || m_historyIndex + 1 >= m_history.size()) {
    return Status::error("There is no next page to go forward to.");
  }
  ++m_historyIndex;
  startLoad(m_history[m_historyIndex].request, m_historyIndex);
  return Status::ok();
}

Status StaticBrowser::requestNavigation(NavigationRequest request, std::uint64_t documentSerial) {
  if (!m_document || documentSerial != m_documentSerial) {
    return Status::error("The element belongs to a page that is no longer shown.");
  }
  // As browsers do, a page from the web may not lead to the user's local files.
  if (url::scheme(request.url) == "file" && isNetworkAddress(m_document->url())) {
    return Status::error("Cannot open " + request.url + ": a page from the web (" +
                         m_document->url() + ") may not open local files.");
  }
  m_history.resize(m_historyIndex + 1);
  m_history.push_back({request});
  m_historyIndex = m_history.size() - 1;
  startLoad(std::move(request), m_historyIndex);
  return Status::ok();
}

Status StaticBrowser::navigateWithinDocument(const std::string& address,
                                             std::uint64_t documentSerial) {
  if (!m_document || documentSerial != m_documentSerial) {
    return Status::error("The element belongs to a page that is no longer shown.");
  }
  NavigationRequest request;
  request.url = address;
  m_history.resize(m_historyIndex + 1);
  m_history.push_back({request});
  m_historyIndex = m_history.size() - 1;
  m_document->setUrl(address);
  return Status::ok();
}

void StaticBrowser::startLoad(NavigationRequest request, std::size_t historyIndex) {
  abortTransfer();
  m_replaced.reset();
  Load load;
  load.id = m_nextLoadId++;
  load.request = std::move(request);
  load.historyIndex = historyIndex;
  m_load = std::move(load);
  m_readyState = 1;
  m_lastError.reset();
}

void StaticBrowser::abortTransfer() {
  if (m_transferring) {
    curl_multi_remove_handle(m_multi.get(), m_easy.get());
    m_transferring = false;
  }
  m_body.clear();
  m_body.shrink_to_fit();
}

std::size_t StaticBrowser::onData(char* data, std::size_t size, std::size_t count, void* self) {
  auto* browser = static_cast<StaticBrowser*>(self);
  const std::size_t bytes = size * count;
  // What passes the limit is cut off; the response then holds exactly the limit's bytes.
  const bool tooLarge = browser->m_body.size() + bytes > browser->m_bodyLimit;
  try {
    browser->m_body.append(data, tooLarge ? browser->m_bodyLimit - browser->m_body.size() : bytes);
    if (tooLarge) {
      browser->m_tooLarge = true;
      return 0;  // makes curl stop with a write error
    }
  } catch (const std::bad_alloc&) {
    // No exception may cross curl's C code.
    browser->m_outOfMemory = true;
    return 0;
  }
  return bytes;
}

std::optional<StaticBrowser::Outcome> StaticBrowser::beginTransfer(
    const NavigationRequest& request) {
  if (request.url == "about:blank") {
    Outcome outcome;
    outcome.ok = true;
    outcome.finalUrl = request.url;
    return outcome;
  }
  if (url::scheme(request.url) == "file") return fileOutcome(request.url);
  if (!m_multi || !m_easy) {
    Outcome outcome;
    outcome.error = "The network library could not be started.";
    return outcome;
  }
  // One easy handle for the whole session keeps its cookies and open connections; only what
  // differs between requests is set here.
  HeaderList headers;
  appendHeader(headers, "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8");
  appendHeader(headers, "Accept-Language: en-US,en;q=0.9");
  m_body.clear();
  m_tooLarge = false;
  m_outOfMemory = false;
  m_bodyLimit = m_options.maxPageBytes;
  m_curlError[0] = '\0';
  curl_easy_setopt(m_easy.get(), CURLOPT_URL, request.url.c_str());
  const bool sendReferrer = !request.referrer.empty() && url::scheme(request.referrer) != "file";
  curl_easy_setopt(m_easy.get(), CURLOPT_REFERER,
                   sendReferrer ? request.referrer.c_str() : nullptr);
  if (request.method == "POST") {
    appendHeader(headers, "Content-Type: " + request.contentType);
    curl_easy_setopt(m_easy.get(), CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(m_easy.get(), CURLOPT_COPYPOSTFIELDS, request.body.c_str());
  } else {
    curl_easy_setopt(m_easy.get(), CURLOPT_HTTPGET, 1L);
  }
  curl_easy_setopt(m_easy.get(), CURLOPT_HTTPHEADER, headers.get());
  // The previous request's list is no longer referenced once the new one is set.
  m_headers = std::move(headers);
  if (curl_multi_add_handle(m_multi.get(), m_easy.get()) != CURLM_OK) {
    Outcome outcome;
    outcome.error = "The request for " + request.url + " could not be started.";
    return outcome;
  }
  m_transferring = true;
  return std::nullopt;
}

StaticBrowser::Outcome StaticBrowser::failure(const std::string& reason) const {
  Outcome outcome;
  outcome.error = "Could not load " + m_load->request.url + ": " + reason + ".";
  return outcome;
}

// Reads a local page. Only regular files are read: a device (/dev/zero), a pipe or a terminal
// could give bytes without end or none at all, so they are refused before a byte is read.
StaticBrowser::Outcome StaticBrowser::fileOutcome(const std::string& address) {
  Outcome outcome;
  outcome.finalUrl = address;
  const std::string path = url::filePath(address);
  std::error_code error;
  if (path.empty() || !std::filesystem::exists(path, error)) {
    outcome.error = "The file \"" + path + "\" does not exist.";
    return outcome;
  }
  if (std::filesystem::is_directory(path, error)) {
    outcome.error = "\"" + path + "\" is a folder, not a page.";
    return outcome;
  }
  // Not blocking: opening a pipe for reading would otherwise wait for a writer.
  const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (file.get() < 0) {
    outcome.error = "The file \"" + path + "\" could not be read: " + std::strerror(errno) + ".";
    return outcome;
  }
  struct stat info = {};
  if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    outcome.error = "\"" + path + "\" is not a regular file, so it is not read as a page.";
    return outcome;
  }
  if (static_cast<std::uint64_t>(info.st_size) > m_options.maxPageBytes) {
    outcome.error = "The file \"" + path + "\" is too large to be shown (" +
                    std::to_string(info.st_size) + " bytes).";
    return outcome;
  }
  std::string bytes;
  std::string reason;
  try {
    bytes.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[64 * 1024];
    while (reason.empty()) {
      const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
      if (n == 0) break;
      if (n < 0) {
        if (errno == EINTR) continue;
        reason = std::string("it could not be read: ") + std::strerror(errno);
      } else if (bytes.size() + static_cast<std::size_t>(n) > m_options.maxPageBytes) {
        reason = "it is larger than " + std::to_string(m_options.maxPageBytes) + " bytes";
      } else {
        bytes.append(buffer, static_cast<std::size_t>(n));
      }
      if (g_interrupted.load(std::memory_order_relaxed)) reason = kInterrupted;
      if (reason.empty() && Clock::now() >= m_load->deadline) {
        reason = "it could not be read within " +
                 std::to_string((m_options.timeout.count() + 999) / 1000) + " s";
      }
    }
  } catch (const std::bad_alloc&) {
    reason = "there is not enough memory to read it";
  }
  if (!reason.empty()) {
    outcome.error = "The file \"" + path + "\" was not loaded: " + reason + ".";
    return outcome;
  }
  outcome.body = std::move(bytes);
  outcome.ok = true;
  outcome.contentType.kind = kindOfFile(path);
  return outcome;
}

StaticBrowser::Outcome StaticBrowser::transferOutcome(CURLcode code) {
  Outcome outcome;
  char* effective = nullptr;
  curl_easy_getinfo(m_easy.get(), CURLINFO_EFFECTIVE_URL, &effective);
  outcome.finalUrl = effective != nullptr ? effective : m_load->request.url;
  if (code != CURLE_OK) {
    std::string reason;
    switch (code) {
      case CURLE_COULDNT_RESOLVE_HOST:
        reason = "the server's name could not be found";
        break;
      case CURLE_COULDNT_CONNECT:
        reason = "the server refused the connection or could not be reached";
        break;
      case CURLE_OPERATION_TIMEDOUT:
        reason = "no complete answer within " +
                 std::to_string((m_options.timeout.count() + 999) / 1000) + " s";
        break;
      case CURLE_TOO_MANY_REDIRECTS:
        reason = "too many redirections";
        break;
      case CURLE_UNSUPPORTED_PROTOCOL:
        reason = "it leads to an address that is not http or https";
        break;
      case CURLE_ABORTED_BY_CALLBACK:
        reason = kInterrupted;
        break;
      case CURLE_WRITE_ERROR:
        if (m_tooLarge) {
          reason = "the page is larger than " + std::to_string(m_options.maxPageBytes) + " bytes";
          break;
        }
        if (m_outOfMemory) {
          reason = "there is not enough memory for the page";
          break;
        }
        [[fallthrough]];
      default:
        reason = m_curlError[0] != '\0' ? std::string(m_curlError) : curl_easy_strerror(code);
    }
    outcome.error = "Could not load " + m_load->request.url + ": " + reason + ".";
    return outcome;
  }
  long responseCode = 0;
  curl_easy_getinfo(m_easy.get(), CURLINFO_RESPONSE_CODE, &responseCode);
  outcome.httpStatus = static_cast<int>(responseCode);
  char* contentType = nullptr;
  curl_easy_getinfo(m_easy.get(), CURLINFO_CONTENT_TYPE, &contentType);
  if (contentType != nullptr) outcome.contentType = parseContentType(contentType);
  outcome.body = std::move(m_body);
  m_body.clear();
  outcome.ok = true;
  return outcome;
}

void StaticBrowser::processEvents(std::chrono::milliseconds maxWait) {
  if (!m_load) return;
  const auto deadline = Clock::now() + maxWait;
  const std::uint64_t id = m_load->id;
  if (!m_load->started) {
    m_load->started = true;
    m_load->deadline = Clock::now() + m_options.timeout;
    const std::string address = m_load->request.url;
    if (m_events.beforeNavigate) m_events.beforeNavigate(address);
    if (!stillCurrent(id)) return;
    if (m_events.downloadBegin) m_events.downloadBegin();
    if (!stillCurrent(id)) return;
    if (g_interrupted.load(std::memory_order_relaxed)) {
      finish(failure(kInterrupted));
      return;
    }
    std::optional<Outcome> immediate = beginTransfer(m_load->request);
    if (immediate) {
      finish(std::move(*immediate));
      return;
    }
  }
  int lastProgress = -1;
  while (m_transferring && stillCurrent(id)) {
    if (g_interrupted.load(std::memory_order_relaxed)) {
      abortTransfer();
      finish(failure(kInterrupted));
      return;
    }
    int running = 0;
    curl_multi_perform(m_multi.get(), &running);
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(m_multi.get(), &queued)) {
      if (message->msg != CURLMSG_DONE || message->easy_handle != m_easy.get()) continue;
      const CURLcode code = message->data.result;
      Outcome outcome = transferOutcome(code);
      curl_multi_remove_handle(m_multi.get(), m_easy.get());
      m_transferring = false;
      finish(std::move(outcome));
      return;
    }
    curl_off_t received = 0;
    curl_off_t expected = 0;
    curl_easy_getinfo(m_easy.get(), CURLINFO_SIZE_DOWNLOAD_T, &received);
    curl_easy_getinfo(m_easy.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &expected);
    if (clampToInt(received) != lastProgress && m_events.progressChange) {
      lastProgress = clampToInt(received);
      m_events.progressChange(lastProgress, clampToInt(expected));
      if (!stillCurrent(id)) return;
    }
    const auto now = Clock::now();
    if (now >= deadline) return;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
    // Short waits, so that an interruption is seen at once.
    curl_multi_poll(m_multi.get(), nullptr, 0,
                    static_cast<int>(std::min<long long>(left.count() + 1, 50)), nullptr);
  }
}

Result<std::shared_ptr<PageData>> StaticBrowser::readPage(Outcome& outcome) {
  using R = Result<std::shared_ptr<PageData>>;
  const std::size_t pageCost = pageBudgetCost(outcome.body.size());
  if (pageCost >= m_options.memoryBudgetBytes) {
    return R::failure("Could not load " + m_load->request.url + ": the page (" +
                      megabytes(outcome.body.size()) + ") is too large to be read within the " +
                      megabytes(m_options.memoryBudgetBytes) + " memory budget of a page.");
  }
  dom::ParseLimits limits;
  limits.maxNodes = (m_options.memoryBudgetBytes - pageCost) / kBudgetPerNode;
  limits.deadline = m_load->deadline;
  limits.interrupted = &g_interrupted;
  dom::ParseStop stopped = dom::ParseStop::kNone;
  try {
    const css::SheetLoader sheets = [this](const std::string& address) {
      return loadSheet(address);
    };
    std::shared_ptr<PageData> page =
        makePage(std::move(outcome.body), outcome.contentType.kind, outcome.contentType.charset,
                 outcome.finalUrl, limits, stopped, sheets);
    if (page) {
      if (!page->styleNote().empty() && !g_styleNoteShown.exchange(true)) {
        std::fprintf(stderr, "Note: the CSS of %s passes the static browser's limits (%s).\n",
                     outcome.finalUrl.c_str(), page->styleNote().c_str());
      }
      return page;
    }
  } catch (const std::bad_alloc&) {
    return R::failure("Could not load " + m_load->request.url +
                      ": there is not enough memory to read the page.");
  }
  std::string reason;
  switch (stopped) {
    case dom::ParseStop::kTooManyNodes:
      reason = "the page has more than " + std::to_string(limits.maxNodes) +
               " nodes and attributes, more than can be read within the " +
               megabytes(m_options.memoryBudgetBytes) + " memory budget of a page";
      break;
    case dom::ParseStop::kDeadline:
      reason = "the page could not be read within " +
               std::to_string((m_options.timeout.count() + 999) / 1000) + " s";
      break;
    case dom::ParseStop::kInterrupted:
    case dom::ParseStop::kNone:
      reason = kInterrupted;
      break;
  }
  return R::failure("Could not load " + m_load->request.url + ": " + reason + ".");
}

std::optional<std::string> StaticBrowser::loadSheet(const std::string& address) {
  const std::string key = url::withoutFragment(address);
  if (auto it = m_sheets.find(key); it != m_sheets.end()) return it->second;
  std::optional<std::string> sheet = fetchSheet(key);
  // A failed load is kept too: the sheet is not asked for again in this run.
  const std::size_t size = sheet ? sheet->size() : 0;
  if (m_sheetBytes + size <= kSheetCacheBytes) {
    m_sheetBytes += size;
    m_sheets.emplace(key, sheet);
  }
  return sheet;
}

std::optional<std::string> StaticBrowser::fetchSheet(const std::string& address) {
  if (!m_load || g_interrupted.load(std::memory_order_relaxed)) return std::nullopt;
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(m_load->deadline - Clock::now());
  if (left.count() <= 0) return std::nullopt;
  const std::string scheme = url::scheme(address);
  if (scheme == "file") {
    // As for links, a page from the web may not read the user's local files.
    if (isNetworkAddress(m_load->request.url)) return std::nullopt;
    const std::string path = url::filePath(address);
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat info = {};
    if (file.get() < 0 || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
      return std::nullopt;
    }
    std::string bytes;
    char buffer[64 * 1024];
    while (bytes.size() < kSheetReadBytes) {
      const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
      if (n == 0) break;
      if (n < 0) {
        if (errno == EINTR) continue;
        return std::nullopt;
      }
      bytes.append(buffer, std::min(static_cast<std::size_t>(n), kSheetReadBytes - bytes.size()));
    }
    return bytes;
  }
  if ((scheme != "http" && scheme != "https") || !m_easy || m_transferring) return std::nullopt;
  HeaderList headers;
  appendHeader(headers, "Accept: text/css,*/*;q=0.1");
  appendHeader(headers, "Accept-Language: en-US,en;q=0.9");
  m_body.clear();
  m_tooLarge = false;
  m_outOfMemory = false;
  m_bodyLimit = kSheetReadBytes;
  m_curlError[0] = '\0';
  CURL* easy = m_easy.get();
  curl_easy_setopt(easy, CURLOPT_URL, address.c_str());
  curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  const bool sendReferrer = isNetworkAddress(m_load->request.url);
  curl_easy_setopt(easy, CURLOPT_REFERER, sendReferrer ? m_load->request.url.c_str() : nullptr);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.get());
  m_headers = std::move(headers);
  // The sheet shares the page's time-out: what is left of it.
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS,
                   static_cast<long>(std::max<long long>(left.count(), 1)));
  const CURLcode code = curl_easy_perform(easy);
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(m_options.timeout.count()));
  long status = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  std::string body = std::move(m_body);
  m_body.clear();
  if (m_tooLarge) return body;  // longer than the limit: the style pass skips it and says so
  if (code != CURLE_OK || status < 200 || status > 299) return std::nullopt;
  return body;
}

void StaticBrowser::finish(Outcome outcome) {
  std::shared_ptr<PageData> page;
  if (outcome.ok) {
    Result<std::shared_ptr<PageData>> read = readPage(outcome);
    if (read) {
      page = std::move(read).value();
    } else {
      outcome.ok = false;
      outcome.error = read.status().message();
    }
  }
  outcome.body.clear();
  outcome.body.shrink_to_fit();
  Load load = std::move(*m_load);
  m_load.reset();
  m_readyState = Browser::kReadyStateComplete;
  m_httpStatus = outcome.httpStatus;
  if (load.historyIndex < m_history.size() && outcome.ok) {
    m_history[load.historyIndex].request.url = outcome.finalUrl;
  }
  if (m_options.keepReplacedDocument) m_replaced = std::move(m_document);
  if (!outcome.ok) {
    m_document.reset();
    ++m_documentSerial;
    m_lastError = outcome.error;
    if (m_events.downloadComplete) m_events.downloadComplete();
    if (m_events.loadFailed) m_events.loadFailed(load.request.url, outcome.error);
    return;
  }
  ++m_documentSerial;
  page->attach(m_navigator, m_documentSerial);
  m_document = std::make_unique<StaticDocument>(std::move(page));
  const std::string address = outcome.finalUrl;
  const std::uint64_t serial = m_documentSerial;
  // Handlers may start another load; stop raising this one's events when they do.
  auto current = [&] { return !m_load && m_documentSerial == serial; };
  if (m_events.navigateComplete) m_events.navigateComplete(address);
  if (!current()) return;
  if (m_events.progressChange) m_events.progressChange(-1, 0);
  if (!current()) return;
  if (m_events.downloadComplete) m_events.downloadComplete();
  if (!current()) return;
  if (m_events.documentComplete) m_events.documentComplete(address);
}

}  // namespace

void interruptStaticBrowsers() noexcept { g_interrupted.store(true); }
void clearStaticBrowserInterrupt() noexcept { g_interrupted.store(false); }
bool staticBrowsersInterrupted() noexcept { return g_interrupted.load(); }

std::unique_ptr<Browser> createStaticBrowser(StaticBrowserOptions options) {
  return std::make_unique<StaticBrowser>(std::move(options));
}

}  // namespace quor
