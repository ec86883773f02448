import { Copy, Loader2, Trash2 } from "lucide-react";
import { useCallback, useEffect, useState, type ReactNode } from "react";
import { emitAppEvent } from "../events/appEventBus";
import { notifications } from "../notifications/notifications";
import { Modal, ModalAction } from "../ui/Modal";
import type { AccessLevel, BoardShare, ShareLink } from "./readers";
import { sharingAdapter, type SharingAdapter } from "./adapter";
import { ACCESS_LEVELS, DEFAULT_LINK_LIFETIME, LINK_LIFETIMES, linkUsesText, MIN_LINK_PASSWORD, remainingTime, shareFailureText, linkAddressFor } from "./texts";

export interface ShareDialogProps {
  boardId: string;
  boardName: string;
  shareBase: string;
  onClose(): void;
  adapter?: SharingAdapter;
  /** The board's publishing panel, shown at the foot of the Link tab. */
  publishing?: ReactNode;
}

type Tab = "link" | "people";

function Spinner({ label }: { label: string }) {
  return (
    <p role="status" className="flex items-center gap-2 py-2 text-sm text-text-secondary">
      <Loader2 size={14} className="animate-spin" aria-hidden /> {label}
    </p>
  );
}

function AccessSelect({ value, onChange, testId, label, disabled }: { value: AccessLevel; onChange(v: AccessLevel): void; testId: string; label: string; disabled?: boolean }) {
  return (
    <select
      aria-label={label}
      data-testid={testId}
      disabled={disabled}
      className="rounded-md border border-input bg-surface px-2 py-1 text-sm"
      value={value}
      onChange={(e) => onChange(e.target.value === "edit" ? "edit" : "view")}
    >
      {ACCESS_LEVELS.map((l) => (
        <option key={l.value} value={l.value}>
          {l.label}
        </option>
      ))}
    </select>
  );
}

/** The owner's sharing dialog: links anyone can open, and people by e-mail. */
// The addresses the service gave the links made in this window, by token:
// a listed link's whole address when the page knows no share base.
const answeredAddresses = new Map<string, string>();

