-- An upload is the caller's own from presign until it is completed or
-- abandoned. Completing, aborting and recording act only on such a pending
-- upload: a board's editor names paths of its pictures too, and a completion
-- that refuses the bytes deletes the object it names, so the path alone must
-- never be enough.

create table private.image_uploads (
  storage_path text primary key,
  board_id text not null,
  user_id uuid not null,
  -- The store's id of a multipart upload; null for a single PUT and for a copy (adopt).
  upload_id text,
  created_at timestamptz not null default now()
);
create index image_uploads_user_id on private.image_uploads (user_id);
revoke all on table private.image_uploads from public, anon, authenticated;

-- Presigned addresses last minutes; a pending upload left for a day is dropped.
create or replace function private.drop_stale_image_uploads() returns void
language sql security definer set search_path = ''
as $$ delete from private.image_uploads where user_id = auth.uid() and created_at < now() - interval '1 day' $$;

-- The caller's pending upload of this path in this board, or the refusal the client maps to not found.
create or replace function private.require_pending_upload(p_board_id text, p_path text, p_upload_id text)
returns private.image_uploads
language plpgsql security definer set search_path = ''
as $$
declare
  pending private.image_uploads;
begin
  perform private.require_board_writer(p_board_id);
  if private.path_board_id(p_path) is distinct from p_board_id then
    perform private.refuse(400, 'The path is not in this board''s folder', 'PATH_INVALID');
  end if;
  select u.* into pending from private.image_uploads u
   where u.storage_path = p_path and u.board_id = p_board_id and u.user_id = auth.uid()
     and u.upload_id is not distinct from p_upload_id
   for update;
  if pending.storage_path is null then
    perform private.refuse(404, 'The upload was not found', 'UPLOAD_NOT_FOUND');
  end if;
  return pending;
end
$$;

-- presign: where a new image of the board goes, kept as the caller's pending upload.
create or replace function public.image_upload_path(p_board_id text, p_content_type text, p_size_bytes bigint)
returns jsonb
language plpgsql security definer set search_path = ''
as $$
declare
  path text;
begin
  perform private.require_board_writer(p_board_id);
  perform private.require_image_kind(p_content_type, p_size_bytes);
  perform private.drop_stale_image_uploads();
  path := private.new_image_path(p_board_id, p_content_type);
  insert into private.image_uploads (storage_path, board_id, user_id) values (path, p_board_id, auth.uid());
  return jsonb_build_object('path', path);
end
$$;

-- presign of a multipart upload: the store's upload id, once it has one.
create or replace function public.image_upload_started(p_board_id text, p_path text, p_upload_id text) returns jsonb
language plpgsql security definer set search_path = ''
as $$
begin
  perform private.require_pending_upload(p_board_id, p_path, null);
  update private.image_uploads set upload_id = p_upload_id where storage_path = p_path;
  return jsonb_build_object('path', p_path);
end
$$;

-- complete and abort: the caller's pending upload (with its upload id when multipart).
drop function public.image_upload_check(text, text);
create function public.image_upload_check(p_board_id text, p_path text, p_upload_id text default null) returns jsonb
language plpgsql security definer set search_path = ''
as $$
begin
  perform private.require_pending_upload(p_board_id, p_path, p_upload_id);
  return jsonb_build_object('path', p_path);
end
$$;

-- abort, and a completion that refused the bytes: the pending upload ends unrecorded.
create or replace function public.image_upload_forget(p_board_id text, p_path text, p_upload_id text default null) returns jsonb
language plpgsql security definer set search_path = ''
as $$
begin
  perform private.require_pending_upload(p_board_id, p_path, p_upload_id);
  delete from private.image_uploads where storage_path = p_path;
  return jsonb_build_object('path', p_path);
end
$$;

