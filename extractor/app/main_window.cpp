/*
 * Builds the extractor's main window and acts as the CaptureHost that the capture driver talks to.
 * The window holds a toolbar of menus, a surf tab with the capture controls and the web view, a
 * tab for the result pane, a status bar of panels and a debug dock. Captured rows go from the
 * driver into the result pane's model sink, and the window calls rowsChanged after a template
 * loads and after each capture or captured page. A capture runs inside btnNewCaptureClick, and the
 * driver's waits come back through processEvents, so closing the window and changing the page-load
 * timeout are refused while capturing() holds.
 */
#include "extractor/app/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <algorithm>
#include <utility>

#include "browser/webengine/webengine_browser.h"
#include "extractor/app/result_list_model.h"
#include "extractor/app/result_pane.h"
#include "extractor/app/site_links.h"
#include "extractor/capture/load_wait.h"
#include "extractor/results/collation.h"
#include "template/text.h"
#include "template/version.h"

namespace quor::app {
namespace {

using std::chrono::milliseconds;

// Initial client size; the constructor then centres the window on the primary screen's available
// area.
constexpr int kClientWidth = 792;
constexpr int kClientHeight = 566;
constexpr int kToolPanelHeight = 60;
constexpr int kDebugPaneWidth = 200;
// Minimum widths of the status panels, left to right; the download panel gets its width as a fixed
// width instead.
constexpr int kPanelWidths[kStatusPanels] = {150, 100, 50, 50, 50};
// Status panel 2 shows the page's download; its text between downloads is three spaces.
constexpr int kDownloadPanel = 2;
constexpr char kDownloadIdleText[] = "   ";
constexpr int kProgressMaximum = 100;
// While nothing loads, a wait wakes at least this often to see whether it is over.
constexpr milliseconds kIdleWaitSlice{50};

// && shows as a single & in a tab caption; a lone & would mark a shortcut letter.
constexpr char kSurfCaption[] = "  S u r f  &&  C o l l e c t   ";
constexpr char kSaveCaption[] = "   S e l e c t  &&  S a v e   ";

QString qs(const std::string& text) { return QString::fromStdString(text); }

// The result list, in the user's collation; the root locale when that one cannot be opened.
std::unique_ptr<ResultList> makeResultList() {
  Result<Collation> collation = Collation::open(userCollationLocale());
  if (!collation) collation = Collation::open("");
  return std::make_unique<ResultList>(std::move(collation.value()));
}

}  // namespace

TQuorAddonPage::TQuorAddonPage(Dialogs& dialogs, std::unique_ptr<WebEngineBrowser> browser,
                               const QString& programFolder, QWidget* parent)
    : QMainWindow(parent),
      m_dialogs(dialogs),
      m_browser(std::move(browser)),
      m_programFolder(programFolder),
      m_rows(makeResultList()),
      m_openExternal([](const QUrl& url) { return QDesktopServices::openUrl(url); }) {
  setObjectName("TQuorAddonPage");
  // A trailing slash is added so file names can be appended directly: /opt/q becomes /opt/q/, and
  // the help file is then /opt/q/ followed by kHelpFileName.
  if (!m_programFolder.isEmpty() && !m_programFolder.endsWith('/')) m_programFolder += '/';
  buildMenus();
  m_pages = new QTabWidget(this);
  m_pages->setObjectName("PgC");
  m_pages->addTab(buildSurfPage(), QString::fromUtf8(kSurfCaption));
  // The pane must exist before makeDriver, which takes the sink of the pane's model.
  m_resultPane = new ResultPane(*m_rows, m_dialogs, m_pages);
  m_resultPane->setObjectName("tbSave");
  m_pages->addTab(m_resultPane, QString::fromUtf8(kSaveCaption));
  // Captured rows reach the list through the list's model, which keeps its filter in step.
  makeDriver(kDefaultPageLoadTimeout);
  setCentralWidget(m_pages);
  buildStatusBar();
  buildDebugPane();
  // Panel 1 shows the count text the pane reports; displaycount writes the same panel.
  connect(m_resultPane, &ResultPane::countChanged, this,
          [this](const QString& text) { m_panels[1]->setText(text); });

  resize(kClientWidth, kClientHeight);
  // Without a primary screen the window stays where the system places it.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    move(screen->availableGeometry().center() - rect().center());
  }
  setWindowTitle(QString::fromUtf8(kIdleCaption));
}