export function ShareDialog({ boardId, boardName, shareBase, onClose, adapter = sharingAdapter, publishing }: ShareDialogProps) {
  const [tab, setTab] = useState<Tab>("link");
  const [links, setLinks] = useState<ShareLink[]>([]);
  const [shares, setShares] = useState<BoardShare[]>([]);
  const [loadingLinks, setLoadingLinks] = useState(true);
  const [loadingShares, setLoadingShares] = useState(true);

  const [linkLevel, setLinkLevel] = useState<AccessLevel>("view");
  const [lifetime, setLifetime] = useState(DEFAULT_LINK_LIFETIME);
  const [protect, setProtect] = useState(false);
  const [password, setPassword] = useState("");
  const [creating, setCreating] = useState(false);
  const [createdUrl, setCreatedUrl] = useState<string | null>(null);

  const [email, setEmail] = useState("");
  const [personLevel, setPersonLevel] = useState<AccessLevel>("view");
  const [sharing, setSharing] = useState(false);

  const loadLinks = useCallback(async () => {
    try {
      setLinks(await adapter.listShareLinks(boardId));
    } catch (error) {
      console.error("Failed to load share links:", error);
      notifications.error("Failed to load share links");
    } finally {
      setLoadingLinks(false);
    }
  }, [adapter, boardId]);

  const loadShares = useCallback(async () => {
    try {
      setShares(await adapter.listBoardShares(boardId));
    } catch (error) {
      console.error("Failed to load board shares:", error);
      notifications.error("Failed to load shares");
    } finally {
      setLoadingShares(false);
    }
  }, [adapter, boardId]);

  useEffect(() => {
    void (async () => {
      await loadLinks();
      await loadShares();
    })();
  }, [loadLinks, loadShares]);

  const switchTo = (next: Tab) => {
    setTab(next);
    if (next === "link") setEmail("");
    else {
      setPassword("");
      setProtect(false);
    }
  };

  const passwordShort = protect && password.length < MIN_LINK_PASSWORD;

  const createLink = async () => {
    if (creating || passwordShort) return;
    setCreating(true);
    try {
      const link = await adapter.createShareLink({ boardId, accessLevel: linkLevel, expiresInSeconds: lifetime, password: protect && password ? password : undefined });
      setCreatedUrl(link.url);
      if (link.url) answeredAddresses.set(link.token, link.url);
      try {
        await adapter.copyToClipboard(link.url);
        notifications.success("Link created and copied to clipboard!");
      } catch (error) {
        console.error("Failed to copy link to clipboard:", error);
        notifications.success("Link created — copy it from the field below");
      }
      emitAppEvent({ type: "export.done", kind: "share-link" });
      setPassword("");
      setProtect(false);
      await loadLinks();
    } catch (error) {
      console.error("Failed to create share link:", error);
      notifications.error("Failed to create share link");
    } finally {
      setCreating(false);
    }
  };

  const copyLink = async (url: string) => {
    try {
      await adapter.copyToClipboard(url);
      notifications.success("Link copied to clipboard!");
    } catch (error) {
      console.error("Failed to copy link:", error);
      notifications.error("Failed to copy link");
    }
  };

  const deleteLink = async (link: ShareLink) => {
    try {
      await adapter.deleteShareLink(link.id);
      notifications.success("Link deleted");
      await loadLinks();
    } catch (error) {
      console.error("Failed to delete link:", error);
      notifications.error("Failed to delete link");
    }
  };

  const share = async () => {
    if (sharing) return;
    const address = email.trim();
    if (address === "") {
      notifications.error("Please enter an email address");
      return;
    }
    setSharing(true);
    try {
      await adapter.createBoardShare(boardId, address, personLevel);
      notifications.success(`Shared with ${email}`);
      setEmail("");
      await loadShares();
    } catch (error) {
      console.error("Failed to create share:", error);
      notifications.error(shareFailureText(error));
    } finally {
      setSharing(false);
    }
  };

  const changeAccess = async (s: BoardShare, level: AccessLevel) => {
    try {
      await adapter.updateBoardShare(s.id, level);
      notifications.success("Access level updated");
      await loadShares();
    } catch (error) {
      console.error("Failed to update share:", error);
      notifications.error("Failed to update access level");
    }
  };

  const removeShare = async (s: BoardShare) => {
    try {
      await adapter.deleteBoardShare(s.id);
      notifications.success("Share removed");
      await loadShares();
    } catch (error) {
      console.error("Failed to delete share:", error);
      notifications.error("Failed to remove share");
    }
  };

  const tabButton = (id: Tab, label: string) => (
    <button
      role="tab"
      type="button"
      data-testid={`share-tab-${id}`}
      aria-selected={tab === id}
      className={`px-3 py-1.5 text-sm ${tab === id ? "border-b-2 border-primary font-medium" : "text-text-secondary"}`}
      onClick={() => switchTo(id)}
    >
      {label}
    </button>
  );

  return (
    <Modal title={`Share "${boardName}"`} testId="share-dialog" onClose={onClose} size="md">
      <div role="tablist" aria-label="Sharing" className="mb-3 flex gap-1 border-b border-border">
        {tabButton("link", "Link")}
        {tabButton("people", "People")}
      </div>
      {tab === "link" ? (
        <div role="tabpanel" className="flex flex-col gap-3 text-sm">
          <p className="text-text-secondary">Create a shareable link that anyone can use to access this board.</p>
          <label className="flex items-center justify-between gap-2">
            Access level
            <AccessSelect value={linkLevel} onChange={setLinkLevel} testId="link-access-select" label="Access level" />
          </label>
          <label className="flex items-center justify-between gap-2">
            Expires in
            <select
              aria-label="Expires in"
              data-testid="link-expiry-select"
              className="rounded-md border border-input bg-surface px-2 py-1 text-sm"
              value={lifetime}
              onChange={(e) => setLifetime(Number(e.target.value))}
            >
              {LINK_LIFETIMES.map((l) => (
                <option key={l.seconds} value={l.seconds}>
                  {l.label}
                </option>
              ))}
            </select>
          </label>
          <label className="flex items-center justify-between gap-2">
            Password protection
            <input type="checkbox" role="switch" data-testid="link-password-switch" aria-label="Password protection" checked={protect} onChange={(e) => setProtect(e.target.checked)} />
          </label>
          {protect && (
            <div>
              <input
                type="password"
                data-testid="link-password-input"
                aria-label="Password"
                placeholder="Enter password"
                autoComplete="new-password"
                className="w-full rounded-md border border-input bg-surface px-2 py-1"
                value={password}
                onChange={(e) => setPassword(e.target.value)}
              />
              {password.length > 0 && password.length < MIN_LINK_PASSWORD && (
                <p data-testid="link-password-hint" className="mt-1 text-xs text-text-secondary">
                  At least {MIN_LINK_PASSWORD} characters
                </p>
              )}
            </div>
          )}
          <ModalAction>
            <button type="button" data-testid="create-link-button" className="btn btn-sm btn-primary" disabled={creating || passwordShort} onClick={() => void createLink()}>
              {creating ? "Creating..." : "Create Link"}
            </button>
          </ModalAction>
          {createdUrl !== null && (
            <label className="flex flex-col gap-1">
              Your share link
              <span className="flex gap-1">
                <input readOnly data-testid="created-link-field" aria-label="Your share link" className="min-w-0 flex-1 rounded-md border border-input bg-surface px-2 py-1" value={createdUrl} onFocus={(e) => e.currentTarget.select()} />
                <button type="button" aria-label="Copy link" className="btn-icon btn-ghost rounded-sm p-1" onClick={() => void copyLink(createdUrl)}>
                  <Copy size={14} />
                </button>
              </span>
            </label>
          )}
          {loadingLinks ? (
            <Spinner label="Loading links" />
          ) : (
            links.length > 0 && (
              <section>
                <h3 className="mb-1 font-semibold">Active Links</h3>
                <ul className="flex flex-col gap-2" data-testid="share-link-list">
                  {links.map((link) => {
                    const address = linkAddressFor(shareBase, link.token, answeredAddresses);
                    return (
                      <li key={link.id} data-testid={`share-link-${link.id}`} className="flex items-center gap-2 rounded-md border border-border p-2">
                        <div className="min-w-0 flex-1">
                          <p className="font-medium">
                            {link.accessLevel === "edit" ? "Can edit" : "View only"}
                            {link.passwordProtected && " (protected)"}
                          </p>
                          <p className="text-xs text-text-secondary" data-testid={`share-link-expiry-${link.id}`}>
                            {remainingTime(link.expiresAt, Date.now())}
                            {linkUsesText(link.useCount, link.maxUses)}
                          </p>
                          <p className="break-all text-xs" title={address} data-testid={`share-link-address-${link.id}`}>
                            {address}
                          </p>
                        </div>
                        <button type="button" aria-label="Copy link" data-testid={`copy-link-${link.id}`} className="btn-icon btn-ghost rounded-sm p-1" onClick={() => void copyLink(address)}>
                          <Copy size={14} />
                        </button>
                        <button type="button" aria-label="Delete link" data-testid={`delete-link-${link.id}`} className="btn-icon btn-ghost rounded-sm p-1" onClick={() => void deleteLink(link)}>
                          <Trash2 size={14} />
                        </button>
                      </li>
                    );
                  })}
                </ul>
              </section>
            )
          )}
          {publishing && (
            <>
              <hr className="border-border" />
              {publishing}
            </>
          )}
        </div>
      ) : (
        <div role="tabpanel" className="flex flex-col gap-3 text-sm">
          <p className="text-text-secondary">Share directly with Quenza users by their email address.</p>
          <label className="flex flex-col gap-1">
            Email address
            <input
              type="email"
              data-testid="share-email-input"
              placeholder="colleague@example.com"
              className="rounded-md border border-input bg-surface px-2 py-1"
              value={email}
              onChange={(e) => setEmail(e.target.value)}
              onKeyDown={(e) => {
                if (e.key === "Enter") void share();
              }}
            />
          </label>
          <label className="flex items-center justify-between gap-2">
            Access level
            <AccessSelect value={personLevel} onChange={setPersonLevel} testId="share-access-select" label="Access level" />
          </label>
          <ModalAction>
            <button type="button" data-testid="share-button" className="btn btn-sm btn-primary" disabled={sharing || email.trim() === ""} onClick={() => void share()}>
              {sharing ? "Sharing..." : "Share"}
            </button>
          </ModalAction>
          {loadingShares ? (
            <Spinner label="Loading shares" />
          ) : (
            shares.length > 0 && (
              <section>
                <h3 className="mb-1 font-semibold">Shared with</h3>
                <ul className="flex flex-col gap-2" data-testid="board-share-list">
                  {shares.map((s) => (
                    <li key={s.id} data-testid={`board-share-${s.id}`} className="flex items-center gap-2 rounded-md border border-border p-2">
                      <div className="min-w-0 flex-1">
                        <p className="truncate font-medium">{s.sharedWithName || s.sharedWithEmail}</p>
                        {s.sharedWithName && <p className="truncate text-xs text-text-secondary">{s.sharedWithEmail}</p>}
                      </div>
                      <AccessSelect value={s.accessLevel} onChange={(level) => void changeAccess(s, level)} testId={`board-share-access-${s.id}`} label={`Access for ${s.sharedWithName || s.sharedWithEmail}`} />
                      <button type="button" aria-label="Remove share" data-testid={`remove-share-${s.id}`} className="btn-icon btn-ghost rounded-sm p-1" onClick={() => void removeShare(s)}>
                        <Trash2 size={14} />
                      </button>
                    </li>
                  ))}
                </ul>
              </section>
            )
          )}
        </div>
      )}
    </Modal>
  );
}
