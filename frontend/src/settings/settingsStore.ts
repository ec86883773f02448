import { create } from "zustand";
import { isCssColor } from "../model/color";
import { isPlainObject, LOCAL_KEYS, readJson, removeKey, writeJson } from "./localKeys";
import { DEFAULT_NOTE_COLOR, DEFAULT_TODO_COLOR, defaultNotePalette, defaultTodoPalette, toLightVariant, type ColorSet, type PaletteSlot } from "./palette";

export type InitialImageSize = "small" | "medium" | "large" | "fit";
export type WheelMode = "pan" | "zoom";
export type ImageFormat = "original" | "webp";
export type ThemeMode = "light" | "dark";

export interface Settings {
  defaultNoteColor: string;
  defaultTodoColor: string;
  canvasBackground: { light: string; dark: string };
  noteColorPalette: PaletteSlot[];
  todoColorPalette: PaletteSlot[];
  gridSize: number;
  showGrid: boolean;
  allowExternalImages: boolean;
  initialImageSize: InitialImageSize;
  initialImageSizeUpdatedAt: number;
  initialImageSizeOwnerId: string | null;
  wheelMode: WheelMode;
  showToolbarLabels: boolean;
  homeBoardId: string | null;
  imageFormat: ImageFormat;
}

export const GRID_SIZE_MIN = 10;
export const GRID_SIZE_MAX = 100;
const INITIAL_IMAGE_SIZES: readonly InitialImageSize[] = ["small", "medium", "large", "fit"];

export function defaultSettings(): Settings {
  return {
    defaultNoteColor: DEFAULT_NOTE_COLOR,
    defaultTodoColor: DEFAULT_TODO_COLOR,
    canvasBackground: { light: "#FAFAF9", dark: "#121314" },
    noteColorPalette: defaultNotePalette(),
    todoColorPalette: defaultTodoPalette(),
    gridSize: 20,
    showGrid: true,
    allowExternalImages: false,
    initialImageSize: "medium",
    initialImageSizeUpdatedAt: 0,
    initialImageSizeOwnerId: null,
    wheelMode: "zoom",
    showToolbarLabels: false,
    homeBoardId: null,
    imageFormat: "original",
  };
}

export const clampGridSize = (size: number) => Math.min(GRID_SIZE_MAX, Math.max(GRID_SIZE_MIN, size));
const isFiniteNumber = (value: unknown): value is number => typeof value === "number" && Number.isFinite(value);

function readColor(value: unknown, fallback: string): string {
  return isCssColor(value) ? toLightVariant(value) : fallback;
}

function isUsableSet(value: unknown): value is Partial<ColorSet> & { background: string; text: string } {
  return isPlainObject(value) && isCssColor(value.background) && isCssColor(value.text);
}

function readColorSet(value: Record<string, unknown>, fallback: ColorSet): ColorSet {
  const own = Object.fromEntries(
    (["background", "backgroundStrong", "border", "accent", "text"] as const)
      .filter((key) => isCssColor(value[key]))
      .map((key) => [key, value[key] as string]),
  ) as Partial<ColorSet>;
  // A set that still starts from the default colour keeps the default's
  // other tones; a set of the user's own colours stands alone.
  if (String(own.background).toLowerCase() === fallback.background.toLowerCase()) return { ...fallback, ...own };
  return {
    background: own.background!,
    backgroundStrong: own.backgroundStrong ?? own.background!,
    border: own.border ?? own.background!,
    accent: own.accent ?? own.text!,
    text: own.text!,
  };
}

function readPalette(value: unknown, defaults: PaletteSlot[]): PaletteSlot[] {
  if (!Array.isArray(value) || (value.length !== 8 && value.length !== 10)) return defaults;
  return value.slice(0, 8).map((slot: unknown, i) => {
    if (!isPlainObject(slot) || !isUsableSet(slot.light) || !isUsableSet(slot.dark)) return defaults[i];
    return { light: readColorSet(slot.light, defaults[i].light), dark: readColorSet(slot.dark, defaults[i].dark) };
  });
}

