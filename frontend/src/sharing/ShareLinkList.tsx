import { Copy, Trash2 } from "lucide-react";
import { Spinner } from "./shareControls";
import { linkUsesText, remainingTime } from "./texts";
import type { ShareLinks } from "./useShareLinks";

/** "Active Links": each link's access, time left, uses and whole address, with copy and delete. */
export function ShareLinkList({ links }: { links: ShareLinks }) {
  if (links.loading) return <Spinner label="Loading links" />;
  if (links.links.length === 0) return null;
  return (
    <section>
      <h3 className="mb-1 font-semibold">Active Links</h3>
      <ul className="flex flex-col gap-2" data-testid="share-link-list">
        {links.links.map((link) => {
          const address = links.addressOf(link);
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
              <button type="button" aria-label="Copy link" data-testid={`copy-link-${link.id}`} className="btn-icon btn-ghost rounded-sm p-1" onClick={() => void links.copy(address)}>
                <Copy size={14} />
              </button>
              <button type="button" aria-label="Delete link" data-testid={`delete-link-${link.id}`} className="btn-icon btn-ghost rounded-sm p-1" onClick={() => void links.remove(link)}>
                <Trash2 size={14} />
              </button>
            </li>
          );
        })}
      </ul>
    </section>
  );
}
