-- What the team and sharing edge functions do, as procedures that check the
-- caller themselves: the functions only parse the request and call these as
-- the caller, so the same rules hold whichever road a request takes.
--
-- Refusals raise the text the user sees as the message, an application code
-- as the hint and the HTTP status as the error code (PT403, PT404, ...).

create or replace function private.refuse(p_status integer, p_message text, p_code text default null)
returns void
language plpgsql
as $$
begin
  raise exception using message = p_message, errcode = 'PT' || p_status::text, hint = coalesce(p_code, '');
end
$$;

create or replace function private.uuid_or_null(p_value text) returns uuid
language plpgsql immutable
as $$
begin
  return p_value::uuid;
exception when others then
  return null;
end
$$;

grant execute on function private.refuse(integer, text, text), private.uuid_or_null(text)
  to anon, authenticated, service_role;

-- An invitation to an address that has no account yet turns into membership
-- when that account is made.
create or replace function private.accept_invitations_of_new_profile() returns trigger
language plpgsql security definer set search_path = ''
as $$
declare
  inv record;
begin
  if new.email is null then
    return new;
  end if;
  select i.* into inv from public.team_invitations i
   where lower(i.email) = lower(new.email) and i.status = 'pending' and i.expires_at > now()
   order by i.created_at
   limit 1;
  if found and not exists (select 1 from public.team_members where user_id = new.id) then
    insert into public.team_members (team_id, user_id, role, status, invited_by)
    values (inv.team_id, new.id, inv.role, 'active', inv.invited_by);
    update public.team_invitations set status = 'accepted' where id = inv.id;
  end if;
  return new;
end
$$;

create trigger user_profiles_accept_invitations after insert on public.user_profiles
  for each row execute function private.accept_invitations_of_new_profile();

------------------------------------------------------------------------------
-- manage-team
------------------------------------------------------------------------------
create or replace function public.manage_team(
  p_action text,
  p_team_id text,
  p_email text default null,
  p_name text default null,
  p_user_id text default null
) returns jsonb
language plpgsql security definer set search_path = ''
as $$
declare
  me uuid := auth.uid();
  team public.teams;
  my_role text;
  target public.team_members;
  target_id uuid;
  addr text;
  account uuid;
  trimmed text;
