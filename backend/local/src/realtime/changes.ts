// Row changes read from a logical replication slot of this instance's own
// (wal2json, format version 2), one committed transaction at a time.
import { Worker } from "node:worker_threads";
import pg from "pg";
import type { Interest } from "./interest.ts";
import type { FeedWorkerData } from "./feed-worker.ts";

export type ChangeType = "INSERT" | "UPDATE" | "DELETE";

export interface RowChange {
  schema: string;
  table: string;
  type: ChangeType;
  commitTimestamp: string;
  columns: { name: string; type: string }[];
  /** The new row (INSERT, UPDATE). */
  record: Record<string, unknown> | null;
  /** The row before the change as the replica identity gives it (UPDATE, DELETE). */
  oldRecord: Record<string, unknown> | null;
  /** The transaction's id (32 bits, as logical decoding names it), when the stream gives it. */
  xid?: number;
}

export interface WalColumn {
  name: string;
  type: string;
  value?: unknown;
}

export interface WalRecord {
  action: "B" | "C" | "I" | "U" | "D" | "T" | "M";
  xid?: number;
  timestamp?: string;
  schema?: string;
  table?: string;
  columns?: WalColumn[];
  identity?: WalColumn[];
}

// Short type names, as the realtime client's value transformers know them.
const SHORT_TYPES: Record<string, string> = {
  integer: "int4",
  bigint: "int8",
  smallint: "int2",
  "double precision": "float8",
  real: "float4",
  boolean: "bool",
  "timestamp with time zone": "timestamptz",
  "timestamp without time zone": "timestamp",
  "character varying": "varchar",
  "time with time zone": "timetz",
  "time without time zone": "time",
};

export function shortType(t: string): string {
  const base = t.replace(/\(.*\)/, "");
  if (base.endsWith("[]")) return "_" + shortType(base.slice(0, -2));
  return SHORT_TYPES[base] ?? base;
}

/** wal2json timestamps ("2026-01-02 03:04:05.6+00") in the ISO form the hosted service sends. */
export function isoTimestamp(t: string, utcAsZ = false): string {
  const m = /^(\d{4}-\d{2}-\d{2}) (\d{2}:\d{2}:\d{2}(?:\.\d+)?)([+-]\d{2})(?::?(\d{2}))?$/.exec(t);
  if (!m) return t;
  const offset = `${m[3]}:${m[4] ?? "00"}`;
  return `${m[1]}T${m[2]}${utcAsZ && offset === "+00:00" ? "Z" : offset}`;
}

function rowOf(cols: WalColumn[] | undefined): Record<string, unknown> | null {
  if (!cols) return null;
  const row: Record<string, unknown> = {};
  for (const c of cols) {
    let v = c.value;
    const t = shortType(c.type);
    if ((t === "jsonb" || t === "json") && typeof v === "string") {
      try {
        v = JSON.parse(v);
      } catch {
        /* left as text */
      }
    } else if ((t === "timestamptz" || t === "timestamp") && typeof v === "string") {
      v = isoTimestamp(v);
    }
    row[c.name] = v ?? null;
  }
  return row;
}

/** Gathers wal2json records into committed transactions of changes. */
export class TransactionAssembler {
  private pending: RowChange[] = [];
  private xid: number | undefined;

  /** The changes of a transaction once its commit record arrives; [] before. */
  push(rec: WalRecord): RowChange[] {
    if (rec.action === "B") {
      this.pending = [];
      this.xid = typeof rec.xid === "number" ? rec.xid : undefined;
    } else if (rec.action === "C") {
      const ts = rec.timestamp ? isoTimestamp(rec.timestamp, true) : new Date().toISOString();
      const done = this.pending;
      const xid = typeof rec.xid === "number" ? rec.xid : this.xid;
      this.pending = [];
      this.xid = undefined;
      for (const c of done) {
        c.commitTimestamp = ts;
        if (xid !== undefined) c.xid = xid;
      }
      return done;
    } else if (rec.action === "I" || rec.action === "U" || rec.action === "D") {
      const cols = rec.columns ?? rec.identity ?? [];
      this.pending.push({
        schema: rec.schema ?? "",
        table: rec.table ?? "",
        type: rec.action === "I" ? "INSERT" : rec.action === "U" ? "UPDATE" : "DELETE",
        commitTimestamp: rec.timestamp ? isoTimestamp(rec.timestamp, true) : "",
        columns: cols.map((c) => ({ name: c.name, type: shortType(c.type) })),
        record: rec.action === "D" ? null : rowOf(rec.columns),
        oldRecord: rec.action === "I" ? null : rowOf(rec.identity),
      });
    }
    return [];
  }
}

export interface ChangeFeedOptions {
  connectionString: string;
  /** Tables to decode ("schema.table"), read when the feed starts. */
  tables: () => Promise<string[]>;
  onChanges: (changes: RowChange[]) => Promise<void>;
  onError?: (e: unknown) => void;
}

const SLOT_PREFIX = "quenza_realtime_";

/**
 * Streams changes from a logical slot over a replication connection, so each
 * commit arrives as soon as its WAL is flushed. The stream and its decoding run
 * in a worker thread, which hands over only changes some binding asks for
 * (`setInterest`), so a large save nobody listens to costs this thread nothing.
 * Transactions are handed to `onChanges` one at a time, in commit order. The
 * slot is this instance's own and is dropped on stop; slots left behind by an
 * instance that died are dropped at start, so they hold back no WAL.
 */
