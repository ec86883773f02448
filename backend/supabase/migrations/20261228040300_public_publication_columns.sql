-- Anyone could read every column of a live publication, among them the
-- account that published it and its team. A caller without an account reads
-- what the public page shows: the address, the status, the published copy and
-- its times. Signed-in callers get no more through the table (accounts are
-- free to make); the app's own lists and states come from the procedures,
-- which name the publisher to those allowed to see it.
revoke select on public.publications from anon, authenticated;
grant select (board_id, slug, status, content, content_hash, published_at, updated_at)
  on public.publications to anon, authenticated;
