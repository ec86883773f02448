import { Keyboard, Moon, Settings, Sun } from "lucide-react";
import { useAppStore } from "../boards/appStore";
import { useDialogStore } from "../ui/dialogStore";
import { Tip } from "../ui/Tip";

function Logo({ size = 28 }: { size?: number }) {
  return (
    <span
      data-testid="sidebar-logo"
      role="img"
      aria-label="Quenza logo"
      className="inline-flex shrink-0 items-center justify-center rounded-full bg-primary font-bold text-primary-foreground"
      style={{ width: size, height: size, fontSize: size * 0.6 }}
    >
      Q
    </span>
  );
}

/** The logo and name, with the shortcuts, the settings and the theme switch. */
export function SidebarHeader() {
  const theme = useAppStore((s) => s.theme);
  const showDialog = useDialogStore((s) => s.show);
  return (
    <div className="flex items-center gap-2 px-3 py-3">
      <Logo />
      <span className="flex-1 font-semibold" style={{ fontFamily: "var(--font-display)" }}>
        Quenza
      </span>
      <Tip text="Keyboard shortcuts">
        <button type="button" aria-label="Keyboard shortcuts" className="btn-icon btn-ghost rounded-sm p-1" onClick={() => showDialog({ kind: "shortcuts" })}>
          <Keyboard size={16} />
        </button>
      </Tip>
      <Tip text="Settings">
        <button type="button" aria-label="Settings" className="btn-icon btn-ghost rounded-sm p-1" onClick={() => showDialog({ kind: "settings" })}>
          <Settings size={16} />
        </button>
      </Tip>
      <Tip text={theme === "dark" ? "Switch to light mode" : "Switch to dark mode"}>
        <button
          type="button"
          data-testid="theme-toggle"
          aria-label={`Theme: switch to ${theme === "dark" ? "light" : "dark"} mode`}
          className="btn-icon btn-ghost rounded-sm p-1"
          onClick={() => useAppStore.getState().toggleTheme()}
        >
          {theme === "dark" ? <Sun size={16} /> : <Moon size={16} />}
        </button>
      </Tip>
    </div>
  );
}
