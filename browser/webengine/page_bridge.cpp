#include "browser/webengine/page_bridge.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QLoggingCategory>
#include <QTimer>
#include <QWebEngineHistory>
#include <QWebEngineLoadingInfo>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace quor {
namespace {

using std::chrono::milliseconds;

// Chromium's own traffic (updates, sync, safe browsing lists, first-run pages) cannot reach its
// servers here and must not try; the GPU process has nothing to drive offscreen.
constexpr char kQuietChromiumFlags[] =
    "--disable-background-networking --disable-component-update --disable-sync --no-first-run "
    "--disable-gpu";

// How long a navigation the page asked for may take to start loading.
constexpr milliseconds kPendingNavigationExpiry{2000};

std::string envOr(const char* name, const std::string& fallback = {}) {
  const char* v = std::getenv(name);
  return v == nullptr ? fallback : std::string(v);
}

bool envSet(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0';
}

std::string toStd(const QString& s) { return s.toStdString(); }

// The Qt platform plugin the application will load, and where; an error when it is not installed.
// QGuiApplication aborts the process on a missing plugin, so this is checked first.
Status checkPlatformPlugin() {
  std::string name = envOr("QT_QPA_PLATFORM");
  if (name.empty()) return Status::ok();  // Qt's default for a session with a display
  name = name.substr(0, name.find(':'));
  // A list of alternatives ("wayland;xcb"): Qt tries each, so the first installed one will do.
  std::vector<std::string> tried;
  QStringList dirs;
  if (envSet("QT_QPA_PLATFORM_PLUGIN_PATH")) {
    dirs << QString::fromStdString(envOr("QT_QPA_PLATFORM_PLUGIN_PATH"));
  }
  dirs << QLibraryInfo::path(QLibraryInfo::PluginsPath) + "/platforms";
  for (const QString& alternative : QString::fromStdString(name).split(';', Qt::SkipEmptyParts)) {
    for (const QString& dir : dirs) {
      if (QFileInfo::exists(dir + "/libq" + alternative + ".so")) return Status::ok();
    }
  }
  return Status::error("Chromium cannot start: the Qt platform plugin \"" + name +
                       "\" is not installed (looked in " + toStd(dirs.join(", ")) +
                       "); without a display, install the offscreen plugin or set "
                       "QT_QPA_PLATFORM=offscreen");
}

Status checkHelperProcess() {
  QString path = QString::fromStdString(envOr("QTWEBENGINEPROCESS_PATH"));
  if (path.isEmpty()) {
    path = QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath) + "/QtWebEngineProcess";
  }
  const QFileInfo info(path);
  if (!info.exists() || !info.isExecutable()) {
    return Status::error("Chromium cannot start: its helper program " + toStd(path) +
                         " is missing or not executable");
  }
  return Status::ok();
}

void prepareEnvironment() {
  if (!envSet("QT_QPA_PLATFORM") && !envSet("DISPLAY") && !envSet("WAYLAND_DISPLAY")) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  }
  if (geteuid() == 0 && !envSet("QTWEBENGINE_DISABLE_SANDBOX")) {
    setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    std::fputs(
        "quor: running as root, so Chromium's sandbox is turned off "
        "(QTWEBENGINE_DISABLE_SANDBOX=1)\n",
        stderr);
  }
  std::string flags = envOr("QTWEBENGINE_CHROMIUM_FLAGS");
  if (flags.find(kQuietChromiumFlags) == std::string::npos) {
    if (!flags.empty()) flags += ' ';
    flags += kQuietChromiumFlags;
    setenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.c_str(), 1);
  }
}

