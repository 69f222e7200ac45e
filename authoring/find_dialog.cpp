/*
 * Searches the field grid's model through FieldGridModel::findAfter, starting after the grid's
 * current cell, and moves the grid's current cell to the match. Its messages go through the shared
 * app::Dialogs, and the dialog stays open between searches.
 */
#include "authoring/find_dialog.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "authoring/field_grid_model.h"
#include "extractor/app/dialogs.h"

namespace quor::authoring {

FindDialog::FindDialog(QTableView& grid, app::Dialogs& dialogs, QWidget* parent)
    : QDialog(parent), m_grid(grid), m_dialogs(dialogs) {
  setObjectName("FD");
  setWindowTitle(QString::fromUtf8(kFindCaption));
  auto* layout = new QVBoxLayout(this);
  auto* row = new QHBoxLayout;
  row->addWidget(new QLabel("Find what:", this));
  m_text = new QLineEdit(QString::fromUtf8(kFindDefaultText), this);
  row->addWidget(m_text, 1);
  layout->addLayout(row);
  auto* buttons = new QDialogButtonBox(this);
  QPushButton* next = buttons->addButton("Find Next", QDialogButtonBox::AcceptRole);
  next->setDefault(true);
  buttons->addButton(QDialogButtonBox::Cancel);
  // Find Next searches and keeps the dialog open; Cancel closes it.
  disconnect(buttons, &QDialogButtonBox::accepted, nullptr, nullptr);
  connect(next, &QPushButton::clicked, this, [this] { findNext(); });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
}

bool FindDialog::findNext() {
  // The cast relies on the constructor's requirement that the grid's model is a FieldGridModel.
  const auto* model = static_cast<const FieldGridModel*>(m_grid.model());
  const QString text = m_text->text();
  const QModelIndex current = m_grid.currentIndex();
  if (const std::optional<QModelIndex> found = model->findAfter(text, current)) {
    m_grid.setCurrentIndex(*found);
    m_grid.scrollTo(*found);
    return true;
  }
  // When nothing follows the current cell, a second search from the top tells apart "passed the
  // last match" from "no match at all". If only row 0 holds the text and the current cell is on
  // it, the first search fails and the second succeeds, so the message is "No more occurences".
  // Clearing the current index then makes the next search start at the first cell.
  if (current.isValid() && model->findAfter(text, QModelIndex())) {
    m_dialogs.message(QString::fromUtf8(kNoMoreOccurrences) + text);
    m_grid.setCurrentIndex(QModelIndex());
  } else {
    m_dialogs.message(QString::fromUtf8(kTextNotFound));
  }
  return false;
}

}  // namespace quor::authoring
