import { useEffect } from "react";
import { useAdapters } from "../adapters";
import type { SelectionMessage } from "../adapters/types";
import { useAuthStore } from "../auth/authStore";
import { useBoardStore } from "../boards/boardStore";
import {
  CURSOR_SEND_INTERVAL_MS,
  readCursor,
  readSelection,
  SWEEP_INTERVAL_MS,
  useCollaborationStore,
} from "./collaborationStore";
import { userColor } from "./realtimeNames";
import { createThrottle } from "./throttle";

function selectionBox(userId: string): SelectionMessage {
  const { elements, selection } = useBoardStore.getState();
  let minX = Infinity, minY = Infinity, maxX = -Infinity, maxY = -Infinity;
  for (const e of elements) {
    if (!selection.selectedIds.has(e.id)) continue;
    minX = Math.min(minX, e.x);
    minY = Math.min(minY, e.y);
    maxX = Math.max(maxX, e.x + e.width);
    maxY = Math.max(maxY, e.y + e.height);
  }
  const none = minX === Infinity;
  return { userId, x: none ? 0 : minX, y: none ? 0 : minY, width: none ? 0 : maxX - minX, height: none ? 0 : maxY - minY, sentAt: Date.now() };
}

/**
 * While signed in with a board open: announces this user on the board,
 * keeps the others' presence, cursors and selections in the collaboration
 * store, and sends this user's pointer (throttled) and selection box.
 */
export function useBoardCollaboration(): void {
  const { realtime } = useAdapters();
  const userId = useAuthStore((s) => (s.status === "authenticated" ? (s.session?.userId ?? null) : null));
  const displayName = useAuthStore((s) => s.profile?.displayName ?? "");
  const boardId = useBoardStore((s) => (s.currentBoard ? (s.currentBoard.cloudId ?? s.currentBoard.id) : null));

  useEffect(() => realtime.onCollaborationStatus((s) => useCollaborationStore.getState().setStatus(s)), [realtime]);

  useEffect(() => {
    const store = useCollaborationStore.getState();
    if (!userId || !boardId) {
      store.clear();
      return;
    }
    const own = { userId, displayName: displayName || userId, color: userColor(userId), joinedAt: Date.now() };
    const offPresence = realtime.subscribeToPresence(boardId, own, (list) => {
      const seen = new Set<string>();
      useCollaborationStore.getState().setOthers(list.filter((p) => p.userId !== userId && !seen.has(p.userId) && seen.add(p.userId)));
    });
    const offBroadcast = realtime.subscribeToBroadcast(
      boardId,
      (raw) => {
        const c = readCursor(raw);
        if (c && c.userId !== userId) useCollaborationStore.getState().putCursor(c);
      },
      (raw) => {
        const s = readSelection(raw);
        if (s && s.userId !== userId) useCollaborationStore.getState().putSelection(s);
      },
    );
    const cursor = createThrottle<{ x: number; y: number }>(CURSOR_SEND_INTERVAL_MS, (p) =>
      realtime.sendCursor(boardId, { userId, x: p.x, y: p.y, sentAt: Date.now() }),
    );
    let lastBox = selectionBox(userId);
    const offBoard = useBoardStore.subscribe((state, previous) => {
      if (state.mouse !== previous.mouse && state.mouse.isInViewport) cursor.push({ x: state.mouse.canvasX, y: state.mouse.canvasY });
      if (state.selection !== previous.selection || state.elements !== previous.elements) {
        const box = selectionBox(userId);
        if (box.x !== lastBox.x || box.y !== lastBox.y || box.width !== lastBox.width || box.height !== lastBox.height) {
          lastBox = box;
          realtime.sendSelection(boardId, box);
        }
      }
    });
    const sweep = setInterval(() => useCollaborationStore.getState().sweep(), SWEEP_INTERVAL_MS);
    return () => {
      offBoard();
      cursor.cancel();
      clearInterval(sweep);
      offPresence();
      offBroadcast();
      useCollaborationStore.getState().clear();
    };
  }, [realtime, userId, displayName, boardId]);
}
