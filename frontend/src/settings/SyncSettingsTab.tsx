import { useCallback, useEffect, useRef, useState } from "react";
import { invoke } from "../bridge";
import { getErrorMessage } from "../errors/errorMessage";
import { createBridgedLogger } from "../logging/logger";
import { notifications } from "../notifications/notifications";

const logger = createBridgedLogger({ module: "SyncSettingsTab" });

export const SYNC_SETTING_DESCRIPTION =
  "When a board you sync is deleted in the cloud — by you on another device, or by someone you share a team with — Quenza keeps this computer’s copy and warns you instead. Turn this on and that local copy is deleted from this computer too, during sync, without asking. A board holding changes that were never uploaded is always kept and warned about instead, whatever this is set to. It is off by default, and deleting a board locally still removes it from the cloud either way.";

type Read = { kind: "reading" } | { kind: "failed" } | { kind: "read"; enabled: boolean };

/**
 * Whether boards deleted in the cloud are deleted from this computer too.
 * The value lives in the native sync state; the box changes only once it has
 * been read, and one save at a time.
 */
export function SyncSettingsTab() {
  const [read, setRead] = useState<Read>({ kind: "reading" });
  const [saving, setSaving] = useState(false);
  const live = useRef(true);

  const load = useCallback(() => {
    setRead({ kind: "reading" });
    invoke<boolean>("get_auto_delete_orphaned_boards")
      .then((answer) => {
        if (live.current) setRead({ kind: "read", enabled: answer === true });
      })
      .catch((error) => {
        logger.error("Failed to read auto-delete-orphaned-boards preference", error);
        notifications.error("Could not read the sync setting.", getErrorMessage(error));
        if (live.current) setRead({ kind: "failed" });
      });
  }, []);

  useEffect(() => {
    live.current = true;
    load();
    return () => {
      live.current = false;
    };
  }, [load]);

  const change = (enabled: boolean) => {
    if (read.kind !== "read" || saving) return;
    const before = read.enabled;
    setRead({ kind: "read", enabled });
    setSaving(true);
    invoke("set_auto_delete_orphaned_boards", { enabled })
      .catch((error) => {
        logger.error("Failed to save auto-delete-orphaned-boards preference", error);
        if (live.current) setRead({ kind: "read", enabled: before });
        notifications.error("Could not save the sync setting.", getErrorMessage(error));
      })
      .finally(() => {
        if (live.current) setSaving(false);
      });
  };

  return (
    <section className="text-sm" data-testid="settings-sync">
      <h3 className="font-semibold">Cloud Sync</h3>
      <p className="mb-3 text-xs text-text-secondary">{SYNC_SETTING_DESCRIPTION}</p>
      {read.kind === "failed" ? (
        <p className="mb-2 flex items-center gap-2 text-xs text-error">
          Couldn’t read this setting from your sync state.
          <button type="button" className="btn btn-xs btn-secondary" data-testid="sync-setting-retry" onClick={load}>
            Retry
          </button>
        </p>
      ) : null}
      <label className="flex items-center gap-2">
        <input
          type="checkbox"
          data-testid="auto-delete-orphaned-boards"
          checked={read.kind === "read" && read.enabled}
          disabled={read.kind !== "read" || saving}
          onChange={(event) => change(event.target.checked)}
        />
        Delete local boards removed from the cloud{" "}
        <span className="text-xs text-text-secondary">(Their local copies are deleted from this computer during sync)</span>
      </label>
      <p className="mt-1 text-xs text-text-secondary">Requires cloud sync. Boards on this computer that never synced are not affected.</p>
    </section>
  );
}
