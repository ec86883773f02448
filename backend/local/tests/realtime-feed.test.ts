// What the change feed reads from a raw wal2json record before decoding it,
// which changes the joined bindings ask for, and when a commit it hands over
// is visible to the checks made for it.
import { test } from "node:test";
import assert from "node:assert/strict";
import { peekRecord, type RowChange } from "../src/realtime/changes.ts";
import { interestOf, wantsChange } from "../src/realtime/interest.ts";
import { parseFilter, type RowFilter } from "../src/realtime/filters.ts";
import { visibleInSnapshot } from "../src/realtime/access.ts";

test("a record's action and table are read from its first bytes", () => {
  const big = "x".repeat(100_000);
  const cases: [string, ReturnType<typeof peekRecord>][] = [
    ['{"action":"B","xid":1,"timestamp":"2026-01-01 00:00:00+00"}', { action: "B" }],
    ['{"action":"C","xid":1}', { action: "C" }],
    [`{"action":"I","schema":"public","table":"elements","columns":[{"name":"data","type":"jsonb","value":"${big}"}]}`, { action: "I", schema: "public", table: "elements" }],
    ['{"action":"U","xid":7,"timestamp":"t","schema":"public","table":"boards","columns":[],"identity":[]}', { action: "U", schema: "public", table: "boards" }],
    ['{"action":"D","schema":"my \\"s\\"","table":"t\\u00e9","identity":[]}', { action: "D", schema: 'my "s"', table: "t\u00e9" }],
    // A column value that looks like a table name never counts: the real names come first.
    ['{"action":"I","schema":"public","table":"a","columns":[{"name":"n","type":"text","value":"\\"schema\\":\\"x\\",\\"table\\":\\"y\\""}]}', { action: "I", schema: "public", table: "a" }],
    // Anything unexpected is left to the full decoder.
    ['{"xid":1,"action":"I"}', null],
    ['{"action":"I","columns":[]}', null],
    ["not json", null],
  ];
  for (const [raw, want] of cases) assert.deepEqual(peekRecord(Buffer.from(raw)), want, raw.slice(0, 80));
});

function change(table: string, type: RowChange["type"], record: Record<string, unknown> | null, oldRecord: Record<string, unknown> | null = null): RowChange {
  return { schema: "public", table, type, commitTimestamp: "", columns: [], record, oldRecord };
}

const f = (text: string) => parseFilter(text) as RowFilter;

test("the feed hands over exactly the changes some binding matches", () => {
  const interest = interestOf([
    { event: "*", schema: "public", table: "elements", filter: f("board_id=eq.b1") },
    { event: "*", schema: "public", table: "elements", filter: f("board_id=eq.b1") },
    { event: "INSERT", schema: "public", table: "elements", filter: f("board_id=in.(b2,b3)") },
    { event: "UPDATE", schema: "public", table: "boards" },
  ]);
  assert.equal(interest["public.elements"].length, 2, "identical bindings count once");
  const cases: [RowChange, boolean][] = [
    [change("elements", "INSERT", { board_id: "b1" }), true],
    [change("elements", "DELETE", null, { board_id: "b1", id: "e" }), true],
    [change("elements", "INSERT", { board_id: "b3" }), true],
    [change("elements", "UPDATE", { board_id: "b3" }), false],
    [change("elements", "INSERT", { board_id: "b9" }), false],
    [change("boards", "UPDATE", { id: "any" }), true],
    [change("boards", "DELETE", null, { id: "any" }), false],
    [change("user_profiles", "INSERT", { id: "u" }), false],
  ];
  for (const [c, want] of cases) assert.equal(wantsChange(interest, c), want, `${c.table} ${c.type} ${JSON.stringify(c.record ?? c.oldRecord)}`);
  assert.equal(wantsChange(interestOf([]), change("boards", "INSERT", { id: "x" })), false);
});

test("a committed transaction's id is looked up in a snapshot of its own epoch", () => {
  const epoch = 2n ** 32n;
  const cases: [string, number, boolean][] = [
    ["100:105:", 99, true], // ended before the oldest running one
    ["100:105:100,103", 103, false], // still running
    ["100:105:100,103", 104, true], // ended, between running ones
    ["100:105:", 105, false], // not ended as far as the snapshot knows
    ["100:105:", 200, false],
    // The snapshot is in the next epoch; the id was taken just before it wrapped.
    [`${epoch + 3n}:${epoch + 5n}:`, 0xfffffffe, true],
    [`${epoch - 2n}:${epoch + 5n}:${epoch - 2n}`, 0xfffffffe, false],
    [`${epoch + 3n}:${epoch + 5n}:${epoch + 4n}`, 4, false],
  ];
  for (const [snapshot, xid, visible] of cases) assert.equal(visibleInSnapshot(snapshot, xid), visible, `${xid} in ${snapshot}`);
});
