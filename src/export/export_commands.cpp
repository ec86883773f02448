/*
 * Carries an export from the save dialog to the written file in two commands. The first checks the
 * request, shows the dialog, checks the answer and records the path in the authorisations; the
 * second decodes the path from a header, checks it again, takes it out of the authorisations and
 * writes the body. The authorisations are the only link between the two, so a save succeeds only
 * after a pick has recorded the same path.
 */
#include "export/export_commands.h"

#include <variant>

#include "core/ascii.h"
#include "export/base64.h"
#include "export/export_path.h"
#include "export/write_export.h"
#include "files/capped_read.h"

namespace quenza::export_file {

namespace {

// Accepts tabs and printable ASCII. A header with any other byte is reported as missing, not as
// bad Base64.
bool header_text_ok(std::string_view value) {
  for (unsigned char c : value)
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return false;
  return true;
}

// Compares whole components, so "/home/../a.png" climbs out while "/home/a..b.png" does not.
bool climbs_out(std::string_view path) {
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (path.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

std::string bare_file_name(std::string_view name, std::string_view lower_extension) {
  // Both kinds of slash count as separators, so "a\b.png" also gives "b.png".
  if (const std::size_t cut = name.find_last_of("/\\"); cut != std::string_view::npos)
    name = name.substr(cut + 1);
  if (name.empty() || name == "." || name == "..") return "export." + std::string(lower_extension);
  return std::string(name);
}

Result<SaveDialogRequest> export_dialog_request(std::string_view default_name,
                                                std::string_view extension) {
  const std::string lower = ascii_lower(extension);
  // The format test, the filter and the fallback name all use the lower-cased extension: "PNG"
  // gives the filter name "PNG" and the filter extension "png".
  if (!is_export_format(lower)) return fail("Unsupported export extension: " + lower);
  return SaveDialogRequest{bare_file_name(default_name, lower), ascii_upper(lower), {lower}};
}

Result<std::string> file_url_to_path(std::string_view url) {
  const std::string_view scheme = "file://";
  if (url.size() < scheme.size() || ascii_lower(url.substr(0, scheme.size())) != scheme)
    return fail("not a file URL: " + std::string(url));
  std::string_view rest = url.substr(scheme.size());
  const std::size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return fail("the URL has no path: " + std::string(url));
  const std::string_view host = rest.substr(0, slash);
  if (!host.empty() && ascii_lower(host) != "localhost")
    return fail("the URL names another host: " + std::string(host));
  rest = rest.substr(slash);
  // The query and fragment are cut off before decoding, so an escaped "%3F" or "%23" stays in the
  // file name as "?" or "#".
  if (const std::size_t cut = rest.find_first_of("?#"); cut != std::string_view::npos)
    rest = rest.substr(0, cut);
  std::string path;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] != '%') {
      path.push_back(rest[i]);
      continue;
    }
    // The bound lets an escape end exactly at the end of the text but refuses a cut-off "%2". The
    // second digit is read only when the first was valid, so it is within the bound too. For "%20"
    // the digits 2 and 0 give 32, a space.
    const int hi = i + 2 < rest.size() ? hex_digit_value(rest[i + 1]) : -1;
    const int lo = hi >= 0 ? hex_digit_value(rest[i + 2]) : -1;
    if (lo < 0) return fail("bad percent escape in " + std::string(url));
    path.push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  return path;
}

// Checks the chosen path and records it for one export. A cancelled dialog is a success without a
// path and records nothing.
Result<std::optional<std::string>> accept_export_choice(ExportAuthorizations& authorizations,
                                                        const SaveDialogAnswer& answer) {
  if (answer.kind == SaveDialogAnswer::Kind::Cancelled) return std::optional<std::string>();
  std::string path = answer.value;
  if (answer.kind == SaveDialogAnswer::Kind::Url) {
    auto converted = file_url_to_path(answer.value);
    if (!converted) return fail("Could not resolve the chosen path: " + converted.message());
    path = std::move(*converted);
  }
  // validate_export_path requires valid UTF-8, and neither a raw path nor percent-decoded bytes
  // guarantee it.
  if (!files::is_valid_utf8(path)) return fail("Chosen path is not valid UTF-8");
  TRY(validate_export_path(path));
  // The dialog answers a file in the folder the user picked; a path that
  // climbs out of a folder is no such answer.
  if (climbs_out(path)) return fail("Invalid export path: the chosen path leaves its folder");
  // Comes after every check, so a refused path is never left authorised.
  authorizations.insert(path);
  return std::optional<std::string>(std::move(path));
}

void pick_export_path(std::shared_ptr<ExportAuthorizations> authorizations,
                      SaveDialogService& dialog, std::string_view default_name,
                      std::string_view extension, PickDone done) {
  auto request = export_dialog_request(default_name, extension);
  // The dialog is not shown for a refused extension; done then runs before this function returns.
  if (!request) return done(std::move(request).error());
  // The answer may arrive after the caller has returned, so the callback owns its share of the
  // authorisations and the done function.
  dialog.show_save_dialog(*request, [authorizations = std::move(authorizations),
                                     done = std::move(done)](SaveDialogAnswer answer) {
    done(accept_export_choice(*authorizations, answer));
  });
}

Result<void> save_export_file(ExportAuthorizations& authorizations,
                              const shell::Headers& headers,
                              const shell::CommandPayload& payload) {
  const std::string* header = headers.find(kExportPathHeader);
  if (!header || !header_text_ok(*header)) return fail("Missing x-export-path header");
  auto decoded = decode_base64(*header);
  if (!decoded) return fail("x-export-path is not valid base64");
  if (!files::is_valid_utf8(*decoded)) return fail("Export path is not UTF-8");
  // The path comes back unchanged, so its key is the one recorded at the pick if the page sends
  // the same path.
  const std::string path = TRY(validate_export_path(*decoded));

  // Used up before the body is looked at: a path serves one attempt.
  if (!authorizations.take(path))
    return fail("Export path was not issued by the save dialog; re-open the export dialog");
  const auto* body = std::get_if<shell::Bytes>(&payload);
  if (!body) return fail("save_export_file expects a raw body");
  return write_export_file(path, *body);
}

}  // namespace quenza::export_file
