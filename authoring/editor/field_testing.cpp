/*
 * Builds and runs the template editor dialog: three tabs between two save panels, where the field
 * list, the source choices and the author box feed the template writer. fill() loads a request
 * into the widgets and renews the preview, and each deleted row renews it again, so the preview
 * follows the list and the stored page text. Both save buttons share btnSaveQVTClick, which asks
 * for a path in the template folder, writes rows(), the URL box and the author box, and on success
 * remembers the path and closes the dialog. showEvent centres the window only the first time it is
 * shown.
 */
#include "authoring/editor/field_testing.h"

#include <QAbstractItemView>
#include <QButtonGroup>
#include <QFileInfo>
#include <QFrame>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QVBoxLayout>
#include <filesystem>
#include <system_error>
#include <utility>

#include "authoring/editor/preview_model.h"
#include "authoring/editor/template_preview.h"
#include "extractor/results/collation.h"
#include "template/text.h"

namespace quor::authoring {
namespace {

constexpr char kCaption[] = "   QVT file - Extraction template";
constexpr int kWidth = 494;
constexpr int kHeight = 475;
constexpr char kTopCaption[] =
    "<B>Step 3</B>: Verify that the QVT elements are corect, and press <B><U>SAVE</U></B>...";
constexpr char kTopStatus[] = "You may delete fields/lines if necessary...";
constexpr char kSaveCaption[] = "Save this QVT Extraction Mask to Disk";
constexpr char kBottomCaption[] =
    "That's it, <B>your job is finished</B> after this page... and clicking on this button! ";
constexpr char kBottomStatus[] =
    "All you need to do now is test your newly created QVT with QuorPages Extractor";
constexpr char kSourceCaption[] = "   Source URL for this QVT template   ";
// Placeholder texts for the two radio buttons until fill() replaces them.
constexpr const char* kDesignChoices[] = {"Full Address", "Street Address only"};
constexpr char kAuthorLabel[] = "You may add your <b>Name</b> and <B>Em@il </B>address here:";
constexpr char kAuthorPlaceholder[] = "your name and e-mail address";
constexpr const char* kListHeaders[] = {"Field Name/Tag", "Value and/or Formula", "Option"};
// Pixel widths, matched to kListHeaders by index.
constexpr int kListWidths[] = {150, 250, 75};
constexpr char kTemplateSuffix[] = "qvt";

QString qs(const std::string& text) { return QString::fromStdString(text); }

// Rich text format makes the <B> and <U> tags in the captions render as formatting.
QLabel* richLabel(const char* html, QWidget* parent) {
  auto* label = new QLabel(QString::fromUtf8(html), parent);
  label->setTextFormat(Qt::RichText);
  label->setWordWrap(true);
  return label;
}

// A panel with an HTML caption, a status line and a save button.
QFrame* savePanel(QLabel*& caption, const char* captionHtml, QLabel*& status,
                  const char* statusText, QPushButton*& button, QWidget* parent) {
  // The out-parameters hand the created widgets back so the constructor can keep them in its
  // members; it is called once for each panel.
  auto* panel = new QFrame(parent);
  panel->setFrameShape(QFrame::StyledPanel);
  auto* layout = new QVBoxLayout(panel);
  layout->setContentsMargins(6, 4, 6, 4);
  caption = richLabel(captionHtml, panel);
  layout->addWidget(caption);
  auto* row = new QHBoxLayout;
  status = richLabel(statusText, panel);
  row->addWidget(status, 1);
  button = new QPushButton(QString::fromUtf8(kSaveCaption), panel);
  // Without this a focused save button would become the dialog's default and Enter would start a
  // save.
  button->setAutoDefault(false);
  row->addWidget(button);
  layout->addLayout(row);
  return panel;
}

// A button's text shows "&" as a shortcut marker unless it is doubled.
QString buttonText(QString text) { return text.replace(QLatin1Char('&'), QStringLiteral("&&")); }

}  // namespace

TfrmFieldTesting::TfrmFieldTesting(app::Dialogs& dialogs, QWidget* parent)
    : QDialog(parent), m_dialogs(dialogs) {
  setWindowTitle(QString::fromUtf8(kCaption));
  // Keeps the editor above the authoring window while the user reviews fields.
  setWindowFlag(Qt::WindowStaysOnTopHint, true);
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->addWidget(
      savePanel(m_topCaption, kTopCaption, m_topStatus, kTopStatus, m_btnSaveQVT, this));
  m_pages = new QTabWidget(this);
  // Tab index 0 is "Basic Elements", the page fill() returns to.
  m_pages->addTab(makeBasicPage(), QStringLiteral("Basic Elements"));
  m_pages->addTab(makeAdvancedPage(), QStringLiteral("Advanced Elements"));
  m_pages->addTab(makePreviewPage(), QStringLiteral("Preview"));
  layout->addWidget(m_pages, 1);
  layout->addWidget(savePanel(m_bottomCaption, kBottomCaption, m_bottomStatus, kBottomStatus,
                              m_btnSaveQVT2, this));
  // Both panels' buttons run the same save, so either one closes the dialog on success.
  connect(m_btnSaveQVT, &QPushButton::clicked, this, [this] { btnSaveQVTClick(); });
  connect(m_btnSaveQVT2, &QPushButton::clicked, this, [this] { btnSaveQVTClick(); });
  resize(kWidth, kHeight);
  // Must follow the three pages, since it writes both summaries and the preview table; with no
  // rows and no page text it shows why there is no preview.
  refreshPreview();
}

TfrmFieldTesting::~TfrmFieldTesting() = default;

QWidget* TfrmFieldTesting::makeBasicPage() {
  auto* page = new QWidget(this);
  auto* layout = new QVBoxLayout(page);
  // Starts empty with three columns: tag, value, kind.
  m_clb = new QTableWidget(0, 3, page);
  QStringList headers;
  for (const char* h : kListHeaders) headers << QString::fromUtf8(h);
  m_clb->setHorizontalHeaderLabels(headers);
  for (int i = 0; i < 3; ++i) m_clb->setColumnWidth(i, kListWidths[i]);
  m_clb->horizontalHeader()->setStretchLastSection(false);
  m_clb->verticalHeader()->setVisible(false);
  // Row height of one text line plus 6 pixels, the same as the preview table.
  m_clb->verticalHeader()->setDefaultSectionSize(m_clb->fontMetrics().height() + 6);
  m_clb->setShowGrid(true);
  m_clb->setSortingEnabled(false);
  m_clb->setSelectionMode(QAbstractItemView::SingleSelection);
  m_clb->setSelectionBehavior(QAbstractItemView::SelectRows);
  // Cells cannot be edited in place; rows can only be deleted.
  m_clb->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_clb->setWordWrap(false);
  // The filter routes the list's Delete key to clbDeleteSelected.
  m_clb->installEventFilter(this);
  layout->addWidget(m_clb, 1);
  m_basicSummary = new QLabel(page);
  m_basicSummary->setWordWrap(true);
  layout->addWidget(m_basicSummary);
  return page;
}

QWidget* TfrmFieldTesting::makeAdvancedPage() {
  auto* page = new QWidget(this);
  auto* layout = new QVBoxLayout(page);
  m_rdURI = new QGroupBox(QString::fromUtf8(kSourceCaption), page);
  auto* choices = new QVBoxLayout(m_rdURI);
  m_rdURIButtons = new QButtonGroup(m_rdURI);
  // Buttons get ids 0 and 1, which idClicked hands on as indexes into m_sourceChoices; the list is
  // filled here so fill() can index both entries.
  for (int i = 0; i < 2; ++i) {
    auto* button = new QRadioButton(QString::fromUtf8(kDesignChoices[i]), m_rdURI);
    m_sourceChoices << QString::fromUtf8(kDesignChoices[i]);
    m_rdURIButtons->addButton(button, i);
    choices->addWidget(button);
  }
  connect(m_rdURIButtons, &QButtonGroup::idClicked, this, [this](int id) { rdURIClick(id); });
  layout->addWidget(m_rdURI);
  m_edURL = new QLineEdit(page);
  layout->addWidget(m_edURL);
  auto* line = new QFrame(page);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  layout->addWidget(line);
  m_authorLabel = richLabel(kAuthorLabel, page);
  layout->addWidget(m_authorLabel);
  m_edAuthor = new QLineEdit(page);
  m_edAuthor->setPlaceholderText(QString::fromUtf8(kAuthorPlaceholder));
  layout->addWidget(m_edAuthor);
  layout->addStretch(1);
  return page;
}

QWidget* TfrmFieldTesting::makePreviewPage() {
  auto* page = new QWidget(this);
  auto* layout = new QVBoxLayout(page);
  m_previewSummary = new QLabel(page);
  m_previewSummary->setWordWrap(true);
  layout->addWidget(m_previewSummary);
  m_previewModel = new PreviewModel(this);
  m_previewTable = createPreviewTable(m_previewModel, page);
  layout->addWidget(m_previewTable, 1);
  return page;
}

QRadioButton* TfrmFieldTesting::sourceChoice(int index) const {
  // button() yields null for an id other than 0 or 1, and so does this.
  return qobject_cast<QRadioButton*>(m_rdURIButtons->button(index));
}

void TfrmFieldTesting::appendRow(const FieldRow& row) {
  const int r = m_clb->rowCount();
  m_clb->insertRow(r);
  // Column order matches the headers and rows(): tag, value, kind.
  const std::string* texts[] = {&row.tag, &row.value, &row.kind};
  for (int c = 0; c < 3; ++c) m_clb->setItem(r, c, new QTableWidgetItem(qs(*texts[c])));
}

void TfrmFieldTesting::fill(const FieldEditorRequest& request) {
  // clearContents alone keeps empty rows; setting the count to 0 removes them.
  m_clb->clearContents();
  m_clb->setRowCount(0);
  for (const FieldRow& row : request.fields) appendRow(row);

  // The two choices are replaced and none stays chosen: an exclusive group cannot be emptied.
  m_rdURIButtons->setExclusive(false);
  for (int i = 0; i < 2; ++i) {
    QRadioButton* button = sourceChoice(i);
    // A request with fewer than two choices leaves the missing button blank.
    m_sourceChoices[i] = i < request.sourceChoices.size() ? request.sourceChoices[i] : QString();
    // The button shows the "&"-doubled text, while m_sourceChoices keeps the raw text that
    // rdURIClick copies into the URL box.
    button->setText(buttonText(m_sourceChoices[i]));
    button->setChecked(false);
  }
  m_rdURIButtons->setExclusive(true);
  // The author box is left as it is, so its text carries over between edits.
  m_edURL->setText(request.url);
  // Kept so later refreshes, after deletions, match the same page.
  m_pageText = request.pageText;
  m_pages->setCurrentIndex(0);
  // Runs after rows and page text are in place, since it reads both.
  refreshPreview();
}

void TfrmFieldTesting::edit(const FieldEditorRequest& request) {
  fill(request);
  // Blocks until the dialog is accepted by a save or closed by the user.
  exec();
}

std::vector<FieldRow> TfrmFieldTesting::rows() const {
  std::vector<FieldRow> out;
  out.reserve(static_cast<std::size_t>(m_clb->rowCount()));
  for (int r = 0; r < m_clb->rowCount(); ++r) {
    auto text = [&](int c) {
      const QTableWidgetItem* item = m_clb->item(r, c);
      // A cell without an item reads as an empty string.
      return item ? item->text().toStdString() : std::string();
    };
    out.push_back({text(0), text(1), text(2)});
  }
  return out;
}

void TfrmFieldTesting::rdURIClick(int index) {
  // Ids outside the choice list change nothing.
  if (index < 0 || index >= m_sourceChoices.size()) return;
  m_edURL->setText(m_sourceChoices[index]);
}

void TfrmFieldTesting::clbDeleteSelected() {
  // Single selection of whole rows means every selected item lies in one row, so the first item's
  // row is the one to remove.
  const QList<QTableWidgetItem*> selected = m_clb->selectedItems();
  // With nothing selected nothing is removed and the preview is not rerun.
  if (selected.isEmpty()) return;
  m_clb->removeRow(selected.front()->row());
  refreshPreview();
}

bool TfrmFieldTesting::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_clb && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
    clbDeleteSelected();
    // Returning true consumes the key so the table's own handling of Delete does not run; other
    // events pass on.
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

void TfrmFieldTesting::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Later shows, one per edit(), keep wherever the user moved the window.
  if (m_centred) return;
  m_centred = true;
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    // The frame geometry includes the decorations, so the whole window is centred, not just its
    // client area.
    QRect frame = frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
  }
}

