// The publishing panel in the sharing dialog that hosts it, and the version
// history dialog, alone on a page over a stand-in bridge that keeps a
// publication in memory, for the browser tests. Never part of the
// application bundle.
import "../../src/app/zodConfig";
import { createRoot } from "react-dom/client";
import "../../src/styles/index.css";
import { PublishPanel } from "../../src/publishing";
import { ShareDialog } from "../../src/sharing";
import { VersionHistoryDialog } from "../../src/versions";
import { FakeBridge } from "../../src/test/fakeBridge";

const params = new URLSearchParams(location.search);
const bridge = new FakeBridge().install();

let publication: { slug: string; status: string; publishedAt: string; updatedAt: string } | null = null;
const TAKEN = new Set(["taken-address"]);
const state = () => ({
  teamId: "team-1",
  teamName: "Studio North",
  isTeamAdmin: true,
  slug: publication?.slug ?? null,
  status: publication?.status ?? null,
  publishedAt: publication?.publishedAt ?? null,
  updatedAt: publication?.updatedAt ?? null,
});
const publishTo = (slug: string) => {
  if (TAKEN.has(slug)) throw JSON.stringify({ error: "", code: "PUBLISH_SLUG_TAKEN" });
  const now = new Date().toISOString();
  publication = { slug, status: "published", publishedAt: publication?.publishedAt ?? now, updatedAt: now };
  return { slug, status: "published", oldAddressStillLive: false };
};
bridge
  .on("get_board_publish_state", () => state())
  .on("prepare_publication_renditions", () => ({ considered: 3, prepared: 2, failed: 1 }))
  .on("publish_board", ({ slug }) => publishTo(slug))
  .on("rename_published_board", ({ slug }) => publishTo(slug))
  .on("unpublish_board", () => {
    publication = null;
    return null;
  })
  .on("list_share_links", () => [])
  .on("list_board_shares", () => [])
  .on("plugin:clipboard-manager|write_text", () => null);

const note = (i: number, x: number, y: number) => ({ element_type: "note", x, y, width: 100, height: 80, rotation: 0, z_index: i });
const snapshots: Record<string, unknown> = {
  "snap-1": { version: 2, elements: [note(1, 0, 0), note(2, 150, 0), { element_type: "image", x: 0, y: 120, width: 250, height: 160, rotation: 15, z_index: 3 }, { element_type: "connector" }] },
  "snap-2": { version: 3, elements: [] },
};
bridge
  .on("list_board_snapshots", () => [
    { id: "snap-1", boardId: "cloud-1", createdAt: "2026-12-20T10:30:00Z", expiresAt: "2027-03-20T10:30:00Z", contentHash: "h1", elementCount: 4, imageCount: 1 },
    { id: "snap-2", boardId: "cloud-1", createdAt: "2026-12-19T09:00:00Z", expiresAt: "2027-03-19T09:00:00Z", contentHash: "h2", elementCount: 0, imageCount: 0 },
  ])
  .on("get_board_snapshot", ({ snapshotId }) => ({ id: snapshotId, boardId: "cloud-1", createdAt: "2026-12-20T10:30:00Z", expiresAt: "2027-03-20T10:30:00Z", payload: snapshots[snapshotId] }));

Object.assign(window, { __bridge: bridge });

const root = createRoot(document.getElementById("root")!);
root.render(
  params.get("view") === "history" ? (
    <VersionHistoryDialog boardId="cloud-1" boardName="Spring" onClose={() => Object.assign(window, { __closed: true })} />
  ) : (
    <ShareDialog
      boardId="cloud-1"
      boardName="Café Été 2024!"
      shareBase="https://web.example"
      onClose={() => Object.assign(window, { __closed: true })}
      publishing={<PublishPanel boardId="cloud-1" boardName="Café Été 2024!" synced />}
    />
  ),
);
