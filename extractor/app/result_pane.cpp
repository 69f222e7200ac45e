#include "extractor/app/result_pane.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <string>

#include "extractor/results/csv_export.h"

namespace quor::app {

ResultPane::ResultPane(ResultList& rows, Dialogs& dialogs, QWidget* parent)
    : QWidget(parent), m_rows(rows), m_dialogs(dialogs) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* buttons = new QWidget(this);
  buttons->setObjectName("PnlSave");
  auto* buttonRow = new QHBoxLayout(buttons);
  m_select = new QPushButton("   Select...", buttons);
  m_save = new QPushButton("   Save...", buttons);
  buttonRow->addWidget(m_select);
  buttonRow->addWidget(m_save);
  buttonRow->addStretch();
  m_table = new QTableWidget(this);
  m_table->setObjectName("lv");
  m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_table->verticalHeader()->hide();
  layout->addWidget(buttons);
  layout->addWidget(m_table, 1);
  connect(m_save, &QPushButton::clicked, this, [this] { save(); });
  rowsChanged();
}

bool ResultPane::hasUnsavedRows() const { return m_unsaved && !m_rows.empty(); }

void ResultPane::rowsChanged() {
  if (m_rows.size() > m_shownRows) m_unsaved = true;
  m_shownRows = m_rows.size();
  const auto& columns = m_rows.columns();
  m_table->setColumnCount(static_cast<int>(columns.size()));
  QStringList captions;
  for (const std::string& c : columns) captions << QString::fromStdString(c);
  m_table->setHorizontalHeaderLabels(captions);
  m_table->setRowCount(static_cast<int>(m_rows.size()));
  for (std::size_t r = 0; r < m_rows.size(); ++r) {
    for (std::size_t c = 0; c < columns.size(); ++c) {
      const std::string_view text = m_rows.cellText(r, c);
      auto* item = new QTableWidgetItem(QString::fromUtf8(text.data(), text.size()));
      if (c == 0) {
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(m_rows.isChecked(r) ? Qt::Checked : Qt::Unchecked);
      }
      m_table->setItem(static_cast<int>(r), static_cast<int>(c), item);
    }
  }
  emit countChanged(QString::fromStdString(entryCountText(m_rows.size())));
}

void ResultPane::selectAll() {
  m_rows.SelectAll();
  rowsChanged();
}

void ResultPane::deselectAll() {
  m_rows.DeselectAll();
  rowsChanged();
}

void ResultPane::inverseSelection() {
  m_rows.InverseSelection();
  rowsChanged();
}

void ResultPane::deleteSelection() {
  m_rows.DeleteSelection();
  rowsChanged();
}

bool ResultPane::save() {
  if (m_rows.empty()) {
    m_dialogs.message(QString::fromUtf8(kNoDataMessage));
    return false;
  }
  Dialogs::FileRequest request;
  request.fileName = "QuorPages Data";
  request.filters = QStringList{"Excel CSV format (*.csv)"};
  request.defaultSuffix = "csv";
  const std::optional<QString> chosen = m_dialogs.saveFileName(request);
  if (!chosen) return false;
  const Status written = MySaveToCSV(m_rows, chosen->toStdString());
  if (!written) {
    m_dialogs.message(QString::fromStdString(written.message()));
    return false;
  }
  m_unsaved = false;
  return true;
}

}  // namespace quor::app
