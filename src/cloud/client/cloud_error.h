// The one error type of every backend and object-store request.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>

#include "core/result.h"

namespace quenza::cloud {

enum class CloudErrorKind {
  PermissionDenied,
  Network,
  NotFound,
  Conflict,
  SyncVersionConflict,
  BoardNotFound,
  ParentRefused,
  PayloadTooLarge,
  RateLimited,
  ServerError,
  ClientError,
  Unknown,
};

struct CloudError {
  CloudErrorKind kind = CloudErrorKind::Unknown;
  std::uint16_t status = 0;  // kinds that carry an HTTP status
  std::string message;       // the text of every kind but SyncVersionConflict
  std::int64_t expected = 0, actual = 0;  // SyncVersionConflict
  bool cycle = false;                     // ParentRefused

  static CloudError network(std::string text) { return {CloudErrorKind::Network, 0, std::move(text)}; }
  static CloudError unknown(std::string text) { return {CloudErrorKind::Unknown, 0, std::move(text)}; }
  static CloudError with_status(CloudErrorKind kind, std::uint16_t status, std::string text) {
    return {kind, status, std::move(text)};
  }
  static CloudError board_not_found(std::string text) { return {CloudErrorKind::BoardNotFound, 0, std::move(text)}; }
  static CloudError parent_refused(bool cycle, std::string text) {
    CloudError e{CloudErrorKind::ParentRefused, 0, std::move(text)};
    e.cycle = cycle;
    return e;
  }
  static CloudError sync_version_conflict(std::int64_t expected, std::int64_t actual) {
    CloudError e{CloudErrorKind::SyncVersionConflict, 0, {}};
    e.expected = expected;
    e.actual = actual;
    return e;
  }
};

// The kind of an answer with a failure status; the body is kept as the text.
CloudError cloud_error_from_status(std::uint16_t status, std::string body);

// The display text ("Not found (HTTP 404): ...").
std::string fmt_cloud_error(const CloudError& error);
std::string cloud_error_to_string(CloudError error);

// A value or a CloudError.
template <class T>
class [[nodiscard]] CloudResult {
 public:
  CloudResult(T value) : data_(std::in_place_index<0>, std::move(value)) {}
  CloudResult(CloudError error) : data_(std::in_place_index<1>, std::move(error)) {}
  bool ok() const { return data_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { return std::get<0>(data_); }
  const T& value() const& { return std::get<0>(data_); }
  T&& value() && { return std::get<0>(std::move(data_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  const CloudError& error() const& { return std::get<1>(data_); }
  CloudError&& error() && { return std::get<1>(std::move(data_)); }

 private:
  std::variant<T, CloudError> data_;
};

struct Done {};

}  // namespace quenza::cloud
