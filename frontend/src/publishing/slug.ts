// A published board's address: "/b/{slug}" on the public site.

export const SLUG_PATTERN = /^[a-z0-9](?:[a-z0-9-]*[a-z0-9])?$/;

export function isValidSlug(slug: string): boolean {
  return slug.length >= 3 && slug.length <= 63 && SLUG_PATTERN.test(slug);
}

/** The address first offered for a board: its name without accents, lower-cased, with hyphens between the words. */
export function proposeSlug(boardName: string): string {
  let slug = boardName
    .normalize("NFD")
    .replace(/[\u0300-\u036f]/g, "")
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, "-")
    .replace(/^-+|-+$/g, "")
    .slice(0, 63)
    .replace(/-+$/g, "");
  if (slug.length < 3 || !isValidSlug(slug)) slug = "board";
  return slug;
}

/** The board's public address, or null for a slug that is not valid. */
export function publicAddress(siteBase: string, slug: string): string | null {
  if (!isValidSlug(slug)) return null;
  return `${siteBase.replace(/\/+$/, "")}/b/${slug}`;
}
