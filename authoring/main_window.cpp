/*
 * Runs the authoring main window. It navigates an embedded browser, scans the shown page into the
 * field grid, previews what the ticked rows would capture, hands those rows to the template
 * editor, and launches the extractor with the saved template. Browser events drive the progress
 * bar, the step buttons and the busy cursor. Page events and grid changes mark the cached page
 * text stale and restart a single-shot timer, whose renewal reads the page again only when it is
 * stale. The address and column widths are restored at construction and saved on navigation and
 * destruction.
 */
#include "authoring/main_window.h"

#include <Qsci/qscilexerhtml.h>
#include <Qsci/qsciscintilla.h>

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPointer>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QScreen>
#include <QSettings>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineView>
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "authoring/core/field_candidates.h"
#include "authoring/editor/preview_model.h"
#include "authoring/editor/template_preview.h"
#include "authoring/field_grid_model.h"
#include "authoring/find_dialog.h"
#include "authoring/options_delegate.h"
#include "browser/webengine/webengine_browser.h"
#include "extractor/app/site_links.h"
#include "extractor/engine/page_text.h"
#include "extractor/results/collation.h"

namespace quor::authoring {
namespace {

constexpr int kClientWidth = 1128;
constexpr int kClientHeight = 742;
constexpr int kNavigateHeight = 44;
constexpr int kStepPanelWidth = 125;
constexpr int kStepButtonHeight = 77;
constexpr int kBottomHeight = 340;
// The bottom panel's split between the field grid and the preview of its ticked rows.
constexpr int kGridHeight = 190;
// 340 - 190 gives 150 pixels for the preview under the grid.
constexpr int kPreviewHeight = kBottomHeight - kGridHeight;
// The preview's columns are sized to the text of this many of their rows.
constexpr int kPreviewSizedRows = 50;
constexpr int kSplitterHeight = 8;
constexpr int kGoButtonWidth = 50;
// Two text panels followed by the progress bar's width.
constexpr int kPanelWidths[kMaskStatusPanels] = {200, 200, 500};
// Widths in column order: number, select, tag, options, sample; defaultColumnWidth widens them
// where the font needs more.
constexpr int kDesignColumnWidths[FieldGridModel::kColumnCount] = {21, 47, 68, 55, 805};
constexpr char kAddressKey[] = "MaskEditButton/Text";
constexpr char kColumnWidthsKey[] = "QVT-Grid/ColumnWidths";

constexpr char kStep0Caption[] = "<b>Step 0</b>: Navigate to a WebPage you would like to extract";
constexpr char kStep1Caption[] = "<b>Step 1</b>";
constexpr char kStep1Text[] =
    "<br>Scan the Current Web Page for Data Fields. Click on the button above...<br><br>You may "
    "also want to select a portion of the page only, prior to clicking...";
constexpr char kStep2Caption[] = "<b>Step 2</b>";
constexpr char kStep2Text[] =
    "<br>Check the boxes of the fields you wish to use in your extraction, starting with the "
    "Name-Company field. <br>Then click on the button above...";
constexpr char kBrowserPage[] = " Internet Browser";
constexpr char kSourcePage[] = "HTML Code  for this Page";

QString qs(const std::string& text) { return QString::fromStdString(text); }

// Serves as the default for m_launch: it returns nullopt when the process started, and QProcess's
// error text otherwise.
std::optional<QString> startDetached(const QString& program, const QStringList& arguments) {
  QProcess process;
  process.setProgram(program);
  process.setArguments(arguments);
  if (process.startDetached()) return std::nullopt;
  return process.errorString();
}

QLabel* htmlLabel(const char* text, QWidget* parent) {
  auto* label = new QLabel(QString::fromUtf8(text), parent);
  label->setTextFormat(Qt::RichText);
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  return label;
}

}  // namespace

TfrmQuorMask::TfrmQuorMask(app::Dialogs& dialogs, FieldEditor& editor,
                           std::unique_ptr<WebEngineBrowser> browser, const QString& programFolder,
                           std::unique_ptr<QSettings> settings, QWidget* parent)
    : QMainWindow(parent),
      m_dialogs(dialogs),
      m_editor(editor),
      m_browser(std::move(browser)),
      m_programFolder(programFolder),
      m_settings(std::move(settings)),
      m_launch(startDetached) {
  setObjectName("frmQuorMask");
  setWindowTitle(QString::fromUtf8(kMaskCaption));
  // Adding a trailing slash lets file names be appended directly: "dir" becomes "dir/", so the
  // start page and the extractor program resolve inside it.
  if (!m_programFolder.isEmpty() && !m_programFolder.endsWith('/')) m_programFolder += '/';

  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(buildNavigatePanel());
  auto* splitter = new QSplitter(Qt::Vertical, central);
  splitter->setObjectName("splMainBrowser");
  splitter->setHandleWidth(kSplitterHeight);
  auto* top = new QWidget(splitter);
  auto* topRow = new QHBoxLayout(top);
  topRow->setContentsMargins(0, 0, 0, 0);
  topRow->setSpacing(0);
  topRow->addWidget(buildScanPanel());
  topRow->addWidget(buildPages(), 1);
  splitter->addWidget(top);
  splitter->addWidget(buildBottomPanel());
  splitter->setStretchFactor(0, 1);
  splitter->setStretchFactor(1, 0);
  // The top part takes what the bottom panel and navigation strip leave: 742 - 44 - 340 = 358.
  splitter->setSizes({kClientHeight - kNavigateHeight - kBottomHeight, kBottomHeight});
  layout->addWidget(splitter, 1);
  setCentralWidget(central);
  buildMenus();
  buildStatusBar();
  // The find dialog and restoreSettings both need m_sg and m_edWB, so they come after the panels
  // that create them.
  m_fd = new FindDialog(*m_sg, m_dialogs, this);
  restoreSettings();

  resize(kClientWidth, kClientHeight);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    // The window is sized first so that rect() gives the size that is centred on the primary
    // screen.
    move(screen->availableGeometry().center() - rect().center());
  }

