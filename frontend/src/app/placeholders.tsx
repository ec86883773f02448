// The board canvas arrives with the canvas editor; until then the canvas
// slot shows the empty board area.

export function EmptyCanvas() {
  return <div data-testid="board-canvas-area" className="absolute inset-0" style={{ background: "var(--canvas)" }} />;
}
