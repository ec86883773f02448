import { Toaster } from "sonner";

/** The one toast area of the page, top right below the header (clear of its buttons), in the application's theme. */
export function ToastArea({ theme }: { theme: "light" | "dark" }) {
  return (
    <Toaster
      position="top-right"
      offset={{ top: "calc(var(--header-height) + 12px)", right: 16 }}
      theme={theme}
      toastOptions={{
        style: {
          background: "var(--surface-elevated)",
          color: "var(--text-primary)",
          border: "1px solid var(--border-medium)",
          fontFamily: "var(--font-body)",
        },
      }}
      style={{ zIndex: "var(--z-notification)" } as React.CSSProperties}
    />
  );
}
