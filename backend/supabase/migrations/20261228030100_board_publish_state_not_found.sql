-- A board the caller cannot see has no publish state: the answer is 404 with
-- the codes the app reads (P0002, BOARD_NOT_FOUND), not a server error. A
-- plain P0002 is a 500 to PostgREST; raising 'PGRST' lets the procedure give
-- the status and the whole error body itself.
create or replace function public.board_publish_state(p_board_id text)
returns table (team_id uuid, team_name text, is_team_admin boolean, slug text, status text,
               published_at timestamptz, updated_at timestamptz)
language plpgsql stable
set search_path = ''
as $$
begin
  if auth.uid() is null or p_board_id is null or not private.can_read_board(p_board_id)
     or not exists (select 1 from public.boards b where b.id = p_board_id and b.deleted_at is null) then
    raise sqlstate 'PGRST' using
      message = jsonb_build_object('code', 'P0002', 'message', 'BOARD_NOT_FOUND', 'details', null,
                                   'hint', 'This board could not be found.')::text,
      detail = '{"status": 404, "headers": {}}';
  end if;
  return query
    select tb.team_id, t.name, coalesce(private.is_team_admin(tb.team_id), false),
           p.slug, p.status, p.published_at, p.updated_at
      from (select p_board_id as board_id) x
      left join private.board_team(p_board_id) tb on true
      left join private.team_name(tb.team_id) t on true
      left join private.board_publication(p_board_id) p on true;
end
$$;