export class ChangeFeed {
  private worker: Worker | null = null;
  private stopped = false;
  private readonly slot = `${SLOT_PREFIX}${process.pid}_${Math.floor(Math.random() * 1e9)}`;
  private tables: string[] = [];
  private interest: Interest = {};
  private seq = 0;
  private readonly acks = new Map<number, () => void>();
  private delivering: Promise<void> = Promise.resolve();

  constructor(private readonly opts: ChangeFeedOptions) {}

  private async admin<T>(body: (c: pg.Client) => Promise<T>): Promise<T> {
    const c = new pg.Client({ connectionString: this.opts.connectionString, application_name: "quenza-realtime" });
    await c.connect();
    try {
      return await body(c);
    } finally {
      await c.end().catch(() => undefined);
    }
  }

  async start(): Promise<void> {
    await this.admin(async (c) => {
      await c.query(
        `SELECT pg_drop_replication_slot(slot_name) FROM pg_replication_slots
          WHERE slot_name LIKE $1 AND NOT active AND database = current_database()`,
        [SLOT_PREFIX + "%"],
      );
      await c.query("SELECT pg_create_logical_replication_slot($1, 'wal2json')", [this.slot]);
    });
    this.tables = (await this.opts.tables()).filter((t) => /^[A-Za-z0-9_]+\.[A-Za-z0-9_]+$/.test(t));
    await this.spawn();
  }

  private spawn(): Promise<void> {
    const data: FeedWorkerData = { connectionString: this.opts.connectionString, slot: this.slot, tables: this.tables, interest: this.interest };
    const worker = new Worker(new URL("./feed-worker.mjs", import.meta.url), { workerData: data });
    this.worker = worker;
    const started = new Promise<void>((resolve) => {
      worker.on("message", (m: { type: string; seq?: number; changes?: RowChange[]; message?: string }) => {
        if (m.type === "started") resolve();
        else if (m.type === "changes") this.handOver(m.changes!);
        else if (m.type === "interest-ok") this.acked(m.seq!);
        else if (m.type === "error" && !this.stopped) this.opts.onError?.(new Error(m.message));
      });
      worker.on("error", (e) => {
        if (!this.stopped) this.opts.onError?.(e);
      });
      worker.on("exit", () => {
        if (this.worker !== worker) return;
        this.worker = null;
        // Waiting joins must not hang on a thread that is gone.
        for (const seq of [...this.acks.keys()]) this.acked(seq);
        resolve();
        if (!this.stopped) setTimeout(() => void this.spawn(), 200);
      });
    });
    void this.send(this.interest);
    return Promise.race([started, new Promise<void>((r) => setTimeout(r, 5000))]);
  }

  private handOver(changes: RowChange[]): void {
    this.delivering = this.delivering.then(() => this.opts.onChanges(changes)).catch((e) => this.opts.onError?.(e));
  }

  private acked(seq: number): void {
    const done = this.acks.get(seq);
    this.acks.delete(seq);
    done?.();
  }

  private send(interest: Interest): Promise<void> {
    const worker = this.worker;
    if (!worker) return Promise.resolve();
    const seq = ++this.seq;
    return new Promise<void>((resolve) => {
      this.acks.set(seq, resolve);
      worker.postMessage({ type: "interest", seq, interest });
    });
  }

  /**
   * Which changes to hand over from now on. Resolves once the stream applies it:
   * every transaction committed after that is read with this interest.
   */
  setInterest(interest: Interest): Promise<void> {
    this.interest = interest;
    return this.send(interest);
  }

  async stop(): Promise<void> {
    this.stopped = true;
    const worker = this.worker;
    if (worker) {
      await new Promise<void>((resolve) => {
        const t = setTimeout(() => void worker.terminate().then(() => resolve(), () => resolve()), 5000);
        worker.once("exit", () => {
          clearTimeout(t);
          resolve();
        });
        worker.on("message", (m: { type: string }) => {
          if (m.type === "stopped") void worker.terminate();
        });
        worker.postMessage({ type: "stop" });
      });
    }
    await this.delivering.catch(() => undefined);
    // The stream's server process lets the slot go a moment after the connection closes.
    for (let attempt = 0; attempt < 40; attempt++) {
      const dropped = await this.admin(async (c) => {
        const { rows } = await c.query<{ active: boolean }>("SELECT active FROM pg_replication_slots WHERE slot_name = $1", [this.slot]);
        if (rows.length === 0) return true;
        if (rows[0].active) return false;
        await c.query("SELECT pg_drop_replication_slot($1)", [this.slot]);
        return true;
      }).catch(() => false);
      if (dropped) return;
      await new Promise((r) => setTimeout(r, 50));
    }
  }
}

/**
 * The action and table of a raw wal2json (format 2) record, read from its
 * first bytes without decoding the row; null when the record does not start
 * as expected (the caller then decodes it whole).
 */
export function peekRecord(raw: Buffer): { action: string; schema?: string; table?: string } | null {
  const head = raw.toString("utf8", 0, Math.min(raw.length, 1024));
  const action = /^\{"action":"([A-Z])"/.exec(head);
  if (!action) return null;
  if (action[1] !== "I" && action[1] !== "U" && action[1] !== "D") return { action: action[1] };
  const names = /"schema":("(?:[^"\\]|\\.)*"),"table":("(?:[^"\\]|\\.)*")/.exec(head);
  if (!names) return null;
  try {
    return { action: action[1], schema: JSON.parse(names[1]) as string, table: JSON.parse(names[2]) as string };
  } catch {
    return null;
  }
}
