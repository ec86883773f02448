import { useEffect, useLayoutEffect, useRef, useState } from "react";
import type { MenuItem } from "./items";
import { fitMenu, menuPosition, MENU_MIN_WIDTH } from "./menuPosition";

export interface ContextMenuProps {
  items: MenuItem[];
  at: { x: number; y: number };
  onClose(): void;
}

/** A non-modal menu at the pointer; the release of the right click that opened it chooses nothing. */
export function ContextMenu({ items, at, onClose }: ContextMenuProps) {
  const ref = useRef<HTMLDivElement>(null);
  const pressedInside = useRef(false);
  const [pos, setPos] = useState(() => menuPosition(at, items.length, { width: window.innerWidth, height: window.innerHeight }));

  // The estimate of 40 px per item can be short (sliders, separators, large
  // fonts): once the menu is laid out, its real size keeps it inside the window.
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    const fitted = fitMenu(at, { width: el.offsetWidth, height: el.offsetHeight }, { width: window.innerWidth, height: window.innerHeight });
    setPos((p) => (p.x === fitted.x && p.y === fitted.y ? p : fitted));
  }, [at, items.length]);

  useEffect(() => {
    const onDown = (e: PointerEvent | MouseEvent) => {
      // The mouse events of the right press that opened the menu come after it opened; only left presses close it.
      if (e.type === "mousedown" && e.button !== 0) return;
      if (!ref.current?.contains(e.target as Node)) onClose();
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") onClose();
    };
    // A press while the webview believes another button held (it lost the
    // release of the right click) comes as a mousedown without a pointerdown.
    window.addEventListener("pointerdown", onDown, true);
    window.addEventListener("mousedown", onDown, true);
    window.addEventListener("keydown", onKey);
    return () => {
      window.removeEventListener("pointerdown", onDown, true);
      window.removeEventListener("mousedown", onDown, true);
      window.removeEventListener("keydown", onKey);
    };
  }, [onClose]);

  if (items.length === 0) return null;
  return (
    <div
      ref={ref}
      role="menu"
      data-testid="context-menu"
      className="rounded-md border border-border bg-surface py-1 text-sm shadow-lg"
      style={{ position: "fixed", zIndex: "var(--z-popover)", left: pos.x, top: pos.y, minWidth: MENU_MIN_WIDTH }}
      onPointerDown={() => (pressedInside.current = true)}
      onMouseDown={(e) => {
        if (e.button === 0) pressedInside.current = true;
      }}
      onContextMenu={(e) => e.preventDefault()}
    >
      {items.map((item, i) => (
        <div key={`${item.label}-${i}`}>
          {item.separator && i > 0 && <div role="separator" className="my-1 border-t border-border" />}
          {item.layout === "slider" && item.slider ? (
            <label className="block px-3 py-1">
              <span className="block">{item.label}</span>
              <input
                type="range"
                aria-label={item.slider.ariaLabel}
                min={item.slider.min}
                max={item.slider.max}
                step={item.slider.step}
                defaultValue={item.slider.value}
                onChange={(e) => item.slider!.onChange(Number(e.target.value))}
                className="w-full"
              />
            </label>
          ) : (
            <button
              type="button"
              role="menuitem"
              className="block w-full px-3 py-1.5 text-left hover:bg-surface-secondary"
              onClick={(e) => {
                // A click without a press inside is the release of the opening right click.
                if (e.detail > 0 && !pressedInside.current) return;
                item.action();
                onClose();
              }}
            >
              {item.iconColor && (
                <span
                  aria-hidden="true"
                  className="mr-2 inline-block h-4 w-4 rounded-full align-middle"
                  style={{ background: item.iconColor, border: `1px solid ${item.iconBorderColor ?? "rgba(0, 0, 0, 0.2)"}` }}
                />
              )}
              {item.label}
            </button>
          )}
        </div>
      ))}
    </div>
  );
}