  // The handlers are attached before the first navigation so that its load is reported.
  BrowserEvents events;
  events.downloadBegin = [this] { wbDownloadBegin(); };
  events.progressChange = [this](int progress, int maximum) {
    wbProgressChange(progress, maximum);
  };
  events.downloadComplete = [this] { wbDownloadComplete(); };
  events.documentComplete = [this](const std::string&) { wbDocumentComplete(); };
  m_browser->setEvents(std::move(events));
  // FormCreate: the start page beside the program.
  navigateTo(m_programFolder + QString::fromUtf8(kStartPageFile));
}

TfrmQuorMask::~TfrmQuorMask() {
  // No renewal of the preview reads the page while the browser goes.
  m_previewTimer->stop();
  // Settings are saved while the address box and grid still exist.
  saveSettings();
  // Clearing the events keeps the browser from calling handlers of a window being torn down.
  m_browser->setEvents({});
  // Releases the override cursor if a load left the window busy.
  setBusy(false);
  // The page belongs to the browser; the view lets go of it before the browser goes.
  delete m_wb;
  m_wb = nullptr;
  m_browser.reset();
}

QWidget* TfrmQuorMask::buildNavigatePanel() {
  auto* panel = new QWidget(this);
  panel->setObjectName("PnlNavigate");
  panel->setFixedHeight(kNavigateHeight);
  auto* row = new QHBoxLayout(panel);
  row->setContentsMargins(6, 4, 6, 4);
  QLabel* caption = htmlLabel(kStep0Caption, panel);
  caption->setWordWrap(false);
  row->addWidget(caption);
  m_edWB = new QLineEdit(panel);
  m_edWB->setObjectName("edWB");
  m_edWB->setPlaceholderText(QString::fromUtf8(kAddressPlaceholder));
  // Pressing Enter in the address box and clicking Go both navigate.
  connect(m_edWB, &QLineEdit::returnPressed, this, &TfrmQuorMask::edWBClickBtn);
  row->addWidget(m_edWB, 1);
  m_goButton = new QPushButton("Go", panel);
  m_goButton->setObjectName("edWBButton");
  m_goButton->setFixedWidth(kGoButtonWidth);
  connect(m_goButton, &QPushButton::clicked, this, &TfrmQuorMask::edWBClickBtn);
  row->addWidget(m_goButton);
  return panel;
}

