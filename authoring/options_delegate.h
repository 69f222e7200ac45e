#pragma once

// The editor of the grid's Options column: a drop-down list that allows only the eleven entries,
// filled afresh each time a cell starts editing. Other columns keep the plain text editor.

#include <QStyledItemDelegate>

namespace quor::authoring {

class OptionsDelegate final : public QStyledItemDelegate {
  Q_OBJECT

 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override;
  // Selects the cell's entry; the generated "Single Extraction" selects "Single extraction".
  void setEditorData(QWidget* editor, const QModelIndex& index) const override;
  void setModelData(QWidget* editor, QAbstractItemModel* model,
                    const QModelIndex& index) const override;
};

}  // namespace quor::authoring
