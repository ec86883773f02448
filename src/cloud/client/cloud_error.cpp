/*
 * Turns failures into one error value and that value into display text. An HTTP status and body go
 * through cloud_error_from_status, which picks a kind and keeps the body as the text;
 * fmt_cloud_error later chooses the wording from the kind and reads only the fields that kind
 * fills.
 */
#include "cloud/client/cloud_error.h"

#include "logging/format.h"

namespace quenza::cloud {

// Single statuses are tested before the two ranges, since 404 or 429 would otherwise end as a
// plain ClientError. So 422 becomes ClientError, 503 ServerError, and 302, which fits neither
// range, Unknown.
CloudError cloud_error_from_status(std::uint16_t status, std::string body) {
  using K = CloudErrorKind;
  if (status == 401 || status == 403) return CloudError::with_status(K::PermissionDenied, status, std::move(body));
  if (status == 404) return CloudError::with_status(K::NotFound, status, std::move(body));
  // A 408 counts as a network failure, not a ClientError. That kind stores status 0, so the number
  // survives only inside the text.
  if (status == 408) return CloudError::network(format("Request timeout (HTTP {}): {}", status, body));
  if (status == 409) return CloudError::with_status(K::Conflict, status, std::move(body));
  if (status == 413) return CloudError::with_status(K::PayloadTooLarge, status, std::move(body));
  if (status == 429) return CloudError::with_status(K::RateLimited, status, std::move(body));
  if (status >= 500 && status <= 599) return CloudError::with_status(K::ServerError, status, std::move(body));
  if (status >= 400 && status <= 499) return CloudError::with_status(K::ClientError, status, std::move(body));
  return CloudError::unknown(format("Unexpected HTTP {}: {}", status, body));
}

std::string fmt_cloud_error(const CloudError& e) {
  using K = CloudErrorKind;
  switch (e.kind) {
    case K::PermissionDenied: return format("Permission denied (HTTP {}): {}", e.status, e.message);
    case K::Network: return format("Network error: {}", e.message);
    case K::NotFound: return format("Not found (HTTP {}): {}", e.status, e.message);
    case K::Conflict: return format("Conflict (HTTP {}): {}", e.status, e.message);
    case K::SyncVersionConflict:
      return format("Sync version conflict: expected={}, actual={}", e.expected, e.actual);
    case K::BoardNotFound: return format("Board not found or access denied in the cloud: {}", e.message);
    case K::ParentRefused:
      return format("The cloud refused this board's parent ({}): {}",
                    e.cycle ? "board_parent_cycle" : "invalid_parent_board", e.message);
    case K::PayloadTooLarge: return format("Payload too large (HTTP {}): {}", e.status, e.message);
    case K::RateLimited: return format("Rate limited (HTTP {}): {}", e.status, e.message);
    case K::ServerError: return format("Server error (HTTP {}): {}", e.status, e.message);
    case K::ClientError: return format("Client error (HTTP {}): {}", e.status, e.message);
    // Unknown leaves the switch and shares the fallback below with any value outside the
    // enumerators.
    case K::Unknown: break;
  }
  return format("Unknown error: {}", e.message);
}

std::string cloud_error_to_string(CloudError error) { return fmt_cloud_error(error); }

}  // namespace quenza::cloud
