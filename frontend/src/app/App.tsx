import { useEffect, useState } from "react";
import { useAdapters } from "../adapters";
import { ToastArea } from "../notifications/ToastArea";
import { useIsNarrowWindow } from "../platform/platform";
import { AppShell, CompactHidden } from "./AppShell";
import { scheduleOrphanImageCleanup } from "./orphanImageCleanup";
import { EmptyCanvas, EmptyHeader, EmptySidebar } from "./placeholders";
import { applyThemeAttribute, readStoredTheme, type Theme } from "./theme";

export function App() {
  const { imageStorage } = useAdapters();
  const [theme] = useState<Theme>(readStoredTheme);
  const narrow = useIsNarrowWindow();
  // Compact layout (compact mode or a pinned window) comes with window pinning.
  const compact = false;

  useEffect(() => {
    scheduleOrphanImageCleanup(imageStorage);
  }, [imageStorage]);

  useEffect(() => {
    applyThemeAttribute(theme);
  }, [theme]);

  return (
    <AppShell
      sidebar={
        narrow ? null : (
          <CompactHidden hidden={compact}>
            <EmptySidebar />
          </CompactHidden>
        )
      }
      header={
        <CompactHidden hidden={compact}>
          <EmptyHeader />
        </CompactHidden>
      }
      canvas={<EmptyCanvas />}
      overlays={<ToastArea theme={theme} />}
    />
  );
}