-- adopt: the copy's new path is the caller's pending upload until it is recorded.
create or replace function public.image_adopt_plan(p_board_id text, p_source_path text) returns jsonb
language plpgsql security definer set search_path = ''
as $$
declare
  source_board text := private.path_board_id(p_source_path);
  src public.images;
  path text;
begin
  perform private.require_board_writer(p_board_id);
  if source_board is null or not private.can_read_board(source_board) then
    perform private.refuse(404, 'Source image not found', 'SOURCE_NOT_FOUND');
  end if;
  select i.* into src from public.images i where i.storage_path = p_source_path and i.deleted_at is null;
  if src.id is null then
    perform private.refuse(404, 'Source image not found', 'SOURCE_NOT_FOUND');
  end if;
  if private.image_extension(src.content_type) is null then
    perform private.refuse(415, 'This image cannot be copied to another board', 'source_unsupported');
  end if;
  if source_board = p_board_id then
    return jsonb_build_object('path', src.storage_path, 'same_board', true);
  end if;
  perform private.drop_stale_image_uploads();
  path := private.new_image_path(p_board_id, src.content_type);
  insert into private.image_uploads (storage_path, board_id, user_id) values (path, p_board_id, auth.uid());
  return jsonb_build_object('path', path, 'same_board', false,
                            'content_type', src.content_type, 'size_bytes', src.size_bytes, 'filename', src.filename,
                            'width', src.width, 'height', src.height);
end
$$;

-- complete (and the copy of adopt): records the caller's pending upload as an image of the board.
create or replace function public.image_record(
  p_board_id text,
  p_path text,
  p_content_type text,
  p_size_bytes bigint,
  p_filename text default null,
  p_width integer default null,
  p_height integer default null
) returns jsonb
language plpgsql security definer set search_path = ''
as $$
declare
  owner uuid;
  img public.images;
  pending private.image_uploads;
begin
  perform private.require_board_writer(p_board_id);
  select b.user_id into owner from public.boards b where b.id = p_board_id;
  if private.path_board_id(p_path) is distinct from p_board_id or split_part(p_path, '/', 1) <> owner::text then
    perform private.refuse(400, 'The path is not in this board''s folder', 'PATH_INVALID');
  end if;
  select u.* into pending from private.image_uploads u
   where u.storage_path = p_path and u.board_id = p_board_id and u.user_id = auth.uid()
   for update;
  if pending.storage_path is null then
    perform private.refuse(404, 'The upload was not found', 'UPLOAD_NOT_FOUND');
  end if;
  perform private.require_image_kind(p_content_type, p_size_bytes);
  if p_width is not null and (p_width < 1 or p_width > 100000) or p_height is not null and (p_height < 1 or p_height > 100000) then
    perform private.refuse(400, 'Image dimensions are out of range', 'image_unsupported');
  end if;
  -- A pending path is new, so it names no stored picture; should one exist, it is left as it is.
  insert into public.images (board_id, user_id, storage_path, content_type, size_bytes, filename, width, height)
  values (p_board_id, auth.uid(), p_path, p_content_type, p_size_bytes, left(p_filename, 255), p_width, p_height)
  on conflict (storage_path) do nothing
  returning * into img;
  if img.id is null then
    perform private.refuse(409, 'The path belongs to another image', 'PATH_INVALID');
  end if;
  delete from private.image_uploads where storage_path = p_path;
  return jsonb_build_object('path', img.storage_path);
end
$$;

revoke all on function public.image_upload_started(text, text, text), public.image_upload_check(text, text, text),
  public.image_upload_forget(text, text, text) from public, anon;
grant execute on function public.image_upload_started(text, text, text), public.image_upload_check(text, text, text),
  public.image_upload_forget(text, text, text) to authenticated, service_role;
revoke all on function private.drop_stale_image_uploads(), private.require_pending_upload(text, text, text) from public;
grant execute on function private.drop_stale_image_uploads(), private.require_pending_upload(text, text, text)
  to authenticated, service_role;
