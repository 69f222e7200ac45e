#pragma once

// Shared by the authoring window's tests: a FieldEditor fake that records the requests, a
// launcher fake, and a fixture that opens the window over a fresh Chromium page with settings in
// a folder of the test's own.

#include <gtest/gtest.h>

#include <QSettings>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "authoring/field_editor.h"
#include "authoring/main_window.h"
#include "tests/app/window_fixture.h"

namespace quor::authoring::testing {

class FakeFieldEditor final : public FieldEditor {
 public:
  std::vector<FieldEditorRequest> requests;
  QString savedPath = QString::fromUtf8(kUnsavedTemplateName);

  void edit(const FieldEditorRequest& request) override { requests.push_back(request); }
  QString savedTemplatePath() const override { return savedPath; }
};

struct Launch {
  QString program;
  QStringList arguments;
};

// The fixture result page and its address.
std::string resultPagePath();
std::string fileUrl(const std::string& path);

class MaskWindowTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Opens the window over the settings file of this test and waits for its start page, which
  // is copied into programFolder (default: a folder of the test's own).
  // editor: the window's template editor (default: m_editor, the fake).
  void openWindow(const QString& programFolder = QString(), FieldEditor* editor = nullptr);
  // Closes the window (its settings are written) and forgets it.
  void closeWindow();
  // Types the address into the box, clicks Go and waits for the page.
  bool goTo(const std::string& address);
  // Runs events until the browser shows a complete page; false after the limit.
  bool waitForPage(std::chrono::milliseconds limit = std::chrono::seconds(10));
  // Runs the window's events for a while.
  void settle(std::chrono::milliseconds time);
  // Runs a script in the page; its value as JSON.
  std::string evaluate(const std::string& script);

  QString settingsPath() const { return m_dir.path() + "/QuorMask.conf"; }

  QTemporaryDir m_dir;
  app::testing::FakeDialogs m_dialogs;
  FakeFieldEditor m_editor;
  std::vector<Launch> m_launches;
  std::optional<QString> m_launchFailure;
  std::unique_ptr<TfrmQuorMask> m_window;
};

}  // namespace quor::authoring::testing
