import { z } from "zod";

// The answers of the native sharing commands, read and checked. An answer of
// the wrong shape is an `UnreadableSharingAnswer` naming the command, never
// a half-read record that the dialog would show.

export class UnreadableSharingAnswer extends Error {
  constructor(command: string, detail: string) {
    super(`The ${command} answer could not be read: ${detail}`);
    this.name = "UnreadableSharingAnswer";
  }
}

function issuesText(error: z.ZodError): string {
  return error.issues
    .slice(0, 3)
    .map((i) => (i.path.length ? `${i.path.join(".")}: ${i.message}` : i.message))
    .join("; ");
}

export function readAnswer<T extends z.ZodType>(schema: T, value: unknown, command: string): z.output<T> {
  const parsed = schema.safeParse(value);
  if (!parsed.success) throw new UnreadableSharingAnswer(command, issuesText(parsed.error));
  return parsed.data;
}

const nullableText = z
  .string()
  .nullish()
  .transform((v) => v ?? null);
const nullableCount = z
  .number()
  .nullish()
  .transform((v) => v ?? null);

export const accessLevelSchema = z.enum(["view", "edit"]);
export type AccessLevel = z.output<typeof accessLevelSchema>;

/** Any level other than "edit" grants viewing only. */
const grantedLevel = z.string().transform((v): AccessLevel => (v === "edit" ? "edit" : "view"));

export const shareLinkSchema = z.object({
  id: z.string().min(1),
  token: z.string().min(1),
  accessLevel: z.string(),
  expiresAt: nullableText,
  maxUses: nullableCount,
  useCount: z.number().nullish().transform((v) => v ?? 0),
  /**
   * Only whether a password is set reaches the page: the native side keeps a
   * marker in place of the hash, and whatever stands here is reduced to a flag.
   */
  passwordHash: z.unknown().transform((v) => typeof v === "string" && v !== ""),
});
export type ShareLink = Omit<z.output<typeof shareLinkSchema>, "passwordHash"> & { passwordProtected: boolean };

export function readShareLinks(value: unknown): ShareLink[] {
  return readAnswer(z.array(shareLinkSchema), value, "list_share_links").map(({ passwordHash, ...link }) => ({ ...link, passwordProtected: passwordHash }));
}

export const createdShareLinkSchema = z.object({
  id: z.string().min(1),
  token: z.string().min(1),
  url: z.string().min(1),
  accessLevel: z.string(),
  expiresAt: nullableText,
  maxUses: nullableCount,
  createdAt: nullableText,
});
export type CreatedShareLink = z.output<typeof createdShareLinkSchema>;

export const boardShareSchema = z.object({
  id: z.string().min(1),
  sharedWithEmail: z.string().nullish().transform((v) => v ?? ""),
  sharedWithName: nullableText,
  accessLevel: grantedLevel,
});
export type BoardShare = z.output<typeof boardShareSchema>;

export const sharedWithMeSchema = z.object({
  boardId: z.string().min(1),
  boardName: z.string(),
  ownerName: nullableText,
  ownerEmail: nullableText,
  accessLevel: grantedLevel,
  sharedAt: nullableText,
});
export type SharedWithMeBoard = z.output<typeof sharedWithMeSchema>;

/** The list of boards shared with the user; anything but a list counts as none. */
export function readSharedWithMe(value: unknown): SharedWithMeBoard[] {
  if (!Array.isArray(value)) return [];
  return readAnswer(z.array(sharedWithMeSchema), value, "get_shared_with_me_boards");
}

const finite = z.number().refine(Number.isFinite, "not a finite number");

export const sharedBoardAnswerSchema = z.object({
  board: z.object({
    id: z.string().min(1),
    cloudId: nullableText,
    name: z.string(),
    syncVersion: z.number().int(),
    userId: nullableText,
    updatedAt: z.string(),
    zoom: finite.nullish(),
    panX: finite.nullish(),
    panY: finite.nullish(),
  }),
  elements: z.array(
    z.object({
      id: z.string().min(1),
      elementType: z.string(),
      x: finite,
      y: finite,
      width: finite,
      height: finite,
      rotation: finite,
      zIndex: z.number().int(),
      locked: z.boolean(),
      syncVersion: z.number().int(),
      data: z.unknown(),
    }),
  ),
  /**
   * The board as a pull would store it: every element kind, converted by the
   * native side's one converter of cloud elements (sources and strokes
   * checked). The element records are the board store's to read.
   */
  boardData: z.object({
    board: z.looseObject({
      id: z.string().min(1),
      name: z.string(),
      createdAt: z.string(),
      updatedAt: z.string(),
    }),
    elements: z.array(z.unknown()),
    viewport: z.object({ zoom: finite, panX: finite, panY: finite }).optional(),
  }),
});
export type SharedBoardAnswer = z.output<typeof sharedBoardAnswerSchema>;
