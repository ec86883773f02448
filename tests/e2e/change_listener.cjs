// Listens to one board's element changes with the official Supabase client,
// as a third client beside the apps, and prints each notice as one JSON
// line with the time it arrived: when the backend's notice goes out.
//
//   node change_listener.cjs <project url> <publishable key> <email> <password> <board id>
//
// Closing standard input ends it.
const { boardId, say, signedIn, endWithInput, run } = require("./supabase_peer.cjs");

run(async () => {
  const { supabase } = await signedIn();
  const channel = supabase.channel(`bench:elements:${boardId}`);
  channel.on("postgres_changes", { event: "*", schema: "public", table: "elements", filter: `board_id=eq.${boardId}` }, (m) =>
    say("change", { type: m.eventType, id: (m.new && m.new.id) || (m.old && m.old.id) || null }),
  );
  channel.subscribe((status, err) => say("status", { status, error: err ? String(err.message ?? err) : null }));
  endWithInput(supabase);
});
