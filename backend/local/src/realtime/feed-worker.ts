// The replication stream of the change feed, on a thread of its own: reads the
// slot, decodes only the records of tables some subscriber is bound to, and
// posts each committed transaction's wanted changes to the main thread.
//
// Messages in:  { type: "interest", seq, interest }   -> { type: "interest-ok", seq }
//               { type: "stop" }                      -> { type: "stopped" }
// Messages out: { type: "started" }, { type: "changes", changes }, { type: "error", message }
import { parentPort, workerData } from "node:worker_threads";
import { LogicalReplicationService, Wal2JsonPlugin } from "pg-logical-replication";
import { peekRecord, TransactionAssembler, type WalRecord } from "./changes.ts";
import { tableKey, wantsChange, type Interest } from "./interest.ts";

export interface FeedWorkerData {
  connectionString: string;
  slot: string;
  tables: string[];
  /** The interest in force when the thread starts: a restarted stream reads with it from its first record. */
  interest: Interest;
}

const port = parentPort!;
const config = workerData as FeedWorkerData;

let interest: Interest = config.interest ?? {};
// The interest in force for the transaction being read: taken at its begin
// record, so a transaction is never split by a change of interest.
let current: Interest = interest;
let stopped = false;

const SKIPPED = Symbol("skipped");

// Records of tables nobody is bound to are dropped before their rows are parsed.
class SelectiveWal2Json extends Wal2JsonPlugin {
  parse(buffer: Buffer): any {
    const head = peekRecord(buffer);
    if (head?.action === "B") current = interest;
    if (head?.table !== undefined && !current[tableKey(head.schema ?? "", head.table)]) return SKIPPED;
    return JSON.parse(buffer.toString("utf8"));
  }
}

const plugin = new SelectiveWal2Json({
  formatVersion: "2",
  // The transaction id lets the access check wait until the commit is visible
  // to other sessions: the stream can hand a commit over a moment before that.
  includeXids: true,
  includeTimestamp: true,
  includeTransaction: true,
  addTables: config.tables.length ? config.tables.join(",") : "quenza_none.quenza_none",
} as ConstructorParameters<typeof Wal2JsonPlugin>[0]);

// Acknowledged once per transaction (and by the service's own timer), not once per row.
const service = new LogicalReplicationService(
  { connectionString: config.connectionString, application_name: "quenza-realtime-stream" },
  { acknowledge: { auto: false, timeoutSeconds: 10 }, flowControl: { enabled: false } },
);
const assembler = new TransactionAssembler();

service.on("data", (lsn: string, rec: WalRecord | typeof SKIPPED) => {
  if (rec === SKIPPED) return;
  const changes = assembler.push(rec).filter((c) => wantsChange(current, c));
  if (rec.action === "C") void service.acknowledge(lsn);
  if (changes.length) port.postMessage({ type: "changes", changes });
});
service.on("heartbeat", (lsn: string, _ts: number, shouldRespond: boolean) => {
  if (shouldRespond) void service.acknowledge(lsn);
});
service.on("error", (e: Error) => {
  if (!stopped) port.postMessage({ type: "error", message: e.message });
});
service.once("start", () => port.postMessage({ type: "started" }));

const loop = (async () => {
  while (!stopped) {
    await service.subscribe(plugin, config.slot).catch((e: Error) => {
      if (!stopped) port.postMessage({ type: "error", message: e.message });
    });
    if (!stopped) await new Promise((r) => setTimeout(r, 200));
  }
})();

port.on("message", async (m: { type: string; seq?: number; interest?: Interest }) => {
  if (m.type === "interest") {
    interest = m.interest ?? {};
    port.postMessage({ type: "interest-ok", seq: m.seq });
  } else if (m.type === "stop") {
    stopped = true;
    await service.stop().catch(() => undefined);
    await loop.catch(() => undefined);
    port.postMessage({ type: "stopped" });
    port.close();
  }
});
