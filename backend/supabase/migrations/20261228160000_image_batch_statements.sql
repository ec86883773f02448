-- A batch's plan and its record, each in one statement: the board's access
-- is checked once for the batch and every picture is judged, inserted and
-- answered together, in place of each picture's own procedure in a savepoint
-- of its own. The answers are those the procedures give one by one (the
-- same refusal, in the same order of checks, as data in the picture's
-- place). A batch of anything else (an entry that is not an object, a
-- number that is not an integer, a path given twice or not at all) still
-- goes through the procedures one by one, which answer each such entry as
-- they always did.

-- The refusal of the caller's right to write to the board, as data; null when they may.
create or replace function private.board_writer_refusal(p_board_id text) returns jsonb
language plpgsql security definer set search_path = ''
as $$
declare
  v_state text;
  v_message text;
  v_hint text;
begin
  perform private.require_board_writer(p_board_id);
  return null;
exception when others then
  get stacked diagnostics v_state = returned_sqlstate, v_message = message_text, v_hint = pg_exception_hint;
  return jsonb_build_object('refused', jsonb_build_object('code', v_state, 'message', v_message, 'hint', nullif(v_hint, '')));
end
$$;

-- A refusal as private.refuse raises it, as data.
create or replace function private.refusal(p_status integer, p_message text, p_code text) returns jsonb
language sql immutable
as $$ select jsonb_build_object('refused', jsonb_build_object('code', 'PT' || p_status::text, 'message', p_message, 'hint', p_code)) $$;

-- The refusal private.require_image_kind raises for this type and size, as data; null when it would pass.
create or replace function private.image_kind_refusal(p_content_type text, p_size_bytes bigint) returns jsonb
language sql immutable
as $$
  select case
    when private.image_extension(p_content_type) is null
      then private.refusal(400, 'Only JPEG, PNG, WebP and GIF images can be uploaded', 'image_unsupported')
    when p_size_bytes is null or p_size_bytes < 1 or p_size_bytes > 52428800
      then private.refusal(400, 'Images must be between 1 byte and 50 MB', 'image_unsupported')
  end
$$;

-- True when a JSON value is absent, null, or an integer number of at most `p_digits` digits.
create or replace function private.is_plain_integer(p_value jsonb, p_digits integer) returns boolean
language sql immutable
as $$
  select p_value is null or jsonb_typeof(p_value) = 'null'
      or (jsonb_typeof(p_value) = 'number' and p_value::text ~ ('^-?[0-9]{1,' || p_digits || '}$'))
$$;

-- True when every entry of a batch is one the one-statement roads take as
-- the procedures would: an object, its numbers integers that fit their
-- columns, and for a record each path given once.
create or replace function private.is_plain_image_batch(p_step text, p_images jsonb) returns boolean
language sql immutable
as $$
  select jsonb_typeof(p_images) = 'array' and jsonb_array_length(p_images) between 1 and 50
     and not exists (
       select 1 from jsonb_array_elements(p_images) e(item)
        where jsonb_typeof(item) <> 'object'
           or not private.is_plain_integer(item->'size_bytes', 18)
           or (p_step = 'record' and (jsonb_typeof(item->'path') is distinct from 'string'
                                      or not private.is_plain_integer(item->'width', 9)
                                      or not private.is_plain_integer(item->'height', 9))))
     and (p_step <> 'record'
          or (select count(distinct item->>'path') = count(*) from jsonb_array_elements(p_images) e(item)))
$$;

-- presign_batch: image_upload_path for each picture.
create or replace function public.image_upload_paths(p_board_id text, p_images jsonb) returns jsonb
language plpgsql security definer set search_path = ''
as $$
declare
  v_refusal jsonb;
  v_folder text;
  v_answers jsonb;
