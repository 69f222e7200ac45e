#pragma once

// The preview's rows as a table: one column per template field, headed by the field's tag and
// how many records it filled; cells as the extractor's list shows them (joined values with
// '","' between them).

#include <QAbstractTableModel>
#include <QTableView>

#include "authoring/editor/template_preview.h"

namespace quor::authoring {

class PreviewModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  explicit PreviewModel(QObject* parent = nullptr);

  // Shows preview instead of what was shown before.
  void setPreview(TemplatePreview preview);
  const TemplatePreview& preview() const { return m_preview; }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;

  // The header of field column: its tag, then "<filled> of <records>" on a second line.
  QString columnHeader(int column) const;
  // The text a cell shows.
  QString cell(int row, int column) const;

 private:
  TemplatePreview m_preview;
};

// A read-only table of whole rows over model, one text line a row, as both editors show the
// preview.
QTableView* createPreviewTable(PreviewModel* model, QWidget* parent);

}  // namespace quor::authoring
