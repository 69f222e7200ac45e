#include "extractor/app/result_pane.h"

#include <QDesktopServices>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QTableView>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace quor::app {

namespace {

constexpr int kPanelHeight = 60;

QToolButton* menuButton(const QString& caption, QMenu* menu, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setText(caption);
  button->setMenu(menu);
  // A click opens the menu as the drop-down arrow does; a right click opens it too.
  button->setPopupMode(QToolButton::MenuButtonPopup);
  QObject::connect(button, &QToolButton::clicked, button, [menu] { menu->popup(QCursor::pos()); });
  button->setContextMenuPolicy(Qt::CustomContextMenu);
  QObject::connect(button, &QWidget::customContextMenuRequested, button,
                   [menu] { menu->popup(QCursor::pos()); });
  return button;
}

}  // namespace

ResultPane::ResultPane(ResultList& rows, Dialogs& dialogs, QWidget* parent)
    : QWidget(parent),
      m_rows(rows),
      m_dialogs(dialogs),
      m_save(rows, dialogs),
      m_unsaved(!rows.empty()) {  // rows already captured were never saved here
  m_model = new ResultListModel(rows, this);

  m_selectMenu = new QMenu(this);
  m_selectMenu->addAction(tr("Select &All"), this, &ResultPane::selectAll);
  m_selectMenu->addAction(tr("&Deselect All"), this, &ResultPane::deselectAll);
  m_selectMenu->addAction(tr("&Inverse Selection"), this, &ResultPane::inverseSelection);
  m_selectMenu->addAction(tr("Delete Selection"), this, &ResultPane::deleteSelection);

  m_saveMenu = new QMenu(this);
  m_saveMenu->addAction(QString::fromUtf8(kSaveAllCaption), this, &ResultPane::save);
  m_saveMenu->addAction(QString::fromUtf8(kSaveCheckedCaption), this, &ResultPane::saveChecked);

  auto* panel = new QWidget(this);
  panel->setFixedHeight(kPanelHeight);
  auto* buttons = new QHBoxLayout(panel);
  m_selectButton = menuButton(QStringLiteral("   Select..."), m_selectMenu, panel);
  m_saveButton = menuButton(QStringLiteral("   Save..."), m_saveMenu, panel);
  buttons->addWidget(m_selectButton);
  buttons->addWidget(m_saveButton);
  buttons->addStretch();

  m_view = new QTableView(this);
  m_view->setModel(m_model);
  m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_view->setFocusPolicy(Qt::ClickFocus);  // not in the tab order
  m_view->setShowGrid(true);
  m_view->setWordWrap(false);
  m_view->setStyleSheet(QStringLiteral("QTableView { color: navy; }"));
  // Every row the same height, so a million rows cost no per-row layout.
  m_view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  m_view->verticalHeader()->setVisible(false);
  QHeaderView* header = m_view->horizontalHeader();
  header->setSectionsClickable(true);
  header->setSortIndicatorShown(false);
  header->setStretchLastSection(false);
  connect(header, &QHeaderView::sectionClicked, m_model, &ResultListModel::clickHeader);
  connect(m_model, &ResultListModel::sortIndicatorChanged, this, &ResultPane::showSortIndicator);
  // The header flips its own arrow on a click; the list's order is the one to show.
  connect(header, &QHeaderView::sortIndicatorChanged, this, &ResultPane::showSortIndicator);
  connect(m_view, &QAbstractItemView::activated, this, [](const QModelIndex& index) {
    const QUrl url = index.data(ResultListModel::kLinkRole).toUrl();
    if (url.isValid()) QDesktopServices::openUrl(url);
  });

  // The widths follow the list's own width, known once the layout has sized it.
  m_view->viewport()->installEventFilter(this);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(panel);
  layout->addWidget(m_view);
  showSortIndicator();
}

ResultPane::~ResultPane() = default;

bool ResultPane::hasUnsavedRows() const { return m_unsaved && !m_rows.empty(); }

void ResultPane::rowsChanged() {
  const std::size_t before = static_cast<std::size_t>(m_model->rowCount());
  const std::size_t columnsBefore = static_cast<std::size_t>(m_model->columnCount());
  m_model->rowsChanged();
  if (m_rows.size() > before) m_unsaved = true;
  if (m_rows.columns().size() != columnsBefore) applyColumnWidths();
  emitCount();
}

void ResultPane::selectAll() { m_model->selectAll(); }
void ResultPane::deselectAll() { m_model->deselectAll(); }
void ResultPane::inverseSelection() { m_model->inverseSelection(); }

void ResultPane::deleteSelection() {
  m_model->deleteSelection();
  emitCount();
}

bool ResultPane::save() {
  if (!m_save.run(SaveCommand::Scope::kAllRows)) return false;
  m_unsaved = false;
  return true;
}

bool ResultPane::saveChecked() {
  // Rows left unchecked stay unsaved unless every row was checked.
  const bool everyRow = m_rows.checkedCount() == m_rows.size();
  if (!m_save.run(SaveCommand::Scope::kCheckedRows)) return false;
  if (everyRow) m_unsaved = false;
  return true;
}

bool ResultPane::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_view->viewport() && event->type() == QEvent::Resize) applyColumnWidths();
  return QWidget::eventFilter(watched, event);
}

void ResultPane::showSortIndicator() {
  if (m_showingIndicator) return;
  m_showingIndicator = true;
  QHeaderView* header = m_view->horizontalHeader();
  const std::optional<SortIndicator> indicator = m_model->sortIndicator();
  header->setSortIndicatorShown(indicator.has_value());
  if (indicator) {
    header->setSortIndicator(
        static_cast<int>(indicator->column),
        indicator->order == SortOrder::kAscending ? Qt::AscendingOrder : Qt::DescendingOrder);
  }
  m_showingIndicator = false;
}

void ResultPane::applyColumnWidths() {
  const std::array<int, 8> widths = formResizeColumnWidths(m_view->viewport()->width());
  for (std::size_t i = 0; i < widths.size(); ++i) {
    m_view->setColumnWidth(static_cast<int>(i), widths[i]);
  }
}

void ResultPane::emitCount() {
  emit countChanged(QString::fromStdString(entryCountText(m_rows.size())));
}

}  // namespace quor::app