/** The record read field by field; anything unusable takes its default. */
export function readSettingsRecord(record: Record<string, unknown>): Settings {
  const d = defaultSettings();
  const background = isPlainObject(record.canvasBackground) ? record.canvasBackground : {};
  return {
    defaultNoteColor: readColor(record.defaultNoteColor, d.defaultNoteColor),
    defaultTodoColor: readColor(record.defaultTodoColor, d.defaultTodoColor),
    canvasBackground: {
      light: isCssColor(background.light) ? background.light : d.canvasBackground.light,
      dark: isCssColor(background.dark) ? background.dark : d.canvasBackground.dark,
    },
    noteColorPalette: readPalette(record.noteColorPalette, d.noteColorPalette),
    todoColorPalette: readPalette(record.todoColorPalette, d.todoColorPalette),
    gridSize: isFiniteNumber(record.gridSize) ? clampGridSize(record.gridSize) : d.gridSize,
    showGrid: typeof record.showGrid === "boolean" ? record.showGrid : d.showGrid,
    allowExternalImages: typeof record.allowExternalImages === "boolean" ? record.allowExternalImages : d.allowExternalImages,
    initialImageSize: INITIAL_IMAGE_SIZES.includes(record.initialImageSize as InitialImageSize)
      ? (record.initialImageSize as InitialImageSize)
      : d.initialImageSize,
    initialImageSizeUpdatedAt:
      isFiniteNumber(record.initialImageSizeUpdatedAt) && record.initialImageSizeUpdatedAt >= 0 ? record.initialImageSizeUpdatedAt : 0,
    initialImageSizeOwnerId:
      typeof record.initialImageSizeOwnerId === "string" && record.initialImageSizeOwnerId !== "" ? record.initialImageSizeOwnerId : null,
    wheelMode: record.wheelMode === "pan" || record.wheelMode === "zoom" ? record.wheelMode : d.wheelMode,
    showToolbarLabels: typeof record.showToolbarLabels === "boolean" ? record.showToolbarLabels : d.showToolbarLabels,
    homeBoardId: typeof record.homeBoardId === "string" ? record.homeBoardId : null,
    imageFormat: record.imageFormat === "webp" ? "webp" : "original",
  };
}

/**
 * Reads the settings at start, merging the grid fields of the older record
 * once. Nothing is written unless something was migrated, and the older key
 * goes only after the new record was stored.
 */
export function loadSettings(): Settings {
  const stored = readJson(LOCAL_KEYS.globalSettings);
  const record: Record<string, unknown> | null = isPlainObject(stored) ? { ...stored } : null;
  const older = readJson(LOCAL_KEYS.unifiedSettings);
  const merged: Record<string, unknown> = record ?? {};
  let copied = false;
  if (isPlainObject(older)) {
    if (isFiniteNumber(older.gridSize) && !isFiniteNumber(merged.gridSize)) {
      merged.gridSize = clampGridSize(older.gridSize);
      copied = true;
    }
    if (typeof older.showGrid === "boolean" && typeof merged.showGrid !== "boolean") {
      merged.showGrid = older.showGrid;
      copied = true;
    }
  }
  const settings = record === null && !copied ? defaultSettings() : readSettingsRecord(merged);
  if (!copied) removeKey(LOCAL_KEYS.unifiedSettings);
  else if (writeJson(LOCAL_KEYS.globalSettings, settings)) removeKey(LOCAL_KEYS.unifiedSettings);
  return settings;
}

export interface SettingsState {
  settings: Settings;
  setDefaultNoteColor(color: string): void;
  setDefaultTodoColor(color: string): void;
  setCanvasBackground(mode: ThemeMode, color: string): void;
  setNoteColorSlot(index: number, mode: ThemeMode, colors: ColorSet): void;
  setTodoColorSlot(index: number, mode: ThemeMode, colors: ColorSet): void;
  getNoteColorsForTheme(mode: ThemeMode): ColorSet[];
  getTodoColorsForTheme(mode: ThemeMode): ColorSet[];
  setAllowExternalImages(allow: boolean): void;
  setGridSize(size: number): void;
  setShowGrid(show: boolean): void;
  setInitialImageSize(preset: InitialImageSize): void;
  applySyncedInitialImageSize(preset: InitialImageSize, updatedAt: number, ownerId: string): void;
  setInitialImageSizeOwner(ownerId: string | null): void;
  setWheelMode(mode: WheelMode): void;
  setShowToolbarLabels(show: boolean): void;
  setHomeBoardId(id: string): void;
  clearHomeBoardId(): void;
  setImageFormat(format: ImageFormat): void;
  resetToDefaults(): void;
  /** Every field to its default for a signed-out machine: the image size counts as never chosen here. */
  resetAfterSignOut(): void;
}

