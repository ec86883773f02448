// The slots whose real content (board list, header controls, board canvas)
// arrives with the features that own it. Until then they show the honest
// empty state of a page with no board open.

export function EmptyHeader() {
  return (
    <header
      data-testid="app-header"
      className="flex shrink-0 items-center border-b border-border bg-surface px-4"
      style={{ height: "var(--header-height)" }}
    >
      <span data-testid="no-board" className="text-sm text-text-secondary">
        No board selected
      </span>
    </header>
  );
}

export function EmptySidebar() {
  return (
    <aside
      data-testid="sidebar"
      aria-label="Boards"
      className="shrink-0 border-r border-border bg-surface"
      style={{ width: "var(--sidebar-width)" }}
    />
  );
}

export function EmptyCanvas() {
  return <div data-testid="board-canvas-area" className="absolute inset-0" style={{ background: "var(--canvas)" }} />;
}