// Chromium's error names with what they mean to a user in front; the name stays for searching.
std::string readableLoadError(const std::string& chromiumError) {
  static const std::pair<const char*, const char*> kMeanings[] = {
      {"net::ERR_CONNECTION_REFUSED", "the connection was refused"},
      {"net::ERR_NAME_NOT_RESOLVED", "the host name could not be resolved"},
      {"net::ERR_FILE_NOT_FOUND", "the file does not exist"},
      {"net::ERR_CONNECTION_TIMED_OUT", "the connection timed out"},
      {"net::ERR_TIMED_OUT", "the server did not answer in time"},
      {"net::ERR_ADDRESS_UNREACHABLE", "the address cannot be reached"},
      {"net::ERR_INTERNET_DISCONNECTED", "there is no network connection"},
      {"net::ERR_ACCESS_DENIED", "access to the file was denied"},
      {"net::ERR_CONNECTION_RESET", "the server closed the connection"},
      {"net::ERR_EMPTY_RESPONSE", "the server sent nothing"},
      {"net::ERR_UNSAFE_PORT", "the port is one browsers refuse to use"},
  };
  if (chromiumError.empty()) return "the page could not be loaded";
  for (const auto& [name, meaning] : kMeanings) {
    if (chromiumError == name) return std::string(meaning) + " (" + name + ")";
  }
  return "the page could not be loaded (" + chromiumError + ")";
}

QWebEngineProfile* g_profile = nullptr;
QGuiApplication* g_application = nullptr;  // when this backend made it

// Loads about:blank and runs one script: Chromium is ready when both answer.
Status probeChromium(milliseconds timeout) {
  PageBridge probe(WebEngineOptions{timeout, milliseconds(0)});
  if (Status s = probe.navigate("about:blank"); !s) return s;
  probe.waitUntil([&probe] { return !probe.busy(); }, timeout);
  const std::string hint =
      geteuid() != 0 && !envSet("QTWEBENGINE_DISABLE_SANDBOX")
          ? " (if the sandbox cannot start here, set QTWEBENGINE_DISABLE_SANDBOX=1)"
          : "";
  if (probe.busy()) {
    return Status::error("Chromium did not start: its first page did not load within " +
                         std::to_string(timeout.count()) + " ms" + hint);
  }
  Result<nlohmann::json> answer = probe.call("state", nlohmann::json::array());
  if (!answer) return Status::error("Chromium did not start: " + answer.status().message() + hint);
  return Status::ok();
}

Status startOnce(milliseconds timeout) {
  prepareEnvironment();
  // Qt WebEngine reports its whole start-up configuration (GL, flags) as information; a command
  // line tool's standard error is for the user's messages. Rules the user set still apply after.
  QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));
  if (QCoreApplication::instance() == nullptr) {
    if (Status s = checkPlatformPlugin(); !s) return s;
    if (Status s = checkHelperProcess(); !s) return s;
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    static int argc = 1;
    static char name[] = "quor";
    static char* argv[] = {name, nullptr};
    g_application = new QGuiApplication(argc, argv);
    // Chromium shuts down with the application object; a process that ends with Chromium's
    // threads still running may crash on its way out. Pages must be gone by then: every
    // WebEngineBrowser is destroyed before the program returns from main().
    std::atexit([] {
      delete g_profile;
      g_profile = nullptr;
      delete g_application;
      g_application = nullptr;
    });
  } else if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) {
    return Status::error(
        "Chromium cannot start: the program runs a QCoreApplication, and Qt WebEngine needs a "
        "QGuiApplication or QApplication");
  } else if (Status s = checkHelperProcess(); !s) {
    return s;
  }
  g_profile = new QWebEngineProfile(QCoreApplication::instance());  // off the record
  g_profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
  g_profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
  return probeChromium(timeout);
}

}  // namespace

Status StartWebEngine(milliseconds startTimeout) {
  static const Status started = startOnce(startTimeout);
  return started;
}

QWebEngineProfile* SharedWebEngineProfile() { return g_profile; }

const QString& PageScriptSource() {
  static const QString source = [] {
    QFile file(":/quor/page_scripts.js");
    if (!file.open(QIODevice::ReadOnly)) return QString();
    return QString::fromUtf8(file.readAll());
  }();
  return source;
}

