-- Profiles, boards and their elements, teams and shares: every table whose rows
-- decide who may reach a board. Access rules come in the next migration.

create schema if not exists private;
grant usage on schema private to anon, authenticated, service_role;

-- Ids chosen by the client (UUIDs in practice).
create or replace function private.is_client_id(value text) returns boolean
language sql immutable
as $$ select value ~ '^[a-zA-Z0-9_-]+$' and octet_length(value) <= 100 $$;

-- True for requests that are not a signed-in or anonymous user: the service
-- key, and the database owner applying migrations or running maintenance.
create or replace function private.is_service() returns boolean
language sql stable
as $$ select current_user not in ('anon', 'authenticated') $$;

create or replace function private.touch_updated_at() returns trigger
language plpgsql
as $$
begin
  new.updated_at := now();
  return new;
end
$$;

------------------------------------------------------------------------------
-- user_profiles: one row per account, made when the account is.
------------------------------------------------------------------------------
create table public.user_profiles (
  id uuid primary key references auth.users (id) on delete cascade,
  email text,
  display_name text,
  preferences jsonb not null default '{}'::jsonb,
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now(),
  -- The app keeps its preferences within 8 KiB of compact JSON; the stored form
  -- spells out a space after each colon and comma, so the bound here is looser.
  constraint user_profiles_preferences_size check (octet_length(preferences::text) <= 16384),
  constraint user_profiles_display_name_size check (display_name is null or char_length(display_name) <= 200)
);
create index user_profiles_email_idx on public.user_profiles (lower(email));

create trigger user_profiles_touch before update on public.user_profiles
  for each row execute function private.touch_updated_at();

create or replace function private.create_profile_for_new_user() returns trigger
language plpgsql security definer set search_path = ''
as $$
begin
  insert into public.user_profiles (id, email, display_name)
  values (
    new.id,
    new.email,
    nullif(left(coalesce(new.raw_user_meta_data ->> 'display_name',
                         new.raw_user_meta_data ->> 'full_name',
                         new.raw_user_meta_data ->> 'name'), 200), '')
  )
  on conflict (id) do nothing;
  return new;
end
$$;

create trigger on_auth_user_created after insert on auth.users
  for each row execute function private.create_profile_for_new_user();

create or replace function private.sync_profile_email() returns trigger
language plpgsql security definer set search_path = ''
as $$
begin
  update public.user_profiles set email = new.email where id = new.id;
  return new;
end
$$;

create trigger on_auth_user_email_changed after update of email on auth.users
  for each row when (old.email is distinct from new.email)
  execute function private.sync_profile_email();

------------------------------------------------------------------------------
-- boards
------------------------------------------------------------------------------
create table public.boards (
  id text primary key,
  user_id uuid not null default auth.uid() references public.user_profiles (id) on delete cascade,
  name text not null,
  parent_id text,
  sync_version integer not null default 1,
  settings jsonb not null default '{}'::jsonb,
  zoom double precision,
  pan_x double precision,
  pan_y double precision,
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now(),
  deleted_at timestamptz,
  constraint boards_id_format check (private.is_client_id(id)),
  constraint boards_parent_id_format check (parent_id is null or private.is_client_id(parent_id)),
  constraint boards_not_own_parent check (parent_id is null or parent_id <> id),
  constraint boards_sync_version_positive check (sync_version >= 0),
  constraint boards_name_size check (char_length(name) <= 500)
);
create index boards_user_id_idx on public.boards (user_id);
create index boards_parent_id_idx on public.boards (parent_id) where parent_id is not null;
create index boards_updated_at_idx on public.boards (updated_at);

-- A board's parent must be a live board of the same owner, and not the board
-- itself or one of its descendants. Refused with the messages the client reads
-- as "move this board to the top level".
create or replace function private.assert_valid_parent(p_board_id text, p_owner uuid, p_parent_id text)
returns void
language plpgsql
as $$
declare
  v_parent public.boards;
  v_cursor text;
  v_steps integer := 0;
