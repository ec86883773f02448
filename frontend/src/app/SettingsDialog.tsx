import { AccountSettings } from "../auth/UserMenu";
import { AccountDataSection } from "../account";
import { useEffect, useState } from "react";
import { Modal } from "../ui/Modal";
import { invoke } from "../bridge";
import { getErrorMessage } from "../errors/errorMessage";
import { createBridgedLogger } from "../logging/logger";
import { ImageMigrationSection } from "../settings/ImageMigrationSection";
import { ColorSettingsTab, Swatch } from "./ColorSettingsTab";
import { SyncSettingsTab } from "../settings/SyncSettingsTab";
import { useSettingsStore, type InitialImageSize } from "../settings/settingsStore";
import { useAuthStore } from "../auth/authStore";
import { isTeamAdmin, lookUpTeamAgain, useTeamStore } from "../teams";
import { useDialogStore } from "../ui/dialogStore";

const LIGHT_BACKGROUNDS = [["Paper", "#FAFAF9"], ["Sand", "#FBF2E3"], ["Mist", "#E7F6FF"], ["Meadow", "#E8F7EA"], ["Haze", "#F4EFFF"], ["Graphite", "#D7D9DC"]] as const;
const DARK_BACKGROUNDS = [["Ink", "#121314"], ["Slate", "#222629"], ["Navy", "#101B31"], ["Forest", "#081F11"], ["Wine", "#2A0F1D"], ["Midnight", "#050714"]] as const;

/** Bytes as the Storage tab shows them. */
export function formatDataSize(bytes: number): string {
  const KiB = 1024;
  if (bytes >= KiB ** 3) return `${(bytes / KiB ** 3).toFixed(1)} GB`;
  if (bytes >= KiB ** 2) return `${(bytes / KiB ** 2).toFixed(1)} MB`;
  if (bytes >= KiB) return `${(bytes / KiB).toFixed(1)} KB`;
  return `${bytes} bytes`;
}

function AppearanceTab() {
  const s = useSettingsStore((state) => state.settings);
  const store = useSettingsStore.getState();
  return (
    <div className="space-y-5 text-sm">
      <section>
        <h3 className="font-semibold">Canvas Background</h3>
        <p className="mb-2 text-xs text-text-secondary">Choose default background colors for the canvas in light and dark mode.</p>
        {(
          [
            ["Light Mode", "light", LIGHT_BACKGROUNDS],
            ["Dark Mode", "dark", DARK_BACKGROUNDS],
          ] as const
        ).map(([title, mode, swatches]) => (
          <div key={mode} className="mb-2">
            <h4 className="mb-1 text-xs">{title}</h4>
            <div className="flex gap-2">
              {swatches.map(([name, color]) => (
                <Swatch key={name} color={color} label={`Select ${name} background`} selected={s.canvasBackground[mode].toUpperCase() === color} onSelect={() => store.setCanvasBackground(mode, color)} />
              ))}
            </div>
          </div>
        ))}
      </section>
      <section>
        <h3 className="font-semibold">Grid</h3>
        <p className="mb-2 text-xs text-text-secondary">Toggle grid visibility and set the grid size.</p>
        <label className="flex items-center gap-2">
          <input type="checkbox" checked={s.showGrid} onChange={(e) => store.setShowGrid(e.target.checked)} /> Show Grid
        </label>
        <label className="mt-2 flex items-center gap-2">
          Grid Size
          <input type="range" min={10} max={100} step={10} value={s.gridSize} disabled={!s.showGrid} onChange={(e) => store.setGridSize(Number(e.target.value))} />
          <span>{s.gridSize}px</span>
        </label>
      </section>
      <section>
        <h3 className="font-semibold">Mouse wheel</h3>
        <label className="flex items-center gap-2">
          <input type="radio" name="wheel" checked={s.wheelMode === "pan"} onChange={() => store.setWheelMode("pan")} /> Pan <span className="text-xs text-text-secondary">scrolling moves the view</span>
        </label>
        <label className="flex items-center gap-2">
          <input type="radio" name="wheel" checked={s.wheelMode === "zoom"} onChange={() => store.setWheelMode("zoom")} /> Zoom (default) <span className="text-xs text-text-secondary">scrolling zooms about the cursor</span>
        </label>
      </section>
      <section>
        <h3 className="font-semibold">Toolbar</h3>
        <label className="flex items-center gap-2">
          <input type="checkbox" checked={s.showToolbarLabels} onChange={(e) => store.setShowToolbarLabels(e.target.checked)} /> Show labels
        </label>
      </section>
    </div>
  );
}

const IMAGE_SIZES: Array<[InitialImageSize, string, string]> = [
  ["small", "Small", "(up to 400 × 400 px of area)"],
  ["medium", "Medium (default)", "(up to 800 × 800 px of area)"],
  ["large", "Large", "(up to 1600 × 1600 px of area)"],
  ["fit", "Fit to screen", "(no limit of its own)"],
];