QWidget* TfrmQuorMask::buildScanPanel() {
  auto* panel = new QWidget(this);
  panel->setObjectName("PnlScan");
  panel->setFixedWidth(kStepPanelWidth);
  auto* column = new QVBoxLayout(panel);
  column->setContentsMargins(4, 4, 4, 4);
  column->addWidget(htmlLabel(kStep1Caption, panel));
  m_btnAnalyzeStructure = new QPushButton("Analyze Page\nData Structure", panel);
  m_btnAnalyzeStructure->setObjectName("btnAnalyzeStructure");
  m_btnAnalyzeStructure->setFixedHeight(kStepButtonHeight);
  connect(m_btnAnalyzeStructure, &QPushButton::clicked, this,
          &TfrmQuorMask::btnAnalyzeStructureClick);
  column->addWidget(m_btnAnalyzeStructure);
  column->addWidget(htmlLabel(kStep1Text, panel), 1);
  return panel;
}

QWidget* TfrmQuorMask::buildPages() {
  m_pgNavigate = new QTabWidget(this);
  m_pgNavigate->setObjectName("PgNavigate");
  m_wb = new QWebEngineView(m_pgNavigate);
  m_wb->setObjectName("wb");
  // The view shows the browser's own page, which the destructor detaches before the browser goes.
  m_wb->setPage(m_browser->page());
  m_pgNavigate->addTab(m_wb, QString::fromUtf8(kBrowserPage));

  m_memoSource = new QsciScintilla(m_pgNavigate);
  m_memoSource->setObjectName("MemoSource");
  auto* lexer = new QsciLexerHTML(m_memoSource);
  m_memoSource->setLexer(lexer);
  m_memoSource->setUtf8(true);
  m_memoSource->setMarginType(0, QsciScintilla::NumberMargin);
  m_memoSource->setMarginLineNumbers(0, true);
  m_memoSource->setMarginWidth(0, QStringLiteral("0000"));
  m_memoSource->setTabWidth(4);
  m_memoSource->setWrapMode(QsciScintilla::WrapNone);
  m_memoSource->setEolMode(QsciScintilla::EolWindows);
  m_pgNavigate->addTab(m_memoSource, QString::fromUtf8(kSourcePage));
  connect(m_pgNavigate, &QTabWidget::currentChanged, this, [this](int page) {
    // The source pane is filled lazily, only when its tab (index 1) is shown.
    if (page == 1) fillSourcePane();
  });
  return m_pgNavigate;
}

QWidget* TfrmQuorMask::buildBottomPanel() {
  auto* panel = new QWidget(this);
  panel->setObjectName("PnlBottom");
  auto* row = new QHBoxLayout(panel);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  auto* step2 = new QWidget(panel);
  step2->setFixedWidth(kStepPanelWidth);
  auto* column = new QVBoxLayout(step2);
  column->setContentsMargins(4, 4, 4, 4);
  column->addWidget(htmlLabel(kStep2Caption, step2));
  m_btnCreateQVT = new QPushButton("Create Current\nExtraction Mask", step2);
  m_btnCreateQVT->setObjectName("btnCreateQVT");
  m_btnCreateQVT->setFixedHeight(kStepButtonHeight);
  connect(m_btnCreateQVT, &QPushButton::clicked, this, &TfrmQuorMask::btntestClick);
  column->addWidget(m_btnCreateQVT);
  column->addWidget(htmlLabel(kStep2Text, step2), 1);
  row->addWidget(step2);

  m_grid = new FieldGridModel(this);
  m_sg = new QTableView(panel);
  m_sg->setObjectName("sg");
  m_sg->setModel(m_grid);
  m_sg->setAlternatingRowColors(true);
  // The Options column is edited through OptionsDelegate; the model still refuses text outside the
  // option entries.
  m_sg->setItemDelegateForColumn(FieldGridModel::kOptions, new OptionsDelegate(m_sg));
  m_sg->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                        QAbstractItemView::SelectedClicked);
  m_sg->verticalHeader()->hide();
  // The rows are one line of the font plus 6 pixels, since word wrap is off.
  m_sg->verticalHeader()->setDefaultSectionSize(m_sg->fontMetrics().height() + 6);
  m_sg->setWordWrap(false);
  m_sg->horizontalHeader()->setStretchLastSection(true);
  m_sg->horizontalHeader()->setMinimumSectionSize(kDesignColumnWidths[FieldGridModel::kNumber]);
  // The number column keeps its width, and the last column stretches to fill the grid.
  m_sg->horizontalHeader()->setSectionResizeMode(FieldGridModel::kNumber, QHeaderView::Fixed);
  for (int c = 0; c < FieldGridModel::kColumnCount; ++c) {
    m_sg->setColumnWidth(c, defaultColumnWidth(c));
  }
  auto* fields = new QSplitter(Qt::Vertical, panel);
  fields->setObjectName("splGridPreview");
  fields->addWidget(m_sg);
  fields->addWidget(buildPreviewPanel(fields));
  fields->setCollapsible(0, false);
  fields->setStretchFactor(0, 1);
  fields->setStretchFactor(1, 0);
  fields->setSizes({kGridHeight, kPreviewHeight});
  row->addWidget(fields, 1);

  // Any edit or reset of the grid restarts the preview timer rather than rebuilding the preview at
  // once.
  connect(m_grid, &QAbstractItemModel::dataChanged, this, &TfrmQuorMask::schedulePreview);
  connect(m_grid, &QAbstractItemModel::modelReset, this, &TfrmQuorMask::schedulePreview);
  return panel;
}