// The page: it tells its bridge about main-frame navigation requests, which come before the load
// starts, so that a click that navigates reads as loading from the moment it is known.
class BridgedPage final : public QWebEnginePage {
 public:
  BridgedPage(QWebEngineProfile* profile, PageBridge* bridge)
      : QWebEnginePage(profile, bridge), m_bridge(bridge) {}

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override {
    if (isMainFrame) m_bridge->noteNavigationRequest(url);
    return true;
  }
  // Page console output is not the program's output.
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int,
                                const QString&) override {}

 private:
  PageBridge* m_bridge;
};

PageBridge::PageBridge(WebEngineOptions options) : m_options(options) {
  m_pendingExpiry.setSingleShot(true);
  m_pendingExpiry.setInterval(static_cast<int>(kPendingNavigationExpiry.count()));
  connect(&m_pendingExpiry, &QTimer::timeout, this, [this] {
    if (m_loading) return;
    m_navigationPending = false;
    emit stateChanged();
  });
  m_page = new BridgedPage(g_profile, this);
  QWebEngineSettings* settings = m_page->settings();
  settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, true);
  settings->setAttribute(QWebEngineSettings::ErrorPageEnabled, true);
  connect(m_page, &QWebEnginePage::loadStarted, this, &PageBridge::onLoadStarted);
  connect(m_page, &QWebEnginePage::loadProgress, this, &PageBridge::onLoadProgress);
  connect(m_page, &QWebEnginePage::loadFinished, this, &PageBridge::onLoadFinished);
  connect(m_page, &QWebEnginePage::loadingChanged, this, &PageBridge::onLoadingChanged);
  connect(m_page, &QWebEnginePage::urlChanged, this, &PageBridge::onUrlChanged);
  connect(m_page, &QWebEnginePage::renderProcessTerminated, this,
          [this](QWebEnginePage::RenderProcessTerminationStatus status, int exitCode) {
            onRendererTerminated(static_cast<int>(status), exitCode);
          });
}

PageBridge::~PageBridge() = default;

QWebEnginePage* PageBridge::page() const { return m_page; }

bool PageBridge::waitUntil(const std::function<bool()>& done, milliseconds timeout) {
  if (done()) return true;
  QEventLoop loop;
  QTimer timer;
  timer.setSingleShot(true);
  connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
  connect(this, &PageBridge::stateChanged, &loop, [&] {
    if (done()) loop.quit();
  });
  timer.start(static_cast<int>(std::max<milliseconds::rep>(0, timeout.count())));
  loop.exec();
  return done();
}

Result<std::string> PageBridge::callRaw(const char* op, const nlohmann::json& args) {
  if (m_rendererGone) return Status::error(*m_rendererGone);
  const std::string invocation =
      "\n;__quor.call(" + nlohmann::json(op).dump() + ", " +
      args.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + ")";
  // Shared with the callback, which may come after this call gave up waiting.
  auto reply = std::make_shared<std::optional<QString>>();
  QPointer<PageBridge> self(this);
  m_page->runJavaScript(PageScriptSource() + QString::fromStdString(invocation),
                        QWebEngineScript::ApplicationWorld, [reply, self](const QVariant& value) {
                          *reply = value.toString();
                          if (self) emit self->stateChanged();
                        });
  const bool answered =
      waitUntil([&] { return reply->has_value() || m_rendererGone; }, m_options.scriptTimeout);
  if (m_rendererGone) return Status::error(*m_rendererGone);
  if (!answered) {
    return Status::error("the page did not answer within " +
                         std::to_string(m_options.scriptTimeout.count()) +
                         " ms (a page script may be running without end)");
  }
  if ((*reply)->isEmpty()) {
    return Status::error("the page gave no answer (it was replaced while it was being read)");
  }
  std::string answer = (*reply)->toStdString();
  replaceLoneSurrogateEscapes(answer);
  return answer;
}