function ImagesTab() {
  const s = useSettingsStore((state) => state.settings);
  const store = useSettingsStore.getState();
  return (
    <div className="space-y-4 text-sm">
      <section>
        <h3 className="font-semibold">Initial image size</h3>
        {IMAGE_SIZES.map(([value, label, note]) => (
          <label key={value} className="flex items-center gap-2">
            <input type="radio" name="image-size" checked={s.initialImageSize === value} onChange={() => store.setInitialImageSize(value)} /> {label}{" "}
            <span className="text-xs text-text-secondary">{note}</span>
          </label>
        ))}
      </section>
      <section>
        <h3 className="font-semibold">Image Format</h3>
        <p className="mb-1 text-xs text-text-secondary">Choose how uploaded images are saved. WebP provides smaller file sizes with good quality.</p>
        <label className="flex items-center gap-2">
          <input type="radio" name="image-format" checked={s.imageFormat === "original"} onChange={() => store.setImageFormat("original")} /> Original Format{" "}
          <span className="text-xs text-text-secondary">(Keep the original file format)</span>
        </label>
        <label className="flex items-center gap-2">
          <input type="radio" name="image-format" checked={s.imageFormat === "webp"} onChange={() => store.setImageFormat("webp")} /> WebP{" "}
          <span className="text-xs text-text-secondary">(Much smaller files, high-quality lossy compression)</span>
        </label>
      </section>
      <ImageMigrationSection />
    </div>
  );
}

const dataLocationLogger = createBridgedLogger({ module: "DataLocation" });

function StorageTab() {
  const [state, setState] = useState<{ kind: "loading" } | { kind: "ready"; path: string; size: number } | { kind: "failed"; message: string }>({ kind: "loading" });
  useEffect(() => {
    let live = true;
    invoke<{ path: string; size: number }>("get_data_location")
      .then((answer) => {
        dataLocationLogger.info("Fetched data location", { path: answer.path, size: answer.size });
        if (live) setState({ kind: "ready", path: answer.path, size: answer.size });
      })
      .catch((error) => {
        dataLocationLogger.error("Failed to fetch data location", error);
        if (live) setState({ kind: "failed", message: getErrorMessage(error) });
      });
    return () => {
      live = false;
    };
  }, []);
  if (state.kind === "loading") return <p className="text-sm">Loading storage information...</p>;
  if (state.kind === "failed")
    return (
      <p className="text-sm text-error">
        Failed to load storage information: {state.message}
      </p>
    );
  return (
    <section className="text-sm">
      <h3 className="font-semibold">Data Location</h3>
      <p className="mb-2 text-xs text-text-secondary">Quenza stores your boards and images in this folder on this computer. Changing the folder is not available in this version.</p>
      <code className="block break-all rounded-sm bg-surface-secondary p-2 text-xs" data-testid="data-location-path">
        {state.path}
      </code>
      <p className="mt-1 text-xs">{formatDataSize(state.size)}</p>
    </section>
  );
}

function TeamTab() {
  const name = useTeamStore((s) => s.team?.name ?? null);
  return (
    <section className="text-sm">
      <h3 className="font-semibold">Team</h3>
      <p className="mb-2 text-xs text-text-secondary">You are an admin of {name ?? "your team"}. Manage members, settings, and trash.</p>
      <button type="button" data-testid="settings-manage-team" className="btn btn-sm btn-primary" onClick={() => useDialogStore.getState().show({ kind: "team" })}>
        Manage Team
      </button>
    </section>
  );
}

const SYNC_TAB = { id: "sync", label: "Sync", render: () => <SyncSettingsTab /> };
const TEAM_TAB = { id: "team", label: "Team", render: () => <TeamTab /> };

const TABS = [
  { id: "appearance", label: "Appearance", render: () => <AppearanceTab /> },
  { id: "notes", label: "Notes", render: () => <ColorSettingsTab kind="note" /> },
  { id: "todos", label: "Todos", render: () => <ColorSettingsTab kind="todo" /> },
  { id: "images", label: "Images", render: () => <ImagesTab /> },
  { id: "storage", label: "Storage", render: () => <StorageTab /> },
  {
    id: "account",
    label: "Account",
    render: () => (
      <div className="space-y-6">
        <AccountSettings />
        <AccountDataSection />
      </div>
    ),
  },
];

export function SettingsDialog({ initialTab, onClose }: { initialTab?: string; onClose(): void }) {
  const me = useAuthStore((s) => s.session?.userId ?? null);
  const teamAdmin = useTeamStore((s) => isTeamAdmin(s, me));
  // The Team tab shows for a team made or joined since sign-in as well.
  useEffect(() => void lookUpTeamAgain(), []);
  const tabs = [...TABS, ...(me ? [SYNC_TAB] : []), ...(teamAdmin ? [TEAM_TAB] : [])];
  const [tab, setTab] = useState(() => (tabs.some((t) => t.id === initialTab) ? initialTab! : tabs[0].id));
  const shown = tabs.find((t) => t.id === tab) ?? tabs[0];
  return (
    <Modal
      title="Settings"
      testId="settings-dialog"
      onClose={onClose}
      size="lg"
      fixedHeight
      footer={
        <>
          <button type="button" className="btn btn-sm btn-ghost mr-auto" onClick={() => useSettingsStore.getState().resetToDefaults()}>
            Reset to Defaults
          </button>
          <button type="button" className="btn btn-sm btn-primary" onClick={onClose}>
            Done
          </button>
        </>
      }
    >
      <div role="tablist" aria-label="Settings tabs" className="mb-3 flex gap-1 overflow-x-auto border-b border-border">
        {tabs.map((t) => (
          <button
            key={t.id}
            role="tab"
            type="button"
            aria-selected={t.id === shown.id}
            className={`px-3 py-1.5 text-sm ${t.id === shown.id ? "border-b-2 border-primary font-medium" : "text-text-secondary"}`}
            onClick={() => setTab(t.id)}
            ref={(el) => {
              if (el && t.id === shown.id) el.scrollIntoView?.({ block: "nearest", inline: "nearest" });
            }}
          >
            {t.label}
          </button>
        ))}
      </div>
      <div role="tabpanel">{shown.render()}</div>
    </Modal>
  );
}
