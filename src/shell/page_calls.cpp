/*
 * Builds the texts that carry native results, events and channel messages to the page. The two
 * delivery functions wrap a ready JSON payload in an object, and the script function puts a JSON
 * text into a call the page can evaluate. Payloads are not checked here, so callers must pass
 * valid JSON or an empty text, which becomes null.
 */
#include "shell/page_calls.h"

#include "json/writer.h"

namespace quenza::shell {
namespace {

// U+2028 and U+2029 are legal inside JSON strings but ended JavaScript string
// literals in older engines; escaping them costs nothing.
std::string script_safe(std::string_view json) {
  std::string out;
  out.reserve(json.size());
  for (std::size_t i = 0; i < json.size(); ++i) {
    // The bound on i + 2 keeps the look-ahead inside the text. A match consumes three bytes: two
    // by the step below and one by the loop.
    if (i + 2 < json.size() && json[i] == '\xE2' && json[i + 1] == '\x80' &&
        (json[i + 2] == '\xA8' || json[i + 2] == '\xA9')) {
      out += json[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      out += json[i];
    }
  }
  return out;
}

}  // namespace

std::string run_callback_script(std::uint64_t callback_id, std::string_view payload_json) {
  // The && makes the script do nothing on a page that has no bridge object.
  std::string out = "window.__QUENZA__&&window.__QUENZA__.runCallback(";
  out += std::to_string(callback_id);
  out += ',';
  out += script_safe(payload_json.empty() ? std::string_view("null") : payload_json);
  out += ')';
  return out;
}

std::string event_delivery_json(std::string_view event, std::uint32_t event_id,
                                std::string_view payload_json) {
  json::Writer w(false, event.size() + payload_json.size() + 40);
  w.begin_object();
  w.key("event");
  w.string(event);
  w.key("id");
  w.uinteger(event_id);
  w.key("payload");
  w.raw_value(payload_json.empty() ? std::string_view("null") : payload_json);
  w.end_object();
  return w.take();
}

std::string channel_delivery_json(std::uint64_t index, std::string_view message_json, bool end) {
  json::Writer w(false, message_json.size() + 40);
  w.begin_object();
  w.key("index");
  w.uinteger(index);
  // The end marker carries its index but no message; message_json is ignored then.
  if (end) {
    w.key("end");
    w.boolean(true);
  } else {
    w.key("message");
    w.raw_value(message_json.empty() ? std::string_view("null") : message_json);
  }
  w.end_object();
  return w.take();
}

}  // namespace quenza::shell