Result<nlohmann::json> PageBridge::call(const char* op, const nlohmann::json& args) {
  Result<std::string> reply = callRaw(op, args);
  if (!reply) return reply.status();
  nlohmann::json parsed = nlohmann::json::parse(*reply, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) {
    return Status::error(std::string(kUnexpectedAnswer));
  }
  if (!parsed.value("ok", false)) {
    return Status::error(std::string(kScriptFailed) + parsed.value("error", std::string("?")));
  }
  return std::move(parsed["value"]);
}

std::uint64_t PageBridge::pageOfToken(const std::string& token) {
  auto [it, inserted] = m_pageOfToken.try_emplace(token, m_nextPage);
  if (inserted) ++m_nextPage;
  return it->second;
}

std::optional<std::string> PageBridge::tokenOfPage(std::uint64_t page) const {
  for (const auto& [token, number] : m_pageOfToken) {
    if (number == page) return token;
  }
  return std::nullopt;
}

Status PageBridge::navigate(const std::string& address) {
  QUrl url;
  const QString text = QString::fromStdString(address);
  const QUrl parsed(text, QUrl::StrictMode);
  if (parsed.isValid() && parsed.scheme().size() > 1) {
    url = parsed;
  } else if (!address.empty()) {
    url = QUrl::fromLocalFile(QFileInfo(text).absoluteFilePath());
  }
  if (!url.isValid()) return Status::error("not an address: " + address);
  m_hasDocument = true;
  m_lastLoadError.reset();
  m_navigationPending = true;  // reads as loading until the load has run
  m_pendingUrl = url.toString().toStdString();
  m_page->load(url);
  return Status::ok();
}

Status PageBridge::goBack() {
  QWebEngineHistory* history = m_page->history();
  if (!history->canGoBack()) return Status::error("there is no earlier page to go back to");
  m_lastLoadError.reset();
  m_navigationPending = true;
  m_pendingUrl = history->backItem().url().toString().toStdString();
  m_pendingExpiry.start();
  history->goToItem(history->backItem());
  return Status::ok();
}

Status PageBridge::goForward() {
  QWebEngineHistory* history = m_page->history();
  if (!history->canGoForward()) return Status::error("there is no later page to go forward to");
  m_lastLoadError.reset();
  m_navigationPending = true;
  m_pendingUrl = history->forwardItem().url().toString().toStdString();
  m_pendingExpiry.start();
  history->goToItem(history->forwardItem());
  return Status::ok();
}

int PageBridge::readyState() const {
  if (!m_loading && !m_navigationPending) return Browser::kReadyStateComplete;
  if (m_loading && m_progress > 0) return 3;  // interactive: the document is arriving
  return 1;                                   // loading
}

bool PageBridge::busy() const { return m_loading || m_navigationPending; }

std::string PageBridge::url() const { return m_page->url().toString().toStdString(); }

long long PageBridge::rendererProcessId() const { return m_page->renderProcessPid(); }

void PageBridge::processEvents(milliseconds maxWait) {
  if (busy()) {
    waitUntil([this] { return !busy(); }, maxWait);
  } else {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
  }
}

void PageBridge::awaitClickNavigation(bool followsLink) {
  if (busy()) return;
  // A link that was followed will start a load; a handler that set location.href may. Chromium
  // asks acceptNavigationRequest() first, which marks the page as loading.
  const milliseconds grace = followsLink
                                 ? std::max(m_options.clickNavigationGrace, milliseconds(1000))
                                 : m_options.clickNavigationGrace;
  waitUntil([this] { return busy(); }, grace);
}

void PageBridge::noteNavigationRequest(const QUrl& url) {
  if (m_loading) return;
  m_pendingUrl = url.toString().toStdString();
  m_navigationPending = true;
  m_pendingExpiry.start();
  emit stateChanged();
}

void PageBridge::onLoadStarted() {
  m_pendingExpiry.stop();
  m_loading = true;
  m_navigationPending = false;
  m_progress = 0;
  m_rendererGone.reset();
  m_finishPending = false;
  m_lastLoadError.reset();
  // Chromium asked about the navigation first; the page's requestedUrl() may still be the old one.
  const std::string requested =
      m_pendingUrl.empty() ? m_page->requestedUrl().toString().toStdString() : m_pendingUrl;
  m_pendingUrl.clear();
  if (m_events.beforeNavigate) m_events.beforeNavigate(requested);
  if (m_events.downloadBegin) m_events.downloadBegin();
  emit stateChanged();
}

