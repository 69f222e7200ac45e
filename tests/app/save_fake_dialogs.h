#pragma once

// A Dialogs that records what the window asked and answers from prepared replies.

#include <deque>
#include <optional>
#include <vector>

#include "extractor/app/dialogs.h"
#include "extractor/results/collation.h"

namespace quor::app::testing {

class FakeDialogs : public Dialogs {
 public:
  struct Message {
    QString text;
    QString title;
  };

  void message(const QString& text, const QString& title) override {
    messages.push_back({text, title});
  }
  Answer ask(const QString& text, const QString&) override {
    questions.push_back(text);
    return Answer::kCancel;
  }
  // Answers with the next prepared reply: a name, and the type index the user picked (or -1
  // to leave the one the request showed). No reply left: cancelled.
  std::optional<QString> saveFileName(FileRequest& request) override {
    saveRequests.push_back(request);
    if (saveReplies.empty()) return std::nullopt;
    const auto [name, type] = saveReplies.front();
    saveReplies.pop_front();
    if (type >= 0) request.selectedFilter = type;
    return name;
  }
  std::optional<QString> openFileName(FileRequest& request) override {
    openRequests.push_back(request);
    return std::nullopt;
  }

  std::vector<Message> messages;
  std::vector<QString> questions;
  std::vector<FileRequest> saveRequests;
  std::vector<FileRequest> openRequests;
  std::deque<std::pair<std::optional<QString>, int>> saveReplies;
};

inline Collation rootCollation() {
  auto c = Collation::open("");
  return std::move(c).value();
}

}  // namespace quor::app::testing