begin
  if p_parent_id is null then
    return;
  end if;
  if not private.is_client_id(p_parent_id) then
    raise exception 'invalid_parent_board' using detail = 'parent id is not a board id', errcode = 'PT422';
  end if;
  if p_parent_id = p_board_id then
    raise exception 'board_parent_cycle' using detail = 'a board cannot be its own parent', errcode = 'PT422';
  end if;
  select * into v_parent from public.boards where id = p_parent_id;
  if not found or v_parent.deleted_at is not null or v_parent.user_id <> p_owner then
    raise exception 'invalid_parent_board'
      using detail = format('parent %s is not a live board of the same owner', p_parent_id), errcode = 'PT422';
  end if;
  -- Walk up from the new parent; meeting the board itself means a cycle.
  v_cursor := v_parent.parent_id;
  while v_cursor is not null loop
    if v_cursor = p_board_id then
      raise exception 'board_parent_cycle'
        using detail = format('%s is inside %s', p_parent_id, p_board_id), errcode = 'PT422';
    end if;
    v_steps := v_steps + 1;
    if v_steps > 1000 then
      raise exception 'board_parent_cycle' using detail = 'the parent chain does not end', errcode = 'PT422';
    end if;
    select b.parent_id into v_cursor from public.boards b where b.id = v_cursor;
  end loop;
end
$$;

-- Rules every write to a board row follows, whichever road it takes.
create or replace function private.guard_board_row() returns trigger
language plpgsql
as $$
begin
  if tg_op = 'INSERT' then
    new.created_at := now();
    new.updated_at := now();
    if not private.is_service() then
      -- A board belongs to whoever creates it.
      new.user_id := auth.uid();
      perform private.assert_valid_parent(new.id, new.user_id, new.parent_id);
    end if;
    -- Elements written with a new board in the same transaction are part of
    -- its first version.
    perform private.mark_board_bumped(new.id);
    return new;
  end if;

  -- The server's clock decides, never the client's.
  new.updated_at := now();
  new.created_at := old.created_at;

  if new.id is distinct from old.id then
    raise exception 'A board''s id cannot be changed' using errcode = '42501';
  end if;
  if new.user_id is distinct from old.user_id and not private.is_service() then
    raise exception 'A board''s owner cannot be changed' using errcode = '42501';
  end if;
  if new.deleted_at is distinct from old.deleted_at
     and not private.is_service()
     and auth.uid() is distinct from old.user_id then
    raise exception 'Only the board owner may change boards.deleted_at' using errcode = '42501';
  end if;
  -- Where a board sits in the list is its owner's: others' values are ignored.
  if not private.is_service() and auth.uid() is distinct from old.user_id then
    new.parent_id := old.parent_id;
  elsif new.parent_id is distinct from old.parent_id and not private.is_service() then
    perform private.assert_valid_parent(new.id, new.user_id, new.parent_id);
  end if;
  -- Direct writes never move a board's version backwards.
  if new.sync_version < old.sync_version then
    new.sync_version := old.sync_version;
  end if;
  return new;
end
$$;

create trigger boards_guard before insert or update on public.boards
  for each row execute function private.guard_board_row();

------------------------------------------------------------------------------
-- elements
------------------------------------------------------------------------------
create table public.elements (
  board_id text not null references public.boards (id) on delete cascade,
  id text not null,
  user_id uuid not null default auth.uid(),
  element_type text not null,
  x double precision not null default 0,
  y double precision not null default 0,
  width double precision not null default 0,
  height double precision not null default 0,
  rotation double precision not null default 0,
  z_index integer not null default 0,
  locked boolean not null default false,
  data jsonb not null default '{}'::jsonb,
  sync_version bigint not null default 0,
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now(),
  deleted_at timestamptz,
  primary key (board_id, id),
  constraint elements_id_format check (private.is_client_id(id)),
  constraint elements_type_known check (element_type in
    ('image', 'note', 'todo', 'swatch', 'drawing', 'guide', 'column', 'link', 'connector')),
  -- NaN compares above infinity in PostgreSQL, so these refuse it too.
  constraint elements_geometry_finite check (
    x > '-Infinity' and x < 'Infinity' and y > '-Infinity' and y < 'Infinity'
    and width > '-Infinity' and width < 'Infinity' and height > '-Infinity' and height < 'Infinity'
    and rotation > '-Infinity' and rotation < 'Infinity')
) with (fillfactor = 70);  -- room on each page for in-place (HOT) rewrites of edited elements
-- No index beyond the key: every further index would have to be rewritten
-- with each edited element, and a board's elements are found by the key.

