// Listens to one board's element changes with the official Supabase client,
// as a third client beside the apps, and prints each notice as one JSON
// line with the time it arrived: when the backend's notice goes out.
//
//   node change_listener.cjs <project url> <publishable key> <email> <password> <board id>
//
// Closing standard input ends it.
const path = require("node:path");
const { createRequire } = require("node:module");
const backend = createRequire(path.join(__dirname, "..", "..", "backend", "package.json"));
const { createClient } = backend("@supabase/supabase-js");
const WebSocket = backend("ws");

const [url, key, email, password, boardId] = process.argv.slice(2);
const say = (event, fields = {}) => process.stdout.write(JSON.stringify({ event, at: Date.now(), ...fields }) + "\n");

async function main() {
  const supabase = createClient(url, key, {
    auth: { persistSession: false, autoRefreshToken: false },
    realtime: { transport: WebSocket },
  });
  const signed = await supabase.auth.signInWithPassword({ email, password });
  if (signed.error) throw signed.error;
  await supabase.realtime.setAuth(signed.data.session.access_token);
  const channel = supabase.channel(`bench:elements:${boardId}`);
  channel.on("postgres_changes", { event: "*", schema: "public", table: "elements", filter: `board_id=eq.${boardId}` }, (m) =>
    say("change", { type: m.eventType, id: (m.new && m.new.id) || (m.old && m.old.id) || null }),
  );
  channel.subscribe((status, err) => say("status", { status, error: err ? String(err.message ?? err) : null }));
  process.stdin.resume();
  process.stdin.on("end", () => {
    void supabase.removeAllChannels().finally(() => process.exit(0));
  });
}

main().catch((e) => {
  say("failed", { error: String(e?.message ?? e) });
  process.exit(1);
});
