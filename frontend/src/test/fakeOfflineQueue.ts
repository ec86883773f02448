import type { FakeBridge } from "./fakeBridge";

// The native offline queue as its commands behave: an operation merges into
// the first waiting one of the same kind and board, a failure raises the
// count and sets the back-off (5, 5, 30, 120, 600 s, then an hour), and an
// operation is due again once its time has come while it failed fewer than
// ten times. Also the connectivity counter beside it.

export interface FakeOperation {
  id: string;
  operationType: string;
  boardId: string;
  elementId: string | null;
  data: unknown;
  createdAt: string;
  retryCount: number;
  status: string;
  lastError?: string;
  nextRetryAt?: string;
}

const DELAYS_S = [5, 5, 30, 120, 600];

export class FakeOfflineQueue {
  operations: FakeOperation[] = [];
  online = true;
  failures = 0;
  /** Every status change, as [operation id, status]. */
  readonly statusLog: Array<[string, string]> = [];
  private nextId = 1;

  constructor(bridge: FakeBridge) {
    bridge
      .on("offline_queue_operation", (a: { operationType: string; boardId: string; elementId?: string | null; data: unknown }) => {
        if (this.operations.length >= 1000) throw "Offline queue is full (max 1000 operations)";
        const now = new Date().toISOString();
        const match = this.operations.find(
          (o) => o.status === "pending" && o.operationType === a.operationType && o.boardId === a.boardId && o.elementId === (a.elementId ?? null),
        );
        const id = `op-${this.nextId++}`;
        if (match) {
          match.data = a.data;
          match.createdAt = now;
        } else {
          this.operations.push({ id, operationType: a.operationType, boardId: a.boardId, elementId: a.elementId ?? null, data: a.data, createdAt: now, retryCount: 0, status: "pending" });
        }
        return id;
      })
      .on("offline_update_operation_status", (a: { operationId: string; status: string; error?: string | null }) => {
        const op = this.operations.find((o) => o.id === a.operationId);
        if (!op) throw `Operation not found: ${a.operationId}`;
        op.status = a.status;
        if (a.error == null) delete op.lastError;
        else op.lastError = a.error;
        if (a.status === "failed") {
          op.retryCount += 1;
          const delay = op.retryCount >= 0 && op.retryCount < DELAYS_S.length ? DELAYS_S[op.retryCount] : 3600;
          op.nextRetryAt = new Date(Date.now() + delay * 1000).toISOString();
        }
        this.statusLog.push([op.id, a.status]);
        return null;
      })
      .on("offline_remove_operation", (a: { operationId: string }) => {
        const before = this.operations.length;
        this.operations = this.operations.filter((o) => o.id !== a.operationId);
        if (this.operations.length === before) throw `Operation not found: ${a.operationId}`;
        return null;
      })
      .on("offline_clear_queue", () => {
        const n = this.operations.length;
        this.operations = [];
        return n;
      })
      .on("offline_get_pending_operations", () => this.copy(this.operations.filter((o) => o.status === "pending")))
      .on("offline_get_pending_count", () => this.operations.filter((o) => o.status === "pending").length)
      .on("offline_get_retry_ready_operations", () =>
        this.copy(this.operations.filter((o) => o.status === "failed" && o.retryCount <= 9 && o.nextRetryAt !== undefined && Date.parse(o.nextRetryAt) <= Date.now())),
      )
      .on("offline_get_queue_summary", () => {
        const count = (s: string) => this.operations.filter((o) => o.status === s).length;
        return {
          completed: true,
          successCount: count("completed"),
          failureCount: count("failed"),
          conflictCount: count("conflicted"),
          remainingCount: count("pending") + count("processing"),
          errors: this.operations.filter((o) => o.status === "failed" && o.lastError !== undefined).map((o) => `[${o.id}] ${o.lastError}`),
        };
      })
      .on("offline_record_success", () => {
        this.failures = 0;
        this.online = true;
        return null;
      })
      .on("offline_record_failure", () => {
        this.failures += 1;
        if (this.failures >= 3) this.online = false;
        return this.failures >= 3;
      })
      .on("offline_get_connectivity_status", () => ({ isOnline: this.online, failureCount: this.failures, lastCheckedAt: new Date().toISOString() }));
  }

  /** The queue as [type, board] pairs, in its order. */
  shape(): Array<[string, string]> {
    return this.operations.map((o) => [o.operationType, o.boardId]);
  }

  private copy(ops: FakeOperation[]): FakeOperation[] {
    return JSON.parse(JSON.stringify(ops));
  }
}
