// Figures for the local backend, each beside its floor: the same statements
// sent straight to PostgreSQL as the same role, without the HTTP server.
//
//   (cd backend && node --import tsx ../bench/backend/backend_bench.ts)
//
// Prints medians (and p95 where it matters); asserts nothing. With
// QUENZA_BENCH_QUICK=1 (the test run) each step runs a few times, at small
// sizes, and the figures mean nothing.
import { withClaims } from "../../backend/local/src/db/index.ts";
import { startInstance, type Instance } from "../../backend/local/tests/helpers/instance.ts";

type User = Awaited<ReturnType<Instance["user"]>>;

function element(id: string, z: number) {
  return { id, element_type: "note", x: z, y: z * 2, width: 120, height: 80, rotation: 0, z_index: z, locked: false, data: { text: `note ${id}`, color: "#ffd" } };
}

function elements(prefix: string, n: number) {
  return Array.from({ length: n }, (_, i) => element(`${prefix}${i}`, i));
}

function quantile(samples: number[], q: number): number {
  const s = [...samples].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor(q * s.length))];
}

function report(name: string, budget: string, server: number[], floor?: number[]): void {
  const f = (v: number) => v.toFixed(1).padStart(7);
  const line = `${name.padEnd(52)} median ${f(quantile(server, 0.5))} ms  p95 ${f(quantile(server, 0.95))} ms`;
  const floorText = floor ? `   floor median ${f(quantile(floor, 0.5))} ms  p95 ${f(quantile(floor, 0.95))} ms` : "";
  console.log(`${line}${floorText}   (budget ${budget})`);
}

async function timed(fn: () => Promise<unknown>): Promise<number> {
  const t = performance.now();
  await fn();
  return performance.now() - t;
}

/** One procedure call; `args` may come already serialised, as a client holds its request ready before sending. */
async function rpc(it: Instance, user: User, name: string, args: unknown): Promise<unknown> {
  const res = await fetch(`${it.url}/rest/v1/rpc/${name}`, {
    method: "POST",
    headers: { apikey: it.publishableKey, authorization: `Bearer ${user.accessToken}`, "content-type": "application/json" },
    body: typeof args === "string" ? args : JSON.stringify(args),
  });
  const text = await res.text();
  if (!res.ok) throw new Error(`${name}: ${res.status} ${text}`);
  return text ? JSON.parse(text) : null;
}

async function direct(it: Instance, user: User, sql: string, values: unknown[]): Promise<unknown> {
  const client = await it.server.pool.connect();
  try {
    return await withClaims(client, { role: "authenticated", sub: user.id, email: user.email }, (c) => c.query(sql, values));
  } finally {
    client.release();
  }
}

const SAVE_SQL = `SELECT public.save_board_atomic(p_board_id := $1, p_board_name := $2, p_parent_id := NULL, p_settings := '{}'::jsonb,
  p_elements := $3::jsonb, p_expected_sync_version := $4)`;
const DELTA_SQL = `SELECT public.save_board_delta(p_board_id := $1, p_board_name := $2, p_parent_id := NULL, p_settings := '{}'::jsonb,
  p_changed_elements := $3::jsonb, p_removed_element_ids := '[]'::jsonb, p_expected_sync_version := $4)`;

