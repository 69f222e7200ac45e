#pragma once

// The field grid's rows as a table model: number, check box, field tag, option and sample value
// per candidate field. A model, not one widget per cell, so that a page of thousands of elements
// fills the grid at once.

#include <QAbstractTableModel>
#include <QModelIndex>
#include <QString>
#include <QVariant>
#include <optional>
#include <vector>

#include "authoring/core/field_candidates.h"
#include "template/template.h"

namespace quor::authoring {

class FieldGridModel final : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum Column { kNumber = 0, kSelect, kTag, kOptions, kSample, kColumnCount };

  struct Row {
    int number = 0;
    bool checked = false;
    QString tag;
    QString options;
    QString sample;
  };

  explicit FieldGridModel(QObject* parent = nullptr);

  // Replaces every row by the candidates, unchecked.
  void setCandidates(const std::vector<FieldCandidate>& candidates);
  // Leaves the empty row the grid starts with.
  void clearRows();
  const std::vector<Row>& rows() const { return m_rows; }

  // The ticked rows in grid order: tag, sample, FieldRowKind of the option.
  std::vector<FieldRow> checkedFields() const;

  // The next cell after `from` (row by row, left to right; an invalid index starts before the
  // first cell) whose text holds `text`, ignoring case; nullopt when none follows.
  std::optional<QModelIndex> findAfter(const QString& text, const QModelIndex& from) const;

  // QAbstractTableModel. Without candidates the grid shows one empty row without a check box.
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;

 private:
  QString cellText(const Row& row, int column) const;

  std::vector<Row> m_rows;
};

// True for text a user would follow as a link: it starts with http://, https://, www. or
// mailto:, ignoring case.
bool looksLikeUrl(const QString& text);

}  // namespace quor::authoring
