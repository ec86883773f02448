-- Saving a board: the whole element set (save_board_atomic) or only what
-- changed (save_board_delta), each in one transaction that checks the caller
-- and the version the client based its save on.
--
-- The procedures run as the caller (security invoker): row-level security
-- decides which boards they can see and write, and the checks below turn that
-- into the refusals the client reads:
--   'Board not found or access denied'              (HTTP 404) no live board the caller may write
--   'sync_version_conflict', DETAIL 'expected=E, actual=A' (HTTP 409)
--   'invalid_parent_board' / 'board_parent_cycle'   (HTTP 422) refused parent, DETAIL says why
--   'invalid_elements'                              (HTTP 400) malformed element rows
--   'delete_all_not_allowed'                        (HTTP 409) see below
--
-- Choices where the client leaves the server free:
-- * An empty element list over a board that still has live elements would
--   wipe the board. It is refused unless the caller says so with
--   p_allow_delete_all; nothing is changed.
-- * p_settings null or {} leaves the board's settings as they are (the client
--   always sends {}); any other object replaces them.
-- * Only the owner places a board: an editor's p_parent_id is ignored.
-- * A parent must be a live board of the same owner, and not the board itself
--   or one of its descendants.
-- * Changed elements take the board's new version as their sync_version;
--   elements sent unchanged are not rewritten.
-- * The first save of a day keeps a snapshot of the board as it was before.

create or replace function private.refuse_board_not_found(p_board_id text) returns void
language plpgsql
as $$
begin
  raise exception 'Board not found or access denied'
    using detail = format('board %s', p_board_id), errcode = 'PT404';
end
$$;

-- The board row, locked for the rest of the transaction, when the caller may
-- change it; a refusal otherwise. Row-level security hides boards the caller
-- cannot write, and FOR UPDATE also applies the update policy.
create or replace function private.lock_board_for_save(p_board_id text) returns public.boards
language plpgsql
as $$
declare
  v_board public.boards;
begin
  if auth.uid() is null or p_board_id is null then
    perform private.refuse_board_not_found(coalesce(p_board_id, ''));
  end if;
  select * into v_board from public.boards where id = p_board_id for update;
  if not found or v_board.deleted_at is not null then
    perform private.refuse_board_not_found(p_board_id);
  end if;
  return v_board;
end
$$;

create or replace function private.check_sync_version(p_board public.boards, p_expected integer) returns void
language plpgsql
as $$
begin
  if p_expected is null or p_board.sync_version <> p_expected then
    raise exception 'sync_version_conflict'
      using detail = format('expected=%s, actual=%s', coalesce(p_expected::text, 'null'), p_board.sync_version),
            errcode = 'PT409';
  end if;
end
$$;

-- An empty element list over live elements is refused unless the caller says
-- it means to empty the board, so a save never wipes a board by accident.
create or replace function private.refuse_empty_save(p_board_id text, p_elements jsonb, p_allow_delete_all boolean)
returns void
language plpgsql
as $$
begin
  if p_elements is not null and jsonb_typeof(p_elements) = 'array' and jsonb_array_length(p_elements) = 0
     and not coalesce(p_allow_delete_all, false)
     and exists (select 1 from public.elements e where e.board_id = p_board_id and e.deleted_at is null) then
    raise exception 'delete_all_not_allowed'
      using detail = 'the save has no elements but the board has; send p_allow_delete_all to empty it',
            errcode = 'PT409';
  end if;
end
$$;

-- The parent a save leaves the board with. Only the owner moves a board.
create or replace function private.checked_parent(p_board public.boards, p_parent_id text) returns text
language plpgsql
as $$
begin
  if p_board.user_id is distinct from auth.uid() then
    return p_board.parent_id;
  end if;
  perform private.assert_valid_parent(p_board.id, p_board.user_id, p_parent_id);
  return p_parent_id;
end
$$;

-- A snapshot of the board's live content, at most one a day per board.
create or replace function private.snapshot_board_daily(p_board_id text) returns void
language plpgsql security definer set search_path = ''
as $$
declare
  v_elements json;
  v_count integer;
  v_images integer;
