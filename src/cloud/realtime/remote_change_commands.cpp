/*
 * Exposes the change handler as a command: it keeps the installed services behind a mutex, takes a
 * snapshot of them for each call and turns the outcome into the board as JSON, null, or an error.
 * The services have to be set before the command can succeed.
 */
#include "cloud/realtime/remote_change_commands.h"

#include <mutex>

#include <boost/describe.hpp>

#include "lib/handlers.h"

namespace quenza::cloud::realtime {
namespace {

struct ApplyRemoteChangeArgs {
  std::string table;
  std::string id;
};
// A field added to the struct must be listed here too, or reflection does not see it.
BOOST_DESCRIBE_STRUCT(ApplyRemoteChangeArgs, (), (table, id))

std::mutex services_mutex;
std::shared_ptr<const RemotePullServices> installed;

// The returned pointer keeps the services alive for a running command even if they are replaced
// meanwhile; apply_remote_change uses them by reference across its waits.
std::shared_ptr<const RemotePullServices> current_services() {
  std::lock_guard lock(services_mutex);
  return installed;
}

}  // namespace

void set_remote_pull_services(RemotePullServices services) {
  std::lock_guard lock(services_mutex);
  installed = std::make_shared<const RemotePullServices>(std::move(services));
}

void register_remote_change_commands(lib::HandlerRegistry& r) {
  r.task<ApplyRemoteChangeArgs>("apply_remote_change", [](lib::CommandContext& c, ApplyRemoteChangeArgs a)
                                                            -> runtime::Task<Result<lib::Answer>> {
    auto services = current_services();
    if (!services) co_return Error("apply_remote_change: the pull is not set up");
    auto outcome = co_await apply_remote_change(*services, c.request, std::move(a.table), std::move(a.id));
    if (!outcome) co_return std::move(outcome).error();
    if (!*outcome) co_return lib::Answer::null();
    co_return lib::Answer::json_text(model::to_compact(**outcome));
  });
}

}  // namespace quenza::cloud::realtime
