import { useCallback, useState } from "react";
import { emitAppEvent } from "../events/appEventBus";
import { notifications } from "../notifications/notifications";
import { useBusyAction } from "../ui/useBusyAction";
import type { SharingAdapter } from "./adapter";
import type { AccessLevel, ShareLink } from "./readers";
import { linkAddressFor } from "./texts";

// The addresses the service gave the links made in this window, by token:
// a listed link's whole address when the page knows no share base.
const answeredAddresses = new Map<string, string>();

export interface LinkRequest {
  accessLevel: AccessLevel;
  expiresInSeconds: number;
  /** Only for a protected link. */
  password?: string;
}

/** A board's share links: the list, and making, copying and deleting them. */
export function useShareLinks(adapter: SharingAdapter, boardId: string, shareBase: string) {
  const [links, setLinks] = useState<ShareLink[]>([]);
  const [loading, setLoading] = useState(true);
  const [creating, createOnce] = useBusyAction();
  const [createdUrl, setCreatedUrl] = useState<string | null>(null);

  const reload = useCallback(async () => {
    try {
      setLinks(await adapter.listShareLinks(boardId));
    } catch (error) {
      console.error("Failed to load share links:", error);
      notifications.error("Failed to load share links");
    } finally {
      setLoading(false);
    }
  }, [adapter, boardId]);

  /** Makes a link and copies it; `onCreated` runs before the list is read again. */
  const create = (request: LinkRequest, onCreated: () => void) =>
    createOnce(async () => {
      try {
        const link = await adapter.createShareLink({ boardId, ...request });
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
        onCreated();
        await reload();
      } catch (error) {
        console.error("Failed to create share link:", error);
        notifications.error("Failed to create share link");
      }
    });

  const copy = async (url: string) => {
    try {
      await adapter.copyToClipboard(url);
      notifications.success("Link copied to clipboard!");
    } catch (error) {
      console.error("Failed to copy link:", error);
      notifications.error("Failed to copy link");
    }
  };

  const remove = async (link: ShareLink) => {
    try {
      await adapter.deleteShareLink(link.id);
      notifications.success("Link deleted");
      await reload();
    } catch (error) {
      console.error("Failed to delete link:", error);
      notifications.error("Failed to delete link");
    }
  };

  /** The whole address of a listed link, the one its copy button copies. */
  const addressOf = (link: ShareLink) => linkAddressFor(shareBase, link.token, answeredAddresses);

  return { links, loading, creating, createdUrl, reload, create, copy, remove, addressOf };
}

export type ShareLinks = ReturnType<typeof useShareLinks>;
