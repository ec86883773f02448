import { beforeEach, describe, expect, it } from "vitest";
import { LOCAL_KEYS } from "./localKeys";
import { defaultNotePalette } from "./palette";
import { loadSettings, readSettingsRecord, useSettingsStore } from "./settingsStore";

const stored = () => JSON.parse(localStorage.getItem(LOCAL_KEYS.globalSettings) ?? "null");

beforeEach(() => {
  localStorage.clear();
  useSettingsStore.setState({ settings: loadSettings() });
});

describe("reading the settings record", () => {
  it.each<[string, Record<string, unknown>, Partial<Record<string, unknown>>]>([
    ["a grid of 5 loads as 10", { gridSize: 5 }, { gridSize: 10 }],
    ["a grid of 250 loads as 100", { gridSize: 250 }, { gridSize: 100 }],
    ["a grid given as text takes the default", { gridSize: "20" }, { gridSize: 20 }],
    ["a dark palette colour becomes its light variant", { defaultNoteColor: "#413611" }, { defaultNoteColor: "#F2DD9D" }],
    ["a broken colour takes the default", { defaultTodoColor: "not a colour" }, { defaultTodoColor: "#FCF3DA" }],
    ["an unknown wheel mode takes zoom", { wheelMode: "spin" }, { wheelMode: "zoom" }],
    ["a negative time stamp is 0", { initialImageSizeUpdatedAt: -5 }, { initialImageSizeUpdatedAt: 0 }],
    ["an empty owner is none", { initialImageSizeOwnerId: "" }, { initialImageSizeOwnerId: null }],
  ])("%s", (_label, record, expected) => {
    expect(readSettingsRecord(record)).toMatchObject(expected);
  });

  it("keeps the first 8 of 10 palette slots and replaces a palette of 7", () => {
    const custom = { background: "#123456", text: "#ffffff" };
    const ten = Array.from({ length: 10 }, () => ({ light: custom, dark: custom }));
    const kept = readSettingsRecord({ noteColorPalette: ten }).noteColorPalette;
    expect(kept).toHaveLength(8);
    expect(kept[0].light).toMatchObject(custom);
    expect(readSettingsRecord({ noteColorPalette: ten.slice(0, 7) }).noteColorPalette).toEqual(defaultNotePalette());
  });

  it("merges a slot that starts from the default colour over the default set", () => {
    const slot0 = defaultNotePalette()[0];
    const palette = defaultNotePalette().map((s, i) => (i === 0 ? { light: { background: "#f2dd9d", text: "#000000" }, dark: s.dark } : s));
    expect(readSettingsRecord({ noteColorPalette: palette }).noteColorPalette[0].light).toEqual({ ...slot0.light, background: "#f2dd9d", text: "#000000" });
  });
});

describe("migrating the older settings key", () => {
  it("copies the older grid size when the record has none, writes it and removes the older key", () => {
    localStorage.setItem(LOCAL_KEYS.globalSettings, JSON.stringify({ showGrid: false }));
    localStorage.setItem(LOCAL_KEYS.unifiedSettings, JSON.stringify({ gridSize: 40, showGrid: true }));
    const settings = loadSettings();
    expect([settings.gridSize, settings.showGrid]).toEqual([40, false]);
    expect(stored()).toMatchObject({ gridSize: 40, showGrid: false });
    expect(localStorage.getItem(LOCAL_KEYS.unifiedSettings)).toBeNull();
  });

  it("writes nothing at start when nothing was migrated", () => {
    localStorage.setItem(LOCAL_KEYS.unifiedSettings, JSON.stringify({ theme: "x" }));
    loadSettings();
    expect(localStorage.getItem(LOCAL_KEYS.globalSettings)).toBeNull();
    expect(localStorage.getItem(LOCAL_KEYS.unifiedSettings)).toBeNull();
  });

  it("keeps the older key when the migrated record cannot be written", () => {
    localStorage.setItem(LOCAL_KEYS.unifiedSettings, JSON.stringify({ gridSize: 30 }));
    const setItem = Storage.prototype.setItem;
    Storage.prototype.setItem = () => {
      throw new Error("quota");
    };
    try {
      expect(loadSettings().gridSize).toBe(30);
    } finally {
      Storage.prototype.setItem = setItem;
    }
    expect(localStorage.getItem(LOCAL_KEYS.unifiedSettings)).not.toBeNull();
  });
});

describe("settings setters", () => {
  it("clamps the grid, ignores invalid values and writes the whole record", () => {
    const store = useSettingsStore.getState();
    store.setGridSize(3);
    store.setGridSize(Number.NaN);
    store.setWheelMode("spin" as "pan");
    store.setDefaultNoteColor("nope");
    expect(stored()).toMatchObject({ gridSize: 10, wheelMode: "zoom", defaultNoteColor: "#F2DD9D" });
  });

  it("resets to defaults, clearing the home board and the image format", () => {
    const store = useSettingsStore.getState();
    store.setHomeBoardId("00000000-0000-4000-8000-000000000001");
    store.setImageFormat("webp");
    store.resetToDefaults();
    expect(useSettingsStore.getState().settings).toMatchObject({ homeBoardId: null, imageFormat: "original" });
  });
});
