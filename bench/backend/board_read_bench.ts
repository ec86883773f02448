// Reading a 10,000-element board through REST as its owner, the way the app
// pulls one: the board row, then its live elements in pages of 1,000 with an
// exact count on the first page. Every statement is checked against the
// caller's session once, not once per row, so the figure should not move with
// the board's size beyond the rows themselves.
//
//   (cd backend && node --import tsx ../bench/backend/board_read_bench.ts)
//
// Prints medians and p95; asserts nothing.
import { startInstance, type Instance } from "../../backend/local/tests/helpers/instance.ts";

// QUENZA_BENCH_QUICK=1 (the test run): a small board, a few rounds.
const QUICK = process.env.QUENZA_BENCH_QUICK === "1";
const ELEMENTS = QUICK ? 2_000 : 10_000;
const PAGE = 1_000;
const ROUNDS = QUICK ? 1 : 15;

function quantile(samples: number[], q: number): number {
  const s = [...samples].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor(q * s.length))];
}

async function get(it: Instance, token: string, path: string, headers: Record<string, string> = {}): Promise<string> {
  const res = await fetch(`${it.url}/rest/v1${path}`, { headers: { apikey: it.publishableKey, authorization: `Bearer ${token}`, ...headers } });
  const text = await res.text();
  if (res.status >= 300) throw new Error(`${path}: ${res.status} ${text}`);
  return text;
}

async function readBoard(it: Instance, token: string, id: string): Promise<number> {
  await get(it, token, `/boards?id=eq.${id}&select=*`);
  let rows = 0;
  for (let start = 0; start < ELEMENTS; start += PAGE) {
    const headers: Record<string, string> = { "range-unit": "items", range: `${start}-${start + PAGE - 1}` };
    if (start === 0) headers.prefer = "count=exact";
    const body = await get(it, token, `/elements?board_id=eq.${id}&deleted_at=is.null&select=*&order=z_index.asc`, headers);
    rows += (JSON.parse(body) as unknown[]).length;
  }
  return rows;
}

async function main(): Promise<void> {
  const it = await startInstance();
  try {
    const owner = await it.user();
    const elements = Array.from({ length: ELEMENTS }, (_, i) => ({
      id: `e${i}`, element_type: "note", x: i, y: i * 2, width: 120, height: 80, rotation: 0, z_index: i, locked: false,
      data: { text: `note ${i}`, color: "#ffd" },
    }));
    const { error } = await owner.client.rpc("upsert_board_atomic", { p_board_id: "read-10000", p_board_name: "Big", p_elements: elements });
    if (error) throw new Error(error.message);

    const samples: number[] = [];
    for (let round = 0; round < ROUNDS + 2; round++) {
      const t = performance.now();
      const rows = await readBoard(it, owner.accessToken, "read-10000");
      const ms = performance.now() - t;
      if (rows !== ELEMENTS) throw new Error(`read ${rows} elements`);
      if (round >= 2) samples.push(ms); // the first rounds warm the plans and caches
    }
    console.log(`10,000-element board read through REST (11 requests)  median ${quantile(samples, 0.5).toFixed(1)} ms  p95 ${quantile(samples, 0.95).toFixed(1)} ms`);
  } finally {
    await it.stop();
  }
}

main().then(() => process.exit(0), (e) => {
  console.error(e);
  process.exit(1);
});
