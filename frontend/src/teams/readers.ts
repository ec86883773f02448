import { z } from "zod";

// The answers of the native team commands ({success, data} with the team
// functions' snake_case rows), read, checked and turned into the page's
// camelCase records. An answer of the wrong shape is an
// `UnreadableTeamAnswer` naming the command.

export class UnreadableTeamAnswer extends Error {
  constructor(command: string, detail: string) {
    super(`The ${command} answer could not be read: ${detail}`);
    this.name = "UnreadableTeamAnswer";
  }
}

function read<T extends z.ZodType>(schema: T, value: unknown, command: string): z.output<T> {
  const parsed = schema.safeParse(value);
  if (parsed.success) return parsed.data;
  const detail = parsed.error.issues
    .slice(0, 3)
    .map((i) => (i.path.length ? `${i.path.join(".")}: ${i.message}` : i.message))
    .join("; ");
  throw new UnreadableTeamAnswer(command, detail);
}

const text = z
  .string()
  .nullish()
  .transform((v) => v ?? null);
const settings = z
  .record(z.string(), z.unknown())
  .nullish()
  .transform((v) => v ?? {});

const teamSchema = z
  .object({ id: z.string().min(1), name: z.string(), owner_id: z.string(), settings, created_at: text })
  .transform((t) => ({ id: t.id, name: t.name, ownerId: t.owner_id, settings: t.settings, createdAt: t.created_at }));
export type Team = z.output<typeof teamSchema>;

const memberSchema = z
  .object({ user_id: z.string().min(1), role: z.string(), status: z.string().nullish(), display_name: text, email: text, joined_at: text })
  .transform((m) => ({ userId: m.user_id, role: m.role, status: m.status ?? "active", displayName: m.display_name, email: m.email, joinedAt: m.joined_at }));
export type TeamMember = z.output<typeof memberSchema>;

const teamDataSchema = z.object({
  success: z.boolean().optional(),
  data: z.object({
    team: teamSchema,
    members: z.array(memberSchema),
    pending_invites: z.number().int().nonnegative().nullish().transform((v) => v ?? 0),
  }),
});

export interface TeamData {
  team: Team;
  members: TeamMember[];
  pendingInvites: number;
}

export function readTeam(value: unknown): TeamData {
  const { data } = read(teamDataSchema, value, "get_team");
  return { team: data.team, members: data.members, pendingInvites: data.pending_invites };
}

const teamBoardSchema = z
  .object({
    board_id: z.string().min(1),
    team_id: z.string(),
    access_level: text,
    shared_by: text,
    shared_at: text,
    deleted_at: text,
    deleted_by: text,
    scheduled_permanent_delete_at: text,
    board: z
      .object({ id: z.string(), name: z.string(), owner_id: text, settings, created_at: text, updated_at: text })
      .nullish()
      .transform((b) => (b ? { id: b.id, name: b.name, ownerId: b.owner_id, settings: b.settings, createdAt: b.created_at, updatedAt: b.updated_at } : null)),
  })
  .transform((r) => ({
    boardId: r.board_id,
    teamId: r.team_id,
    accessLevel: r.access_level,
    sharedBy: r.shared_by,
    sharedAt: r.shared_at,
    deletedAt: r.deleted_at,
    deletedBy: r.deleted_by,
    scheduledPermanentDeleteAt: r.scheduled_permanent_delete_at,
    board: r.board,
  }));
export type TeamBoard = z.output<typeof teamBoardSchema>;

export function readTeamBoards(value: unknown): TeamBoard[] {
  return read(z.object({ success: z.boolean().optional(), data: z.array(teamBoardSchema).nullish().transform((v) => v ?? []) }), value, "list_team_boards").data;
}

export function readTeamId(value: unknown): string | null {
  return read(z.string().min(1).nullable(), value ?? null, "get_user_team_id");
}

/** "owner" and "admin" manage the team. */
export function isAdminRole(role: string): boolean {
  return role === "owner" || role === "admin";
}

export function shownName(member: Pick<TeamMember, "displayName" | "email">): string {
  return member.displayName || member.email || "";
}

/**
 * The purge notice's payload: how many boards went and their names. A payload
 * of another shape is null.
 */
export function readPurgedBoards(value: unknown): { count: number; boardNames: string[] } | null {
  const parsed = z
    .object({ count: z.number().int().nonnegative(), boardNames: z.array(z.string()).nullish().transform((v) => v ?? []) })
    .safeParse(value);
  return parsed.success ? parsed.data : null;
}
