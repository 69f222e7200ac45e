#include "extractor/app/result_pane.h"

#include <QDesktopServices>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QResizeEvent>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "extractor/app/filter_bar.h"

namespace quor::app {

namespace {

constexpr int kPanelHeight = 60;
// A filter pass over a list this long takes long enough to be felt per keystroke: the filter bar
// waits for a pause in typing first.
constexpr int kLongList = 100000;
constexpr int kTypingPauseMs = 250;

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
  // The scroll bar counts rows, so the top row can be put back after a deletion.
  m_view->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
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

  m_filterBar = new FilterBar(m_view, this);
  m_filterTimer = new QTimer(this);
  m_filterTimer->setSingleShot(true);
  m_filterTimer->setInterval(kTypingPauseMs);
  connect(m_filterBar, &FilterBar::filterChanged, this, &ResultPane::filterEdited);
  connect(m_filterTimer, &QTimer::timeout, this, [this] {
    const std::map<int, QString> pending = std::move(m_pendingFilters);
    m_pendingFilters.clear();
    for (const auto& [column, text] : pending) setFilter(column, text);
  });

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(panel);
  layout->addWidget(m_filterBar);
  layout->addWidget(m_view);
  showSortIndicator();
}

ResultPane::~ResultPane() = default;

bool ResultPane::hasUnsavedRows() const { return m_unsaved && !m_rows.empty(); }

void ResultPane::rowsChanged() {
  // The list's size as the model last saw it: the rows shown may be fewer while a filter is set.
  const std::size_t before = m_model->knownListSize();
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
  const int top = m_view->rowAt(0);
  const int left = m_view->horizontalScrollBar()->value();
  if (m_model->deleteSelection() > 0 && top >= 0) {
    const int row = m_model->rowAfterDeletion(top);
    if (row >= 0) m_view->verticalScrollBar()->setValue(row);
    m_view->horizontalScrollBar()->setValue(left);
  }
  emitCount();
}

void ResultPane::setFilter(int column, const QString& text) {
  m_pendingFilters.erase(column);
  if (column < m_filterBar->count() && m_filterBar->edit(column)->text() != text) {
    const QSignalBlocker quiet(m_filterBar);
    m_filterBar->edit(column)->setText(text);
  }
  m_model->setFilter(column, text);
}

void ResultPane::filterEdited(int column, const QString& text) {
  if (m_model->filter(column) == text && !m_pendingFilters.contains(column)) return;
  if (m_rows.size() < static_cast<std::size_t>(kLongList)) {
    setFilter(column, text);
    return;
  }
  m_pendingFilters[column] = text;
  m_filterTimer->start();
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
  if (watched == m_view->viewport() && event->type() == QEvent::Resize) {
    // Only the width counts: the horizontal scroll bar that a widened column brings up makes the
    // list lower, and that must not put the column back.
    const auto* resize = static_cast<QResizeEvent*>(event);
    if (resize->size().width() != resize->oldSize().width()) applyColumnWidths();
  }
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
