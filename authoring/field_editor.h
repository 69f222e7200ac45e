#pragma once
// The seam between the authoring main window and the template editor window: the main window
// collects the ticked grid rows and hands them over; the editor lets the user review them,
// choose the source address and author, and save the template.

#include <QString>
#include <QStringList>
#include <vector>

#include "template/template.h"

namespace quor::authoring {

// What "Create Current Extraction Mask" hands to the editor.
struct FieldEditorRequest {
  // The ticked grid rows in grid order: tag, sample value (or pattern), kind.
  std::vector<FieldRow> fields;
  // The two source-address choices: the address box's text, then the address of the page shown.
  QStringList sourceChoices;
  // The address box's text, for the editor's URL box.
  QString url;
  // The page text of the page shown now, for the editor's live preview (empty: no preview).
  std::string pageText;
};

class FieldEditor {
 public:
  virtual ~FieldEditor() = default;
  // Fills the editor from the request and shows it modally; returns when it is closed.
  virtual void edit(const FieldEditorRequest& request) = 0;
  // The full path of the template last saved in this run, or "quorsite.qvt" while none was.
  virtual QString savedTemplatePath() const = 0;
};

}  // namespace quor::authoring
