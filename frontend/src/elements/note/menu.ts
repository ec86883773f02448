import type { MenuItem } from "../../draw/menuItems";
import type { NoteElement } from "../../model";
import { colorGrid, menuTheme, notePalette } from "../editing/menuParts";

/** A note's menu: the note palette's colours. */
export const noteMenuItems = (el: NoteElement): MenuItem[] => colorGrid([el.id], notePalette(), menuTheme());

export const noteSelectionColors = (ids: readonly string[]): MenuItem[] => colorGrid(ids, notePalette(), menuTheme());
