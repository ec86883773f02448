import { useCollaborationStore } from "./collaborationStore";
import { labelColor, userColor } from "./realtimeNames";

const SHOWN = 5;

function initial(name: string, userId: string): string {
  const text = name.trim() || userId.trim();
  return text ? Array.from(text)[0].toUpperCase() : "?";
}

/** The other people on the open board, for the header; hidden on narrow windows. */
export function CollaboratorAvatars() {
  const others = useCollaborationStore((s) => s.others);
  const degraded = useCollaborationStore((s) => s.status === "degraded");
  if (others.length === 0 && !degraded) return null;
  const shown = others.slice(0, SHOWN);
  const more = others.length - shown.length;
  return (
    <div data-testid="collaborator-avatars" className="hidden items-center md:flex">
      {shown.map((p, i) => {
        const color = p.color || userColor(p.userId);
        return (
          <span
            key={p.userId}
            title={p.displayName || p.userId}
            data-testid="collaborator-avatar"
            className="inline-flex h-6 w-6 items-center justify-center rounded-full text-xs font-semibold"
            style={{ background: color, color: labelColor(color), marginLeft: i === 0 ? 0 : -6, border: "2px solid var(--surface)" }}
          >
            {initial(p.displayName, p.userId)}
          </span>
        );
      })}
      {more > 0 && (
        <span
          aria-label={`${more} more collaborator${more === 1 ? "" : "s"}`}
          className="inline-flex h-6 min-w-6 items-center justify-center rounded-full px-1 text-xs"
          style={{ marginLeft: -6, background: "var(--surface)", border: "1px solid var(--border)" }}
        >
          +{more}
        </span>
      )}
      {degraded && (
        <span
          data-testid="collaboration-degraded"
          title="Live collaboration unavailable — cursors and presence may be out of date."
          aria-label="Live collaboration unavailable — cursors and presence may be out of date."
          className="ml-1 inline-flex h-5 w-5 items-center justify-center rounded-full text-xs font-bold"
          style={{ background: "var(--warning)", color: "#000000" }}
        >
          !
        </span>
      )}
    </div>
  );
}
