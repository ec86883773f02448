import { AlertCircle, Download, Loader2, RefreshCw, WifiOff, X } from "lucide-react";
import type { ReactNode } from "react";
import { useUpdater } from "./useUpdater";

export const UPDATE_TEXTS = {
  checking: "Checking for updates...",
  errorTitle: "Update Check Failed",
  offlineTitle: "You're Offline",
  offlineMessage: "Quenza could not check for updates. Check your connection and try again.",
  availableTitle: "Update Available: v",
  currentVersion: "Current version: v",
  updateNow: "Update Now",
  later: "Later",
  downloading: "Downloading Update...",
  complete: "% complete",
  installing: "Installing Update...",
  restartSoon: "The app will restart automatically",
  systemPackage:
    "This copy of Quenza was installed by your system and cannot replace itself. Update it through your system's package manager or software updater.",
} as const;

function Card({ testId, tone = "normal", children }: { testId: string; tone?: "normal" | "error"; children: ReactNode }) {
  const toneClass = tone === "error" ? "border-error bg-error-light" : "border-border bg-surface";
  return (
    <div
      data-testid={testId}
      className={`pointer-events-auto rounded-lg border p-3 text-sm text-text-primary shadow-lg ${toneClass}`}
      style={{ animation: "slideIn 200ms ease-out" }}
    >
      {children}
    </div>
  );
}

function DismissButton({ label, onClick }: { label: string; onClick: () => void }) {
  return (
    <button type="button" aria-label={label} title={label} onClick={onClick} className="btn btn-xs btn-ghost shrink-0">
      <X size={14} aria-hidden />
    </button>
  );
}

/** The update notice in the top right corner: checking, failures, a new version, download and install. */
export function UpdateNotice() {
  const u = useUpdater();
  if (!u.available && !u.checking && !u.error && !u.offline) return null;
  const progress = Math.max(0, Math.min(100, u.downloadProgress));
  return (
    <div
      role="status"
      aria-live="polite"
      data-testid="update-notice"
      className="pointer-events-none fixed flex flex-col gap-2"
      style={{ top: "1rem", right: "1rem", maxWidth: 400, width: "calc(100vw - 2rem)", zIndex: "var(--z-notification)" as unknown as number }}
    >
      {u.checking && (
        <Card testId="update-checking">
          <div className="flex items-center gap-2">
            <RefreshCw size={16} aria-hidden className="animate-spin" />
            <span>{UPDATE_TEXTS.checking}</span>
          </div>
        </Card>
      )}
      {u.error && (
        <Card testId="update-error" tone="error">
          <div className="flex items-start gap-2">
            <AlertCircle size={16} aria-hidden className="mt-0.5 shrink-0 text-error" />
            <div className="min-w-0 flex-1">
              <div className="font-semibold">{UPDATE_TEXTS.errorTitle}</div>
              <div data-testid="update-error-text" className="break-words">{u.error}</div>
            </div>
            <DismissButton label="Dismiss error" onClick={u.dismissUpdate} />
          </div>
        </Card>
      )}
      {u.offline && (
        <Card testId="update-offline">
          <div className="flex items-start gap-2">
            <WifiOff size={16} aria-hidden className="mt-0.5 shrink-0" />
            <div className="min-w-0 flex-1">
              <div className="font-semibold">{UPDATE_TEXTS.offlineTitle}</div>
              <div>{UPDATE_TEXTS.offlineMessage}</div>
            </div>
            <DismissButton label="Dismiss offline notice" onClick={u.dismissUpdate} />
          </div>
        </Card>
      )}
      {u.available && u.updateInfo && !u.downloading && !u.installing && (
        <Card testId="update-available">
          <div className="flex items-start gap-2">
            <Download size={16} aria-hidden className="mt-0.5 shrink-0 text-primary" />
            <div className="min-w-0 flex-1">
              <div className="font-semibold" data-testid="update-version">
                {UPDATE_TEXTS.availableTitle}
                {u.updateInfo.version}
              </div>
              <div className="text-text-secondary">
                {UPDATE_TEXTS.currentVersion}
                {u.updateInfo.currentVersion}
              </div>
              {u.updateInfo.body && (
                <div data-testid="update-notes" className="mt-2 overflow-y-auto whitespace-pre-wrap rounded border border-border p-2 text-xs" style={{ maxHeight: 60 }}>
                  {u.updateInfo.body}
                </div>
              )}
              {!u.updateInfo.installable && (
                <p data-testid="update-system-package" className="mt-2 text-xs">
                  {UPDATE_TEXTS.systemPackage}
                </p>
              )}
              <div className="mt-3 flex gap-2">
                {u.updateInfo.installable && (
                  <button type="button" data-testid="update-now" className="btn btn-sm btn-primary" onClick={() => void u.installUpdate()}>
                    {UPDATE_TEXTS.updateNow}
                  </button>
                )}
                <button type="button" data-testid="update-later" className="btn btn-sm btn-secondary" onClick={u.dismissUpdate}>
                  {UPDATE_TEXTS.later}
                </button>
              </div>
            </div>
          </div>
        </Card>
      )}
      {u.downloading && (
        <Card testId="update-downloading">
          <div className="font-semibold">{UPDATE_TEXTS.downloading}</div>
          <div className="mt-2 h-2 w-full overflow-hidden rounded bg-surface-hover">
            <div data-testid="progress-fill" className="h-full bg-primary" style={{ width: `${progress}%` }} />
          </div>
          <div className="mt-1 text-xs text-text-secondary">
            {Math.round(progress)}
            {UPDATE_TEXTS.complete}
          </div>
        </Card>
      )}
      {u.installing && (
        <Card testId="update-installing">
          <div className="flex items-center gap-2">
            <Loader2 size={16} aria-hidden className="animate-spin" />
            <div>
              <div className="font-semibold">{UPDATE_TEXTS.installing}</div>
              <div className="text-xs text-text-secondary">{UPDATE_TEXTS.restartSoon}</div>
            </div>
          </div>
        </Card>
      )}
    </div>
  );
}