QWidget* TfrmQuorMask::buildPreviewPanel(QWidget* parent) {
  auto* panel = new QWidget(parent);
  panel->setObjectName("PnlPreview");
  auto* column = new QVBoxLayout(panel);
  column->setContentsMargins(4, 2, 0, 0);
  column->setSpacing(2);
  m_previewSummary = new QLabel(panel);
  m_previewSummary->setObjectName("lblPreview");
  m_previewSummary->setTextFormat(Qt::PlainText);
  column->addWidget(m_previewSummary);
  m_previewModel = new PreviewModel(this);
  m_previewTable = createPreviewTable(m_previewModel, panel);
  m_previewTable->setObjectName("sgPreview");
  // resizeColumnsToContents then measures at most 50 rows instead of the whole preview.
  m_previewTable->horizontalHeader()->setResizeContentsPrecision(kPreviewSizedRows);
  column->addWidget(m_previewTable, 1);

  m_previewTimer = new QTimer(this);
  m_previewTimer->setSingleShot(true);
  m_previewTimer->setInterval(kPreviewDelayMs);
  connect(m_previewTimer, &QTimer::timeout, this, &TfrmQuorMask::refreshPreview);
  // The preview starts empty with the "no ticks" message until a row is ticked.
  showPreview(TemplatePreview{}, QString::fromUtf8(kPreviewNoTicks));
  return panel;
}

int TfrmQuorMask::defaultColumnWidth(int column) const {
  // The design widths, widened where this platform's font needs more for the header or, in the
  // number column, for four digits.
  const QFontMetrics metrics = m_sg->horizontalHeader()->fontMetrics();
  const QString header = m_grid->headerData(column, Qt::Horizontal).toString();
  // The header text plus 16 pixels of margin wins when it is wider than the design width. For
  // example, an "Options" header 40 pixels wide gives max(55, 56) = 56.
  int width = std::max(kDesignColumnWidths[column], metrics.horizontalAdvance(header) + 16);
  if (column == FieldGridModel::kNumber) {
    width = std::max(width, metrics.horizontalAdvance(QStringLiteral("0000")) + 8);
  }
  return width;
}

void TfrmQuorMask::buildMenus() {
  QMenuBar* bar = menuBar();
  bar->setObjectName("MainMenu1");
  QMenu* file = bar->addMenu("File");
  QAction* exit = file->addAction("Exit");
  exit->setObjectName("Exit1");
  exit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
  connect(exit, &QAction::triggered, this, &QWidget::close);

  QMenu* edit = bar->addMenu("Edit");
  QAction* find = edit->addAction("Find");
  find->setObjectName("Find1");
  find->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
  connect(find, &QAction::triggered, this, &TfrmQuorMask::Find1Click);

  QMenu* help = bar->addMenu("Help");
  QAction* online = help->addAction("Online Help");
  online->setObjectName("OnlineHelp1");
  online->setStatusTip(app::onlineHelpUrl().toString());
  online->setToolTip(online->statusTip());
  connect(online, &QAction::triggered, this, &TfrmQuorMask::OnlineHelp1Click);
  QAction* about = help->addAction("About QVB");
  about->setObjectName("AboutQV1");
  connect(about, &QAction::triggered, this, &TfrmQuorMask::AboutQV1Click);

  QAction* test = bar->addAction("Test Current");
  test->setObjectName("btnnext");
  connect(test, &QAction::triggered, this, &TfrmQuorMask::btnnextClick);
}

