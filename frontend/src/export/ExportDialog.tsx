import { useEffect, useRef, useState } from "react";
import { useAppStore } from "../boards/appStore";
import { useBoardStore } from "../boards/boardStore";
import { canvasBackground, type ThemeName } from "../draw/theme";
import { useSettingsStore } from "../settings/settingsStore";
import { ExportModal } from "./ExportModal";
import { handleExport, keepsDialogOpen } from "./handleExport";
import type { ExportOptions } from "./options";
import { useExportImages } from "./useExportImages";

/** The export dialog for the open board, with its pictures loading while it is shown. */
export function ExportDialog({ onClose }: { onClose(): void }) {
  const elements = useBoardStore((s) => s.elements);
  const board = useBoardStore((s) => s.currentBoard);
  const theme: ThemeName = useAppStore((s) => s.theme) === "light" ? "light" : "dark";
  const appBackground = useSettingsStore((s) => s.settings.canvasBackground?.[theme]);
  const { images, loading } = useExportImages(elements, true);
  const [exporting, setExporting] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const running = useRef(false);
  const live = useRef(true);
  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);

  const run = async (options: ExportOptions) => {
    // One export at a time, even if a second click lands before the button disables.
    if (running.current) return;
    running.current = true;
    setExporting(true);
    setFailure(null);
    try {
      const outcome = await handleExport(options, {
        elements,
        boardName: board?.name,
        render: { theme, images, backgroundColor: canvasBackground(theme, board?.settings?.backgroundColor, appBackground) },
      });
      if (!live.current) return;
      if (outcome.kind === "failed") setFailure(outcome.reason);
      if (!keepsDialogOpen(outcome)) onClose();
    } finally {
      running.current = false;
      if (live.current) setExporting(false);
    }
  };

  return (
    <ExportModal
      open
      onClose={onClose}
      onExport={(options) => void run(options)}
      elements={elements}
      theme={theme}
      images={images}
      boardName={board?.name ?? ""}
      exporting={exporting}
      preparing={loading}
      failure={failure}
    />
  );
}
