#pragma once

// The real message boxes and file dialogs of the extractor's window.

#include <QWidget>

#include "extractor/app/dialogs.h"

namespace quor::app {

// The title a message box shows when its caller names none.
inline constexpr char kDefaultDialogTitle[] = "QuorPages";

class QtDialogs final : public Dialogs {
 public:
  // parent: the window the boxes are centred on; may be nullptr (start-up, before it is shown).
  explicit QtDialogs(QWidget* parent = nullptr) : m_parent(parent) {}
  void setParent(QWidget* parent) { m_parent = parent; }

  void message(const QString& text, const QString& title = QString()) override;
  Answer ask(const QString& text, const QString& title = QString()) override;
  std::optional<QString> saveFileName(FileRequest& request) override;
  std::optional<QString> openFileName(FileRequest& request) override;

 private:
  QWidget* m_parent;
};

}  // namespace quor::app