void TfrmQuorMask::buildStatusBar() {
  QStatusBar* bar = statusBar();
  bar->setObjectName("sb");
  // Only the first two panels are labels; the third is the progress bar added below.
  for (int i = 0; i < 2; ++i) {
    m_panels[i] = new QLabel(bar);
    m_panels[i]->setFixedWidth(kPanelWidths[i]);
    m_panels[i]->setFrameShape(QFrame::StyledPanel);
    bar->addPermanentWidget(m_panels[i]);
  }
  // The panels start with the texts for an empty page and zero useful fields.
  m_panels[0]->setText(qs(charactersText("")));
  m_panels[1]->setText(qs(usefulFieldsText(0)));
  m_progress = new QProgressBar(bar);
  m_progress->setObjectName("sbProgress");
  m_progress->setFixedWidth(kPanelWidths[2]);
  m_progress->setRange(0, 100);
  m_progress->setValue(0);
  m_progress->setTextVisible(false);
  m_progress->setFormat("%p%");
  bar->addPermanentWidget(m_progress);
}

void TfrmQuorMask::restoreSettings() {
  m_edWB->setText(m_settings->value(kAddressKey, QString::fromUtf8(kInitialAddress)).toString());
  const QVariantList widths = m_settings->value(kColumnWidthsKey).toList();
  // The last column fills the grid's width; the others keep what the user gave them.
  for (int c = 0; c < FieldGridModel::kColumnCount - 1 && c < widths.size(); ++c) {
    bool ok = false;
    const int width = widths[c].toInt(&ok);
    if (ok && width > 0) m_sg->setColumnWidth(c, width);
  }
}

void TfrmQuorMask::saveSettings() {
  m_settings->setValue(kAddressKey, m_edWB->text());
  QVariantList widths;
  // All five widths are written, although restoreSettings ignores the last one.
  for (int c = 0; c < FieldGridModel::kColumnCount; ++c) widths << m_sg->columnWidth(c);
  m_settings->setValue(kColumnWidthsKey, widths);
  m_settings->sync();
}

void TfrmQuorMask::setBusy(bool busy) {
  // Qt's override cursor is a stack; the m_busy guard makes sure only one cursor is pushed and
  // that it is popped once.
  if (busy == m_busy) return;
  m_busy = busy;
  if (busy) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
  } else {
    QApplication::restoreOverrideCursor();
  }
}

void TfrmQuorMask::activatebutts(bool enabled) {
  m_btnAnalyzeStructure->setEnabled(enabled);
  m_btnCreateQVT->setEnabled(enabled);
}

void TfrmQuorMask::navigateTo(const QString& address) {
  // The text goes to the browser unchanged; the browser shows a failed load in its page.
  const Status started = m_browser->navigate(address.toStdString());
  // A navigation that cannot start is reported with the address on its own line.
  if (!started) m_dialogs.message(address + "\n" + qs(started.message()));
}

void TfrmQuorMask::edWBClickBtn() {
  // The address is stored before navigating, so it is kept even if the program ends during the
  // load.
  saveSettings();
  navigateTo(m_edWB->text());
}

void TfrmQuorMask::wbDownloadBegin() {
  m_progress->setTextVisible(true);
  activatebutts(false);
  setBusy(true);
}

void TfrmQuorMask::wbProgressChange(int progress, int progressMax) {
  int position = 0;
  // Out-of-range values or a zero maximum show 0. Otherwise, for example, 30 of 120 gives
  // 30*100/120 = 25.
  if (progressMax > 0 && progress >= 0 && progress <= progressMax) {
    position = static_cast<int>(static_cast<long long>(progress) * 100 / progressMax);
  }
  m_progress->setValue(position);
}

void TfrmQuorMask::wbDownloadComplete() {
  activatebutts(true);
  // The source pane is filled when it is shown: a page read while the browser is still
  // reporting a load (or starting the next) may not be answered.
  m_sourceStale = true;
  m_pageTextStale = true;
  schedulePreview();
  // When the source tab is showing, it is refilled after control returns to the event loop; the
  // QPointer skips the call if the window is gone by then.
  if (m_pgNavigate->currentIndex() == 1) {
    QPointer<TfrmQuorMask> self(this);
    QTimer::singleShot(0, this, [self] {
      if (self) self->fillSourcePane();
    });
  }
  // The busy cursor set by wbDownloadBegin is released here or by wbDocumentComplete, whichever
  // comes first; setBusy ignores the second call.
  setBusy(false);
}

void TfrmQuorMask::wbDocumentComplete() {
  m_progress->setTextVisible(false);
  setBusy(false);
  // The preview waits for the page to finish; its text is read again on the next renewal.
  m_pageTextStale = true;
  schedulePreview();
}