TQuorAddonPage::~TQuorAddonPage() {
  // The page belongs to the browser; the view lets go of it before the browser goes.
  if (m_wb != nullptr) {
    delete m_wb;
    m_wb = nullptr;
  }
  // The driver, which was given the browser when it was built, is destroyed before the browser.
  m_driver.reset();
  m_browser.reset();
}

// A new driver is the only way the timeout changes; assigning m_driver destroys the old one.
void TQuorAddonPage::makeDriver(milliseconds pageLoadTimeout) {
  CaptureOptions options;
  options.pageLoadTimeout = pageLoadTimeout;
  m_driver = std::make_unique<CaptureDriver>(*this, *m_browser, m_resultPane->model()->sink(),
                                             std::move(options));
}

void TQuorAddonPage::setPageLoadTimeout(milliseconds timeout) {
  // Ignored while capturing: replacing the driver then would destroy the one whose call is still
  // on the stack.
  if (capturing()) return;
  makeDriver(timeout);
}

void TQuorAddonPage::buildMenus() {
  auto* toolbar = new QToolBar("QuorMenu", this);
  toolbar->setObjectName("AdvToolBar1");
  toolbar->setMovable(true);
  toolbar->setFloatable(true);
  addToolBar(Qt::TopToolBarArea, toolbar);

  // Each menu is opened from a tool button on the toolbar, while the menu itself is parented to
  // the window.
  auto addMenuButton = [&](const QString& caption) {
    auto* menu = new QMenu(caption, this);
    auto* button = new QToolButton(toolbar);
    button->setText(caption);
    button->setMenu(menu);
    button->setPopupMode(QToolButton::InstantPopup);
    toolbar->addWidget(button);
    return menu;
  };

  QMenu* file = addMenuButton("File");
  file->setObjectName("File1");
  connect(file->addAction("Open a QuorPage (QVT file)"), &QAction::triggered, this,
          &TQuorAddonPage::OpenaQuorPageQVT1Click);
  file->addSeparator();
  connect(file->addAction("Close QuorPages"), &QAction::triggered, this, &QWidget::close);

  m_helpMenu = addMenuButton("Help");
  m_helpMenu->setObjectName("Help1");
  m_qvtFileObsolete = m_helpMenu->addAction(
      "If this QVT file is obsolete, just send an automated message to our technical support...");
  m_qvtFileObsolete->setObjectName("QVTfileObsolete");
  // Starts disabled and is re-enabled or disabled each time the Help menu opens, depending on
  // whether a template path is set.
  m_qvtFileObsolete->setEnabled(false);
  connect(m_qvtFileObsolete, &QAction::triggered, this, &TQuorAddonPage::QVTfileObsoleteClick);
  // The report needs a template to name.
  connect(m_helpMenu, &QMenu::aboutToShow, this,
          [this] { m_qvtFileObsolete->setEnabled(!m_currentTemplatePath.isEmpty()); });
  m_helpMenu->addSeparator();
  connect(m_helpMenu->addAction("Open Help File"), &QAction::triggered, this,
          &TQuorAddonPage::OpenHelpFile1Click);
  // Online help goes to the desktop's handler through m_openExternal; the site pages open in the
  // embedded browser with the surf tab brought forward.
  connect(m_helpMenu->addAction("Go online for the latest help pages"), &QAction::triggered, this,
          [this] { m_openExternal(onlineHelpUrl()); });
  m_helpMenu->addSeparator();
  connect(m_helpMenu->addAction("Visit quorpages.example.org in integrated browser"),
          &QAction::triggered, this, [this] { showPageInBrowser(homePageUrl()); });
  connect(m_helpMenu->addAction("Find more QVT templates on quorpages.example.org/templates"),
          &QAction::triggered, this, [this] { showPageInBrowser(templateSharingUrl()); });
  m_helpMenu->addSeparator();
  connect(m_helpMenu->addAction("About QuorPages..."), &QAction::triggered, this,
          [this] { m_dialogs.message(QString("Version ") + QUOR_VERSION_TEXT); });

  QMenu* feedback = addMenuButton("Feedback");
  // The navigation status is discarded, and the feedback page loads in the embedded browser
  // without switching tabs.
  connect(feedback->addAction("Leave message to the QuorTeam"), &QAction::triggered, this,
          [this] { (void)m_browser->navigate(feedbackUrl().toString().toStdString()); });
}

