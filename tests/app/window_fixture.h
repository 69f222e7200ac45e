#pragma once

// Shared by the window's tests: a Dialogs fake that records what the window said and answers
// from prepared queues, and a fixture that opens the window over a fresh Chromium page.

#include <gtest/gtest.h>

#include <QDir>
#include <QString>
#include <QTemporaryDir>
#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "browser/webengine/webengine_browser.h"
#include "extractor/app/dialogs.h"
#include "extractor/app/main_window.h"

namespace quor::app::testing {

class FakeDialogs final : public Dialogs {
 public:
  struct Said {
    QString text;
    QString title;
  };
  std::vector<Said> messages;
  std::vector<QString> questions;
  std::deque<Answer> answers;                      // empty: kCancel
  std::deque<std::optional<QString>> openAnswers;  // empty: cancelled
  std::deque<std::optional<QString>> saveAnswers;  // empty: cancelled
  std::vector<FileRequest> openRequests;
  std::vector<FileRequest> saveRequests;

  void message(const QString& text, const QString& title) override {
    messages.push_back({text, title});
  }
  Answer ask(const QString& text, const QString&) override {
    questions.push_back(text);
    if (answers.empty()) return Answer::kCancel;
    const Answer a = answers.front();
    answers.pop_front();
    return a;
  }
  std::optional<QString> saveFileName(FileRequest& request) override {
    saveRequests.push_back(request);
    return next(saveAnswers);
  }
  std::optional<QString> openFileName(FileRequest& request) override {
    openRequests.push_back(request);
    return next(openAnswers);
  }

 private:
  static std::optional<QString> next(std::deque<std::optional<QString>>& queue) {
    if (queue.empty()) return std::nullopt;
    std::optional<QString> answer = std::move(queue.front());
    queue.pop_front();
    if (!answer) return std::nullopt;
    return QString(*answer);
  }
};

// The address of a page of the three-page fixture site.
std::string siteUrl(const std::string& page);

// Writes the chain site's template, with its start address, to path.
void writeChainTemplate(const QString& path, const std::string& startUrl);

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Opens the window; programFolder defaults to an empty folder of the test's own.
  void openWindow(const QString& programFolder = QString());
  // Runs events until the browser shows a complete page; false after the limit.
  bool waitForPage(std::chrono::milliseconds limit = std::chrono::seconds(10));

  QTemporaryDir m_dir;
  FakeDialogs m_dialogs;
  std::unique_ptr<TQuorAddonPage> m_window;
};

}  // namespace quor::app::testing