// Restarting the single-shot timer delays the renewal until kPreviewDelayMs after the last change,
// so a burst of edits gives one renewal.
void TfrmQuorMask::schedulePreview() { m_previewTimer->start(); }

bool TfrmQuorMask::previewPending() const { return m_previewTimer->isActive(); }

// The page is read only when stale. A failure clears the cached text and leaves it stale, so the
// next call tries again.
Status TfrmQuorMask::updatePageText() {
  if (!m_pageTextStale) return Status::ok();
  Document* document = m_browser->document();
  if (document == nullptr) {
    m_pageText.clear();
    return Status::error("The browser shows no page.");
  }
  // On success the text is cached and stays valid until a page event or a scan marks it stale.
  Result<std::string> text = GetValidHTML(*document);
  if (!text) {
    m_pageText.clear();
    return text.status();
  }
  m_pageText = std::move(text).value();
  m_pageTextStale = false;
  return Status::ok();
}

void TfrmQuorMask::showPreview(TemplatePreview preview, const QString& summary) {
  // The preview is moved into the model, so the caller's copy is not kept.
  m_previewModel->setPreview(std::move(preview));
  m_previewSummary->setText(summary);
  m_previewTable->resizeColumnsToContents();
}

void TfrmQuorMask::refreshPreview() {
  // Reading the page runs the browser's events: a change made meanwhile renews it again later.
  if (m_previewRefreshing) {
    schedulePreview();
    return;
  }
  // The flag is reset on every return below.
  QScopedValueRollback<bool> refreshing(m_previewRefreshing, true);
  // When called directly rather than by the timer, this drops a renewal that is still pending.
  m_previewTimer->stop();
  const std::vector<FieldRow> fields = m_grid->checkedFields();
  if (fields.empty()) {
    showPreview(TemplatePreview{}, QString::fromUtf8(kPreviewNoTicks));
    return;
  }
  // While the page is still loading, the old rows stay up with a waiting message;
  // wbDocumentComplete schedules the renewal again.
  if (m_pageTextStale && m_browser->busy()) {
    // The page's completion renews the preview.
    m_previewSummary->setText(QString::fromUtf8(kPreviewWaiting));
    return;
  }
  if (const Status read = updatePageText(); !read) {
    showPreview(TemplatePreview{}, "No preview: " + qs(read.message()));
    return;
  }
  // The collation is opened from the user's locale on each renewal, and a failure is shown in
  // place of the preview.
  Result<Collation> collation = Collation::open(userCollationLocale());
  if (!collation) {
    showPreview(TemplatePreview{}, "No preview: " + qs(collation.status().message()));
    return;
  }
  TemplatePreview preview = previewTemplate(fields, m_pageText, std::move(collation).value());
  const QString summary = "Preview: " + qs(authoring::previewSummary(preview));
  showPreview(std::move(preview), summary);
}

void TfrmQuorMask::fillSourcePane() {
  // While the browser is busy, the pane stays stale and is filled on a later showing or
  // completion.
  if (!m_sourceStale || m_browser->busy()) return;
  m_sourceStale = false;
  setSourceText(SelectionOrPageHTML());
}

QString TfrmQuorMask::SelectionOrPageHTML() {
  Document* document = m_browser->document();
  if (document == nullptr) return QString();
  // A selection is used only when its type is "Text"; otherwise the whole document's HTML is
  // shown, or empty text if reading it fails.
  if (document->selectionType() == "Text") return qs(document->selectionHtml());
  Result<std::string> html = document->documentHtml();
  return html ? qs(*html) : QString();
}

void TfrmQuorMask::setSourceText(const QString& text) {
  // The pane keeps its lines with CR LF, as the count of its characters reads them. Converted
  // here in one pass: the editor's own conversion edits line by line and takes seconds on a
  // large page.
  QString lines = text;
  // The order matters: CR LF becomes LF first, so that the lone-CR step cannot turn it into two
  // line breaks. "a\r\nb\rc\n" thus ends as "a\r\nb\r\nc\r\n".
  lines.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  lines.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  lines.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
  m_memoSource->setText(lines);
}

