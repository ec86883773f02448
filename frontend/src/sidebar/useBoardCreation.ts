import { useCallback, useState } from "react";
import { createNewBoard, loadBoardData } from "../boards/boardOperations";
import { createBridgedLogger } from "../logging/logger";
import { notifications } from "../notifications/notifications";
import { validateBoardName } from "../storage/validation";

const logger = createBridgedLogger({ module: "Sidebar" });

/**
 * A new board named in the sidebar: `create` makes and opens it, and
 * answers false when the name is refused, so the field stays for another
 * try. An empty name just closes the field.
 */
export function useBoardCreation() {
  const [creating, setCreating] = useState(false);

  const create = useCallback(async (text: string): Promise<boolean> => {
    const name = text.trim();
    if (name === "") {
      setCreating(false);
      return true;
    }
    const check = validateBoardName(name);
    if (!check.ok) {
      notifications.error("Invalid board name", check.message);
      return false;
    }
    try {
      const board = await createNewBoard(name);
      await loadBoardData(board.id);
      setCreating(false);
    } catch (error) {
      logger.error("Failed to create board:", error);
      notifications.error("Failed to create board", "Please try again.");
    }
    return true;
  }, []);

  const start = useCallback(() => setCreating(true), []);
  const cancel = useCallback(() => setCreating(false), []);

  return { creating, start, cancel, create };
}
