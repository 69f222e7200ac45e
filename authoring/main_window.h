#pragma once

// The authoring program's main window TfrmQuorMask: the address box with Go, the browser and the
// HTML source pane on two pages, the step panels with "Analyze Page Data Structure" and "Create
// Current Extraction Mask", the field grid, the status panels, and the menu with "Test Current".
// The browser is the Chromium backend; every read of the page goes through browser/document.h.
//
// Keys typed into the page go to the page: no shortcut of the window is bound to Backspace, Left
// or Right, and the view's own history actions have none, so typing never steps the history.

#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "authoring/editor/template_preview.h"
#include "authoring/field_editor.h"
#include "extractor/app/dialogs.h"

class QLabel;
class QLineEdit;
class QTimer;
class QProgressBar;
class QPushButton;
class QSettings;
class QTabWidget;
class QTableView;
class QWebEngineView;
class QsciScintilla;

namespace quor {
class WebEngineBrowser;
}

namespace quor::authoring {

class FieldGridModel;
class FindDialog;
class PreviewModel;

inline constexpr char kMaskCaption[] = "Quor Mask Creator - version 2.1";
inline constexpr char kMaskApplicationTitle[] = "Quor Mask Editor";
// The settings of the address box and of the grid's column widths: organisation, sections.
inline constexpr char kSettingsKey[] = "QuorPages";
inline constexpr char kAddressSection[] = "MaskEditButton";
inline constexpr char kGridSection[] = "QVT-Grid";
// The start page, shipped beside the program.
inline constexpr char kStartPageFile[] = "quorMain.htm";
// The extractor, started from this program's folder by "Test Current".
inline constexpr char kExtractorProgram[] = "quorpages";
// The save dialog's file name until a template is saved in this run.
inline constexpr char kUnsavedTemplateName[] = "quorsite.qvt";
inline constexpr char kSaveFirst[] = "You need to save your current work first!";
inline constexpr char kAddressPlaceholder[] = "Type a URL to go to...";
// The address box's text on the first run: a directory site's search-result page.
inline constexpr char kInitialAddress[] =
    "https://www.directory.example/search?what=plumbers&where=Springfield";
inline constexpr char kAboutText[] =
    "Quor Mask Creator 2.1: point at a result page, pick its fields, save a QVT template.";
inline constexpr int kMaskStatusPanels = 3;
// How long the preview under the grid waits after the last change of the ticked rows before it
// matches the page again, so that typing in a cell stays smooth.
inline constexpr int kPreviewDelayMs = 150;
inline constexpr char kPreviewNoTicks[] =
    "Preview: tick the fields to see the rows they capture from this page.";
inline constexpr char kPreviewWaiting[] = "Preview: waiting for the page to load...";

// Starts a program with an argument list (never through a shell) and does not wait for it.
// Returns nullopt when it started, else the reason it did not.
using Launcher =
    std::function<std::optional<QString>(const QString& program, const QStringList& arguments)>;

class TfrmQuorMask final : public QMainWindow {
  Q_OBJECT

 public:
  // programFolder: where the start page and the extractor are looked for. settings keeps the
  // address box's text and the grid's column widths between runs. Starts loading the start
  // page. REQUIRES: dialogs and editor outlive the window; browser and settings are not null.
  TfrmQuorMask(app::Dialogs& dialogs, FieldEditor& editor,
               std::unique_ptr<WebEngineBrowser> browser, const QString& programFolder,
               std::unique_ptr<QSettings> settings, QWidget* parent = nullptr);
  ~TfrmQuorMask() override;

  // Replaces how "Test Current" starts the extractor (default: QProcess::startDetached).
  void setLauncher(Launcher launcher) { m_launch = std::move(launcher); }