void TfrmFieldTesting::btnSaveQVTClick() {
  const Result<std::string> folder = TemplateFolder();
  if (!folder) {
    // Without a folder no save dialog opens and the window stays open.
    m_dialogs.message(QString::fromUtf8(kNoDocumentsFolder));
    return;
  }
  // A dialog cannot start in a folder that does not exist; the first save makes it.
  std::error_code ignored;
  // A failure to create the folder is ignored; the dialog still opens.
  std::filesystem::create_directories(folder.value(), ignored);

  app::Dialogs::FileRequest request;
  request.directory = qs(folder.value());
  // Only the name part of the last saved path is offered; the dialog always starts in the template
  // folder.
  request.fileName = QFileInfo(m_sdFileName).fileName();
  request.filters = QStringList{QString::fromUtf8(kTemplateFilter)};
  // Added when the user types a name without an extension.
  request.defaultSuffix = QString::fromUtf8(kTemplateSuffix);
  request.confirmOverwrite = true;
  const std::optional<QString> chosen = m_dialogs.saveFileName(request);
  // Cancelling the dialog leaves the window open and the remembered name unchanged.
  if (!chosen) return;

  // The writer gets the list as it now stands, the URL box, the author box and today's short date.
  const Status written = writeTemplate(chosen->toStdString(), rows(), m_edURL->text().toStdString(),
                                       m_edAuthor->text().toStdString(), shortDateToday());
  if (!written) {
    // On failure the window stays open and the remembered path is unchanged.
    m_dialogs.message(qs(written.message()));
    return;
  }
  // Kept for savedTemplatePath() and as the name the next save dialog offers.
  m_sdFileName = *chosen;
  accept();
}

void TfrmFieldTesting::refreshPreview() {
  // The collation is opened on each refresh; if it cannot be opened, the preview is emptied and
  // the summary gives the reason.
  Result<Collation> collation = Collation::open(userCollationLocale());
  QString summary;
  if (collation) {
    // rows() reads the widget, so deleted rows are already gone from the template.
    m_previewModel->setPreview(previewTemplate(rows(), m_pageText, std::move(collation).value()));
    summary = qs(authoring::previewSummary(m_previewModel->preview()));
  } else {
    // An empty preview has no result list and no fields, so the model shows no rows or columns.
    m_previewModel->setPreview(TemplatePreview{});
    summary = QStringLiteral("No preview: ") + qs(collation.status().message());
  }
  m_previewSummary->setText(summary);
  // The basic page repeats the same summary so it is seen without switching tabs.
  m_basicSummary->setText(QStringLiteral("Preview: ") + summary);
  // Run after the model reset so the columns fit the new texts.
  m_previewTable->resizeColumnsToContents();
}

}  // namespace quor::authoring
