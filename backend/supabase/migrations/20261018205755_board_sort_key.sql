-- Boards carry their place in the owner's list as a fractional sort key.
--
-- Key form: 1 to 128 characters of 0-9A-Za-z. The first character is a letter
-- giving the length n of the integer head (a..z: 2..27, Z..A: 2..27); the
-- head's other characters and any fraction after it are digits; a fraction
-- does not end in 0; the head "A" followed by 26 zeros is reserved.
create or replace function private.is_valid_sort_key(p_key text) returns boolean
language plpgsql immutable
as $$
declare
  v_len integer;
  v_first integer;
  v_head integer;
begin
  if p_key is null then
    return false;
  end if;
  v_len := octet_length(p_key);
  if v_len < 1 or v_len > 128 or p_key !~ '^[0-9A-Za-z]+$' then
    return false;
  end if;
  v_first := ascii(substr(p_key, 1, 1));
  if v_first between 97 and 122 then
    v_head := v_first - 95;
  elsif v_first between 65 and 90 then
    v_head := 92 - v_first;
  else
    return false;
  end if;
  if v_len < v_head then
    return false;
  end if;
  if v_len = v_head then
    return p_key <> 'A' || repeat('0', 26);
  end if;
  return right(p_key, 1) <> '0';
end
$$;
grant execute on function private.is_valid_sort_key(text) to anon, authenticated, service_role;

alter table public.boards add column sort_key text;
alter table public.boards add constraint boards_sort_key_valid
  check (sort_key is null or private.is_valid_sort_key(sort_key));

-- Only the owner orders their boards; another writer's key is ignored.
create or replace function private.keep_owner_sort_key() returns trigger
language plpgsql
as $$
begin
  if not private.is_service() and auth.uid() is distinct from old.user_id then
    new.sort_key := old.sort_key;
  end if;
  return new;
end
$$;
create trigger boards_guard_sort_key before update of sort_key on public.boards
  for each row execute function private.keep_owner_sort_key();

-- Writes the keys offered for the caller's live boards; answers the ids whose
-- key was accepted (a valid key for a live board the caller owns), never null.
-- Board versions do not move: the order is list metadata, not content.
create or replace function public.set_board_sort_keys(p_items jsonb) returns text[]
language plpgsql
set search_path = ''
as $$
declare
  v_accepted text[];
begin
  if auth.uid() is null then
    return '{}';
  end if;
  if p_items is null or jsonb_typeof(p_items) <> 'array' then
    raise exception 'invalid_items' using detail = 'p_items must be a JSON array', errcode = '22023';
  end if;
  if jsonb_array_length(p_items) > 1000 then
    raise exception 'invalid_items' using detail = 'at most 1000 items at once', errcode = '22023';
  end if;

  with offered as (
    -- The last offer for an id wins.
    select distinct on (i ->> 'id') i ->> 'id' as id, i ->> 'sort_key' as sort_key
      from jsonb_array_elements(p_items) with ordinality as t(i, n)
     where jsonb_typeof(i) = 'object' and jsonb_typeof(i -> 'id') = 'string'
       and jsonb_typeof(i -> 'sort_key') = 'string'
     order by i ->> 'id', n desc
  ), accepted as (
    select o.id, o.sort_key
      from offered o join public.boards b on b.id = o.id
     where b.user_id = auth.uid() and b.deleted_at is null and private.is_valid_sort_key(o.sort_key)
  ), written as (
    update public.boards b set sort_key = a.sort_key
      from accepted a
     where b.id = a.id and b.sort_key is distinct from a.sort_key
    returning b.id
  )
  select coalesce(array_agg(a.id order by a.id), '{}') into v_accepted from accepted a;
  return v_accepted;
end
$$;

revoke all on function public.set_board_sort_keys(jsonb) from public, anon;
grant execute on function public.set_board_sort_keys(jsonb) to authenticated, service_role;
