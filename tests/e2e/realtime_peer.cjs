// A second person on a shared board, played with the official Supabase
// client: signs in, joins the board's private presence and broadcast
// channels and prints what arrives as one JSON line each.
//
//   node realtime_peer.cjs <project url> <publishable key> <email> <password> <board id>
//
// Lines on standard input: {"cursor": {x, y}} or {"selection": {x, y, width,
// height}} are broadcast as this user's; closing standard input ends it.
const { boardId, say, signedIn, endWithInput, run } = require("./supabase_peer.cjs");

run(async () => {
  const { supabase, userId } = await signedIn();

  const cast = supabase.channel(`quenza:broadcast:board:${boardId}`, { config: { private: true, broadcast: { self: false } } });
  for (const event of ["cursor", "selection"]) {
    cast.on("broadcast", { event }, (m) => say(event, { payload: m.payload }));
  }
  cast.subscribe((status, err) => say("broadcast-status", { status, error: err ? String(err.message ?? err) : null }));

  const presence = supabase.channel(`quenza:presence:board:${boardId}`, { config: { private: true, presence: { key: userId } } });
  presence.on("presence", { event: "sync" }, () => {
    const users = Object.values(presence.presenceState()).flat().map((m) => m.userId);
    say("presence", { users });
  });
  presence.subscribe(async (status) => {
    say("presence-status", { status });
    if (status === "SUBSCRIBED") await presence.track({ userId, displayName: "Peer", color: "#3b82f6", joinedAt: Date.now() });
  });

  let buffered = "";
  process.stdin.on("data", (chunk) => {
    buffered += chunk;
    let nl;
    while ((nl = buffered.indexOf("\n")) >= 0) {
      const line = buffered.slice(0, nl);
      buffered = buffered.slice(nl + 1);
      if (!line.trim()) continue;
      const command = JSON.parse(line);
      for (const event of ["cursor", "selection"]) {
        if (command[event]) void cast.send({ type: "broadcast", event, payload: { userId, ...command[event], sentAt: Date.now() } });
      }
    }
  });
  endWithInput(supabase);
  say("ready", { userId });
});
