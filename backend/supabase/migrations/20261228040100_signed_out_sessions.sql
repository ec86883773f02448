-- Signing out did not end access: an access token stays valid until it
-- expires (an hour), and nothing here asked whether its session still
-- existed, so a token copied before /logout kept reading and writing the
-- account's boards. A token names its session (session_id); the auth server
-- deletes the session at sign-out and keeps it, under the same id, across
-- refreshes. Every road now asks for it:
--
--   * each request through the REST API, once, before anything else runs
--     (PostgREST's pre-request function), so tables and procedures alike
--     answer 401 to an ended session instead of empty lists that a client
--     could take for "everything was deleted";
--   * each statement on a table, once (a restrictive policy whose check is
--     an init plan, never a per-row call), for whatever reaches the tables
--     without the pre-request, such as the realtime service's checks;
--   * the one-board helpers the realtime topics and procedures ask.
--
-- Tokens without a session (the service role's, the publishable and secret
-- keys) keep what their role allows.

create or replace function private.session_is_live() returns boolean
language plpgsql stable security definer set search_path = ''
as $$
declare
  v_session text := auth.jwt() ->> 'session_id';
begin
  if v_session is null or v_session = '' then
    return true;
  end if;
  return exists (
    select 1 from auth.sessions s
     where s.id = private.uuid_or_null(v_session)
       and s.user_id = auth.uid()
       and (s.not_after is null or s.not_after > now()));
end
$$;

create or replace function private.refuse_ended_session() returns void
language plpgsql stable security definer set search_path = ''
as $$
begin
  if not private.session_is_live() then
    raise exception using errcode = 'PT401', message = 'This session has ended. Sign in again.', hint = 'SESSION_ENDED';
  end if;
end
$$;

revoke all on function private.session_is_live(), private.refuse_ended_session() from public;
grant execute on function private.session_is_live(), private.refuse_ended_session() to anon, authenticated, service_role;

alter role authenticator set pgrst.db_pre_request = 'private.refuse_ended_session';
notify pgrst, 'reload config';

do $$
declare
  t text;
begin
  foreach t in array array['user_profiles', 'boards', 'elements', 'teams', 'team_members', 'team_invitations',
                           'team_boards', 'board_shares', 'share_links', 'images', 'board_snapshots', 'publications',
                           'account_deletion_requests', 'data_export_log'] loop
    execute format(
      'create policy "%s: live sessions only" on public.%I as restrictive for all to authenticated
         using ((select private.session_is_live())) with check ((select private.session_is_live()))', t, t);
  end loop;
end
$$;

create or replace function private.can_read_board(p_board_id text) returns boolean
language plpgsql stable security definer set search_path = ''
as $$
begin
  return private.session_is_live() and exists (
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
  return private.session_is_live() and exists (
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
