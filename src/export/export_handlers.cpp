// pick_export_path and save_export_file in the command table.
#include <memory>
#include <optional>

#include "export/export.h"
#include "lib/handlers.h"

namespace quenza::export_file {
namespace {

struct PickExportPathArgs {
  std::string defaultName;
  std::string extension;
};
// Lists the members for Boost.Describe; a field added to the struct is invisible to reflection
// until it is named here too.
BOOST_DESCRIBE_STRUCT(PickExportPathArgs, (), (defaultName, extension))

}  // namespace

void register_export_commands(lib::HandlerRegistry& r) {
  r.task<PickExportPathArgs>("pick_export_path", [](lib::CommandContext& c,
                                                   PickExportPathArgs a) -> runtime::Task<Result<lib::Answer>> {
    auto authorizations = CO_TRY(c.state<ExportAuthorizations>("ExportAuthorizations"));
    auto dialog = CO_TRY(c.state<SaveDialogService>("SaveDialogService"));
    const std::string name = std::move(a.defaultName);
    const std::string extension = std::move(a.extension);

    // The dialog answers from the main thread whenever the user is done.
    using Choice = Result<std::optional<std::string>>;
    // The callback runs outside this task, so both sides share ownership of the result slot and
    // the wakeup instead of the callback pointing into the task's frame.
    auto choice = std::make_shared<std::optional<Choice>>();
    auto chosen = std::make_shared<runtime::Wakeup>();
    // The result is stored before the wake, because the task reads it as soon as it resumes. For a
    // refused extension this callback runs before the wait below is reached, so the wait relies on
    // an earlier wake being remembered.
    pick_export_path(authorizations, *dialog, name, extension, [choice, chosen](Choice r) {
      choice->emplace(std::move(r));
      chosen->wake();
    });
    co_await chosen->wait();

    Choice result = std::move(**choice);
    if (!result) co_return std::move(result).error();
    // An empty choice means the user cancelled; the page gets null, not an error.
    if (!*result) co_return lib::Answer::null();
    co_return lib::Answer::string(**result);
  });

  // Registered for a raw body because save_export_file accepts its bytes in no other payload; the
  // path travels in a header instead.
  r.task("save_export_file", [](lib::CommandContext& c) -> runtime::Task<Result<lib::Answer>> {
    auto authorizations = CO_TRY(c.state<ExportAuthorizations>("ExportAuthorizations"));
    auto& request = c.request;
    // Writing and flushing can take long, so the work goes through run_blocking. The lambda may
    // capture by reference because the task stays suspended, with its locals alive, until the work
    // is done.
    Result<void> saved = co_await runtime::run_blocking(
        [&] { return save_export_file(*authorizations, request.headers, request.payload); });
    if (!saved) co_return std::move(saved).error();
    co_return lib::Answer::null();
  }, lib::kRawBody);
}

}  // namespace quenza::export_file