QWidget* TQuorAddonPage::buildSurfPage() {
  auto* page = new QWidget(this);
  page->setObjectName("TbResult");
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  auto* tools = new QWidget(page);
  tools->setObjectName("CaptureToolPanel");
  tools->setFixedHeight(kToolPanelHeight);
  auto* toolRow = new QHBoxLayout(tools);
  m_btnNewCapture = new QPushButton("  Capture", tools);
  m_btnNewCapture->setObjectName("btnNewCapture");
  connect(m_btnNewCapture, &QPushButton::clicked, this, &TQuorAddonPage::btnNewCaptureClick);
  m_sliderOnOff = new QPushButton("On", tools);
  m_sliderOnOff->setObjectName("SliderOnOff");
  // This button is the automatic mode the driver reads through autoMode(); it starts on and its
  // text follows its checked state.
  m_sliderOnOff->setCheckable(true);
  m_sliderOnOff->setChecked(true);
  connect(m_sliderOnOff, &QPushButton::toggled, this,
          [this](bool on) { m_sliderOnOff->setText(on ? "On" : "Off"); });
  auto* autoLabel = new QLabel("AutoMode", tools);
  toolRow->addWidget(m_btnNewCapture);
  toolRow->addSpacing(20);
  toolRow->addWidget(m_sliderOnOff);
  toolRow->addWidget(autoLabel);
  toolRow->addStretch();

  m_wb = new QWebEngineView(page);
  m_wb->setObjectName("wb");
  // The view shows the browser's page instead of one of its own, which is why the destructor
  // deletes the view first.
  m_wb->setPage(m_browser->page());
  layout->addWidget(tools);
  // Stretch 1 gives the web view all the height left under the fixed-height tool panel.
  layout->addWidget(m_wb, 1);
  return page;
}

