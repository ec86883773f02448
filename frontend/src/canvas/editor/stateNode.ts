// A tree of tool states, in the manner of tldraw's state nodes. Each node is
// one state (a tool, or a phase of one: idle, pointing, dragging); a node with
// children is in exactly one of them at a time. Events enter at the root and
// go down the active path, each node handling what it knows before its
// active child does.

export interface StateEvents<E> {
  onEnter?(info?: unknown): void;
  onExit?(): void;
  /** Handles an event; answers true to keep it from the active child. */
  onEvent?(event: E): boolean | void;
}

export class StateNode<E = unknown> implements StateEvents<E> {
  parent: StateNode<E> | null = null;
  private readonly children = new Map<string, StateNode<E>>();
  private active: StateNode<E> | null = null;

  constructor(
    readonly id: string,
    children: readonly StateNode<E>[] = [],
    private initial: string | null = children[0]?.id ?? null,
  ) {
    for (const c of children) this.adopt(c);
  }

  /** Adds a child state; the first one is the initial state unless one was named. */
  protected adopt(child: StateNode<E>): void {
    child.parent = this;
    this.children.set(child.id, child);
    this.initial ??= child.id;
    if (this.active === null && this.initial === child.id) this.active = child;
  }

  onEnter?(info?: unknown): void;
  onExit?(): void;
  onEvent?(event: E): boolean | void;

  /** The active child, or null for a leaf. */
  get current(): StateNode<E> | null {
    return this.active;
  }

  child(id: string): StateNode<E> | undefined {
    return this.children.get(id);
  }

  /** The ids of the active path below this node, joined by dots ("select.dragging"). */
  path(): string {
    if (!this.active) return "";
    const below = this.active.path();
    return below ? `${this.active.id}.${below}` : this.active.id;
  }

  /** Whether this node is on its tree's active path. */
  isActive(): boolean {
    return this.parent === null || (this.parent.active === this && this.parent.isActive());
  }

  /**
   * Makes the child `id` active: the old one and its active path exit, the
   * new one and its initial path enter. A transition to the active child
   * enters it afresh.
   */
  transition(id: string, info?: unknown): void {
    const next = this.children.get(id);
    if (!next) throw new Error(`${this.id} has no state ${id}`);
    this.active?.exitPath();
    this.active = next;
    next.enterPath(info);
  }

  private exitPath(): void {
    this.active?.exitPath();
    this.onExit?.();
  }

  /** Whether entering this node starts its children from the initial state; a node may keep the phase it was left in. */
  protected restartsOnEnter = true;

  private enterPath(info?: unknown): void {
    this.onEnter?.(info);
    if (!this.restartsOnEnter) return;
    if (this.initial !== null) {
      this.active = this.children.get(this.initial) ?? null;
      this.active?.enterPath();
    }
  }

  /** Sends an event down the active path. */
  send(event: E): void {
    if (this.onEvent?.(event) === true) return;
    this.active?.send(event);
  }
}