async function main(): Promise<void> {
  const it = await startInstance();
  try {
    const user = await it.user("bench@example.com");
    const quick = process.env.QUENZA_BENCH_QUICK === "1";
    const runs = Number(process.env.BENCH_RUNS ?? (quick ? 2 : 30));

    // save_board_atomic of a 1,000-element board (each save moves every element a little).
    let v = (await rpc(it, user, "upsert_board_atomic", { p_board_id: "big-1000", p_board_name: "Big", p_elements: elements("e", 1000) })) as number;
    const saveServer: number[] = [];
    const saveFloor: number[] = [];
    for (let i = 0; i < runs; i++) {
      const els = elements("e", 1000).map((e) => ({ ...e, x: e.x + i + 1 }));
      const request = JSON.stringify({ p_board_id: "big-1000", p_board_name: "Big", p_parent_id: null, p_settings: {}, p_elements: els, p_expected_sync_version: v });
      saveServer.push(await timed(() => rpc(it, user, "save_board_atomic", request)));
      v++;
      const els2 = JSON.stringify(els.map((e) => ({ ...e, y: e.y + 1 })));
      saveFloor.push(await timed(() => direct(it, user, SAVE_SQL, ["big-1000", "Big", els2, v])));
      v++;
    }
    report("save_board_atomic, 1,000 elements", "median <= 50 ms", saveServer, saveFloor);

    // save_board_delta of 10 elements on a 10,000-element board.
    let dv = (await rpc(it, user, "upsert_board_atomic", { p_board_id: "huge-10000", p_board_name: "Huge", p_elements: elements("h", 10000) })) as number;
    const deltaServer: number[] = [];
    const deltaFloor: number[] = [];
    for (let i = 0; i < runs; i++) {
      const changed = elements("h", 10).map((e) => ({ ...e, x: e.x + i + 1 }));
      const request = JSON.stringify({ p_board_id: "huge-10000", p_board_name: "Huge", p_parent_id: null, p_settings: {}, p_changed_elements: changed, p_removed_element_ids: [], p_expected_sync_version: dv });
      deltaServer.push(await timed(() => rpc(it, user, "save_board_delta", request)));
      dv++;
      const changed2 = JSON.stringify(changed.map((e) => ({ ...e, y: e.y + 1 })));
      deltaFloor.push(await timed(() => direct(it, user, DELTA_SQL, ["huge-10000", "Huge", changed2, dv])));
      dv++;
    }
    report("save_board_delta, 10 of 10,000 elements", "<= 20 ms", deltaServer, deltaFloor);

    // Listing 1,000 boards as the pull does (one page, exact count).
    const boards = Array.from({ length: 1000 }, (_, i) => ({ id: `list-${String(i).padStart(4, "0")}`, name: `Board ${i}` }));
    const ins = await fetch(`${it.url}/rest/v1/boards`, {
      method: "POST",
      headers: { apikey: it.publishableKey, authorization: `Bearer ${user.accessToken}`, "content-type": "application/json", prefer: "return=minimal" },
      body: JSON.stringify(boards),
    });
    if (!ins.ok) throw new Error(`insert boards: ${ins.status} ${await ins.text()}`);
    const listPath = "/rest/v1/boards?select=id,name,sync_version,updated_at,parent_id,user_id,is_template,sort_key&deleted_at=is.null&order=id";
    const listServer: number[] = [];
    const listFloor: number[] = [];
    const listSql = `SELECT coalesce(json_agg(_r), '[]'::json)::text FROM (SELECT id, name, sync_version, updated_at, parent_id, user_id, is_template, sort_key
      FROM public.boards WHERE deleted_at IS NULL ORDER BY id LIMIT 1000) _r`;
    for (let i = 0; i < runs; i++) {
      listServer.push(await timed(async () => {
        const r = await fetch(it.url + listPath, {
          headers: { apikey: it.publishableKey, authorization: `Bearer ${user.accessToken}`, range: "0-999", "range-unit": "items", prefer: "count=exact" },
        });
        const rows = (await r.json()) as unknown[];
        if (rows.length !== 1000) throw new Error(`listed ${rows.length} boards`);
      }));
      listFloor.push(await timed(async () => {
        await direct(it, user, listSql, []);
        await direct(it, user, "SELECT count(*) FROM public.boards WHERE deleted_at IS NULL", []);
      }));
    }
    report("listing 1,000 boards (one page, exact count)", "median <= 50 ms", listServer, listFloor);

    // A committed change reaching a realtime subscriber.
    const sub = it.client();
    await sub.auth.setSession({ access_token: user.accessToken, refresh_token: user.refreshToken });
    sub.realtime.setAuth(user.accessToken);
    const arrivals = new Map<string, number>();
    const channel = sub.channel(`quenza:desktop:boards:user:${user.id}`).on(
      "postgres_changes" as never,
      { event: "*", schema: "public", table: "boards", filter: `user_id=eq.${user.id}` } as never,
      (msg: { new?: { id?: string; name?: string } }) => {
        if (msg.new?.name) arrivals.set(msg.new.name, performance.now());
      },
    );
    await new Promise<void>((resolve, reject) => {
      const t = setTimeout(() => reject(new Error("realtime subscription timed out")), 15000);
      channel.subscribe((status: string) => {
        if (status === "SUBSCRIBED") {
          clearTimeout(t);
          resolve();
        }
      });
    });
    await new Promise((r) => setTimeout(r, 500));
    const delivery: number[] = [];
    for (let i = 0; i < (quick ? runs : Math.max(runs, 40)); i++) {
      const name = `rt-${i}`;
      await it.server.pool.query("UPDATE public.boards SET name = $1 WHERE id = 'list-0000'", [name]);
      const committed = performance.now();
      const deadline = committed + 5000;
      while (!arrivals.has(name) && performance.now() < deadline) await new Promise((r) => setTimeout(r, 1));
      if (!arrivals.has(name)) throw new Error(`change ${name} never arrived`);
      delivery.push(arrivals.get(name)! - committed);
    }
    await sub.removeAllChannels();
    report("realtime change delivered after commit", "p95 <= 100 ms", delivery);

    // The same 1,000-element save while a subscriber listens to that board's elements (as the
    // app does for the board it shows): every save sends it 1,000 changes.
    let heard = 0;
    const watcher = sub.channel(`quenza:desktop:elements:user:${user.id}:board:big-1000`).on(
      "postgres_changes" as never,
      { event: "*", schema: "public", table: "elements", filter: "board_id=eq.big-1000" } as never,
      () => { heard++; },
    );
    await new Promise<void>((resolve, reject) => {
      const t = setTimeout(() => reject(new Error("realtime subscription timed out")), 15000);
      watcher.subscribe((status: string) => {
        if (status === "SUBSCRIBED") {
          clearTimeout(t);
          resolve();
        }
      });
    });
    const watchedServer: number[] = [];
    const watchedRuns = Math.min(runs, 15);
    for (let i = 0; i < watchedRuns; i++) {
      const els = elements("e", 1000).map((e) => ({ ...e, x: e.x + 1000 + i }));
      const request = JSON.stringify({ p_board_id: "big-1000", p_board_name: "Big", p_parent_id: null, p_settings: {}, p_elements: els, p_expected_sync_version: v });
      watchedServer.push(await timed(() => rpc(it, user, "save_board_atomic", request)));
      v++;
      // Each save's changes are heard before the next save starts.
      const deadline = performance.now() + 10000;
      while (heard < 1000 * (i + 1) && performance.now() < deadline) await new Promise((r) => setTimeout(r, 5));
    }
    await sub.removeAllChannels();
    report("save_board_atomic, 1,000 elements, board subscribed", "median <= 50 ms", watchedServer);
    console.log(`${"  its changes heard by the subscriber".padEnd(52)} ${heard} of ${1000 * watchedRuns}`);

    // 200 clients saving at once, each its own board.
    const many = quick ? 5 : 200;
    const versions = await Promise.all(Array.from({ length: many }, (_, i) =>
      rpc(it, user, "upsert_board_atomic", { p_board_id: `c-${i}`, p_board_name: `C ${i}`, p_elements: elements(`c${i}-`, 20) }) as Promise<number>));
    const started = performance.now();
    const answers = await Promise.allSettled(versions.map((ver, i) =>
      rpc(it, user, "save_board_atomic", { p_board_id: `c-${i}`, p_board_name: `C ${i}`, p_parent_id: null, p_settings: {}, p_elements: elements(`c${i}-`, 21), p_expected_sync_version: ver })));
    const wall = performance.now() - started;
    const failed = answers.filter((a) => a.status === "rejected").length;
    const floorStarted = performance.now();
    await Promise.all(versions.map((ver, i) => direct(it, user, SAVE_SQL, [`c-${i}`, `C ${i}`, JSON.stringify(elements(`c${i}-`, 22)), ver + 1])));
    const floorWall = performance.now() - floorStarted;
    console.log(`${"200 concurrent clients, one save each".padEnd(52)} all answered in ${wall.toFixed(0)} ms, ${failed} errors   floor ${floorWall.toFixed(0)} ms   (budget all within 10 s, no error)`);
  } finally {
    await it.stop();
  }
}

main().then(() => process.exit(0), (e) => {
  console.error(e);
  process.exit(1);
});
