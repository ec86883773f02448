// The eight named colours of notes and to-dos, six tones per theme:
// fill, strong fill, wash, edge, mark, ink.

export interface ColorSet {
  background: string;
  backgroundStrong: string;
  border: string;
  accent: string;
  text: string;
}

export interface PaletteSlot {
  light: ColorSet;
  dark: ColorSet;
}

type Tones = readonly [fill: string, strong: string, wash: string, edge: string, mark: string, ink: string];

export const NAMED_COLORS: ReadonlyArray<{ name: string; light: Tones; dark: Tones }> = [
  { name: "Butter", light: ["#F2DD9D", "#E7CE81", "#FCF3DA", "#C4A953", "#916C00", "#483500"], dark: ["#413611", "#534518", "#26200B", "#64541E", "#BEA247", "#EEE4C7"] },
  { name: "Clay", light: ["#FFD0A8", "#FFBE90", "#FFEEDE", "#E09865", "#B15300", "#582900"], dark: ["#4C2F19", "#613C22", "#2D1C10", "#75492A", "#DC905B", "#FBDECC"] },
  { name: "Blush", light: ["#FFC7CF", "#FFB4BE", "#FFEAED", "#E78D98", "#B8445A", "#5C222C"], dark: ["#4F2A2F", "#64373D", "#2F191C", "#79434A", "#E38591", "#FEDADD"] },
  { name: "Orchid", light: ["#FCCBFD", "#F1B9F4", "#FFECFF", "#CE92D1", "#9C4EA1", "#4D2650"], dark: ["#452C46", "#583A5A", "#291B2A", "#6A466C", "#C98BCC", "#F3DCF4"] },
  { name: "Iris", light: ["#D2D9FF", "#C2C9FF", "#EEF2FF", "#9DA3EF", "#6363C6", "#303163"], dark: ["#313353", "#404269", "#1D1F31", "#4D507E", "#979CEB", "#DFE2FF"] },
  { name: "Sky", light: ["#A6E8FF", "#8CDAFF", "#DEF8FF", "#5EB6E6", "#007CBB", "#003D5D"], dark: ["#153B4F", "#1D4C64", "#0E232F", "#245C79", "#52B0E2", "#CCEAFC"] },
  { name: "Sage", light: ["#B6EFC1", "#A0E2AD", "#E4FBE7", "#76BE86", "#05893E", "#0B441F"], dark: ["#203F27", "#2B5033", "#142517", "#34613F", "#6CB97E", "#D3EDD7"] },
  { name: "Stone", light: ["#E6DDCD", "#D9CEBB", "#F7F3EC", "#B5A995", "#7F6F56", "#3E372A"], dark: ["#3B362E", "#4C453C", "#23201B", "#5B5448", "#AFA38E", "#E8E4DC"] },
];

const noteSet = ([fill, strong, , edge, mark, ink]: Tones): ColorSet => ({ background: fill, backgroundStrong: strong, border: edge, accent: mark, text: ink });
const todoSet = ([fill, , wash, edge, mark, ink]: Tones): ColorSet => ({ background: wash, backgroundStrong: fill, border: edge, accent: mark, text: ink });

export function defaultNotePalette(): PaletteSlot[] {
  return NAMED_COLORS.map((c) => ({ light: noteSet(c.light), dark: noteSet(c.dark) }));
}

export function defaultTodoPalette(): PaletteSlot[] {
  return NAMED_COLORS.map((c) => ({ light: todoSet(c.light), dark: todoSet(c.dark) }));
}

export const DEFAULT_NOTE_COLOR = NAMED_COLORS[0].light[0];
export const DEFAULT_TODO_COLOR = NAMED_COLORS[0].light[2];

/** A palette colour's light variant when `color` is its dark variant (same tone), else the colour itself. */
export function toLightVariant(color: string): string {
  const upper = color.toUpperCase();
  for (const named of NAMED_COLORS) {
    const index = named.dark.findIndex((tone) => tone === upper);
    if (index >= 0) return named.light[index];
  }
  return color;
}
