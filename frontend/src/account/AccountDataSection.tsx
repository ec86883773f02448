import { useCallback, useEffect, useState } from "react";
import { openUrl } from "../adapters";
import { useAuthStore } from "../auth/authStore";
import { exportCommands, type ExportCommands } from "../export/exportCommands";
import { notifications } from "../notifications/notifications";
import { PublicationList } from "../publishing";
import { WEB_APP_BASE } from "../settings/cloudAddresses";
import { dataExportMessages } from "./dataExportMessages";
import { exportMyData } from "./dataExport";
import { DeleteAccountDialog } from "./DeleteAccountDialog";
import { daysLeft, nativeEdgeFunctions, readDeletionStatus, type DeletionStatus, type EdgeFunctionCall } from "./edgeFunctions";

const dateText = (iso: string | null | undefined) => {
  if (!iso) return "";
  const at = new Date(iso);
  return Number.isNaN(at.getTime()) ? iso : at.toLocaleDateString();
};

export interface AccountDataSectionProps {
  call?: EdgeFunctionCall;
  files?: ExportCommands;
}

/** "Account & Data": the e-mail, published boards, the data export and the account's deletion. */
export function AccountDataSection({ call = nativeEdgeFunctions, files = exportCommands }: AccountDataSectionProps) {
  const signedIn = useAuthStore((s) => s.status === "authenticated");
  const email = useAuthStore((s) => s.profile?.email ?? null);
  const [status, setStatus] = useState<DeletionStatus | null>(null);
  const [statusFailed, setStatusFailed] = useState(false);
  const [retrying, setRetrying] = useState(false);
  const [exporting, setExporting] = useState(false);
  const [exportError, setExportError] = useState<string | null>(null);
  const [deleting, setDeleting] = useState(false);
  const [cancelling, setCancelling] = useState(false);
  const [cancelError, setCancelError] = useState<string | null>(null);

  const loadStatus = useCallback(async () => {
    try {
      setStatus(readDeletionStatus(await call("delete-my-data", "GET")));
      setStatusFailed(false);
    } catch {
      setStatusFailed(true);
    }
  }, [call]);

  useEffect(() => {
    if (signedIn) void loadStatus();
  }, [signedIn, loadStatus]);

  const runExport = async () => {
    setExporting(true);
    setExportError(null);
    const outcome = await exportMyData(call, files);
    setExporting(false);
    const shown = dataExportMessages(outcome);
    if (shown.success) notifications.success(shown.success);
    if (shown.info) notifications.info(shown.info);
    if (shown.error) setExportError(shown.error);
  };

  const cancelDeletion = async () => {
    if (!status?.request) return;
    setCancelling(true);
    setCancelError(null);
    try {
      await call("cancel-deletion", "POST", JSON.stringify({ requestId: status.request.id }));
      setStatus({ ...status, hasPendingDeletion: false, request: null });
      notifications.success("Deletion request cancelled. Your data is safe.");
    } catch (failure) {
      setCancelError(typeof failure === "string" && failure ? failure : failure instanceof Error && failure.message ? failure.message : "Cancellation failed");
    } finally {
      setCancelling(false);
    }
  };

  const blocked = statusFailed || status === null;
  const blockedTip = statusFailed ? "Cannot verify account status. Please retry above." : undefined;
  const request = status?.hasPendingDeletion ? status.request : null;
  const days = request ? daysLeft(request.cooloffEndsAt) : 0;

  return (
    <div className="space-y-5 text-sm" data-testid="account-data">
      <section>
        <h3 className="font-semibold">Account &amp; Data</h3>
        <p className="text-xs text-text-secondary">Manage your account data, export your information, or delete your account.</p>
      </section>
      {signedIn && (
        <section>
          <h4 className="font-medium">Email address</h4>
          <p className="text-xs text-text-secondary">Your email is managed on the web, where the change can be confirmed by email. The desktop app cannot change it for you.</p>
          <button type="button" className="btn btn-sm btn-secondary mt-1" onClick={() => void openUrl(`${WEB_APP_BASE}/account`).catch(() => undefined)}>
            Change email on the web
          </button>
        </section>
      )}
      {signedIn && <PublicationList />}
      {!signedIn ? (
        <p>Sign in to manage your account data.</p>
      ) : (
        <>
          {statusFailed && (
            <div role="alert" className="text-error">
              Unable to load account status. Some options may be unavailable.{" "}
              <button
                type="button"
                className="btn btn-sm btn-secondary"
                disabled={retrying}
                onClick={async () => {
                  setRetrying(true);
                  await loadStatus();
                  setRetrying(false);
                }}
              >
                {retrying ? "Retrying..." : "Retry"}
              </button>
            </div>
          )}
          <section>
            <h4 className="font-medium">Export Your Data</h4>
            <p className="text-xs text-text-secondary">
              Download a copy of your data: your boards, image details and account records (not the image files themselves). One export per day; a failed export does not count.
            </p>
            <button type="button" className="btn btn-sm btn-secondary mt-1" data-testid="export-my-data" disabled={blocked || exporting} title={blockedTip} onClick={() => void runExport()}>
              {exporting ? "Exporting..." : "Export My Data"}
            </button>
            {exportError && (
              <p role="alert" className="text-error" data-testid="export-my-data-error">
                {exportError}
              </p>
            )}
          </section>
          {request ? (
            <section className="rounded-md border border-border p-2" data-testid="deletion-scheduled">
              <h4 className="font-medium">Account Deletion Scheduled</h4>
              <p>
                Your account is scheduled for deletion.
                {days > 0 && ` You have ${days} ${days === 1 ? "day" : "days"} to cancel.`}
              </p>
              <p className="text-xs">Requested: {dateText(request.requestedAt)}</p>
              <p className="text-xs">Cool-off ends: {dateText(request.cooloffEndsAt)}</p>
              {request.scheduledHardDeleteAt && <p className="text-xs">Permanent deletion: {dateText(request.scheduledHardDeleteAt)}</p>}
              {days > 0 && (
                <button type="button" className="btn btn-sm btn-secondary mt-1" disabled={cancelling} onClick={() => void cancelDeletion()}>
                  {cancelling ? "Cancelling..." : "Cancel Deletion"}
                </button>
              )}
              {cancelError && (
                <p role="alert" className="text-error">
                  {cancelError}
                </p>
              )}
            </section>
          ) : (
            <section>
              <h4 className="font-medium">Delete Account</h4>
              <p className="text-xs text-text-secondary">Permanently delete your account and all associated data. This action has a 30-day cool-off period during which you can cancel.</p>
              <button type="button" className="btn btn-sm btn-danger mt-1" data-testid="delete-my-account" disabled={blocked} title={blockedTip} onClick={() => setDeleting(true)}>
                Delete My Account
              </button>
            </section>
          )}
        </>
      )}
      {deleting && status && (
        <DeleteAccountDialog
          confirmation={status.confirmation}
          email={email}
          call={call}
          onClose={() => setDeleting(false)}
          onScheduled={(req) => {
            setDeleting(false);
            setStatus({ ...status, hasPendingDeletion: true, request: req });
            notifications.success("Account deletion scheduled. You have 30 days to cancel.");
          }}
        />
      )}
    </div>
  );
}