QString TfrmQuorMask::bodyInnerHtml() {
  WebEngineDocument* document = m_browser->webEngineDocument();
  if (document == nullptr) return QString();
  // The result is read as JSON text. Wrapped in brackets, it parses as a one-element array whose
  // first item is the string; anything else gives empty text.
  const Result<std::string> value =
      document->evaluate("document.body ? document.body.innerHTML : ''");
  if (!value) return QString();
  const QJsonDocument parsed =
      QJsonDocument::fromJson(QByteArray("[") + QByteArray::fromStdString(*value) + "]");
  return parsed.array().isEmpty() ? QString() : parsed.array().first().toString();
}

void TfrmQuorMask::btnAnalyzeStructureClick() { analyze(0); }

void TfrmQuorMask::analyze(int depth) {
  const bool wasBusy = m_busy;
  setBusy(true);
  // Marking the text stale here makes the next preview renewal read the page again.
  Document* document = m_browser->document();
  // The preview page is written without a selection; the depth keeps a backend that kept one
  // from writing previews for ever.
  // The rows are a new page's: its text is read again when the preview is renewed.
  m_pageTextStale = true;
  // With a text selection, the page is replaced by a preview page of the selection and scanned
  // again at depth 1, which skips this branch; wasBusy restores the cursor state the caller had.
  if (depth == 0 && HasTextSelection(document)) {
    const std::string page = previewPage(document->selectionHtml(), app::kHomePage);
    (void)document->write(page);
    (void)document->close();
    analyze(depth + 1);
    setBusy(wasBusy);
    return;
  }
  // The grid is emptied before scanning, so a failed scan leaves only the placeholder row; the
  // reset also schedules a preview.
  m_grid->clearRows();
  const Result<std::vector<FieldCandidate>> rows = SetDataFieldsInGrid(document);
  if (!rows) {
    setBusy(wasBusy);
    m_dialogs.message(qs(rows.status().message()));
    return;
  }
  m_grid->setCandidates(*rows);
  m_panels[1]->setText(qs(usefulFieldsText(rows->size())));
  // The source pane gets the body's inner HTML and counts as fresh. The characters panel counts
  // the pane's text, whose line breaks are CR LF.
  setSourceText(bodyInnerHtml());
  m_sourceStale = false;
  m_panels[0]->setText(qs(charactersText(m_memoSource->text().toStdString())));
  setBusy(wasBusy);
}

void TfrmQuorMask::btntestClick() {
  FieldEditorRequest request;
  request.fields = m_grid->checkedFields();
  const QString address = m_edWB->text();
  Document* document = m_browser->document();
  // The second choice is the shown document's address, or empty text when there is no page.
  request.sourceChoices = QStringList{address, document ? qs(document->url()) : QString()};
  request.url = address;
  // The editor previews the page as it is now: read again, and kept for the grid's preview.
  m_pageTextStale = true;
  // If reading fails, pageText stays empty and the editor shows no preview.
  if (updatePageText()) request.pageText = m_pageText;
  m_editor.edit(request);
}

void TfrmQuorMask::btnnextClick() {
  const QString path = m_editor.savedTemplatePath();
  // The editor reports kUnsavedTemplateName until a template has been saved in this run, and the
  // extractor is not started before then.
  if (path == QLatin1String(kUnsavedTemplateName)) {
    m_dialogs.message(QString::fromUtf8(kSaveFirst));
    return;
  }
  const QString program = m_programFolder + QString::fromUtf8(kExtractorProgram);
  // The extractor beside this program gets the template's path as its only argument; m_launch
  // returns error text when it cannot start.
  if (const std::optional<QString> failed = m_launch(program, QStringList{path})) {
    m_dialogs.message("QProcess error raised, with message : Can't start " + program + ": " +
                      *failed);
  }
}

void TfrmQuorMask::Find1Click() {
  // The dialog is modeless; raising and activating it brings it forward when it is already open.
  m_fd->show();
  m_fd->raise();
  m_fd->activateWindow();
}

void TfrmQuorMask::OnlineHelp1Click() { navigateTo(app::onlineHelpUrl().toString()); }

void TfrmQuorMask::AboutQV1Click() { m_dialogs.message(QString::fromUtf8(kAboutText)); }

QString TfrmQuorMask::statusText(int panel) const {
  // Only panels 0 and 1 are labels, so any other index gives empty text.
  if (panel < 0 || panel >= 2) return QString();
  return m_panels[panel]->text();
}

int TfrmQuorMask::progressPosition() const { return m_progress->value(); }

bool TfrmQuorMask::progressTextShown() const { return m_progress->isTextVisible(); }

}  // namespace quor::authoring
