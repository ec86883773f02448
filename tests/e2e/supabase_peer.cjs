// What the helper clients beside the apps share: the official Supabase
// client from the backend's packages, signed in with the account the command
// line names, each notice printed as one JSON line with the time it arrived,
// and the end when standard input closes.
//
// Command line: <project url> <publishable key> <email> <password> <board id>
const path = require("node:path");
const { createRequire } = require("node:module");
const backend = createRequire(path.join(__dirname, "..", "..", "backend", "package.json"));
const { createClient } = backend("@supabase/supabase-js");
const WebSocket = backend("ws");

const [url, key, email, password, boardId] = process.argv.slice(2);
const say = (event, fields = {}) => process.stdout.write(JSON.stringify({ event, at: Date.now(), ...fields }) + "\n");

// A client signed in as the command line's account, its realtime socket
// carrying the session's token; answers the client and the user's id.
async function signedIn() {
  const supabase = createClient(url, key, {
    auth: { persistSession: false, autoRefreshToken: false },
    realtime: { transport: WebSocket },
  });
  const signed = await supabase.auth.signInWithPassword({ email, password });
  if (signed.error) throw signed.error;
  await supabase.realtime.setAuth(signed.data.session.access_token);
  return { supabase, userId: signed.data.user.id };
}

// Leaves every channel and ends the process once standard input closes.
function endWithInput(supabase) {
  process.stdin.resume();
  process.stdin.on("end", () => {
    void supabase.removeAllChannels().finally(() => process.exit(0));
  });
}

// Runs `main`; a failure is printed as the line "failed" and ends the process.
function run(main) {
  main().catch((e) => {
    say("failed", { error: String(e?.message ?? e) });
    process.exit(1);
  });
}

module.exports = { boardId, say, signedIn, endWithInput, run };