begin
  if me is null then
    perform private.refuse(401, 'Authentication required', 'AUTH_REQUIRED');
  end if;
  select t.* into team from public.teams t where t.id = private.uuid_or_null(p_team_id);
  select tm.role into my_role from public.team_members tm
   where tm.team_id = team.id and tm.user_id = me and tm.status = 'active';
  if team.id is null or my_role is null then
    perform private.refuse(404, 'Team not found', 'TEAM_NOT_FOUND');
  end if;

  if p_action = 'get_team' then
    return jsonb_build_object(
      'data', jsonb_build_object(
        'team', jsonb_build_object('id', team.id, 'name', team.name, 'owner_id', team.owner_id, 'settings', team.settings,
                                   'storage_used', team.storage_used, 'storage_limit', team.storage_limit,
                                   'created_at', team.created_at),
        'members', coalesce((
          select jsonb_agg(jsonb_build_object('user_id', tm.user_id, 'role', tm.role, 'status', tm.status,
                                              'display_name', p.display_name, 'email', p.email, 'joined_at', tm.joined_at)
                           order by tm.joined_at, tm.user_id)
            from public.team_members tm join public.user_profiles p on p.id = tm.user_id
           where tm.team_id = team.id), '[]'::jsonb),
        'pending_invites', (select count(*) from public.team_invitations i
                             where i.team_id = team.id and i.status = 'pending' and i.expires_at > now())));
  end if;

  if p_action not in ('invite_member', 'cancel_invite', 'remove_member', 'promote_to_admin', 'demote_from_admin', 'update_team') then
    perform private.refuse(400, 'Unknown action', 'INVALID_ACTION');
  end if;

  -- Leaving the team is the one change a plain member may make.
  if p_action = 'remove_member' and private.uuid_or_null(p_user_id) = me and my_role <> 'owner' then
    delete from public.team_members where team_id = team.id and user_id = me;
    return jsonb_build_object('data', null, 'message', 'You left the team');
  end if;

  if my_role not in ('owner', 'admin') then
    perform private.refuse(403, 'Only team admins can do this', 'NOT_TEAM_ADMIN');
  end if;

  if p_action in ('invite_member', 'cancel_invite') then
    addr := lower(btrim(coalesce(p_email, '')));
    if addr = '' or position('@' in addr) = 0 or octet_length(addr) > 254 then
      perform private.refuse(400, 'Invalid email address', 'INVALID_EMAIL');
    end if;
    if p_action = 'cancel_invite' then
      update public.team_invitations set status = 'cancelled'
       where team_id = team.id and lower(email) = addr and status = 'pending';
      return jsonb_build_object('data', null, 'message', 'Invitation cancelled');
    end if;
    if (select count(*) from public.team_invitations
         where team_id = team.id and created_at > now() - interval '1 hour') >= 50 then
      perform private.refuse(429, 'Too many invitations. Try again in a little while.', 'RATE_LIMITED');
    end if;
    select u.id into account from auth.users u where lower(u.email) = addr and u.deleted_at is null;
    if account is not null then
      if exists (select 1 from public.team_members where user_id = account and team_id = team.id) then
        perform private.refuse(409, 'User is already a member of this team', 'ALREADY_MEMBER');
      end if;
      if exists (select 1 from public.team_members where user_id = account) then
        perform private.refuse(409, 'User is already a member of another team', 'MEMBER_OF_OTHER_TEAM');
      end if;
      insert into public.team_members (team_id, user_id, role, status, invited_by)
      values (team.id, account, 'member', 'active', me);
      return jsonb_build_object('data', jsonb_build_object('user_id', account, 'status', 'active'),
                                'message', 'Member added');
    end if;
    insert into public.team_invitations (team_id, email, invited_by)
    values (team.id, addr, me)
    on conflict (team_id, lower(email)) where status = 'pending'
    do update set expires_at = now() + interval '14 days', invited_by = excluded.invited_by;
    return jsonb_build_object('data', jsonb_build_object('email', addr, 'status', 'pending'), 'message', 'Invitation sent');
  end if;

  if p_action = 'update_team' then
    trimmed := btrim(coalesce(p_name, ''));
    if octet_length(trimmed) < 1 or octet_length(trimmed) > 100 then
      perform private.refuse(400, 'Team name must be between 1 and 100 characters', 'INVALID_NAME');
    end if;
    update public.teams set name = trimmed where id = team.id;
    return jsonb_build_object('data', null, 'message', 'Team updated');
  end if;

  -- remove_member, promote_to_admin, demote_from_admin
  target_id := private.uuid_or_null(p_user_id);
  select tm.* into target from public.team_members tm where tm.team_id = team.id and tm.user_id = target_id;
  if target.user_id is null then
    perform private.refuse(404, 'Member not found', 'MEMBER_NOT_FOUND');
  end if;
  if target.role = 'owner' then
    perform private.refuse(403, 'The team owner cannot be changed', 'TEAM_OWNER');
  end if;
  if p_action = 'remove_member' then
    delete from public.team_members where team_id = team.id and user_id = target_id;
    return jsonb_build_object('data', null, 'message', 'Member removed');
  elsif p_action = 'promote_to_admin' then
    if target.status <> 'active' then
      perform private.refuse(409, 'Only active members can become admins', 'MEMBER_NOT_ACTIVE');
    end if;
    update public.team_members set role = 'admin' where team_id = team.id and user_id = target_id;
    return jsonb_build_object('data', null, 'message', 'Member promoted to admin');
  else
    if target.role <> 'admin' then
      perform private.refuse(409, 'Member is not an admin', 'NOT_ADMIN');
    end if;
    update public.team_members set role = 'member' where team_id = team.id and user_id = target_id;
    return jsonb_build_object('data', null, 'message', 'Admin demoted to member');
  end if;
