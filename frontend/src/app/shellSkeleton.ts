import { isNarrowWindow, PLATFORM_LABEL } from "../platform/windowSize";
import { readSidebarPreference } from "../settings/sidebarPreference";
import { applyThemeAttribute, readStoredTheme } from "../ui/theme";

// The window's layout as the last run left it (theme, sidebar open or
// closed), drawn in plain DOM by the page's first script: no framework and
// no command, so the first frame comes as soon as the page has parsed. It
// carries the shell's own marks and classes (AppShell.tsx), and the
// application's first render replaces it whole. The full stylesheet comes
// with the application, after this frame; until then the document's own
// small style sheet (the theme's colours and the page's frame, written into
// index.html at build) and the sizes set here on each element draw it, the
// same as the shell's classes do once the stylesheet is there.

function element(tag: string, testId: string | null, className: string, style: Partial<CSSStyleDeclaration> = {}): HTMLElement {
  const node = document.createElement(tag);
  if (testId) node.setAttribute("data-testid", testId);
  node.className = className;
  Object.assign(node.style, style);
  return node;
}

const column: Partial<CSSStyleDeclaration> = { position: "relative", display: "flex", flexDirection: "column" };
const divider = "1px solid var(--border)";

export function drawShellSkeleton(root: HTMLElement): void {
  applyThemeAttribute(readStoredTheme());
  const shell = element("div", "app-shell", "relative flex h-dynamic-screen w-screen flex-col overflow-hidden", {
    ...column,
    width: "100vw",
    height: "100vh",
    overflow: "hidden",
    background: "var(--canvas)",
    color: "var(--text-primary)",
    // Nothing inside sizes the window: its layout stops at its own box.
    contain: "strict",
  });
  shell.setAttribute("data-platform", PLATFORM_LABEL);
  // Marks the stand-in, so what waits for the application itself can tell
  // the two apart; the first-paint measure looks only at the test id.
  shell.setAttribute("data-skeleton", "");
  const area = element("div", "app-shell-area", "relative flex min-h-0 flex-1", { position: "relative", display: "flex", flex: "1 1 0%", minHeight: "0" });
  if (!isNarrowWindow() && readSidebarPreference())
    area.append(
      element("div", "sidebar-placeholder", "relative h-full shrink-0 border-r border-border bg-surface", {
        position: "relative",
        height: "100%",
        flexShrink: "0",
        boxSizing: "border-box",
        borderRight: divider,
        background: "var(--surface)",
        width: "var(--sidebar-width)",
      }),
    );
  const content = element("div", "app-shell-content", "relative flex min-w-0 flex-1 flex-col", { ...column, flex: "1 1 0%", minWidth: "0" });
  content.append(
    element("div", "header-placeholder", "shrink-0 border-b border-border bg-surface", {
      flexShrink: "0",
      boxSizing: "border-box",
      borderBottom: divider,
      background: "var(--surface)",
      height: "var(--header-height)",
    }),
    element("main", null, "relative min-h-0 flex-1", { position: "relative", flex: "1 1 0%", minHeight: "0" }),
  );
  area.append(content);
  shell.append(area);
  root.replaceChildren(shell);
}

/** The error panel's words, for an application that could not even load. */
export function drawStartupFailure(root: HTMLElement, error: unknown): void {
  console.error("ErrorBoundary caught an error:", error);
  // The stylesheet comes with the application, so this panel may be without
  // it: its layout is set on it as well.
  const panel = element("div", "startup-failure", "flex h-dynamic-screen w-screen flex-col items-center justify-center gap-4 p-8", {
    ...column,
    alignItems: "center",
    justifyContent: "center",
    gap: "1rem",
    boxSizing: "border-box",
    padding: "2rem",
    width: "100vw",
    height: "100vh",
    background: "var(--canvas)",
    color: "var(--text-primary)",
  });
  const heading = element("h1", null, "text-2xl font-semibold");
  heading.textContent = "Application Error";
  const text = element("p", null, "text-sm");
  text.textContent = "Quenza encountered an error and cannot continue. Please restart the application.";
  const details = element("pre", null, "max-w-full overflow-auto rounded-md p-3 text-xs");
  details.textContent = `Error Details:\n${error instanceof Error ? error.message : String(error)}`;
  const reload = element("button", null, "btn btn-primary btn-md");
  reload.textContent = "Reload Application";
  reload.addEventListener("click", () => window.location.reload());
  panel.append(heading, text, details, reload);
  root.replaceChildren(panel);
}
