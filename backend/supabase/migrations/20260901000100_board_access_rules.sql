-- Who may read and write what. Every table the API roles reach has row-level
-- security; writes the client makes through edge functions have no policy
-- here and go through those functions' own checks.
--
-- The set helpers below are security definer so that policies on one table
-- can ask about another without recursing through that table's policies;
-- policies use them as `id in (select ...)`, which PostgreSQL evaluates once
-- per statement rather than once per row. They are PL/pgSQL so that their
-- plans are kept for the session instead of made anew on every call.

create or replace function private.my_team_id() returns uuid
language plpgsql stable security definer set search_path = ''
as $$
begin
  return (
    select tm.team_id from public.team_members tm
     where tm.user_id = auth.uid() and tm.status = 'active');
end
$$;

create or replace function private.is_team_admin(p_team_id uuid) returns boolean
language plpgsql stable security definer set search_path = ''
as $$
begin
  return (
    select exists (
      select 1 from public.team_members tm
       where tm.team_id = p_team_id and tm.user_id = auth.uid()
         and tm.status = 'active' and tm.role in ('owner', 'admin')));
end
$$;

-- Live boards someone else owns that the caller may read: shared with them, or
-- on their team and not in the team's trash.
create or replace function private.boards_shared_with_me() returns setof text
language plpgsql stable security definer set search_path = ''
as $$
begin
  return query
    select s.board_id from public.board_shares s
     where s.shared_with_id = auth.uid()
    union
    select tb.board_id from public.team_boards tb
     where tb.team_id = private.my_team_id() and tb.deleted_at is null;
end
$$;

-- Live boards someone else owns that the caller may edit.
create or replace function private.boards_editable_by_me() returns setof text
language plpgsql stable security definer set search_path = ''
as $$
begin
  return query
    select s.board_id from public.board_shares s
     where s.shared_with_id = auth.uid() and s.access_level = 'edit'
    union
    select tb.board_id from public.team_boards tb
     where tb.team_id = private.my_team_id() and tb.deleted_at is null and tb.access_level = 'edit';
end
$$;

-- Every board whose content the caller may read: their own (also in their
-- trash) and the live ones shared with them.
create or replace function private.readable_board_ids() returns setof text
language plpgsql stable security definer set search_path = ''
as $$
begin
  return query
    select b.id from public.boards b where b.user_id = auth.uid()
    union
    select b.id from public.boards b
     where b.deleted_at is null and b.id in (select private.boards_shared_with_me());
end
$$;

-- Every live board whose content the caller may change.
create or replace function private.writable_board_ids() returns setof text
language plpgsql stable security definer set search_path = ''
as $$
begin
  return query
    select b.id from public.boards b where b.user_id = auth.uid() and b.deleted_at is null
    union
    select b.id from public.boards b
     where b.deleted_at is null and b.id in (select private.boards_editable_by_me());
end
$$;

-- The same questions for one board, answered without building the sets.
create or replace function private.can_read_board(p_board_id text) returns boolean
language plpgsql stable security definer set search_path = ''
as $$
begin
  return exists (
    select 1 from public.boards b
     where b.id = p_board_id
       and (b.user_id = auth.uid()
            or (b.deleted_at is null
                and (exists (select 1 from public.board_shares s
                              where s.board_id = b.id and s.shared_with_id = auth.uid())
                     or exists (select 1 from public.team_boards tb
                                 where tb.board_id = b.id and tb.deleted_at is null
                                   and tb.team_id = private.my_team_id())))));
end
$$;

create or replace function private.can_write_board(p_board_id text) returns boolean
language plpgsql stable security definer set search_path = ''
as $$
begin
  return exists (
    select 1 from public.boards b
     where b.id = p_board_id and b.deleted_at is null
       and (b.user_id = auth.uid()
            or exists (select 1 from public.board_shares s
                        where s.board_id = b.id and s.shared_with_id = auth.uid() and s.access_level = 'edit')
            or exists (select 1 from public.team_boards tb
                        where tb.board_id = b.id and tb.deleted_at is null and tb.access_level = 'edit'
                          and tb.team_id = private.my_team_id())));
end
$$;

-- Accounts the caller may see the name and address of: owners of boards shared
-- with them, people they share their boards with, and their teammates.
create or replace function private.related_user_ids() returns setof uuid
language plpgsql stable security definer set search_path = ''
as $$
begin
  return query
    select b.user_id from public.boards b where b.id in (select private.boards_shared_with_me())
    union
    select s.shared_with_id from public.board_shares s where s.shared_by = auth.uid()
    union
    select tm.user_id from public.team_members tm where tm.team_id = private.my_team_id();
end
$$;

revoke all on function private.my_team_id(), private.is_team_admin(uuid), private.boards_shared_with_me(),
  private.boards_editable_by_me(), private.readable_board_ids(), private.writable_board_ids(),
  private.can_read_board(text), private.can_write_board(text), private.related_user_ids() from public;