end
$$;

------------------------------------------------------------------------------
-- manage-team-boards
------------------------------------------------------------------------------
create or replace function public.manage_team_boards(p_action text, p_team_id text, p_board_id text default null)
returns jsonb
language plpgsql security definer set search_path = ''
as $$
declare
  me uuid := auth.uid();
  v_team uuid;
  my_role text;
  is_admin boolean;
  board public.boards;
  link public.team_boards;
begin
  if me is null then
    perform private.refuse(401, 'Authentication required', 'AUTH_REQUIRED');
  end if;
  select tm.team_id, tm.role into v_team, my_role from public.team_members tm
   where tm.team_id = private.uuid_or_null(p_team_id) and tm.user_id = me and tm.status = 'active';
  if v_team is null then
    perform private.refuse(404, 'Team not found', 'TEAM_NOT_FOUND');
  end if;
  is_admin := my_role in ('owner', 'admin');

  if p_action = 'list_team_boards' then
    return jsonb_build_object('data', coalesce((
      select jsonb_agg(jsonb_build_object(
               'board_id', tb.board_id, 'team_id', tb.team_id, 'access_level', tb.access_level,
               'shared_by', tb.shared_by, 'shared_at', tb.shared_at, 'deleted_at', tb.deleted_at,
               'deleted_by', tb.deleted_by, 'scheduled_permanent_delete_at', tb.scheduled_permanent_delete_at,
               'board', case when b.id is null or b.deleted_at is not null then null else
                        jsonb_build_object('id', b.id, 'name', b.name, 'owner_id', b.user_id, 'settings', b.settings,
                                           'created_at', b.created_at, 'updated_at', b.updated_at) end)
             order by tb.shared_at desc, tb.board_id)
        from public.team_boards tb left join public.boards b on b.id = tb.board_id
       where tb.team_id = v_team
         -- The trash is the admins'.
         and (tb.deleted_at is null or is_admin)), '[]'::jsonb));
  end if;

  if p_action not in ('create_team_board', 'soft_delete_board', 'restore_board', 'hard_delete_board') then
    perform private.refuse(400, 'Unknown action', 'INVALID_ACTION');
  end if;

  select tb.* into link from public.team_boards tb where tb.board_id = p_board_id;

  if p_action = 'create_team_board' then
    select b.* into board from public.boards b where b.id = p_board_id and b.deleted_at is null;
    if board.id is null or (board.user_id <> me and not private.can_read_board(board.id)) then
      perform private.refuse(404, 'Board not found', 'BOARD_NOT_FOUND');
    end if;
    if board.user_id <> me then
      perform private.refuse(403, 'You can only share boards you own', 'NOT_BOARD_OWNER');
    end if;
    if link.board_id is not null and link.team_id = v_team and link.deleted_at is null then
      perform private.refuse(409, 'Board is already shared with this team', 'ALREADY_SHARED');
    end if;
    insert into public.team_boards (board_id, team_id, access_level, shared_by)
    values (board.id, v_team, 'edit', me)
    on conflict (board_id) do update
      set team_id = excluded.team_id, access_level = 'edit', shared_by = excluded.shared_by, shared_at = now(),
          deleted_at = null, deleted_by = null, scheduled_permanent_delete_at = null;
    return jsonb_build_object('data', null, 'message', 'Board added to team');
  end if;

  if link.board_id is null or link.team_id <> v_team then
    perform private.refuse(404, 'Board not found in this team', 'BOARD_NOT_FOUND');
  end if;
  select b.* into board from public.boards b where b.id = link.board_id;

  if p_action = 'soft_delete_board' then
    if link.deleted_at is not null then
      perform private.refuse(409, 'Board is already in trash', 'ALREADY_DELETED');
    end if;
    if board.user_id <> me and not is_admin then
      perform private.refuse(403, 'You can only delete boards you own. Contact a team admin.', 'NOT_BOARD_OWNER');
    end if;
    update public.team_boards
       set deleted_at = now(), deleted_by = me, scheduled_permanent_delete_at = now() + interval '30 days'
     where board_id = link.board_id;
    return jsonb_build_object('data', null, 'message', 'Board moved to trash');
  end if;

  if not is_admin then
    perform private.refuse(403, 'Only team admins can manage the trash', 'NOT_TEAM_ADMIN');
  end if;
  if link.deleted_at is null then
    perform private.refuse(404, 'Board not found in trash', 'BOARD_NOT_IN_TRASH');
  end if;
  if p_action = 'restore_board' then
    update public.team_boards set deleted_at = null, deleted_by = null, scheduled_permanent_delete_at = null
     where board_id = link.board_id;
    return jsonb_build_object('data', null, 'message', 'Board restored');
  end if;
  -- Deleting from the team's trash ends the board's place on the team for
  -- good; the board itself stays its owner's.
  delete from public.team_boards where board_id = link.board_id;
  return jsonb_build_object('data', null, 'message', 'Board permanently removed from the team');
