/*
 * Decides how a change notice is applied and merges simultaneous pulls of one id.
 * apply_remote_change checks the table, gets a token and client and enters shared_pull, where the
 * first caller for an id leads and later ones wait on its Flight. The process-wide map has a mutex
 * and so has each Flight; where both are held, the map's is taken first. No lock is held across a
 * co_await.
 */
#include "cloud/realtime/remote_change.h"

#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "files/log.h"
#include "logging/format.h"

namespace quenza::cloud::realtime {
namespace {

constexpr std::string_view kTarget = "app_lib::cloud::realtime";

// One board's pull in flight. The leader publishes its outcome once; a
// flight that ends without one (the leader's task went away) tells its
// followers to pull for themselves.
struct Flight {
  // Guards the fields below. Once ended is true it stays true, and an ended flight with a null
  // outcome means the leader left without a result.
  std::mutex mutex;
  bool ended = false;
  std::shared_ptr<const TargetedPullOutcome> outcome;
  std::vector<std::shared_ptr<runtime::Wakeup>> waiting;

  void end(std::shared_ptr<const TargetedPullOutcome> result) {
    std::vector<std::shared_ptr<runtime::Wakeup>> wake;
    {
      std::lock_guard lock(mutex);
      // The first call wins: after a normal publication LeaderCleanup calls end(nullptr) as well,
      // and that must not wipe the outcome.
      if (ended) return;
      ended = true;
      outcome = std::move(result);
      wake.swap(waiting);
    }
    // Followers are woken after the lock is released, since they take the same mutex next.
    for (auto& w : wake) w->wake();
  }
};

// RemotePullFlights: keyed by the id byte for byte; an entry lives only while
// its leader's pull runs.
struct Flights {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<Flight>, std::less<>> by_id;
};
Flights& flights() {
  // The map is never destroyed, so a leader unwinding during process exit can still remove its
  // entry.
  static Flights* f = new Flights;
  return *f;
}

void remove_flight(const std::string& id, const std::shared_ptr<Flight>& flight) {
  auto& f = flights();
  std::lock_guard lock(f.mutex);
  auto it = f.by_id.find(id);
  // The pointer is compared because the leader removes twice. Between the two calls a new caller
  // may have started a flight under the same id, and that entry must stay.
  if (it != f.by_id.end() && it->second == flight) f.by_id.erase(it);
}

// Removes the leader's entry and, unless an outcome was published, ends the
// flight without one: also when the leader's task unwinds mid-pull.
struct LeaderCleanup {
  std::string id;
  std::shared_ptr<Flight> flight;
  ~LeaderCleanup() {
    remove_flight(id, flight);
    flight->end(nullptr);
  }
};

runtime::Task<std::optional<TargetedPullOutcome>> wait_for(std::shared_ptr<Flight> flight) {
  auto wake = std::make_shared<runtime::Wakeup>();
  {
    std::lock_guard lock(flight->mutex);
    // Checking ended and registering happen under one lock, so an end cannot slip in between and
    // leave this caller asleep.
    if (!flight->ended) flight->waiting.push_back(wake);
    else wake->wake();
  }
  co_await wake->wait();
  std::lock_guard lock(flight->mutex);
  if (!flight->outcome) co_return std::nullopt;
  co_return std::optional<TargetedPullOutcome>(*flight->outcome);
}

runtime::Task<TargetedPullOutcome> shared_pull(const RemotePullServices& services, const shell::CommandRequest& request,
                                               CloudClient client, std::string token, std::string id) {
  std::shared_ptr<Flight> flight;
  bool leader = false;
  {
    auto& f = flights();
    // Lookup and insertion share one lock, so of two simultaneous callers exactly one becomes the
    // leader.
    std::lock_guard lock(f.mutex);
    auto it = f.by_id.find(id);
    if (it != f.by_id.end()) {
      flight = it->second;
    } else {
      flight = std::make_shared<Flight>();
      f.by_id.emplace(id, flight);
      leader = true;
    }
  }
  if (!leader) {
    auto shared = co_await wait_for(flight);
    // This tests for a published outcome, not a successful one. A failed pull is shared too, and
    // each follower then runs its own full pull in apply_remote_change.
    if (shared) co_return std::move(*shared);
    // The leader went away before it published: pull without sharing.
    co_return co_await services.targeted_pull(request, std::move(client), std::move(token), std::move(id));
  }
  LeaderCleanup cleanup{id, flight};
  TargetedPullOutcome outcome = co_await services.targeted_pull(request, std::move(client), std::move(token), id);
  // Removal comes before publication: a caller arriving now starts afresh.
  remove_flight(id, flight);
  flight->end(std::make_shared<const TargetedPullOutcome>(outcome));
  co_return outcome;
}

}  // namespace

std::size_t remote_pull_followers_waiting() {
  auto& f = flights();
  std::lock_guard lock(f.mutex);
  std::size_t n = 0;
  for (const auto& [id, flight] : f.by_id) {
    std::lock_guard flight_lock(flight->mutex);
    n += flight->waiting.size();
  }
  return n;
}

std::size_t remote_pull_flights_in_progress() {
  auto& f = flights();
  std::lock_guard lock(f.mutex);
  return f.by_id.size();
}

runtime::Task<TargetedPullOutcome> apply_remote_change(const RemotePullServices& services,
                                                       const shell::CommandRequest& request, std::string table,
                                                       std::string id) {
  if (table != "boards" && table != "elements")
    co_return Error(format("apply_remote_change: unsupported table '{}'. Allowed: {}", table,
                           R"(["boards", "elements"])"));
  if (!id.empty()) {
    files::log::debug(kTarget, format("apply_remote_change: table={} id={} → targeted pull", table, id));
    Result<std::string> token = co_await services.access_token();
    // A missing token or client ends the command here, without trying the full pull.
    if (!token) co_return token.error();
    Result<CloudClient> client = services.client();
    if (!client) co_return client.error();
    TargetedPullOutcome outcome = co_await shared_pull(services, request, std::move(*client), std::move(*token), id);
    // Also true for a success without a board, so having nothing to apply does not trigger the
    // full pull.
    if (outcome) co_return outcome;
    files::log::warn(kTarget, format("apply_remote_change: targeted pull for {}/{} failed ({}), falling back to "
                                       "sync_from_cloud",
                                       table, id, outcome.message()));
  } else {
    files::log::debug(kTarget, format("apply_remote_change: table={} id empty → full pull", table));
  }
  Result<void> full = co_await services.full_pull(request);
  if (!full) co_return full.error();
  co_return std::optional<model::BoardData>{};
}

}  // namespace quenza::cloud::realtime