void TQuorAddonPage::buildStatusBar() {
  QStatusBar* bar = statusBar();
  bar->setObjectName("sb");
  for (int i = 0; i < kStatusPanels; ++i) {
    m_panels[i] = new QLabel(bar);
    m_panels[i]->setMinimumWidth(kPanelWidths[i]);
    m_panels[i]->setFrameShape(QFrame::StyledPanel);
    // Panel 1 holds the entry count, centred.
    if (i == 1) m_panels[i]->setAlignment(Qt::AlignCenter);
    QWidget* panel = m_panels[i];
    if (i == kDownloadPanel) {
      // The download panel switches between its text and a plain progress bar.
      m_panels[i]->setText(QString::fromUtf8(kDownloadIdleText));
      m_downloadProgress = new QProgressBar(bar);
      m_downloadProgress->setObjectName("DownloadProgress");
      m_downloadProgress->setRange(0, kProgressMaximum);
      m_downloadProgress->setValue(0);
      m_downloadProgress->setTextVisible(false);
      // The stack shows either the idle text or the progress bar, and it is what the status bar
      // holds for this panel, at the panel's fixed width.
      m_downloadPanel = new QStackedWidget(bar);
      m_downloadPanel->setFixedWidth(kPanelWidths[i]);
      m_downloadPanel->addWidget(m_panels[i]);
      m_downloadPanel->addWidget(m_downloadProgress);
      panel = m_downloadPanel;
    }
    // The last panel takes the room left: the author line and next-page addresses are long.
    bar->addPermanentWidget(panel, i == kStatusPanels - 1 ? 1 : 0);
  }
  QWebEnginePage* page = m_browser->page();
  // The page's load signals drive the download panel: a start shows the bar at 0, progress moves
  // it, and a finish returns to the idle text.
  connect(page, &QWebEnginePage::loadStarted, this, &TQuorAddonPage::downloadStarted);
  connect(page, &QWebEnginePage::loadProgress, this, &TQuorAddonPage::downloadProgressed);
  connect(page, &QWebEnginePage::loadFinished, this, &TQuorAddonPage::downloadFinished);
}

void TQuorAddonPage::downloadStarted() {
  m_panels[kDownloadPanel]->setText(QString());
  m_downloadProgress->setValue(0);
  m_downloadPanel->setCurrentWidget(m_downloadProgress);
}

// For example, 37 shows 37, while -1 or 120 show 0.
void TQuorAddonPage::downloadProgressed(int percent) {
  // Chromium reports whole percents; anything outside them puts the bar back to its start.
  m_downloadProgress->setValue(percent < 0 || percent > kProgressMaximum ? 0 : percent);
}

void TQuorAddonPage::downloadFinished() {
  m_downloadProgress->setValue(0);
  m_panels[kDownloadPanel]->setText(QString::fromUtf8(kDownloadIdleText));
  m_downloadPanel->setCurrentWidget(m_panels[kDownloadPanel]);
}

void TQuorAddonPage::buildDebugPane() {
  m_pnlDebug = new QDockWidget("Debug", this);
  m_pnlDebug->setObjectName("pnlDebug");
  // Closable only: it cannot be moved or floated, stays on the left, and min and max widths pin it
  // at kDebugPaneWidth.
  m_pnlDebug->setFeatures(QDockWidget::DockWidgetClosable);
  m_pnlDebug->setAllowedAreas(Qt::LeftDockWidgetArea);
  m_mmDebug = new QPlainTextEdit(m_pnlDebug);
  m_mmDebug->setObjectName("mmDebug");
  m_mmDebug->setReadOnly(true);
  m_mmDebug->setLineWrapMode(QPlainTextEdit::NoWrap);
  m_mmDebug->setPlainText("Debug Window\n------------------");
  m_pnlDebug->setWidget(m_mmDebug);
  m_pnlDebug->setMinimumWidth(kDebugPaneWidth);
  m_pnlDebug->setMaximumWidth(kDebugPaneWidth);
  addDockWidget(Qt::LeftDockWidgetArea, m_pnlDebug);
  // Decided once, at start-up.
  const bool marker = !m_programFolder.isEmpty() &&
                      QFileInfo::exists(m_programFolder + QString::fromUtf8(kDebugMarkerFile));
  // Shown only when the marker file exists in the program folder; with no program folder it stays
  // hidden.
  m_pnlDebug->setVisible(marker);
}

void TQuorAddonPage::startUp(const QString& templateArg) {
  // Without an argument nothing is loaded and no message is shown.
  if (templateArg.isEmpty()) return;
  // The path is kept even when loading fails, so the obsolete-template report can still name it.
  m_currentTemplatePath = templateArg;
  const Status loaded = OpenCurrentQVTini(templateArg);
  // The status also covers navigation: a template that reads but whose page cannot be requested is
  // reported as not loaded, although it has been applied.
  if (loaded) {
    m_dialogs.message("Now opening QVT file: \n" + QFileInfo(templateArg).fileName() +
                      "\nKindly wait for the page to load... ");
  } else {
    m_dialogs.message("Can't load " + m_currentTemplatePath + "\n" + qs(loaded.message()));
  }
}

