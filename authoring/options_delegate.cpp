/*
 * Gives the grid's Options cells a non-editable combo box filled from fieldOptionEntries() on each
 * edit. setEditorData selects the entry that matches the cell's text, ignoring case, and
 * setModelData writes the chosen entry's text back as the cell's edit value.
 */
#include "authoring/options_delegate.h"

#include <QComboBox>

#include "authoring/core/field_candidates.h"

namespace quor::authoring {

QWidget* OptionsDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                       const QModelIndex&) const {
  auto* combo = new QComboBox(parent);
  combo->setObjectName("OptionsEditor");
  combo->setEditable(false);
  for (const std::string& entry : fieldOptionEntries()) {
    combo->addItem(QString::fromStdString(entry));
  }
  return combo;
}

void OptionsDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
  auto* combo = static_cast<QComboBox*>(editor);
  const int at = combo->findText(index.data(Qt::EditRole).toString(), Qt::MatchFixedString);
  // A cell whose text matches no entry shows the first entry, so committing the edit writes that
  // entry.
  combo->setCurrentIndex(at < 0 ? 0 : at);
}

void OptionsDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                   const QModelIndex& index) const {
  auto* combo = static_cast<QComboBox*>(editor);
  model->setData(index, combo->currentText(), Qt::EditRole);
}

}  // namespace quor::authoring