export const useSettingsStore = create<SettingsState>()((set, get) => {
  const commit = (changes: Partial<Settings>) => {
    const settings = { ...get().settings, ...changes };
    writeJson(LOCAL_KEYS.globalSettings, settings);
    set({ settings });
  };
  const setSlot = (key: "noteColorPalette" | "todoColorPalette", index: number, mode: ThemeMode, colors: ColorSet) => {
    if (!Number.isInteger(index) || index < 0 || index > 7) return;
    if (mode !== "light" && mode !== "dark") return;
    if (!isUsableSet(colors)) return;
    const palette = get().settings[key].map((slot, i) => (i === index ? { ...slot, [mode]: { ...colors } } : slot));
    commit({ [key]: palette });
  };
  return {
    settings: loadSettings(),
    setDefaultNoteColor(color) {
      if (isCssColor(color)) commit({ defaultNoteColor: color });
    },
    setDefaultTodoColor(color) {
      if (isCssColor(color)) commit({ defaultTodoColor: color });
    },
    setCanvasBackground(mode, color) {
      if ((mode === "light" || mode === "dark") && isCssColor(color)) {
        commit({ canvasBackground: { ...get().settings.canvasBackground, [mode]: color } });
      }
    },
    setNoteColorSlot(index, mode, colors) {
      setSlot("noteColorPalette", index, mode, colors);
    },
    setTodoColorSlot(index, mode, colors) {
      setSlot("todoColorPalette", index, mode, colors);
    },
    getNoteColorsForTheme(mode) {
      return get().settings.noteColorPalette.map((slot) => slot[mode]);
    },
    getTodoColorsForTheme(mode) {
      return get().settings.todoColorPalette.map((slot) => slot[mode]);
    },
    setAllowExternalImages(allow) {
      if (typeof allow === "boolean") commit({ allowExternalImages: allow });
    },
    setGridSize(size) {
      if (isFiniteNumber(size)) commit({ gridSize: clampGridSize(size) });
    },
    setShowGrid(show) {
      if (typeof show === "boolean") commit({ showGrid: show });
    },
    setInitialImageSize(preset) {
      if (INITIAL_IMAGE_SIZES.includes(preset)) commit({ initialImageSize: preset, initialImageSizeUpdatedAt: Date.now() });
    },
    applySyncedInitialImageSize(preset, updatedAt, ownerId) {
      if (!INITIAL_IMAGE_SIZES.includes(preset) || !isFiniteNumber(updatedAt) || updatedAt < 0) return;
      if (typeof ownerId !== "string" || ownerId === "") return;
      commit({ initialImageSize: preset, initialImageSizeUpdatedAt: updatedAt, initialImageSizeOwnerId: ownerId });
    },
    setInitialImageSizeOwner(ownerId) {
      if (ownerId !== null && (typeof ownerId !== "string" || ownerId === "")) return;
      if (get().settings.initialImageSizeOwnerId === ownerId) return;
      commit({ initialImageSizeOwnerId: ownerId });
    },
    setWheelMode(mode) {
      if (mode === "pan" || mode === "zoom") commit({ wheelMode: mode });
    },
    setShowToolbarLabels(show) {
      if (typeof show === "boolean") commit({ showToolbarLabels: show });
    },
    setHomeBoardId(id) {
      if (typeof id === "string" && id !== "") commit({ homeBoardId: id });
    },
    clearHomeBoardId() {
      commit({ homeBoardId: null });
    },
    setImageFormat(format) {
      if (format === "original" || format === "webp") commit({ imageFormat: format });
    },
    resetToDefaults() {
      commit({ ...defaultSettings(), initialImageSizeUpdatedAt: Date.now() });
    },
    resetAfterSignOut() {
      // Not the user's choice: stamped now, the default would win over the
      // account's own size at the next sign-in and overwrite it.
      commit(defaultSettings());
    },
  };
});
