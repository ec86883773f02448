import { useBoardStore } from "../boards/boardStore";
import { useCollaborationStore } from "./collaborationStore";
import { labelColor, userColor } from "./realtimeNames";

const ARROW = "M1 1 L1 12 L4.5 9 L7.5 14.5 L9.5 13.5 L6.5 8 L11 8 Z";

/** Other people's pointers and selections over the board; it never takes the pointer. */
export function RemoteCursorLayer() {
  const others = useCollaborationStore((s) => s.others);
  const cursors = useCollaborationStore((s) => s.cursors);
  const selections = useCollaborationStore((s) => s.selections);
  // Alone on a board there is nothing to place, so a pan or zoom renders nothing here.
  const viewport = useBoardStore((s) => (cursors.size === 0 && selections.size === 0 ? null : s.viewport));
  if (viewport === null) return null;
  const { zoom, panX, panY, canvasWidth, canvasHeight } = viewport;
  const toScreen = (x: number, y: number) => ({ x: (x - panX) * zoom + canvasWidth / 2, y: (y - panY) * zoom + canvasHeight / 2 });
  const lookOf = (userId: string) => {
    const p = others.find((o) => o.userId === userId);
    return { color: p?.color || userColor(userId), name: p?.displayName || userId };
  };
  return (
    <div data-testid="remote-cursor-layer" aria-hidden className="pointer-events-none absolute inset-0 overflow-hidden">
      {[...selections.values()]
        .filter((s) => s.width > 0 && s.height > 0)
        .map((s) => {
          const at = toScreen(s.x, s.y);
          return (
            <div
              key={`sel-${s.userId}`}
              data-testid="remote-selection"
              data-user-id={s.userId}
              className="absolute"
              style={{
                left: at.x,
                top: at.y,
                width: s.width * zoom,
                height: s.height * zoom,
                border: `2px dashed ${lookOf(s.userId).color}`,
                borderRadius: 3,
              }}
            />
          );
        })}
      {[...cursors.values()].map((c) => {
        const at = toScreen(c.x, c.y);
        const look = lookOf(c.userId);
        return (
          <div key={`cur-${c.userId}`} data-testid="remote-cursor" data-user-id={c.userId} className="absolute" style={{ left: at.x, top: at.y }}>
            <svg width={16} height={16} viewBox="0 0 16 16" style={{ display: "block" }}>
              <path d={ARROW} fill={look.color} stroke="#ffffff" strokeWidth={1} />
            </svg>
            <span
              className="absolute whitespace-nowrap rounded px-1 text-[10px] leading-4"
              style={{ left: 12, top: 14, background: look.color, color: labelColor(look.color) }}
            >
              {look.name}
            </span>
          </div>
        );
      })}
    </div>
  );
}
