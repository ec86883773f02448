// Realtime is served on the server's own port: a supabase-js client
// subscribed there sees a board written through the REST API, and another
// user's subscription does not.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { startInstance, type Instance } from "./helpers/instance.ts";

let it: Instance;
before(async () => {
  it = await startInstance();
});
after(async () => it?.stop());

async function subscribe(user: Awaited<ReturnType<Instance["user"]>>, seen: string[]): Promise<void> {
  user.client.realtime.setAuth(user.accessToken);
  const channel = user.client
    .channel(`quenza:desktop:boards:user:${user.id}`)
    .on("postgres_changes" as never, { event: "*", schema: "public", table: "boards", filter: `user_id=eq.${user.id}` } as never,
      (msg: { new?: { id?: string } }) => {
        if (msg.new?.id) seen.push(msg.new.id);
      });
  await new Promise<void>((resolve, reject) => {
    const t = setTimeout(() => reject(new Error("subscription timed out")), 15000);
    channel.subscribe((status: string) => {
      if (status === "SUBSCRIBED") {
        clearTimeout(t);
        resolve();
      }
    });
  });
}

test("a change written through REST reaches its owner's subscription on the same port, and no one else's", async () => {
  const owner = await it.user();
  const other = await it.user();
  const ownerSaw: string[] = [];
  const otherSaw: string[] = [];
  await subscribe(owner, ownerSaw);
  await subscribe(other, otherSaw);
  assert.equal((await owner.client.from("boards").insert({ id: "live-1", name: "Live" })).error, null);
  const deadline = Date.now() + 10000;
  while (!ownerSaw.includes("live-1") && Date.now() < deadline) await new Promise((r) => setTimeout(r, 20));
  assert.deepEqual(ownerSaw, ["live-1"]);
  await new Promise((r) => setTimeout(r, 300));
  assert.deepEqual(otherSaw, []);
  await owner.client.removeAllChannels();
  await other.client.removeAllChannels();
});
