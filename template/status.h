#pragma once

#include <cassert>
#include <optional>
#include <string>
#include <utility>

namespace quor {

// The one error type the engine's boundaries return. An ok status carries no message.
class Status {
 public:
  Status() = default;
  static Status ok() { return Status(); }
  static Status error(std::string message) { return Status(std::move(message)); }

  bool isOk() const { return !m_message.has_value(); }
  explicit operator bool() const { return isOk(); }
  // REQUIRES: !isOk().
  const std::string& message() const { return *m_message; }
  std::string toString() const { return isOk() ? std::string("OK") : *m_message; }

 private:
  explicit Status(std::string message) : m_message(std::move(message)) {}
  std::optional<std::string> m_message;
};

// A value or the error that prevented it: always exactly one of the two.
template <typename T>
class Result {
 public:
  Result(T value) : m_value(std::move(value)) {}  // NOLINT: implicit by design
  // REQUIRES: !status.isOk(). An ok status carries neither a value nor an error; passing one is
  // a programming error that debug builds stop at, and other builds turn into an error that says
  // so, so that no caller ever reads the message of an ok status.
  Result(Status status) : m_status(std::move(status)) {  // NOLINT
    assert(!m_status.isOk() && "a Result needs a value or an error, not an ok Status");
    if (m_status.isOk()) m_status = Status::error(kNoValueNoError);
  }
  static Result failure(std::string message) { return Result(Status::error(std::move(message))); }

  // The error a Result made from an ok status holds.
  static constexpr char kNoValueNoError[] =
      "internal error: a result was made from a success that carried no value";

  bool isOk() const { return m_value.has_value(); }
  explicit operator bool() const { return isOk(); }
  // REQUIRES: isOk().
  T& value() & { return *m_value; }
  const T& value() const& { return *m_value; }
  T&& value() && { return std::move(*m_value); }
  T* operator->() { return &*m_value; }
  const T* operator->() const { return &*m_value; }
  T& operator*() { return *m_value; }
  const T& operator*() const { return *m_value; }
  // The error; an ok status when a value is held.
  const Status& status() const { return m_status; }

 private:
  std::optional<T> m_value;
  Status m_status;
};

}  // namespace quor