void PageBridge::onLoadProgress(int progress) {
  m_progress = progress;
  if (m_events.progressChange) m_events.progressChange(progress, 100);
}

// Qt signals loadFinished first and then loadingChanged with the details (HTTP status, error
// text). The load is finished when the details arrive, or on the next turn of the event loop
// when none come.
void PageBridge::onLoadFinished(bool ok) {
  m_finishPending = true;
  m_finishedOk = ok;
  QTimer::singleShot(0, this, [this] {
    if (m_finishPending) finishLoad(m_finishedOk, std::nullopt);
  });
}

void PageBridge::onLoadingChanged(const QWebEngineLoadingInfo& info) {
  if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus) {
    m_httpStatus = 0;
    return;
  }
  const bool httpCode = info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain;
  const QString scheme = info.url().scheme();
  if (httpCode) {
    m_httpStatus = info.errorCode();
  } else if ((scheme == "http" || scheme == "https") &&
             info.status() == QWebEngineLoadingInfo::LoadSucceededStatus) {
    m_httpStatus = 200;
  } else {
    m_httpStatus = 0;
  }
  std::optional<std::string> error;
  if (info.status() == QWebEngineLoadingInfo::LoadStoppedStatus) {
    error = "the load was stopped";
  } else if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus && !httpCode) {
    error = readableLoadError(info.errorString().toStdString());
  }
  // An HTTP error status with a page (404 Not Found) is shown as browsers show it: the load
  // brought a document, which httpStatus() tells about; it is no load error.
  if (m_finishPending) finishLoad(!error.has_value(), error);
}

void PageBridge::finishLoad(bool ok, std::optional<std::string> error) {
  m_finishPending = false;
  m_loading = false;
  m_navigationPending = false;
  m_progress = 100;
  const std::string address = url();
  if (m_events.downloadComplete) m_events.downloadComplete();
  if (!ok && !m_rendererGone) {
    m_lastLoadError = error.value_or("the page could not be loaded");
    if (m_events.loadFailed) m_events.loadFailed(address, *m_lastLoadError);
  } else if (ok && m_events.documentComplete) {
    m_events.documentComplete(address);
  }
  emit stateChanged();
}

void PageBridge::onUrlChanged(const QUrl& url) {
  // A navigation within the document (a fragment, a history entry a script made) commits without
  // a load: the request it made is done.
  if (m_navigationPending && !m_loading) {
    m_navigationPending = false;
    m_pendingExpiry.stop();
    m_pendingUrl.clear();
    emit stateChanged();
  }
  if (m_events.navigateComplete) m_events.navigateComplete(url.toString().toStdString());
}

void PageBridge::onRendererTerminated(int status, int exitCode) {
  std::string how;
  switch (static_cast<QWebEnginePage::RenderProcessTerminationStatus>(status)) {
    case QWebEnginePage::NormalTerminationStatus:
      how = "ended";
      break;
    case QWebEnginePage::AbnormalTerminationStatus:
      how = "ended abnormally (exit code " + std::to_string(exitCode) + ")";
      break;
    case QWebEnginePage::CrashedTerminationStatus:
      how = "crashed";
      break;
    case QWebEnginePage::KilledTerminationStatus:
      how = "was killed";
      break;
    default:
      how = "could not run (status " + std::to_string(status) + ")";
      break;
  }
  m_rendererGone =
      "Chromium's renderer process for the page " + how + "; the page is gone until the next load";
  const bool wasLoading = busy();
  m_finishPending = false;
  m_loading = false;
  m_navigationPending = false;
  if (wasLoading) {
    m_lastLoadError = *m_rendererGone;
    if (m_events.loadFailed) m_events.loadFailed(url(), *m_lastLoadError);
  }
  emit stateChanged();
}

}  // namespace quor
