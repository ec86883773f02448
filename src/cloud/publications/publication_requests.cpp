/*
 * Sends the publication requests and turns the result into either the answer's text or an error
 * text for the page. Both call functions take the same steps: get a token and client, post, accept
 * a status from 200 to 299, and otherwise log the reply and hand its text to the failure function
 * for that kind of service. Nothing is retried or kept between calls.
 */
#include "cloud/publications/publication_requests.h"

#include "cloud/client/account_requests.h"
#include "cloud/publications/publication_errors.h"
#include "json/json.h"
#include "logging/log.h"

namespace quenza::cloud::publications {

Result<PublicationReply> post_publication_request(const CloudClient& client, std::string_view access_token,
                                                  std::string url, std::string json_body) {
  HttpRequest r;
  r.method = "POST";
  r.url = std::move(url);
  add_apikey_header(r, client.publishable_key);
  add_bearer(r, access_token);
  set_json_body(r, std::move(json_body));
  r.timeout = client.timeout;
  auto sent = client.http.send(r);
  // Only a request without an answer fails here. A reply with status 500 counts as a success at
  // this level and is judged by the callers.
  if (!sent) return fail(publication_error_text(format("Network error: {}", redact_urls_in(sent.message()))));
  return PublicationReply{sent->response.status, std::move(sent->response.body)};
}

std::string publish_board_failure_text(std::string_view response_text, std::string_view fallback) {
  auto doc = json::parse_strict(response_text);
  // Presence is enough: a code of null still counts, and the body is passed on unchanged. An
  // array, a bare string or HTML gets the fallback.
  if (doc && doc->root().is_object() && (doc->root().find("code") || doc->root().find("error")))
    return std::string(response_text);
  return publication_error_text(fallback);
}

std::string publication_rpc_failure_text(std::string_view response_text, std::string_view fallback) {
  auto doc = json::parse_strict(response_text);
  if (!doc || !doc->root().is_object()) return publication_error_text(fallback);
  const json::Node* message = doc->root().find("message");
  if (!message || !message->is_string()) return publication_error_text(fallback);
  const json::Node* hint = doc->root().find("hint");
  const json::Node* code = doc->root().find("code");
  PublicationErrorBody body;
  // Message "taken", hint "Pick another" and code "P0001" give error "Pick another", code "taken"
  // and sqlstate "P0001". Without a string hint, message fills both error and code.
  body.error = std::string(hint && hint->is_string() ? hint->string() : message->string());
  body.code = std::string(message->string());
  if (code && code->is_string()) body.sqlstate = std::string(code->string());
  return publication_error_json(body);
}

Result<std::string> call_publish_board(std::string json_body, std::string_view fallback) {
  auto [token, client] = TRY(signed_in_client());
  auto reply = TRY(post_publication_request(client, token, client.project_url + "/functions/v1/publish-board",
                                            std::move(json_body)));
  if (reply.status >= 200 && reply.status <= 299) return std::move(reply.text);
  log::debug(kLog, "publish-board failed: {} - {}", status_with_reason(reply.status), redact_urls_in(reply.text));
  return fail(publish_board_failure_text(reply.text, fallback));
}

Result<std::string> call_publication_rpc(std::string_view name, std::string json_body, std::string_view fallback) {
  auto [token, client] = TRY(signed_in_client());
  // The name goes into the path unescaped, so it must already be fit for a URL.
  auto reply = TRY(post_publication_request(client, token, format("{}/rest/v1/rpc/{}", client.project_url, name),
                                            std::move(json_body)));
  if (reply.status >= 200 && reply.status <= 299) return std::move(reply.text);
  log::debug(kLog, "{} failed: {} - {}", name, status_with_reason(reply.status), redact_urls_in(reply.text));
  return fail(publication_rpc_failure_text(reply.text, fallback));
}

}  // namespace quenza::cloud::publications
