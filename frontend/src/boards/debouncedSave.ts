// A generic debounced save: it watches one value, and some time after the
// last change writes it. It is a small state machine (clean → dirty →
// saving) driven by `observe`, its timer and `flush`. A save that fails
// leaves the value dirty and, when `retryDelay` is given, is tried again
// after a back-off that grows with each failure in a row.

export interface DebouncedSaveOptions<T> {
  delay: number;
  save(data: T): Promise<void>;
  onError?(error: unknown): void;
  equals?(a: T, b: T): boolean;
  /** The wait before trying again after `failures` failed saves in a row; null for no retry. */
  retryDelay?(failures: number): number | null;
}

export interface DebouncedSaveStatus {
  isDirty: boolean;
  isSaving: boolean;
  savedGeneration: number;
  /** Failed saves in a row since the last one that worked (0 when none failed). */
  failures: number;
}

export class DebouncedSaveEngine<T> {
  private started = false;
  private token: unknown = undefined;
  private latest: T | undefined;
  private saved: T | undefined;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private savesRunning = 0;
  private status: DebouncedSaveStatus = { isDirty: false, isSaving: false, savedGeneration: 0, failures: 0 };
  private readonly listeners = new Set<() => void>();

  constructor(private readonly options: DebouncedSaveOptions<T>) {}

  getStatus(): DebouncedSaveStatus {
    return this.status;
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  /** Called with the current value whenever it (or the baseline token) may have changed. */
  observe(data: T, baselineToken: unknown, enabled: boolean): void {
    this.latest = data;
    if (!this.started || baselineToken !== this.token) {
      // A freshly opened board is not written back.
      this.started = true;
      this.token = baselineToken;
      this.saved = data;
      this.cancelTimer();
      this.update({ isDirty: false, failures: 0 });
      return;
    }
    if (!enabled || this.same(data, this.saved as T)) return;
    this.update({ isDirty: true });
    this.cancelTimer();
    this.timer = setTimeout(() => {
      this.timer = null;
      void this.run(false);
    }, this.options.delay);
  }

  /** Saves a pending change at once and waits for it. */
  async flush(): Promise<void> {
    this.cancelTimer();
    if (this.status.isDirty) await this.run(true);
  }

  dispose(): void {
    this.cancelTimer();
    this.listeners.clear();
  }

  private async run(rethrow: boolean): Promise<void> {
    const snapshot = this.latest as T;
    const token = this.token;
    this.savesRunning++;
    this.update({ isSaving: true });
    try {
      await this.options.save(snapshot);
      // The saved state is the snapshot that was sent, not the value at the
      // answer: a change made meanwhile stays dirty (its timer is running).
      if (token === this.token) {
        this.saved = snapshot;
        this.update({
          isDirty: !this.same(this.latest as T, snapshot),
          savedGeneration: this.status.savedGeneration + 1,
          failures: 0,
        });
      }
    } catch (error) {
      if (token === this.token) {
        this.update({ failures: this.status.failures + 1 });
        this.scheduleRetry();
      }
      this.options.onError?.(error);
      if (rethrow) throw error;
    } finally {
      this.savesRunning--;
      this.update({ isSaving: this.savesRunning > 0 });
    }
  }

  /** Tries the failed save again later, unless a change has already scheduled one. */
  private scheduleRetry(): void {
    if (this.timer !== null || !this.status.isDirty) return;
    const wait = this.options.retryDelay?.(this.status.failures);
    if (wait === null || wait === undefined) return;
    this.timer = setTimeout(() => {
      this.timer = null;
      if (this.status.isDirty) void this.run(false);
    }, wait);
  }

  private same(a: T, b: T): boolean {
    return this.options.equals ? this.options.equals(a, b) : a === b;
  }

  private cancelTimer(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }

  private update(changes: Partial<DebouncedSaveStatus>): void {
    const next = { ...this.status, ...changes };
    if (
      next.isDirty === this.status.isDirty &&
      next.isSaving === this.status.isSaving &&
      next.savedGeneration === this.status.savedGeneration &&
      next.failures === this.status.failures
    ) {
      return;
    }
    this.status = next;
    for (const listener of [...this.listeners]) listener();
  }
}
