#pragma once

// The extractor's main window TQuorAddonPage: the QuorMenu toolbar with the File, Help and
// Feedback menus, the two pages (browse and capture; select and save), the five status panels
// and the debug pane. It runs the one capture driver of the program with itself as the host:
// the title bar shows the progress caption, the cursor turns busy, the Capture button is disabled
// while a chain runs, and every wait is a nested event loop, so the window answers the user (the
// AutoMode switch can stop a chain) while pages load.

#include <QMainWindow>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "extractor/app/dialogs.h"
#include "extractor/capture/capture_driver.h"
#include "extractor/capture/capture_host.h"
#include "extractor/results/result_list.h"
#include "template/status.h"
#include "template/template.h"

class QAction;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QStackedWidget;
class QDockWidget;
class QPushButton;
class QTabWidget;
class QToolButton;
class QWebEngineView;

namespace quor {
class WebEngineBrowser;
}

namespace quor::app {

class ResultPane;

inline constexpr char kApplicationTitle[] = "QuorPages";
// Beside the program, this file shows the debug pane; only its existence matters.
inline constexpr char kDebugMarkerFile[] = "quor.dbg";
// The help page installed beside the program.
inline constexpr char kHelpFileName[] = "quorpages-help.html";
inline constexpr char kHelpFileMissing[] = "Couldn't find the help file!";
inline constexpr char kHelpErrorTitle[] = "QuorPages Error";
inline constexpr char kInvalidTemplate[] = "Invalid QVT file";
inline constexpr char kUnsavedRowsQuestion[] =
    "The captured rows have not been saved. Save them before closing?";
inline constexpr int kStatusPanels = 5;

class TQuorAddonPage final : public QMainWindow, public CaptureHost {
  Q_OBJECT

 public:
  // Opens external addresses (mail, online help, the help page); true when it could.
  using ExternalOpener = std::function<bool(const QUrl&)>;

  // programFolder: the folder of the executable (the debug marker and the help page are looked
  // for there). REQUIRES: dialogs outlives the window; browser is not null.
  TQuorAddonPage(Dialogs& dialogs, std::unique_ptr<WebEngineBrowser> browser,
                 const QString& programFolder, QWidget* parent = nullptr);
  ~TQuorAddonPage() override;

  // Start-up with the command line's template (empty: none): loads it and shows the start-up
  // message, or a message naming the path and the reason when it cannot be loaded. Call before
  // show(): the window opens either way.
  void startUp(const QString& templateArg);

  // Reads the template at path into the current template and applies it to the window: result
  // columns, author line in status panel 4, navigation to its start address.
  Status OpenCurrentQVTini(const QString& path);

  // The longest wait for a page that a capture chain started (a next page, a phone toggle); then
  // the chain ends with a message, its rows kept. Default kDefaultPageLoadTimeout.
  // REQUIRES: no capture runs.
  void setPageLoadTimeout(std::chrono::milliseconds timeout);

  // Whether the title bar shows the capture's marquee and flashes (on by default). Off, a capture
  // runs without their pauses, which is how the capture itself is measured.
  void setCaptionAnimation(bool on) { m_animateCaption = on; }

  // Replaces how external addresses are opened (default: the desktop's handler).
  void setExternalOpener(ExternalOpener opener) { m_openExternal = std::move(opener); }

  // For the window's users and tests.
  const QString& currentTemplatePath() const { return m_currentTemplatePath; }
  ResultList& rows() { return *m_rows; }
  ResultPane* resultPane() const { return m_resultPane; }
  QTabWidget* pages() const { return m_pages; }
  QPushButton* captureButton() const { return m_btnNewCapture; }
  QPushButton* autoModeSwitch() const { return m_sliderOnOff; }
  QString statusText(int panel) const;
  // Panel 2 while a page downloads: its progress bar (shown instead of the panel's text).
  QProgressBar* downloadProgress() const { return m_downloadProgress; }
  QDockWidget* debugPane() const { return m_pnlDebug; }
  QPlainTextEdit* debugMemo() const { return m_mmDebug; }
  QAction* obsoleteTemplateAction() const { return m_qvtFileObsolete; }
  QMenu* helpMenu() const { return m_helpMenu; }
  WebEngineBrowser& browser() { return *m_browser; }
  // True while a capture chain runs.
  bool capturing() const { return m_captureDepth > 0; }

  // CaptureHost
  bool animatesCaption() const override { return m_animateCaption; }
  std::string caption() const override;
  void setCaption(const std::string& caption) override;
  Cursor cursor() const override { return m_cursor; }
  void setCursor(Cursor cursor) override;
  bool captureEnabled() const override;
  void setCaptureEnabled(bool enabled) override;
  bool autoMode() const override;
  void showMessage(const std::string& text) override;
  void showError(const std::string& text) override;
  void setStatusText(int panel, const std::string& text) override;
  void appendDebugLine(const std::string& line) override;
  void displaycount() override;
  void pageCaptured(int pageNumber, const std::string& url) override;
  void processEvents(std::chrono::milliseconds maxWait) override;
  std::chrono::milliseconds tickCount() const override;

 public slots:
  // The Capture button.
  void btnNewCaptureClick();
  // File > Open a QuorPage (QVT file).
  void OpenaQuorPageQVT1Click();
  // Help > If this QVT file is obsolete...: composes the report mail.
  void QVTfileObsoleteClick();
  void OpenHelpFile1Click();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void buildMenus();
  QWidget* buildSurfPage();
  void buildStatusBar();
  void buildDebugPane();
  void showPageInBrowser(const QUrl& url);
  void makeDriver(std::chrono::milliseconds pageLoadTimeout);
  // Panel 2: the progress bar from a download's start to its end, else the text of three spaces.
  void downloadStarted();
  void downloadProgressed(int percent);
  void downloadFinished();

  Dialogs& m_dialogs;
  std::unique_ptr<WebEngineBrowser> m_browser;
  QString m_programFolder;
  std::unique_ptr<ResultList> m_rows;
  std::unique_ptr<CaptureDriver> m_driver;
  ExtractionTemplate m_template;
  QString m_currentTemplatePath;
  ExternalOpener m_openExternal;
  Cursor m_cursor = Cursor::kNormal;
  int m_captureDepth = 0;
  bool m_animateCaption = true;

  QTabWidget* m_pages = nullptr;
  QWebEngineView* m_wb = nullptr;
  QPushButton* m_btnNewCapture = nullptr;
  QPushButton* m_sliderOnOff = nullptr;
  ResultPane* m_resultPane = nullptr;
  QLabel* m_panels[kStatusPanels] = {};
  QStackedWidget* m_downloadPanel = nullptr;
  QProgressBar* m_downloadProgress = nullptr;
  QDockWidget* m_pnlDebug = nullptr;
  QPlainTextEdit* m_mmDebug = nullptr;
  QMenu* m_helpMenu = nullptr;
  QAction* m_qvtFileObsolete = nullptr;
};

}  // namespace quor::app
