import { useCallback, useEffect, useMemo } from "react";
import { useAdapters } from "../adapters";
import type { AccessChange, RealtimeChange } from "../adapters/types";
import { useAuthStore } from "../auth/authStore";
import { useBoardStore } from "../boards/boardStore";
import { announceAccessChanged } from "../sync/accessChanges";
import { registerBeforeFullSync } from "../sync/beforeFullSync";
import { listChannelIds, useWatchedBoards } from "../sync/watchedBoards";
import { handleBoardChange, handleElementChange, stampOpenBoardElements } from "./changeHandling";
import { useRealtimeStatusStore } from "./realtimeStatusStore";
import { RemoteApplyScheduler } from "./remoteApply";
import { useChangeSubscription } from "./useChangeSubscription";

export const HEALTH_INTERVAL_MS = 60_000;

const notCounted = () => null;
const onAccess = () => announceAccessChanged("access");

/**
 * The change subscriptions of a signed-in page: the user's boards, the open
 * board when it belongs to someone else and the team's boards, the open
 * board's elements, and the rows that give the user access to boards.
 * Their notices pull the board concerned; their status feeds the live
 * status store.
 */
export function useRealtimeSync(scheduler?: RemoteApplyScheduler): void {
  const { realtime, analytics } = useAdapters();
  const apply = useMemo(() => scheduler ?? new RemoteApplyScheduler(), [scheduler]);
  const userId = useAuthStore((s) => (s.status === "authenticated" ? (s.session?.userId ?? null) : null));
  const openId = useBoardStore((s) => s.currentBoard?.id ?? null);
  const openCloudId = useBoardStore((s) => (s.currentBoard ? (s.currentBoard.cloudId ?? s.currentBoard.id) : null));
  const openOwner = useBoardStore((s) => s.currentBoard?.userId ?? null);

  useEffect(() => registerBeforeFullSync(stampOpenBoardElements), []);

  useEffect(
    () => realtime.onStatus((status) => useRealtimeStatusStore.getState().recordStatus(status ?? "unknown")),
    [realtime],
  );
  useEffect(() => realtime.onCoverage((covered) => useRealtimeStatusStore.getState().recordCoverage(covered)), [realtime]);

  const boards = useMemo(
    () => (userId ? (h: (c: RealtimeChange) => void) => realtime.subscribeToBoards(userId, h) : null),
    [realtime, userId],
  );
  const othersBoard = userId && openCloudId && openOwner && openOwner !== userId ? openCloudId : null;
  const teamBoardIds = useWatchedBoards((s) => s.teamBoardIds);
  const listKey = listChannelIds(othersBoard, teamBoardIds).join(",");
  const list = useMemo(
    () => (userId && listKey ? (h: (c: RealtimeChange) => void) => realtime.subscribeToBoardsInList(listKey.split(","), h) : null),
    [realtime, userId, listKey],
  );
  const elements = useMemo(
    () => (userId && openId ? (h: (c: RealtimeChange) => void) => realtime.subscribeToElements(userId, openCloudId ?? openId, h) : null),
    [realtime, userId, openId, openCloudId],
  );
  const onBoard = useCallback((c: RealtimeChange) => handleBoardChange(c, apply), [apply]);
  const onElement = useCallback((c: RealtimeChange) => handleElementChange(c, apply), [apply]);
  useChangeSubscription(boards, onBoard);
  useChangeSubscription(list, onBoard);
  useChangeSubscription(elements, onElement);
  // A share or a team membership that comes or goes changes which boards the
  // user may read: the notice itself is only the sign to ask again.
  const access = useMemo(
    () => (userId ? (h: (c: AccessChange) => void) => realtime.subscribeToAccess(userId, h) : null),
    [realtime, userId],
  );
  useChangeSubscription(access, onAccess, notCounted);

  useEffect(() => {
    const report = (reason: "interval" | "visibility_hidden") => {
      const store = useRealtimeStatusStore.getState();
      const s = store.snapshot();
      const counted = s.eventsReceived.boards + s.eventsReceived.elements + s.eventsDropped.boards + s.eventsDropped.elements + s.reconnects;
      if (counted === 0 && s.latencySampleCount === 0) return;
      analytics.track("realtime_health", {
        platform: "desktop",
        reason,
        status: s.status,
        events_received_boards: s.eventsReceived.boards,
        events_received_elements: s.eventsReceived.elements,
        events_dropped_boards: s.eventsDropped.boards,
        events_dropped_elements: s.eventsDropped.elements,
        reconnects: s.reconnects,
        median_latency_ms: s.medianLatencyMs,
        latency_sample_count: s.latencySampleCount,
      });
      store.reset();
    };
    const timer = setInterval(() => report("interval"), HEALTH_INTERVAL_MS);
    const onVisibility = () => {
      if (document.visibilityState === "hidden") report("visibility_hidden");
    };
    document.addEventListener("visibilitychange", onVisibility);
    return () => {
      clearInterval(timer);
      document.removeEventListener("visibilitychange", onVisibility);
    };
  }, [analytics]);
}
