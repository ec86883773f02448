// The board canvas alone on a page, with a board loaded into the real store,
// for the browser tests. Never part of the application bundle.
import { useEffect, useState } from "react";
import { createRoot } from "react-dom/client";
import * as Tooltip from "@radix-ui/react-tooltip";
import { AdapterProvider, createDesktopAdapters } from "../../src/adapters";
import { FakeBridge } from "../../src/test/fakeBridge";
import "../../src/styles/index.css";
import { useBoardStore } from "../../src/boards/boardStore";
import { BoardCanvas } from "../../src/canvas/BoardCanvas";
import { useRenameRequest } from "../../src/boards/renameRequest";
import { useSettingsStore } from "../../src/settings/settingsStore";

const params = new URLSearchParams(location.search);
const elements = JSON.parse(params.get("elements") ?? "[]");
useBoardStore.getState().loadBoard({
  board: { id: "harness", name: "Harness", createdAt: "2026-01-01T00:00:00Z", updatedAt: "2026-01-01T00:00:00Z" },
  elements,
  viewport: { zoom: 1, panX: 0, panY: 0 },
});
useBoardStore.getState().setGridEnabled(params.get("grid") === "1");
useBoardStore.getState().setGridSize(20);
Object.assign(window, { __board: useBoardStore, __rename: useRenameRequest, __settings: useSettingsStore });

// No native side here: a bridge that keeps state stands in for it.
new FakeBridge().install();

/** The canvas with its see-through mode, which `__seeThrough(on)` switches as pinning the window does. */
function Canvas() {
  const [seeThrough, setSeeThrough] = useState(false);
  useEffect(() => {
    Object.assign(window, { __seeThrough: setSeeThrough });
  }, []);
  return <BoardCanvas seeThrough={seeThrough} />;
}

// The canvas sits inside what the app shell puts around everything: the adapters and the tooltip provider.
createRoot(document.getElementById("root")!).render(
  <AdapterProvider adapters={createDesktopAdapters()}>
    <Tooltip.Provider delayDuration={200}>
      <Canvas />
    </Tooltip.Provider>
  </AdapterProvider>,
);