grant execute on function private.my_team_id(), private.is_team_admin(uuid), private.boards_shared_with_me(),
  private.boards_editable_by_me(), private.readable_board_ids(), private.writable_board_ids(),
  private.can_read_board(text), private.can_write_board(text), private.related_user_ids(),
  private.is_client_id(text), private.is_service() to anon, authenticated, service_role;

------------------------------------------------------------------------------
-- user_profiles
------------------------------------------------------------------------------
alter table public.user_profiles enable row level security;

create policy "profiles: self and related accounts read" on public.user_profiles
  for select to authenticated
  using (id = (select auth.uid()) or id in (select private.related_user_ids()));

create policy "profiles: self writes" on public.user_profiles
  for update to authenticated
  using (id = (select auth.uid()))
  with check (id = (select auth.uid()));

-- Of its own row a user changes the preferences only; the rest is the
-- account's (set at sign-up, kept in step with auth.users).
revoke insert, update, delete, truncate on public.user_profiles from anon, authenticated;
grant update (preferences) on public.user_profiles to authenticated;
revoke all on public.user_profiles from anon;

------------------------------------------------------------------------------
-- boards
------------------------------------------------------------------------------
alter table public.boards enable row level security;

-- The owner keeps seeing a board in their trash (so that returning the changed
-- row of a soft delete works); nobody else does.
create policy "boards: owner and sharing read" on public.boards
  for select to authenticated
  using (
    user_id = (select auth.uid())
    or (deleted_at is null and id in (select private.boards_shared_with_me()))
  );

create policy "boards: owner creates" on public.boards
  for insert to authenticated
  with check (user_id = (select auth.uid()));

create policy "boards: owner and editors write" on public.boards
  for update to authenticated
  using (
    user_id = (select auth.uid())
    or (deleted_at is null and id in (select private.boards_editable_by_me()))
  )
  with check (
    user_id = (select auth.uid())
    or (deleted_at is null and id in (select private.boards_editable_by_me()))
  );
-- No delete policy: the client deletes softly (deleted_at); removing rows for
-- good is the service's (team trash, account deletion).
revoke delete, truncate on public.boards from anon, authenticated;

------------------------------------------------------------------------------
-- elements
------------------------------------------------------------------------------
alter table public.elements enable row level security;

create policy "elements: board readers read" on public.elements
  for select to authenticated
  using (board_id in (select private.readable_board_ids()));

create policy "elements: board writers create" on public.elements
  for insert to authenticated
  with check (board_id in (select private.writable_board_ids()));

create policy "elements: board writers change" on public.elements
  for update to authenticated
  using (board_id in (select private.writable_board_ids()))
  with check (board_id in (select private.writable_board_ids()));
revoke delete, truncate on public.elements from anon, authenticated;

------------------------------------------------------------------------------
-- teams
------------------------------------------------------------------------------
alter table public.teams enable row level security;
create policy "teams: members read" on public.teams
  for select to authenticated
  using (id = (select private.my_team_id()));

alter table public.team_members enable row level security;
-- A user sees the active members of their own team; a pending row of their
-- own is not a membership yet.
create policy "team_members: teammates read" on public.team_members
  for select to authenticated
  using (team_id = (select private.my_team_id()));

alter table public.team_invitations enable row level security;
create policy "team_invitations: team admins read" on public.team_invitations
  for select to authenticated
  using (team_id = (select private.my_team_id()) and private.is_team_admin(team_id));

alter table public.team_boards enable row level security;
create policy "team_boards: members read" on public.team_boards
  for select to authenticated
  using (team_id = (select private.my_team_id()));

revoke insert, update, delete, truncate on public.teams, public.team_members, public.team_invitations,
  public.team_boards from anon, authenticated;
revoke all on public.teams, public.team_members, public.team_invitations, public.team_boards from anon;

------------------------------------------------------------------------------
-- board_shares, share_links
------------------------------------------------------------------------------
alter table public.board_shares enable row level security;
-- The recipient only: a board's owner lists its shares through the function.
create policy "board_shares: recipient reads" on public.board_shares
  for select to authenticated
  using (shared_with_id = (select auth.uid()));
revoke insert, update, delete, truncate on public.board_shares from anon, authenticated;
revoke all on public.board_shares from anon;

alter table public.share_links enable row level security;
create policy "share_links: board owner and creator read" on public.share_links
  for select to authenticated
  using (
    created_by = (select auth.uid())
    or board_id in (select b.id from public.boards b where b.user_id = (select auth.uid()))
  );
create policy "share_links: board owner and creator delete" on public.share_links
  for delete to authenticated
  using (
    created_by = (select auth.uid())
    or board_id in (select b.id from public.boards b where b.user_id = (select auth.uid()))
  );
revoke insert, update, truncate on public.share_links from anon, authenticated;
revoke all on public.share_links from anon;

------------------------------------------------------------------------------
-- Row changes the realtime service delivers.
------------------------------------------------------------------------------
-- Whole old rows for boards, so that a delete still carries user_id for the
-- subscriber filter; elements' key (board_id, id) is enough for theirs.
alter table public.boards replica identity full;
alter publication supabase_realtime add table public.boards, public.elements;