end
$$;

------------------------------------------------------------------------------
-- manage-board-shares
------------------------------------------------------------------------------
create or replace function private.share_json(s public.board_shares) returns jsonb
language sql stable security definer set search_path = ''
as $$
  select jsonb_build_object('id', s.id, 'board_id', s.board_id, 'shared_with_id', s.shared_with_id,
                            'shared_with_email', s.shared_with_email,
                            'shared_with_name', (select p.display_name from public.user_profiles p where p.id = s.shared_with_id),
                            'access_level', s.access_level, 'created_at', s.created_at)
$$;

create or replace function public.manage_board_shares(
  p_action text,
  p_board_id text default null,
  p_share_id text default null,
  p_email text default null,
  p_access_level text default null
) returns jsonb
language plpgsql security definer set search_path = ''
as $$
declare
  me uuid := auth.uid();
  share public.board_shares;
  addr text;
  account uuid;
begin
  if me is null then
    perform private.refuse(401, 'Authentication required', 'AUTH_REQUIRED');
  end if;

  if p_action in ('create', 'list') then
    -- Only the owner manages a board's shares; to anyone else the board does not exist.
    if not exists (select 1 from public.boards b where b.id = p_board_id and b.user_id = me and b.deleted_at is null) then
      perform private.refuse(404, 'Board not found', 'BOARD_NOT_FOUND');
    end if;
    if p_action = 'list' then
      return jsonb_build_object('data', coalesce((
        select jsonb_agg(private.share_json(s) order by s.created_at desc, s.id)
          from public.board_shares s where s.board_id = p_board_id), '[]'::jsonb));
    end if;
    if coalesce(p_access_level, '') not in ('view', 'edit') then
      perform private.refuse(400, 'Invalid access level. Must be ''view'' or ''edit''', 'INVALID_ACCESS_LEVEL');
    end if;
    addr := lower(btrim(coalesce(p_email, '')));
    if addr = '' or position('@' in addr) = 0 or octet_length(addr) > 254 then
      perform private.refuse(400, 'Invalid email address', 'INVALID_EMAIL');
    end if;
    if (select count(*) from public.board_shares s
         where s.shared_by = me and s.created_at > now() - interval '1 hour') >= 100 then
      perform private.refuse(429, 'Too many shares created. Try again in a little while.', 'RATE_LIMITED');
    end if;
    select u.id into account from auth.users u where lower(u.email) = addr and u.deleted_at is null;
    if account is null or not exists (select 1 from public.user_profiles p where p.id = account) then
      perform private.refuse(404, 'User not found. They need a Quenza account first.', 'USER_NOT_FOUND');
    end if;
    if account = me then
      perform private.refuse(400, 'You cannot share a board with yourself', 'SHARE_WITH_SELF');
    end if;
    insert into public.board_shares (board_id, shared_with_id, shared_with_email, access_level, shared_by)
    values (p_board_id, account, addr, p_access_level, me)
    on conflict (board_id, shared_with_id) do update set access_level = excluded.access_level
    returning * into share;
    return jsonb_build_object('data', private.share_json(share));
  end if;

  if p_action in ('update', 'delete') then
    select s.* into share from public.board_shares s
      join public.boards b on b.id = s.board_id and b.user_id = me
     where s.id = private.uuid_or_null(p_share_id);
    if share.id is null then
      perform private.refuse(404, 'Share not found', 'SHARE_NOT_FOUND');
    end if;
    if p_action = 'delete' then
      delete from public.board_shares where id = share.id;
      return jsonb_build_object('data', null);
    end if;
    if coalesce(p_access_level, '') not in ('view', 'edit') then
      perform private.refuse(400, 'Invalid access level. Must be ''view'' or ''edit''', 'INVALID_ACCESS_LEVEL');
    end if;
    update public.board_shares set access_level = p_access_level where id = share.id returning * into share;
    return jsonb_build_object('data', private.share_json(share));
  end if;

  perform private.refuse(400, 'Unknown action', 'INVALID_ACTION');