begin
  if exists (select 1 from public.board_snapshots s
              where s.board_id = p_board_id and s.created_at > now() - interval '1 day') then
    return;
  end if;
  -- Built as json text, several times faster than jsonb for large boards.
  -- (The row alias must not be a column name, or the aggregate would take that column.)
  select coalesce(json_agg(el_row order by el_row.z_index, el_row.id), '[]'::json), count(*),
         count(*) filter (where el_row.element_type = 'image')
    into v_elements, v_count, v_images
    from (select e.id, e.element_type, e.x, e.y, e.width, e.height, e.rotation, e.z_index, e.locked, e.data
            from public.elements e where e.board_id = p_board_id and e.deleted_at is null) el_row;
  if v_count = 0 then
    return;
  end if;
  delete from public.board_snapshots s where s.board_id = p_board_id and s.expires_at <= now();
  insert into public.board_snapshots (board_id, payload, content_hash, element_count, image_count)
  select p_board_id,
         json_build_object('version', 2, 'board', json_build_object('id', b.id, 'name', b.name,
                           'sync_version', b.sync_version, 'updated_at', b.updated_at), 'elements', v_elements),
         encode(extensions.digest(v_elements::text, 'sha256'), 'hex'),
         v_count, v_images
    from public.boards b where b.id = p_board_id;
end
$$;

-- Writes element rows as the client sends them into the board at version
-- p_version, in one statement: new ids are inserted, soft-deleted ones come
-- back, rows sent unchanged are left alone. With p_replace, every other live
-- element is soft-deleted; otherwise those named in p_removed are (unless
-- also sent: the sent row is the newer word).
--
-- Non-finite geometry arrives as null and is stored as 0: a null coordinate
-- would break every reader. The table's own checks refuse malformed ids,
-- unknown kinds and non-finite numbers. The caller holds the board's row
-- lock, so no other save writes this board's elements meanwhile.
create or replace function private.write_elements(p_board_id text, p_rows jsonb, p_version integer,
                                                  p_replace boolean, p_removed text[] default '{}')
returns void
language plpgsql
-- Plans made for each call's own values: a save of a few elements looks them
-- up by key, a save of many reads the board's elements once.
set plan_cache_mode = force_custom_plan
as $$
declare
  v_total integer;
  v_distinct integer;
  v_malformed boolean;
  v_ids text[];
  v_uid uuid := auth.uid();
  v_many boolean;
begin
  if p_rows is null or jsonb_typeof(p_rows) <> 'array' then
    raise exception 'invalid_elements' using detail = 'elements must be a JSON array', errcode = '22023';
  end if;
  select count(*), count(distinct e ->> 'id'),
         coalesce(bool_or(jsonb_typeof(e) <> 'object' or jsonb_typeof(e -> 'id') is distinct from 'string'), false),
         coalesce(array_agg(e ->> 'id'), '{}')
    into v_total, v_distinct, v_malformed, v_ids
    from jsonb_array_elements(p_rows) e;
  if v_malformed then
    raise exception 'invalid_elements' using detail = 'every element must be an object with a string id',
      errcode = '22023';
  end if;
  if v_total <> v_distinct then
    raise exception 'invalid_elements' using detail = 'an element id occurs more than once', errcode = '22023';
  end if;
  v_many := v_total >= 64;

  with r as materialized (
    select e ->> 'id' as id,
           e ->> 'element_type' as element_type,
           coalesce((e ->> 'x')::float8, 0) as x,
           coalesce((e ->> 'y')::float8, 0) as y,
           coalesce((e ->> 'width')::float8, 0) as width,
           coalesce((e ->> 'height')::float8, 0) as height,
           coalesce((e ->> 'rotation')::float8, 0) as rotation,
           coalesce((e ->> 'z_index')::numeric::integer, 0) as z_index,
           coalesce((e ->> 'locked')::boolean, false) as locked,
           coalesce(e -> 'data', '{}'::jsonb) as data
      from jsonb_array_elements(p_rows) e
  ), changed as (
    update public.elements el
       set element_type = r.element_type, x = r.x, y = r.y, width = r.width, height = r.height,
           rotation = r.rotation, z_index = r.z_index, locked = r.locked, data = r.data,
           sync_version = p_version, deleted_at = null, user_id = v_uid, updated_at = now()
      from r
     where el.board_id = p_board_id and (v_many or el.id = any (v_ids)) and el.id = r.id
       and (el.element_type, el.x, el.y, el.width, el.height, el.rotation, el.z_index, el.locked, el.data,
            el.deleted_at)
           is distinct from
           (r.element_type, r.x, r.y, r.width, r.height, r.rotation, r.z_index, r.locked, r.data, null::timestamptz)
  )
  insert into public.elements
         (board_id, id, user_id, element_type, x, y, width, height, rotation, z_index, locked, data, sync_version,
          created_at, updated_at)
  select p_board_id, r.id, v_uid, r.element_type, r.x, r.y, r.width, r.height, r.rotation, r.z_index, r.locked,
         r.data, p_version, now(), now()
    from r
   where r.id not in (select el.id from public.elements el
                       where el.board_id = p_board_id and (v_many or el.id = any (v_ids)));

  if p_replace then
    update public.elements el
       set deleted_at = now(), sync_version = p_version, user_id = v_uid, updated_at = now()
     where el.board_id = p_board_id and el.deleted_at is null and el.id not in (select unnest(v_ids));
  elsif cardinality(p_removed) > 0 then
    update public.elements el
       set deleted_at = now(), sync_version = p_version, user_id = v_uid, updated_at = now()
     where el.board_id = p_board_id and el.deleted_at is null
       and el.id in (select unnest(p_removed)) and el.id not in (select unnest(v_ids));
  end if;
