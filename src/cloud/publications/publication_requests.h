// The requests behind the publication commands: the edge function
// `publish-board` and the publication procedures. Each obtains the access
// token and a new cloud client first; their refusals come back as plain
// text, everything after them as the JSON error text of publication_errors.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "cloud/client/cloud_client.h"
#include "core/result.h"

namespace quenza::cloud::publications {

struct PublicationReply {
  std::uint16_t status = 0;
  std::string text;  // empty when the body could not be read
};

// One POST with the key, the bearer token and a JSON body. A request that
// gets no answer fails with the error text of "Network error: {}".
Result<PublicationReply> post_publication_request(const CloudClient& client, std::string_view access_token,
                                                  std::string url, std::string json_body);

// publish-board: the answer's text on 2xx. Otherwise the service's own JSON
// error body (an object with `code` or `error`) byte for byte, else the
// error text of `fallback`.
Result<std::string> call_publish_board(std::string json_body, std::string_view fallback);

// A procedure of the REST endpoint: the answer's text on 2xx. Otherwise an
// error object with a string `message` becomes {"error": hint or message,
// "code": message, "sqlstate": its code}, anything else the error text of
// `fallback`.
Result<std::string> call_publication_rpc(std::string_view name, std::string json_body, std::string_view fallback);

// The pure halves of the two, for a reply already in hand.
std::string publish_board_failure_text(std::string_view response_text, std::string_view fallback);
std::string publication_rpc_failure_text(std::string_view response_text, std::string_view fallback);

}  // namespace quenza::cloud::publications
