#pragma once

// A Dialogs that records what the editor asked and answers the save dialog from prepared names.

#include <deque>
#include <optional>
#include <vector>

#include "extractor/app/dialogs.h"

namespace quor::authoring::testing {

class FakeDialogs : public app::Dialogs {
 public:
  void message(const QString& text, const QString&) override { messages.push_back(text); }
  Answer ask(const QString& text, const QString&) override {
    messages.push_back(text);
    return Answer::kCancel;
  }
  // The next prepared name; cancelled when none is left.
  std::optional<QString> saveFileName(FileRequest& request) override {
    saveRequests.push_back(request);
    if (saveReplies.empty()) return std::nullopt;
    std::optional<QString> reply = saveReplies.front();
    saveReplies.pop_front();
    return reply;
  }
  std::optional<QString> openFileName(FileRequest& request) override {
    openRequests.push_back(request);
    return std::nullopt;
  }

  std::vector<QString> messages;
  std::vector<FileRequest> saveRequests;
  std::vector<FileRequest> openRequests;
  std::deque<std::optional<QString>> saveReplies;
};

}  // namespace quor::authoring::testing
