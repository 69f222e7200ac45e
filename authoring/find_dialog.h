#pragma once

// The field grid's find dialog: searches the grid's cells for a text, from the cell after the
// current one to the end, ignoring case.

#include <QDialog>
#include <functional>

class QLineEdit;
class QTableView;

namespace quor::app {
class Dialogs;
}

namespace quor::authoring {

inline constexpr char kFindCaption[] = "Find text";
inline constexpr char kFindDefaultText[] = "Quor rocks!";
inline constexpr char kTextNotFound[] = "Could not find text";
inline constexpr char kNoMoreOccurrences[] = "No more occurences of text ";

class FindDialog final : public QDialog {
  Q_OBJECT

 public:
  // REQUIRES: grid's model is a FieldGridModel; grid and dialogs outlive the dialog.
  FindDialog(QTableView& grid, app::Dialogs& dialogs, QWidget* parent = nullptr);

  QLineEdit* textBox() const { return m_text; }

  // Selects the next cell holding the text and returns true. Otherwise says "Could not find
  // text" when no cell holds it, or "No more occurences of text " and the text when the search
  // passed the last one, and starts over from the top next time.
  bool findNext();

 private:
  QTableView& m_grid;
  app::Dialogs& m_dialogs;
  QLineEdit* m_text = nullptr;
};

}  // namespace quor::authoring