create or replace function private.guard_element_row() returns trigger
language plpgsql
as $$
begin
  new.updated_at := now();
  if tg_op = 'INSERT' then
    new.created_at := now();
  else
    new.created_at := old.created_at;
    if new.board_id is distinct from old.board_id then
      raise exception 'An element cannot move to another board' using errcode = '42501';
    end if;
  end if;
  -- An element row names the account that last wrote it.
  if not private.is_service() then
    new.user_id := auth.uid();
  end if;
  return new;
end
$$;

-- The trigger runs only for rows that do not already follow its rules: the
-- save procedures write rows that do, so large saves skip it.
create trigger elements_guard_insert before insert on public.elements
  for each row
  when (new.created_at is distinct from now() or new.updated_at is distinct from now()
        or new.user_id is distinct from auth.uid())
  execute function private.guard_element_row();
create trigger elements_guard_update before update on public.elements
  for each row
  when (new.updated_at is distinct from now() or new.created_at is distinct from old.created_at
        or new.board_id is distinct from old.board_id or new.user_id is distinct from auth.uid())
  execute function private.guard_element_row();

-- Any change to a board's elements is a change of the board: its version and
-- time move once per transaction, whichever statement made the change. Boards
-- already moved in this transaction (by a save procedure, or by an earlier
-- element statement) are remembered in a transaction-local setting and not
-- moved again.
create or replace function private.board_bumped_in_transaction(p_board_id text) returns boolean
language sql stable
as $$
  select position('|' || p_board_id || '|' in coalesce(current_setting('quenza.bumped_boards', true), '')) > 0
$$;

create or replace function private.mark_board_bumped(p_board_id text) returns void
language sql volatile
as $$
  select set_config('quenza.bumped_boards',
                    coalesce(nullif(current_setting('quenza.bumped_boards', true), ''), '|') || p_board_id || '|',
                    true)
$$;

create or replace function private.bump_board_of_changed_element() returns trigger
language plpgsql security definer set search_path = ''
as $$
declare
  v_board text := case when tg_op = 'DELETE' then old.board_id else new.board_id end;
begin
  update public.boards b set sync_version = b.sync_version + 1 where b.id = v_board;
  perform private.mark_board_bumped(v_board);
  return case when tg_op = 'DELETE' then old else new end;
end
$$;

-- Row triggers whose condition is false once the board has moved in this
-- transaction, so a statement touching a thousand elements bumps its board
-- once and the rest of its rows cost next to nothing.
create trigger elements_bump_board before insert or update on public.elements
  for each row when (not private.board_bumped_in_transaction(new.board_id))
  execute function private.bump_board_of_changed_element();
create trigger elements_bump_board_delete before delete on public.elements
  for each row when (not private.board_bumped_in_transaction(old.board_id))
  execute function private.bump_board_of_changed_element();

------------------------------------------------------------------------------
-- teams, their members, their boards and invitations
------------------------------------------------------------------------------
create table public.teams (
  id uuid primary key default gen_random_uuid(),
  name text not null,
  owner_id uuid not null references public.user_profiles (id) on delete cascade,
  settings jsonb not null default '{}'::jsonb,
  storage_used bigint not null default 0,
  storage_limit bigint not null default 5368709120,
  publication_limit integer not null default 10,
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now(),
  constraint teams_name_size check (char_length(name) between 1 and 100 and octet_length(name) <= 100)
);
create index teams_owner_id_idx on public.teams (owner_id);
create trigger teams_touch before update on public.teams
  for each row execute function private.touch_updated_at();

