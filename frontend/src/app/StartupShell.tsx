import { useEffect, useState, type ComponentType } from "react";
import { sidebarStateForWindow } from "../boards/appStore";
import { applyThemeAttribute, readStoredTheme } from "../ui/theme";
import { AppShell } from "./AppShell";
import { afterFirstPaint, shellRendered } from "./firstPaint";

/**
 * The window's layout as the last run left it (theme, sidebar open or
 * closed), drawn before the application's code has loaded: it asks the
 * native side for nothing, so the first frame waits for no command.
 */
export function ShellSkeleton() {
  const sidebarOpen = sidebarStateForWindow();
  return (
    <AppShell
      sidebar={
        sidebarOpen ? (
          <div
            data-testid="sidebar-placeholder"
            className="relative h-full shrink-0 border-r border-border bg-surface"
            style={{ width: "var(--sidebar-width)" }}
          />
        ) : null
      }
      header={
        <div
          data-testid="header-placeholder"
          className="shrink-0 border-b border-border bg-surface"
          style={{ height: "var(--header-height)" }}
        />
      }
      canvas={<div className="absolute inset-0" style={{ background: "var(--canvas)" }} />}
    />
  );
}

export interface StartupShellProps {
  /** The application, loaded once the skeleton's frame is on screen. */
  load: () => Promise<ComponentType>;
}

/** The skeleton first; the application in its place once it has loaded. */
export function StartupShell({ load }: StartupShellProps) {
  const [Loaded, setLoaded] = useState<ComponentType | null>(null);
  const [, setFailure] = useState<unknown>(null);
  useEffect(() => {
    applyThemeAttribute(readStoredTheme());
    shellRendered();
    let live = true;
    afterFirstPaint()
      .then(load)
      .then(
        (component) => live && setLoaded(() => component),
        // A chunk that does not load is the error panel's, as a render error is.
        (error: unknown) =>
          live &&
          setFailure(() => {
            throw error;
          }),
      );
    return () => {
      live = false;
    };
  }, [load]);
  return Loaded ? <Loaded /> : <ShellSkeleton />;
}
