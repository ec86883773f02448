import { render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useBoardStore } from "../boards/boardStore";
import { CollaboratorAvatars } from "./CollaboratorAvatars";
import { readCursor, useCollaborationStore } from "./collaborationStore";
import { RemoteCursorLayer } from "./RemoteCursorLayer";
import { createThrottle } from "./throttle";

beforeEach(() => {
  useCollaborationStore.setState({ status: "connected" });
  useCollaborationStore.getState().clear();
});
afterEach(() => vi.useRealTimers());

describe("the cursor throttle", () => {
  it("sends a move after a quiet period at once, then at most one per 33 ms, and always the last position", () => {
    vi.useFakeTimers();
    const sent: number[] = [];
    const t = createThrottle<number>(33, (v) => sent.push(v));
    t.push(1);
    expect(sent).toEqual([1]);
    for (let i = 2; i <= 20; i++) {
      vi.advanceTimersByTime(5);
      t.push(i);
    }
    vi.advanceTimersByTime(100);
    // 95 ms of moves after the first: the window ends at 33, 66, 99.
    expect(sent).toEqual([1, 7, 14, 20]);
    vi.advanceTimersByTime(1000);
    t.push(21);
    expect(sent.at(-1)).toBe(21);
  });
});

describe("remote cursors and selections", () => {
  it("are swept once 30 s old, and a newer message replaces an older one", () => {
    const store = useCollaborationStore.getState();
    const now = 1_000_000;
    store.putCursor({ userId: "old", x: 0, y: 0, sentAt: now - 30_000 });
    store.putCursor({ userId: "recent", x: 0, y: 0, sentAt: now - 29_000 });
    store.putCursor({ userId: "recent", x: 5, y: 5, sentAt: now - 29_500 }); // older: ignored
    store.sweep(now);
    const cursors = useCollaborationStore.getState().cursors;
    expect([...cursors.keys()]).toEqual(["recent"]);
    expect(cursors.get("recent")?.x).toBe(0);
  });

  it("refuse messages that are not well formed", () => {
    expect(readCursor({ userId: "u", x: 1, y: Number.NaN, sentAt: 1 })).toBeNull();
    expect(readCursor({ userId: 7, x: 1, y: 2, sentAt: 1 })).toBeNull();
    expect(readCursor({ userId: "u", x: 1, y: 2, sentAt: 3, extra: true })).toEqual({ userId: "u", x: 1, y: 2, sentAt: 3 });
  });

  it("are drawn where the viewport puts them, without a box for an empty selection", () => {
    useBoardStore.setState({ viewport: { zoom: 2, panX: 10, panY: 20, canvasWidth: 800, canvasHeight: 600 } });
    const store = useCollaborationStore.getState();
    store.setOthers([{ userId: "o", displayName: "Olga", color: "#22c55e", joinedAt: 0 }]);
    store.putCursor({ userId: "o", x: 60, y: 70, sentAt: Date.now() });
    store.putSelection({ userId: "o", x: 10, y: 20, width: 50, height: 25, sentAt: Date.now() });
    store.putSelection({ userId: "p", x: 10, y: 20, width: 0, height: 25, sentAt: Date.now() });
    render(<RemoteCursorLayer />);
    const cursor = screen.getByTestId("remote-cursor");
    expect(cursor.style.left).toBe(`${(60 - 10) * 2 + 400}px`);
    expect(cursor.style.top).toBe(`${(70 - 20) * 2 + 300}px`);
    expect(cursor.textContent).toBe("Olga");
    const boxes = screen.getAllByTestId("remote-selection");
    expect(boxes.map((b) => b.dataset.userId)).toEqual(["o"]);
    expect(boxes[0].style.width).toBe("100px");
  });
});

describe("collaborator avatars", () => {
  it("show five at most with a count of the rest, and the warning badge while degraded", () => {
    const store = useCollaborationStore.getState();
    store.setOthers(
      ["ann", " bo", "", "cy", "di", "ed", "fay"].map((n, i) => ({ userId: n ? `u${i}` : "", displayName: n, color: "", joinedAt: i })),
    );
    store.setStatus("degraded");
    render(<CollaboratorAvatars />);
    expect(screen.getAllByTestId("collaborator-avatar").map((a) => a.textContent)).toEqual(["A", "B", "?", "C", "D"]);
    expect(screen.getByLabelText("2 more collaborators")).toBeTruthy();
    expect(screen.getByTestId("collaboration-degraded").title).toBe(
      "Live collaboration unavailable — cursors and presence may be out of date.",
    );
  });

  it("show nothing alone and connected", () => {
    const { container } = render(<CollaboratorAvatars />);
    expect(container.innerHTML).toBe("");
  });
});