  // The handlers, for the window's buttons and menu and for tests.
  void edWBClickBtn();
  void btnAnalyzeStructureClick();
  void btntestClick();
  void btnnextClick();
  void Find1Click();
  void OnlineHelp1Click();
  void AboutQV1Click();
  void wbDownloadBegin();
  void wbProgressChange(int progress, int progressMax);
  void wbDownloadComplete();
  void wbDocumentComplete();
  // The HTML for the source pane: the selection's HTML when there is a text selection, else
  // the document's markup; empty when the page cannot answer.
  QString SelectionOrPageHTML();
  // Renews the preview under the grid now: the rows the ticked grid rows capture from the page
  // text of the page shown, the number of records and how many each field filled. The page
  // text is read once per page shown and analysis; while the browser is loading, the preview
  // waits for the page. Changes of the grid and a new page call it kPreviewDelayMs later.
  void refreshPreview();

  // For tests and the program.
  WebEngineBrowser& browser() { return *m_browser; }
  QLineEdit* addressBox() const { return m_edWB; }
  QPushButton* goButton() const { return m_goButton; }
  QPushButton* analyzeButton() const { return m_btnAnalyzeStructure; }
  QPushButton* createButton() const { return m_btnCreateQVT; }
  QTabWidget* pages() const { return m_pgNavigate; }
  QWebEngineView* view() const { return m_wb; }
  QsciScintilla* sourcePane() const { return m_memoSource; }
  QTableView* gridView() const { return m_sg; }
  FieldGridModel& grid() const { return *m_grid; }
  FindDialog* findDialog() const { return m_fd; }
  const PreviewModel& previewModel() const { return *m_previewModel; }
  QTableView* previewTable() const { return m_previewTable; }
  QLabel* previewSummary() const { return m_previewSummary; }
  // True while a change waits for the preview's delay.
  bool previewPending() const;
  QString statusText(int panel) const;
  int progressPosition() const;
  bool progressTextShown() const;
  bool busyCursor() const { return m_busy; }

 private:
  QWidget* buildNavigatePanel();
  QWidget* buildScanPanel();
  QWidget* buildPages();
  QWidget* buildBottomPanel();
  QWidget* buildPreviewPanel(QWidget* parent);
  // Restarts the preview's delay.
  void schedulePreview();
  // The page text of the page shown, read again when the page changed since it was last read.
  // Fails (and empties it) when the page cannot answer.
  Status updatePageText();
  // Shows preview under the grid with summary above it.
  void showPreview(TemplatePreview preview, const QString& summary);
  void buildMenus();
  void buildStatusBar();
  // A column's width before the user sets one.
  int defaultColumnWidth(int column) const;
  void restoreSettings();
  void saveSettings();
  void setBusy(bool busy);
  void activatebutts(bool enabled);
  void navigateTo(const QString& address);
  void setSourceText(const QString& text);
  // Puts SelectionOrPageHTML into the source pane when a download has completed since it was
  // last filled.
  void fillSourcePane();
  QString bodyInnerHtml();
  void analyze(int depth);

  app::Dialogs& m_dialogs;
  FieldEditor& m_editor;
  std::unique_ptr<WebEngineBrowser> m_browser;
  QString m_programFolder;
  std::unique_ptr<QSettings> m_settings;
  Launcher m_launch;
  bool m_busy = false;
  bool m_sourceStale = false;
  // The page text of the page shown, as GetValidHTML gives it, and whether the page has changed
  // since it was read.
  std::string m_pageText;
  bool m_pageTextStale = true;
  bool m_previewRefreshing = false;

  QLineEdit* m_edWB = nullptr;
  QPushButton* m_goButton = nullptr;
  QPushButton* m_btnAnalyzeStructure = nullptr;
  QPushButton* m_btnCreateQVT = nullptr;
  QTabWidget* m_pgNavigate = nullptr;
  QWebEngineView* m_wb = nullptr;
  QsciScintilla* m_memoSource = nullptr;
  QTableView* m_sg = nullptr;
  FieldGridModel* m_grid = nullptr;
  FindDialog* m_fd = nullptr;
  PreviewModel* m_previewModel = nullptr;
  QTableView* m_previewTable = nullptr;
  QLabel* m_previewSummary = nullptr;
  QTimer* m_previewTimer = nullptr;
  QLabel* m_panels[2] = {};
  QProgressBar* m_progress = nullptr;
};

}  // namespace quor::authoring
