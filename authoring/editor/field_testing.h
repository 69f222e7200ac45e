#pragma once

// TfrmFieldTesting, the template editor window: the user reviews the fields collected in the
// authoring grid, deletes unwanted ones, chooses the source address, enters an author text and
// saves the template. A preview page shows, while the list changes, the rows the fields now in
// the list capture from the page the author is looking at.

#include <QDialog>
#include <QString>
#include <QStringList>
#include <string>
#include <vector>

#include "authoring/field_editor.h"
#include "extractor/app/dialogs.h"
#include "template/template.h"

class QButtonGroup;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTableView;
class QTableWidget;

namespace quor::authoring {

class PreviewModel;

// The file name the save dialog offers until a template was saved in this run.
inline constexpr char kFirstTemplateName[] = "quorsite.qvt";
inline constexpr char kTemplateFilter[] = "Quor Filter File (*.qvt)";
inline constexpr char kNoDocumentsFolder[] = "Could not find MyDocuments folder location.";

class TfrmFieldTesting : public QDialog, public FieldEditor {
  Q_OBJECT

 public:
  // REQUIRES: dialogs outlives the window.
  explicit TfrmFieldTesting(app::Dialogs& dialogs, QWidget* parent = nullptr);
  ~TfrmFieldTesting() override;

  // FieldEditor: fill(request), then show the window modally until it is closed.
  void edit(const FieldEditorRequest& request) override;
  QString savedTemplatePath() const override { return m_sdFileName; }

  // What edit() does before showing the window: the list holds the request's rows, the two
  // source choices are replaced and none is chosen, the URL box holds request.url, the author
  // box keeps its text, the preview is made from request.pageText, "Basic Elements" is shown.
  void fill(const FieldEditorRequest& request);

  // The rows of the list in list order, as the writer takes them.
  std::vector<FieldRow> rows() const;

  // Both save buttons: the save dialog in the template folder, then the writer; closes the
  // window when the template was written, says why and stays open when not.
  void btnSaveQVTClick();
  // The source choice at index was chosen: its text goes into the URL box.
  void rdURIClick(int index);
  // The list's Delete key: deletes the selected row and renews the preview.
  void clbDeleteSelected();

  // The components, for the main window's tests and the editor's own.
  QTableWidget* clb() const { return m_clb; }
  QTabWidget* pages() const { return m_pages; }
  QGroupBox* rdURI() const { return m_rdURI; }
  QRadioButton* sourceChoice(int index) const;
  QLineEdit* edURL() const { return m_edURL; }
  QLineEdit* edAuthor() const { return m_edAuthor; }
  QLabel* authorLabel() const { return m_authorLabel; }
  QPushButton* btnSaveQVT() const { return m_btnSaveQVT; }
  QPushButton* btnSaveQVT2() const { return m_btnSaveQVT2; }
  QLabel* topCaption() const { return m_topCaption; }
  QLabel* topStatus() const { return m_topStatus; }
  QLabel* bottomCaption() const { return m_bottomCaption; }
  QLabel* bottomStatus() const { return m_bottomStatus; }
  QLabel* previewSummary() const { return m_previewSummary; }
  QTableView* previewTable() const { return m_previewTable; }
  const PreviewModel& previewModel() const { return *m_previewModel; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  QWidget* makeBasicPage();
  QWidget* makeAdvancedPage();
  QWidget* makePreviewPage();
  void appendRow(const FieldRow& row);
  void refreshPreview();

  app::Dialogs& m_dialogs;
  // The save dialog's file name: kFirstTemplateName, then the path of the last saved template.
  QString m_sdFileName = QString::fromUtf8(kFirstTemplateName);
  // The source choices as given; the radio buttons show them with "&" doubled.
  QStringList m_sourceChoices;
  std::string m_pageText;
  bool m_centred = false;

  QLabel* m_topCaption = nullptr;
  QLabel* m_topStatus = nullptr;
  QPushButton* m_btnSaveQVT = nullptr;
  QTabWidget* m_pages = nullptr;
  QTableWidget* m_clb = nullptr;
  QLabel* m_basicSummary = nullptr;
  QGroupBox* m_rdURI = nullptr;
  QButtonGroup* m_rdURIButtons = nullptr;
  QLineEdit* m_edURL = nullptr;
  QLabel* m_authorLabel = nullptr;
  QLineEdit* m_edAuthor = nullptr;
  QLabel* m_previewSummary = nullptr;
  QTableView* m_previewTable = nullptr;
  PreviewModel* m_previewModel = nullptr;
  QLabel* m_bottomCaption = nullptr;
  QLabel* m_bottomStatus = nullptr;
  QPushButton* m_btnSaveQVT2 = nullptr;
};

}  // namespace quor::authoring
