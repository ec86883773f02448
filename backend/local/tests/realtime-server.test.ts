// Realtime as the local server mounts it, through supabase-js with real
// sign-ins: changes made through the REST API reach the subscriber, and a
// token swapped for a bad one closes the channel.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { startInstance, type Instance } from "./helpers/instance.ts";

let inst: Instance;

before(async () => {
  inst = await startInstance();
});

after(async () => {
  await inst?.stop();
});

function waitFor<T>(list: T[], pred: (v: T) => boolean, ms = 5000): Promise<T> {
  return new Promise((resolve, reject) => {
    const started = Date.now();
    const tick = () => {
      const found = list.find(pred);
      if (found) return resolve(found);
      if (Date.now() - started > ms) return reject(new Error("nothing matching arrived"));
      setTimeout(tick, 20);
    };
    tick();
  });
}

test("a signed-in subscriber hears its own REST writes, and a bad token at refresh closes the channel", async () => {
  const u = await inst.user();
  const changes: any[] = [];
  const system: any[] = [];
  const ch = u.client
    .channel(`quenza:desktop:boards:user:${u.id}`)
    .on("postgres_changes", { event: "*", schema: "public", table: "boards", filter: `user_id=eq.${u.id}` }, (p) => changes.push(p))
    .on("system", {}, (p) => system.push(p));
  await new Promise<void>((resolve, reject) => ch.subscribe((s, err) => (s === "SUBSCRIBED" ? resolve() : s === "CHANNEL_ERROR" ? reject(err) : undefined)));

  const { error } = await u.client.from("boards").insert({ id: "rt-server-board", name: "Live" });
  assert.equal(error, null);
  const ins = await waitFor(changes, (c) => c.eventType === "INSERT");
  assert.equal(ins.new.id, "rt-server-board");
  await u.client.from("boards").update({ zoom: 2 }).eq("id", "rt-server-board");
  const upd = await waitFor(changes, (c) => c.eventType === "UPDATE");
  assert.equal(upd.new.zoom, 2);

  // Another account's writes to its own boards do not reach this subscriber.
  const other = await inst.user();
  await other.client.from("boards").insert({ id: "rt-other-board", name: "Not yours" });
  await u.client.realtime.setAuth("not.a.token");
  const refusal = await waitFor(system, (p) => p.status === "error");
  assert.match(refusal.message, /Invalid token/);
  assert.ok(changes.every((c) => (c.new?.id ?? c.old?.id) === "rt-server-board"));
  await u.client.removeAllChannels();
});