Status TQuorAddonPage::OpenCurrentQVTini(const QString& path) {
  // A failed read leaves the previous template and columns in place.
  Result<ExtractionTemplate> read = readTemplate(path.toStdString());
  if (!read) return read.status();
  m_template = std::move(read).value();
  // The list takes the new template's columns before the pane is told to refresh.
  m_rows->applyTemplateColumns(m_template);
  m_resultPane->rowsChanged();
  // Panel 4 is the last panel, the one that stretches to fit long text.
  setStatusText(4, "QVT extraction template created by " + m_template.author);
  // A template without a source address loads without navigating.
  if (m_template.sourceUrl.empty()) return Status::ok();
  return m_browser->navigate(m_template.sourceUrl);
}

void TQuorAddonPage::OpenaQuorPageQVT1Click() {
  Result<std::string> folder = TemplateFolder();
  if (!folder) {
    m_dialogs.message("Could not find MyDocuments folder location.");
    return;
  }
  Dialogs::FileRequest request;
  request.caption = "Open a QuorPage (QVT file)";
  request.directory = qs(folder.value());
  request.fileName = "*.qvt";
  request.filters = QStringList{"QVT files (*.qvt)"};
  // Cleared before the dialog, so cancelling leaves no template current: the next capture runs
  // without a template and the obsolete report is disabled, even though m_template still holds the
  // old one.
  m_currentTemplatePath.clear();
  const std::optional<QString> chosen = m_dialogs.openFileName(request);
  if (!chosen) return;
  m_currentTemplatePath = *chosen;
  // Read and navigation failures get the same message, and the surf tab is shown either way.
  if (!OpenCurrentQVTini(*chosen)) m_dialogs.message(QString::fromUtf8(kInvalidTemplate));
  m_pages->setCurrentIndex(0);
}

void TQuorAddonPage::QVTfileObsoleteClick() {
  if (m_currentTemplatePath.isEmpty()) return;
  m_openExternal(obsoleteTemplateMail(m_currentTemplatePath));
}

void TQuorAddonPage::OpenHelpFile1Click() {
  const QString help = m_programFolder + QString::fromUtf8(kHelpFileName);
  // A missing help file and a handler that refuses to open it get the same message.
  if (!QFileInfo::exists(help) || !m_openExternal(QUrl::fromLocalFile(help))) {
    m_dialogs.message(QString::fromUtf8(kHelpFileMissing), QString::fromUtf8(kHelpErrorTitle));
  }
}

void TQuorAddonPage::showPageInBrowser(const QUrl& url) {
  (void)m_browser->navigate(url.toString().toStdString());
  m_pages->setCurrentIndex(0);
}

void TQuorAddonPage::btnNewCaptureClick() {
  // Counts the captures on the stack: the driver's waits run the event loop, so this handler can
  // be re-entered.
  ++m_captureDepth;
  // An empty path sends no template, even when m_template still holds one read earlier.
  m_driver->btnNewCaptureClick(m_currentTemplatePath.isEmpty() ? nullptr : &m_template);
  --m_captureDepth;
  // The pane is refreshed once the capture returns, whatever the capture produced.
  m_resultPane->rowsChanged();
}

void TQuorAddonPage::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // Every show brings the surf tab forward and resets the title and the count.
  m_pages->setCurrentIndex(0);
  displaycount();
}

