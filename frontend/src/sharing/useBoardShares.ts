import { useCallback, useState } from "react";
import { notifications } from "../notifications/notifications";
import { useBusyAction } from "../ui/useBusyAction";
import type { SharingAdapter } from "./adapter";
import type { AccessLevel, BoardShare } from "./readers";
import { shareFailureText } from "./texts";

/** The people a board is shared with: the list, and sharing, changing and removing. */
export function useBoardShares(adapter: SharingAdapter, boardId: string) {
  const [shares, setShares] = useState<BoardShare[]>([]);
  const [loading, setLoading] = useState(true);
  const [sharing, shareOnce] = useBusyAction();

  const reload = useCallback(async () => {
    try {
      setShares(await adapter.listBoardShares(boardId));
    } catch (error) {
      console.error("Failed to load board shares:", error);
      notifications.error("Failed to load shares");
    } finally {
      setLoading(false);
    }
  }, [adapter, boardId]);

  /** Shares with the address as typed (sent trimmed); `onShared` runs before the list is read again. */
  const share = (email: string, level: AccessLevel, onShared: () => void) =>
    shareOnce(async () => {
      const address = email.trim();
      if (address === "") return void notifications.error("Please enter an email address");
      try {
        await adapter.createBoardShare(boardId, address, level);
        notifications.success(`Shared with ${email}`);
        onShared();
        await reload();
      } catch (error) {
        console.error("Failed to create share:", error);
        notifications.error(shareFailureText(error));
      }
    });

  const changeAccess = async (s: BoardShare, level: AccessLevel) => {
    try {
      await adapter.updateBoardShare(s.id, level);
      notifications.success("Access level updated");
      await reload();
    } catch (error) {
      console.error("Failed to update share:", error);
      notifications.error("Failed to update access level");
    }
  };

  const remove = async (s: BoardShare) => {
    try {
      await adapter.deleteBoardShare(s.id);
      notifications.success("Share removed");
      await reload();
    } catch (error) {
      console.error("Failed to delete share:", error);
      notifications.error("Failed to remove share");
    }
  };

  return { shares, loading, sharing, reload, share, changeAccess, remove };
}

export type BoardShares = ReturnType<typeof useBoardShares>;