end
$$;

------------------------------------------------------------------------------
-- create-share-link
------------------------------------------------------------------------------
create or replace function public.create_share_link(
  p_board_id text,
  p_access_level text default 'view',
  p_expires_in_seconds bigint default 604800,
  p_password text default null,
  p_max_uses bigint default null
) returns jsonb
language plpgsql security definer set search_path = ''
as $$
declare
  me uuid := auth.uid();
  link public.share_links;
begin
  if me is null then
    perform private.refuse(401, 'Authentication required', 'AUTH_REQUIRED');
  end if;
  if not exists (select 1 from public.boards b where b.id = p_board_id and b.user_id = me and b.deleted_at is null) then
    perform private.refuse(404, 'Board not found', 'BOARD_NOT_FOUND');
  end if;
  if coalesce(p_access_level, '') <> 'view' then
    perform private.refuse(400, 'Share links can only give view access', 'INVALID_ACCESS_LEVEL');
  end if;
  if p_expires_in_seconds is null or p_expires_in_seconds < 60 or p_expires_in_seconds > 1209600 then
    perform private.refuse(400, 'A link must expire between one minute and 14 days from now', 'INVALID_EXPIRY');
  end if;
  if p_password is not null and (char_length(p_password) < 8 or char_length(p_password) > 128) then
    perform private.refuse(400, 'The password must be 8 to 128 characters long', 'INVALID_PASSWORD');
  end if;
  if p_max_uses is not null and (p_max_uses < 1 or p_max_uses > 1000000) then
    perform private.refuse(400, 'The number of uses must be between 1 and 1000000', 'INVALID_MAX_USES');
  end if;
  if (select count(*) from public.share_links l
       where l.created_by = me and l.created_at > now() - interval '1 hour') >= 50 then
    perform private.refuse(429, 'Too many share links created. Try again in a little while.', 'RATE_LIMITED');
  end if;
  insert into public.share_links (board_id, token, access_level, expires_at, password_hash, max_uses, created_by)
  values (p_board_id,
          translate(encode(extensions.gen_random_bytes(24), 'base64'), '+/', '-_'),
          'view',
          now() + make_interval(secs => p_expires_in_seconds),
          case when p_password is null then null else extensions.crypt(p_password, extensions.gen_salt('bf', 10)) end,
          p_max_uses,
          me)
  returning * into link;
  return jsonb_build_object('id', link.id, 'token', link.token, 'access_level', link.access_level,
                            'expires_at', link.expires_at, 'max_uses', link.max_uses, 'created_at', link.created_at);
end
$$;

revoke all on function public.manage_team(text, text, text, text, text), public.manage_team_boards(text, text, text),
  public.manage_board_shares(text, text, text, text, text), public.create_share_link(text, text, bigint, text, bigint)
  from public, anon;
grant execute on function public.manage_team(text, text, text, text, text), public.manage_team_boards(text, text, text),
  public.manage_board_shares(text, text, text, text, text), public.create_share_link(text, text, bigint, text, bigint)
  to authenticated, service_role;
revoke all on function private.share_json(public.board_shares) from public;
