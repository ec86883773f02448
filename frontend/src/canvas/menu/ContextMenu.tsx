import { useEffect, useRef, useState } from "react";
import type { MenuItem } from "./items";
import { menuPosition, MENU_MIN_WIDTH } from "./menuPosition";

export interface ContextMenuProps {
  items: MenuItem[];
  at: { x: number; y: number };
  onClose(): void;
}

/** A non-modal menu at the pointer; the release of the right click that opened it chooses nothing. */
export function ContextMenu({ items, at, onClose }: ContextMenuProps) {
  const ref = useRef<HTMLDivElement>(null);
  const pressedInside = useRef(false);
  const [pos] = useState(() => menuPosition(at, items.length, { width: window.innerWidth, height: window.innerHeight }));

  useEffect(() => {
    const onDown = (e: PointerEvent) => {
      if (!ref.current?.contains(e.target as Node)) onClose();
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") onClose();
    };
    window.addEventListener("pointerdown", onDown, true);
    window.addEventListener("keydown", onKey);
    return () => {
      window.removeEventListener("pointerdown", onDown, true);
      window.removeEventListener("keydown", onKey);
    };
  }, [onClose]);

  if (items.length === 0) return null;
  return (
    <div
      ref={ref}
      role="menu"
      data-testid="context-menu"
      className="fixed z-50 rounded-md border border-border bg-surface py-1 text-sm shadow-lg"
      style={{ left: pos.x, top: pos.y, minWidth: MENU_MIN_WIDTH }}
      onPointerDown={() => (pressedInside.current = true)}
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
              {item.label}
            </button>
          )}
        </div>
      ))}
    </div>
  );
}
