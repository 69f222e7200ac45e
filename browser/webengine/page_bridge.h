#pragma once

// Private to the Chromium backend: the Qt side of one page. It owns the QWebEnginePage, follows
// its signals (load state, history, renderer crashes), raises the BrowserEvents, and runs page
// scripts with synchronous waits: a nested QEventLoop that a QTimer ends, never a busy spin and
// never inside a script's callback.

#include <QEventLoop>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "browser/document.h"
#include "browser/webengine/snapshot_answer.h"
#include "browser/webengine/webengine_browser.h"
#include "template/status.h"

class QWebEngineProfile;
class QWebEngineLoadingInfo;

namespace quor {

// The profile every page of this process shares: off the record (nothing is written to disk).
// REQUIRES: StartWebEngine() succeeded.
QWebEngineProfile* SharedWebEngineProfile();

// The page scripts (page_scripts.js from the resources), loaded once.
const QString& PageScriptSource();

class BridgedPage;

class PageBridge final : public QObject {
  Q_OBJECT

 public:
  explicit PageBridge(WebEngineOptions options);
  ~PageBridge() override;

  // Runs the page operation `op` with `args` and returns its value; an error when the script
  // threw, timed out, or the renderer is gone.
  Result<nlohmann::json> call(const char* op, const nlohmann::json& args);
  // As call(), but returns the page's whole answer unparsed: the JSON text {ok, value, error},
  // for a reader that takes it apart in one pass. Errors are those of call() before the answer
  // is read; whether the script failed is in the text.
  Result<std::string> callRaw(const char* op, const nlohmann::json& args);
  // The page handle number of a document token the page scripts returned, and back.
  std::uint64_t pageOfToken(const std::string& token);
  std::optional<std::string> tokenOfPage(std::uint64_t page) const;

  Status navigate(const std::string& url);
  Status goBack();
  Status goForward();
  // True once a load was asked for, unless the last load failed: then Chromium shows its own
  // error page, which is not a document of the site.
  bool hasDocument() const { return m_hasDocument && !m_lastLoadError; }
  int readyState() const;
  bool busy() const;
  std::optional<std::string> lastLoadError() const { return m_lastLoadError; }
  int httpStatus() const { return m_httpStatus; }
  std::string url() const;
  long long rendererProcessId() const;
  QWebEnginePage* page() const;
  void setEvents(BrowserEvents events) { m_events = std::move(events); }
  void processEvents(std::chrono::milliseconds maxWait);
  // After a click: waits up to the grace for a navigation it started to show up as a load.
  void awaitClickNavigation(bool followsLink);

  // Waits in a nested event loop until done() or the time-out; returns done().
  bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

  // Called by BridgedPage when Chromium asks whether a main-frame navigation may proceed.
  void noteNavigationRequest(const QUrl& url);

 signals:
  // Something a wait may be waiting for happened.
  void stateChanged();

 private:
  void onLoadStarted();
  void onLoadProgress(int progress);
  void onLoadFinished(bool ok);
  void onLoadingChanged(const QWebEngineLoadingInfo& info);
  void finishLoad(bool ok, std::optional<std::string> error);
  void onUrlChanged(const QUrl& url);
  void onRendererTerminated(int status, int exitCode);

  WebEngineOptions m_options;
  BridgedPage* m_page = nullptr;  // owned (QObject child)
  BrowserEvents m_events;
  bool m_hasDocument = false;
  bool m_loading = false;            // between loadStarted and loadFinished
  bool m_navigationPending = false;  // a navigation was requested, its load has not started
  std::string m_pendingUrl;          // where the pending navigation goes, for beforeNavigate
  int m_progress = 0;
  int m_httpStatus = 0;
  std::optional<std::string> m_lastLoadError;
  bool m_finishPending = false;  // loadFinished came, its loadingChanged details not yet
  bool m_finishedOk = false;
  // Set when the renderer process ended; every script call fails until the next load starts.
  std::optional<std::string> m_rendererGone;
  std::map<std::string, std::uint64_t> m_pageOfToken;
  std::uint64_t m_nextPage = 1;
  // Ends a navigation request that never became a load (a same-document jump, a refused
  // download) so that the page does not read as loading for ever.
  QTimer m_pendingExpiry;
};

}  // namespace quor
