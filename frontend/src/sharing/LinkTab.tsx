import { Copy } from "lucide-react";
import type { ReactNode } from "react";
import { ModalAction } from "../ui/Modal";
import { AccessSelect } from "./shareControls";
import { ShareLinkList } from "./ShareLinkList";
import { LINK_LIFETIMES, MIN_LINK_PASSWORD } from "./texts";
import type { LinkForm } from "./useLinkForm";
import type { ShareLinks } from "./useShareLinks";

export interface LinkTabProps {
  form: LinkForm;
  links: ShareLinks;
  onCreate(): void;
  /** The board's publishing panel, below the links. */
  publishing?: ReactNode;
}

/** The Link tab: the form of a new link, the link just made, the active links and the publishing panel. */
export function LinkTab({ form, links, onCreate, publishing }: LinkTabProps) {
  return (
    <div role="tabpanel" className="flex flex-col gap-3 text-sm">
      <p className="text-text-secondary">Create a shareable link that anyone can use to access this board.</p>
      <label className="flex items-center justify-between gap-2">
        Access level
        <AccessSelect value={form.level} onChange={form.setLevel} testId="link-access-select" label="Access level" />
      </label>
      <label className="flex items-center justify-between gap-2">
        Expires in
        <select
          aria-label="Expires in"
          data-testid="link-expiry-select"
          className="rounded-md border border-input bg-surface px-2 py-1 text-sm"
          value={form.lifetime}
          onChange={(e) => form.setLifetime(Number(e.target.value))}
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
        <input type="checkbox" role="switch" data-testid="link-password-switch" aria-label="Password protection" checked={form.protect} onChange={(e) => form.setProtect(e.target.checked)} />
      </label>
      {form.protect && <PasswordField password={form.password} onChange={form.setPassword} />}
      <ModalAction>
        <button type="button" data-testid="create-link-button" className="btn btn-sm btn-primary" disabled={links.creating || form.passwordShort} onClick={onCreate}>
          {links.creating ? "Creating..." : "Create Link"}
        </button>
      </ModalAction>
      {links.createdUrl !== null && <CreatedLinkField url={links.createdUrl} onCopy={(url) => void links.copy(url)} />}
      <ShareLinkList links={links} />
      {publishing && (
        <>
          <hr className="border-border" />
          {publishing}
        </>
      )}
    </div>
  );
}

function PasswordField({ password, onChange }: { password: string; onChange(text: string): void }) {
  return (
    <div>
      <input
        type="password"
        data-testid="link-password-input"
        aria-label="Password"
        placeholder="Enter password"
        autoComplete="new-password"
        className="w-full rounded-md border border-input bg-surface px-2 py-1"
        value={password}
        onChange={(e) => onChange(e.target.value)}
      />
      {password.length > 0 && password.length < MIN_LINK_PASSWORD && (
        <p data-testid="link-password-hint" className="mt-1 text-xs text-text-secondary">
          At least {MIN_LINK_PASSWORD} characters
        </p>
      )}
    </div>
  );
}

/** The link just made, read-only and selected on focus, with its copy button. */
function CreatedLinkField({ url, onCopy }: { url: string; onCopy(url: string): void }) {
  return (
    <label className="flex flex-col gap-1">
      Your share link
      <span className="flex gap-1">
        <input readOnly data-testid="created-link-field" aria-label="Your share link" className="min-w-0 flex-1 rounded-md border border-input bg-surface px-2 py-1" value={url} onFocus={(e) => e.currentTarget.select()} />
        <button type="button" aria-label="Copy link" className="btn-icon btn-ghost rounded-sm p-1" onClick={() => onCopy(url)}>
          <Copy size={14} />
        </button>
      </span>
    </label>
  );
}