void TQuorAddonPage::closeEvent(QCloseEvent* event) {
  if (capturing()) {
    // The chain runs inside this window's waits: switch automatic mode off and let it end.
    m_sliderOnOff->setChecked(false);
    event->ignore();
    return;
  }
  // Yes saves first, and the window stays open if saving fails; No closes without saving; Cancel
  // keeps the window open.
  if (m_resultPane->hasUnsavedRows()) {
    switch (m_dialogs.ask(QString::fromUtf8(kUnsavedRowsQuestion))) {
      case Dialogs::Answer::kYes:
        if (!m_resultPane->save()) {
          event->ignore();
          return;
        }
        break;
      case Dialogs::Answer::kNo:
        break;
      case Dialogs::Answer::kCancel:
        event->ignore();
        return;
    }
  }
  event->accept();
}

QString TQuorAddonPage::statusText(int panel) const {
  // Out-of-range panels read as empty, just as setStatusText ignores them.
  if (panel < 0 || panel >= kStatusPanels) return QString();
  return m_panels[panel]->text();
}

// ---- CaptureHost

std::string TQuorAddonPage::caption() const { return windowTitle().toStdString(); }

void TQuorAddonPage::setCaption(const std::string& caption) { setWindowTitle(qs(caption)); }

void TQuorAddonPage::setCursor(Cursor cursor) {
  // Only real changes touch Qt's override-cursor stack, so each kBusy push is matched by exactly
  // one restore.
  if (cursor == m_cursor) return;
  m_cursor = cursor;
  if (cursor == Cursor::kBusy) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
  } else {
    QApplication::restoreOverrideCursor();
  }
}

// The capture-enabled state is the Capture button's own enabled state.
bool TQuorAddonPage::captureEnabled() const { return m_btnNewCapture->isEnabled(); }

void TQuorAddonPage::setCaptureEnabled(bool enabled) { m_btnNewCapture->setEnabled(enabled); }

bool TQuorAddonPage::autoMode() const { return m_sliderOnOff->isChecked(); }

void TQuorAddonPage::showMessage(const std::string& text) { m_dialogs.message(qs(text)); }

void TQuorAddonPage::showError(const std::string& text) {
  m_dialogs.message(qs(text), QString::fromUtf8(kHelpErrorTitle));
}

void TQuorAddonPage::setStatusText(int panel, const std::string& text) {
  if (panel < 0 || panel >= kStatusPanels) return;
  m_panels[panel]->setText(qs(text));
}

void TQuorAddonPage::appendDebugLine(const std::string& line) {
  m_mmDebug->appendPlainText(qs(line));
}

// Resets the title to the idle caption and sets panel 1 to the current row count.
void TQuorAddonPage::displaycount() {
  setWindowTitle(QString::fromUtf8(kIdleCaption));
  m_panels[1]->setText(qs(entryCountText(m_rows->size())));
}

// The page number and text are not used; any captured page only refreshes the pane.
void TQuorAddonPage::pageCaptured(int, const std::string&) { m_resultPane->rowsChanged(); }

void TQuorAddonPage::processEvents(milliseconds maxWait) {
  // Zero or negative means one pass over pending events with no waiting.
  if (maxWait <= milliseconds(0)) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    return;
  }
  if (m_browser->busy()) {
    // The browser's own wait: a nested event loop that ends when the page changes state.
    m_browser->processEvents(maxWait);
    return;
  }
  // Nothing loads: run the window's events for a while, in a nested loop that a timer ends.
  QEventLoop loop;
  QTimer timer;
  timer.setSingleShot(true);
  QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
  // The timer runs for at most kIdleWaitSlice: a maxWait of 200 ms runs events for 50 ms, and 30
  // ms runs them for 30 ms.
  timer.start(static_cast<int>(std::min(maxWait, kIdleWaitSlice).count()));
  loop.exec();
}

milliseconds TQuorAddonPage::tickCount() const {
  // The clock starts on the first call, so the values count from then and only differences between
  // two calls mean anything.
  static QElapsedTimer clock = [] {
    QElapsedTimer started;
    started.start();
    return started;
  }();
  return milliseconds(clock.elapsed());
}

}  // namespace quor::app