begin
  if not private.is_plain_image_batch('path', p_images) then
    return private.image_step_each('path', p_board_id, p_images);
  end if;
  v_refusal := private.board_writer_refusal(p_board_id);
  if v_refusal is not null then
    return (select jsonb_agg(v_refusal) from jsonb_array_elements(p_images));
  end if;
  if exists (select 1 from jsonb_array_elements(p_images) e(item)
              where private.image_kind_refusal(item->>'content_type', (item->>'size_bytes')::bigint) is null) then
    perform private.drop_stale_image_uploads();
  end if;
  select b.user_id::text || '/' || b.id || '/' into v_folder from public.boards b where b.id = p_board_id;
  with items as (
    select e.ord, e.item->>'content_type' as content_type,
           private.image_kind_refusal(e.item->>'content_type', (e.item->>'size_bytes')::bigint) as refused
      from jsonb_array_elements(p_images) with ordinality as e(item, ord)
  ),
  planned as materialized (
    select i.ord, v_folder || replace(gen_random_uuid()::text, '-', '') || '.' || private.image_extension(i.content_type) as path
      from items i where i.refused is null
  ),
  pending as (
    insert into private.image_uploads (storage_path, board_id, user_id)
    select p.path, p_board_id, auth.uid() from planned p
  )
  select jsonb_agg(coalesce(i.refused, jsonb_build_object('path', p.path)) order by i.ord) into v_answers
    from items i left join planned p on p.ord = i.ord;
  return v_answers;
end
$$;

-- complete_batch: image_record for each picture whose bytes are right.
create or replace function public.image_records(p_board_id text, p_images jsonb) returns jsonb
language plpgsql security definer set search_path = ''
as $$
declare
  v_refusal jsonb;
  v_owner uuid;
  v_answers jsonb;
begin
  if not private.is_plain_image_batch('record', p_images) then
    return private.image_step_each('record', p_board_id, p_images);
  end if;
  v_refusal := private.board_writer_refusal(p_board_id);
  if v_refusal is not null then
    return (select jsonb_agg(v_refusal) from jsonb_array_elements(p_images));
  end if;
  select b.user_id into v_owner from public.boards b where b.id = p_board_id;
  with items as (
    select e.ord, e.item->>'path' as path, e.item->>'content_type' as content_type,
           (e.item->>'size_bytes')::bigint as size_bytes, e.item->>'filename' as filename,
           (e.item->>'width')::integer as width, (e.item->>'height')::integer as height
      from jsonb_array_elements(p_images) with ordinality as e(item, ord)
  ),
  -- The caller's pending uploads among them, locked as image_record locks each.
  pending as materialized (
    select u.storage_path from private.image_uploads u
     where u.storage_path in (select path from items) and u.board_id = p_board_id and u.user_id = auth.uid()
     for update
  ),
  judged as materialized (
    select i.*, case
      when private.path_board_id(i.path) is distinct from p_board_id or split_part(i.path, '/', 1) <> v_owner::text
        then private.refusal(400, 'The path is not in this board''s folder', 'PATH_INVALID')
      when not exists (select 1 from pending p where p.storage_path = i.path)
        then private.refusal(404, 'The upload was not found', 'UPLOAD_NOT_FOUND')
      when private.image_kind_refusal(i.content_type, i.size_bytes) is not null
        then private.image_kind_refusal(i.content_type, i.size_bytes)
      when i.width is not null and (i.width < 1 or i.width > 100000) or i.height is not null and (i.height < 1 or i.height > 100000)
        then private.refusal(400, 'Image dimensions are out of range', 'image_unsupported')
    end as refused
      from items i
  ),
  -- A pending path is new, so it names no stored picture; should one exist, it is left as it is.
  stored as (
    insert into public.images (board_id, user_id, storage_path, content_type, size_bytes, filename, width, height)
    select p_board_id, auth.uid(), j.path, j.content_type, j.size_bytes, left(j.filename, 255), j.width, j.height
      from judged j where j.refused is null
    on conflict (storage_path) do nothing
    returning storage_path
  ),
  done as (
    delete from private.image_uploads u using stored s where u.storage_path = s.storage_path
  )
  select jsonb_agg(case
           when j.refused is not null then j.refused
           when s.storage_path is not null then jsonb_build_object('path', s.storage_path)
           else private.refusal(409, 'The path belongs to another image', 'PATH_INVALID')
         end order by j.ord) into v_answers
    from judged j left join stored s on s.storage_path = j.path;
  return v_answers;
end
$$;

revoke all on function private.board_writer_refusal(text), private.is_plain_image_batch(text, jsonb) from public, anon;
grant execute on function private.board_writer_refusal(text), private.is_plain_image_batch(text, jsonb)
  to authenticated, service_role;
grant execute on function private.refusal(integer, text, text), private.image_kind_refusal(text, bigint),
  private.is_plain_integer(jsonb, integer) to authenticated, service_role;
