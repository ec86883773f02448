import { beforeEach, describe, expect, it, vi } from "vitest";

const toast = vi.hoisted(() => ({
  success: vi.fn(),
  info: vi.fn(),
  warning: vi.fn(),
  error: vi.fn(),
  dismiss: vi.fn(),
}));
vi.mock("sonner", () => ({ toast }));

import { useNotifications } from "./useNotifications";
import { resolveDuration } from "./notifications";

beforeEach(() => {
  for (const fn of Object.values(toast)) fn.mockReset();
});

describe("notifications", () => {
  it.each<["success" | "info" | "warning" | "error", number | undefined, number]>([
    ["success", undefined, 4000],
    ["info", undefined, 5000],
    ["warning", undefined, 6000],
    ["error", undefined, Number.POSITIVE_INFINITY],
    ["success", 0, Number.POSITIVE_INFINITY],
    ["error", 3000, 3000],
  ])("%s with duration %s stays %s ms", (type, duration, expected) => {
    expect(resolveDuration(type, duration)).toBe(expected);
    const service = useNotifications();
    const id = service[type]("Title", "Details", duration);
    expect(toast[type]).toHaveBeenCalledWith("Title", {
      id,
      description: "Details",
      duration: expected,
      dismissible: true,
      closeButton: true,
    });
  });

  it("gives every notification a new id and dismisses by id or all at once", () => {
    const service = useNotifications();
    const a = service.notify({ type: "info", title: "A" });
    const b = service.notify({ type: "info", title: "B", dismissible: false });
    expect(a).not.toBe(b);
    expect(toast.info.mock.calls[1][1]).toMatchObject({ dismissible: false });
    service.dismiss(a);
    service.dismissAll();
    expect(toast.dismiss.mock.calls).toEqual([[a], []]);
  });
});