create table public.team_members (
  team_id uuid not null references public.teams (id) on delete cascade,
  user_id uuid not null references public.user_profiles (id) on delete cascade,
  role text not null default 'member',
  status text not null default 'active',
  invited_by uuid references public.user_profiles (id) on delete set null,
  joined_at timestamptz not null default now(),
  created_at timestamptz not null default now(),
  primary key (team_id, user_id),
  constraint team_members_role_known check (role in ('owner', 'admin', 'member')),
  constraint team_members_status_known check (status in ('active', 'pending'))
);
-- One team per user.
create unique index team_members_one_team_per_user on public.team_members (user_id);

create table public.team_invitations (
  id uuid primary key default gen_random_uuid(),
  team_id uuid not null references public.teams (id) on delete cascade,
  email text not null,
  invited_by uuid not null references public.user_profiles (id) on delete cascade,
  role text not null default 'member',
  status text not null default 'pending',
  created_at timestamptz not null default now(),
  expires_at timestamptz not null default now() + interval '14 days',
  constraint team_invitations_role_known check (role in ('admin', 'member')),
  constraint team_invitations_status_known check (status in ('pending', 'accepted', 'cancelled'))
);
create unique index team_invitations_pending_once on public.team_invitations (team_id, lower(email))
  where status = 'pending';

create table public.team_boards (
  board_id text primary key references public.boards (id) on delete cascade,
  team_id uuid not null references public.teams (id) on delete cascade,
  access_level text not null default 'edit',
  shared_by uuid not null references public.user_profiles (id) on delete cascade,
  shared_at timestamptz not null default now(),
  deleted_at timestamptz,
  deleted_by uuid references public.user_profiles (id) on delete set null,
  scheduled_permanent_delete_at timestamptz,
  constraint team_boards_access_level_known check (access_level in ('view', 'edit'))
);
create index team_boards_team_id_idx on public.team_boards (team_id);

------------------------------------------------------------------------------
-- shares with one account, and share links
------------------------------------------------------------------------------
create table public.board_shares (
  id uuid primary key default gen_random_uuid(),
  board_id text not null references public.boards (id) on delete cascade,
  shared_with_id uuid not null,
  shared_with_email text not null,
  access_level text not null,
  shared_by uuid not null,
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now(),
  constraint board_shares_access_level_known check (access_level in ('view', 'edit')),
  constraint board_shares_not_self check (shared_with_id <> shared_by),
  unique (board_id, shared_with_id)
);
-- Deliberately no foreign keys from board_shares to user_profiles: the reader
-- embeds boards(user_profiles(...)) and a second path to user_profiles would
-- make that embed ambiguous. Account removal cleans these rows up instead.
create index board_shares_shared_with_id_idx on public.board_shares (shared_with_id);
create index board_shares_shared_by_idx on public.board_shares (shared_by, created_at);
create trigger board_shares_touch before update on public.board_shares
  for each row execute function private.touch_updated_at();

create or replace function private.remove_shares_of_deleted_profile() returns trigger
language plpgsql security definer set search_path = ''
as $$
begin
  delete from public.board_shares where shared_with_id = old.id or shared_by = old.id;
  return old;
end
$$;
create trigger user_profiles_remove_shares after delete on public.user_profiles
  for each row execute function private.remove_shares_of_deleted_profile();

create table public.share_links (
  id uuid primary key default gen_random_uuid(),
  board_id text not null references public.boards (id) on delete cascade,
  token text not null unique,
  access_level text not null default 'view',
  expires_at timestamptz not null,
  password_hash text,
  max_uses integer,
  use_count integer not null default 0,
  created_by uuid not null references public.user_profiles (id) on delete cascade,
  created_at timestamptz not null default now(),
  revoked_at timestamptz,
  constraint share_links_access_level_known check (access_level in ('view')),
  constraint share_links_max_uses_positive check (max_uses is null or max_uses > 0),
  constraint share_links_use_count_valid check (use_count >= 0)
);
create index share_links_board_id_idx on public.share_links (board_id, created_at);