end
$$;

create or replace function private.bump_board(p_board public.boards, p_board_name text, p_parent_id text,
                                              p_settings jsonb) returns integer
language plpgsql
as $$
declare
  v_version integer := p_board.sync_version + 1;
begin
  update public.boards
     set name = coalesce(p_board_name, name),
         parent_id = p_parent_id,
         settings = case when p_settings is null or p_settings = '{}'::jsonb then settings else p_settings end,
         sync_version = v_version
   where id = p_board.id;
  -- The element writes that follow belong to this same change of the board.
  perform private.mark_board_bumped(p_board.id);
  return v_version;
end
$$;

create or replace function public.save_board_atomic(
  p_board_id text,
  p_board_name text,
  p_elements jsonb,
  p_expected_sync_version integer,
  p_parent_id text default null,
  p_settings jsonb default null,
  p_allow_delete_all boolean default false
) returns integer
language plpgsql
set search_path = ''
as $$
declare
  v_board public.boards;
  v_parent text;
  v_version integer;
begin
  v_board := private.lock_board_for_save(p_board_id);
  perform private.check_sync_version(v_board, p_expected_sync_version);
  v_parent := private.checked_parent(v_board, p_parent_id);
  perform private.refuse_empty_save(p_board_id, p_elements, p_allow_delete_all);
  perform private.snapshot_board_daily(p_board_id);
  v_version := private.bump_board(v_board, p_board_name, v_parent, p_settings);
  perform private.write_elements(p_board_id, p_elements, v_version, true);
  return v_version;
end
$$;

create or replace function public.save_board_delta(
  p_board_id text,
  p_board_name text,
  p_changed_elements jsonb,
  p_removed_element_ids jsonb,
  p_expected_sync_version integer,
  p_parent_id text default null,
  p_settings jsonb default null
) returns integer
language plpgsql
set search_path = ''
as $$
declare
  v_board public.boards;
  v_parent text;
  v_version integer;
  v_removed text[];
begin
  v_board := private.lock_board_for_save(p_board_id);
  perform private.check_sync_version(v_board, p_expected_sync_version);
  v_parent := private.checked_parent(v_board, p_parent_id);
  if p_removed_element_ids is null or jsonb_typeof(p_removed_element_ids) <> 'array'
     or exists (select 1 from jsonb_array_elements(p_removed_element_ids) r where jsonb_typeof(r) <> 'string') then
    raise exception 'invalid_elements' using detail = 'removed element ids must be a JSON array of strings',
      errcode = '22023';
  end if;
  select coalesce(array_agg(r), '{}') into v_removed from jsonb_array_elements_text(p_removed_element_ids) r;
  perform private.snapshot_board_daily(p_board_id);
  v_version := private.bump_board(v_board, p_board_name, v_parent, p_settings);
  perform private.write_elements(p_board_id, p_changed_elements, v_version, false, v_removed);
  return v_version;
end
$$;

revoke all on function public.save_board_atomic(text, text, jsonb, integer, text, jsonb, boolean) from public, anon;
revoke all on function public.save_board_delta(text, text, jsonb, jsonb, integer, text, jsonb) from public, anon;
grant execute on function public.save_board_atomic(text, text, jsonb, integer, text, jsonb, boolean)
  to authenticated, service_role;
grant execute on function public.save_board_delta(text, text, jsonb, jsonb, integer, text, jsonb)
  to authenticated, service_role;
