#pragma once

// The window's questions and messages go through this seam, so that tests can answer them.
// QtDialogs (dialogs_qt.cpp) shows real message boxes and file dialogs; tests install a fake
// that records what was asked and returns prepared answers.

#include <QString>
#include <QStringList>
#include <optional>

namespace quor::app {

class Dialogs {
 public:
  enum class Answer { kYes, kNo, kCancel };

  virtual ~Dialogs() = default;

  // A message box with one OK button. title empty: the application's default title.
  virtual void message(const QString& text, const QString& title = QString()) = 0;
  // A question with Yes, No and Cancel buttons.
  virtual Answer ask(const QString& text, const QString& title = QString()) = 0;

  // A file dialog. filters are "Name (*.ext)" texts; *selectedFilter is the index of the type
  // shown first and, after the dialog, the one the user picked. nullopt when cancelled.
  struct FileRequest {
    QString caption;
    QString directory;
    QString fileName;
    QStringList filters;
    int selectedFilter = 0;
    QString defaultSuffix;
    bool confirmOverwrite = true;
  };
  virtual std::optional<QString> saveFileName(FileRequest& request) = 0;
  virtual std::optional<QString> openFileName(FileRequest& request) = 0;
};

}  // namespace quor::app
