import { z } from "zod";

// The answers of the publication commands, read strictly enough that a
// changed native answer shows as a clear failure instead of a blank panel.

export type PublicationStatus = "published" | "suspended" | "unpublished";

/** Any status the page does not know counts as not published. */
export function publicationStatus(value: unknown): PublicationStatus {
  return value === "published" || value === "suspended" ? value : "unpublished";
}

const text = z.string().nullable().optional();

const publishStateRow = z.object({
  teamId: text,
  teamName: text,
  isTeamAdmin: z.boolean().optional(),
  slug: text,
  status: text,
  publishedAt: text,
  updatedAt: text,
});

export interface Publication {
  boardId: string;
  slug: string;
  status: PublicationStatus;
  publishedAt: string;
  updatedAt: string;
}

export interface PublishState {
  teamId: string | null;
  teamName: string | null;
  isTeamAdmin: boolean;
  publication: Publication | null;
}

export function readPublishState(boardId: string, answer: unknown): PublishState {
  const row = publishStateRow.parse(answer);
  const publishedAt = row.publishedAt ?? "";
  return {
    teamId: row.teamId ?? null,
    teamName: row.teamName ?? null,
    isTeamAdmin: row.isTeamAdmin ?? false,
    publication: row.slug
      ? { boardId, slug: row.slug, status: publicationStatus(row.status), publishedAt, updatedAt: row.updatedAt ?? publishedAt }
      : null,
  };
}

const publishOutcome = z.object({ slug: z.string(), status: z.string(), oldAddressStillLive: z.boolean().optional() });
const regenerateOutcome = z.object({ slug: z.string(), status: z.string(), unchanged: z.boolean().optional() });

export interface PublishOutcome {
  slug: string;
  status: PublicationStatus;
  oldAddressStillLive: boolean;
}
export interface RegenerateOutcome {
  slug: string;
  status: PublicationStatus;
  unchanged: boolean;
}

export function readPublishOutcome(answer: unknown): PublishOutcome {
  const o = publishOutcome.parse(answer);
  return { slug: o.slug, status: publicationStatus(o.status), oldAddressStillLive: o.oldAddressStillLive ?? false };
}

export function readRegenerateOutcome(answer: unknown): RegenerateOutcome {
  const o = regenerateOutcome.parse(answer);
  return { slug: o.slug, status: publicationStatus(o.status), unchanged: o.unchanged ?? false };
}

const listRow = z.object({
  boardId: z.string(),
  boardName: text,
  publisherName: text,
  publisherEmail: text,
  teamId: text,
  teamName: text,
  slug: z.string(),
  status: z.string(),
  publishedAt: z.string(),
  updatedAt: z.string(),
});

export interface PublicationListRow {
  boardId: string;
  boardName: string | null;
  publisherName: string | null;
  publisherEmail: string | null;
  teamId: string | null;
  teamName: string | null;
  slug: string;
  status: PublicationStatus;
  publishedAt: string;
  updatedAt: string;
}

export function readPublicationList(answer: unknown): PublicationListRow[] {
  return z.array(listRow).parse(answer).map((r) => ({
    boardId: r.boardId,
    boardName: r.boardName ?? null,
    publisherName: r.publisherName ?? null,
    publisherEmail: r.publisherEmail ?? null,
    teamId: r.teamId ?? null,
    teamName: r.teamName ?? null,
    slug: r.slug,
    status: publicationStatus(r.status),
    publishedAt: r.publishedAt,
    updatedAt: r.updatedAt,
  }));
}

export interface RenditionsSummary {
  considered: number;
  prepared: number;
  failed: number;
}

const renditions = z.object({ considered: z.number(), prepared: z.number(), failed: z.number() });

/** The renditions answer, or null when it has another shape. */
export function readRenditions(answer: unknown): RenditionsSummary | null {
  const parsed = renditions.safeParse(answer);
  return parsed.success ? { considered: parsed.data.considered, prepared: parsed.data.prepared, failed: parsed.data.failed } : null;
}
