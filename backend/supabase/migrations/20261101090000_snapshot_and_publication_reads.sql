-- Reading a board's snapshots and the state of publications.

-- Snapshots of a board the caller may read, newest first; expired ones are
-- gone. A board the caller cannot read has none to show.
create or replace function public.list_board_snapshots(p_board_id text)
returns table (id text, board_id text, created_at timestamptz, expires_at timestamptz,
               content_hash text, element_count integer, image_count integer)
language sql stable
set search_path = ''
as $$
  select s.id, s.board_id, s.created_at, s.expires_at, s.content_hash, s.element_count, s.image_count
    from public.board_snapshots s
   where s.board_id = p_board_id and s.expires_at > now()
   order by s.created_at desc, s.id
$$;

-- One snapshot with its content, as a list of at most one row.
create or replace function public.get_board_snapshot(p_snapshot_id text)
returns table (id text, board_id text, created_at timestamptz, expires_at timestamptz, payload json)
language sql stable
set search_path = ''
as $$
  select s.id, s.board_id, s.created_at, s.expires_at, s.payload
    from public.board_snapshots s
   where s.id = p_snapshot_id and s.expires_at > now()
$$;

-- The rows of a publication list, for publications the caller may see.
create or replace function private.publication_rows(p_team_id uuid, p_mine boolean)
returns table (board_id text, slug text, status text, published_at timestamptz, updated_at timestamptz,
               board_name text, publisher_name text, publisher_email text, team_id uuid, team_name text)
language sql stable security definer set search_path = ''
as $$
  select p.board_id, p.slug, p.status, p.published_at, p.updated_at,
         b.name, u.display_name, u.email, p.team_id, t.name
    from public.publications p
    join public.boards b on b.id = p.board_id
    left join public.user_profiles u on u.id = p.published_by
    left join public.teams t on t.id = p.team_id
   where p.status <> 'unpublished'
     and (case when p_mine then (p.published_by = auth.uid() or b.user_id = auth.uid())
               else p.team_id = p_team_id end)
   order by p.updated_at desc, p.board_id
$$;
revoke all on function private.publication_rows(uuid, boolean) from public;
grant execute on function private.publication_rows(uuid, boolean) to authenticated, service_role;

create or replace function public.list_my_publications()
returns table (board_id text, slug text, status text, published_at timestamptz, updated_at timestamptz,
               board_name text, publisher_name text, publisher_email text, team_id uuid, team_name text)
language plpgsql stable
set search_path = ''
as $$
begin
  if auth.uid() is null then
    raise exception 'NOT_AUTHENTICATED' using hint = 'Sign in to see your published boards', errcode = '42501';
  end if;
  return query select * from private.publication_rows(null, true);
end
$$;

create or replace function public.list_team_publications(p_team_id text)
returns table (board_id text, slug text, status text, published_at timestamptz, updated_at timestamptz,
               board_name text, publisher_name text, publisher_email text, team_id uuid, team_name text)
language plpgsql stable
set search_path = ''
as $$
declare
  v_team uuid;
begin
  if p_team_id ~* '^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$' then
    v_team := p_team_id::uuid;
  end if;
  if v_team is null or not private.is_team_admin(v_team) then
    raise exception 'NOT_TEAM_ADMIN' using hint = 'Only team admins can see the team''s published boards',
      errcode = '42501';
  end if;
  return query select * from private.publication_rows(v_team, false);
end
$$;

-- The publish state of one board the caller may read: its team, whether the
-- caller administers that team, and its publication if it has one.
create or replace function public.board_publish_state(p_board_id text)
returns table (team_id uuid, team_name text, is_team_admin boolean, slug text, status text,
               published_at timestamptz, updated_at timestamptz)
language plpgsql stable
set search_path = ''
as $$
begin
  if auth.uid() is null or p_board_id is null or not private.can_read_board(p_board_id)
     or not exists (select 1 from public.boards b where b.id = p_board_id and b.deleted_at is null) then
    raise exception 'BOARD_NOT_FOUND' using hint = 'Board not found', errcode = 'P0002';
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

-- Read without the team tables' own rules: a share recipient may see which
-- team a board belongs to, but not the team's rows.
create or replace function private.board_team(p_board_id text) returns table (team_id uuid)
language sql stable security definer set search_path = ''
as $$ select tb.team_id from public.team_boards tb where tb.board_id = p_board_id and tb.deleted_at is null $$;

create or replace function private.team_name(p_team_id uuid) returns table (name text)
language sql stable security definer set search_path = ''
as $$ select t.name from public.teams t where t.id = p_team_id $$;

create or replace function private.board_publication(p_board_id text)
returns table (slug text, status text, published_at timestamptz, updated_at timestamptz)
language sql stable security definer set search_path = ''
as $$
  select p.slug, p.status, p.published_at, p.updated_at from public.publications p where p.board_id = p_board_id
$$;

revoke all on function private.board_team(text), private.team_name(uuid), private.board_publication(text) from public;
grant execute on function private.board_team(text), private.team_name(uuid), private.board_publication(text)
  to authenticated, service_role;

revoke all on function public.list_board_snapshots(text), public.get_board_snapshot(text),
  public.list_my_publications(), public.list_team_publications(text), public.board_publish_state(text)
  from public, anon;
grant execute on function public.list_board_snapshots(text), public.get_board_snapshot(text),
  public.list_my_publications(), public.list_team_publications(text), public.board_publish_state(text)
  to authenticated, service_role;
