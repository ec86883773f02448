-- The rules behind the image modes of upload-to-wasabi and get-signed-url.
-- Object paths are "{board owner}/{board id}/{name}": the second segment names
-- the board whose readers may read the object and whose writers may add to it.
-- The function moves bytes in the object store; these decide and record.

create or replace function private.image_extension(p_content_type text) returns text
language sql immutable
as $$
  select case p_content_type
    when 'image/jpeg' then 'jpg' when 'image/png' then 'png' when 'image/webp' then 'webp'
    when 'image/gif' then 'gif' else null end
$$;

create or replace function private.is_storage_path(p_path text) returns boolean
language sql immutable
as $$
  select p_path is not null and octet_length(p_path) <= 1024
     and p_path ~ '^[A-Za-z0-9._-]+(/[A-Za-z0-9._-]+)+$' and p_path !~ '(^|/)\.\.?(/|$)'
$$;

-- The board folder an object lies in, when the path is well formed.
create or replace function private.path_board_id(p_path text) returns text
language sql immutable
as $$ select case when private.is_storage_path(p_path) then split_part(p_path, '/', 2) end $$;

create or replace function private.new_image_path(p_board_id text, p_content_type text) returns text
language sql volatile security definer set search_path = ''
as $$
  select b.user_id::text || '/' || b.id || '/' || replace(gen_random_uuid()::text, '-', '') || '.'
         || private.image_extension(p_content_type)
    from public.boards b where b.id = p_board_id
$$;

create or replace function private.require_board_writer(p_board_id text) returns void
language plpgsql stable security definer set search_path = ''
as $$
begin
  if auth.uid() is null then
    perform private.refuse(401, 'Authentication required', 'AUTH_REQUIRED');
  end if;
  if p_board_id is null or not private.can_write_board(p_board_id) then
    perform private.refuse(404, 'Board not found or access denied', 'BOARD_NOT_FOUND');
  end if;
end
$$;

create or replace function private.require_image_kind(p_content_type text, p_size_bytes bigint) returns void
language plpgsql immutable
as $$
begin
  if private.image_extension(p_content_type) is null then
    perform private.refuse(400, 'Only JPEG, PNG, WebP and GIF images can be uploaded', 'image_unsupported');
  end if;
  if p_size_bytes is null or p_size_bytes < 1 or p_size_bytes > 52428800 then
    perform private.refuse(400, 'Images must be between 1 byte and 50 MB', 'image_unsupported');
  end if;
end
$$;

-- presign: where a new image of the board goes.
create or replace function public.image_upload_path(p_board_id text, p_content_type text, p_size_bytes bigint)
returns jsonb
language plpgsql security definer set search_path = ''
as $$
begin
  perform private.require_board_writer(p_board_id);
  perform private.require_image_kind(p_content_type, p_size_bytes);
  return jsonb_build_object('path', private.new_image_path(p_board_id, p_content_type));
end
$$;

-- abort: the caller may act on uploads into this board's folder.
create or replace function public.image_upload_check(p_board_id text, p_path text) returns jsonb
language plpgsql security definer set search_path = ''
as $$
begin
  perform private.require_board_writer(p_board_id);
  if private.path_board_id(p_path) is distinct from p_board_id then
    perform private.refuse(400, 'The path is not in this board''s folder', 'PATH_INVALID');
  end if;
  return jsonb_build_object('path', p_path);
end
$$;

-- complete (and the copy of adopt): records the object as an image of the board.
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
begin
  perform private.require_board_writer(p_board_id);
  select b.user_id into owner from public.boards b where b.id = p_board_id;
  if private.path_board_id(p_path) is distinct from p_board_id or split_part(p_path, '/', 1) <> owner::text then
    perform private.refuse(400, 'The path is not in this board''s folder', 'PATH_INVALID');
  end if;
  perform private.require_image_kind(p_content_type, p_size_bytes);
  if p_width is not null and (p_width < 1 or p_width > 100000) or p_height is not null and (p_height < 1 or p_height > 100000) then
    perform private.refuse(400, 'Image dimensions are out of range', 'image_unsupported');
  end if;
  insert into public.images (board_id, user_id, storage_path, content_type, size_bytes, filename, width, height)
  values (p_board_id, auth.uid(), p_path, p_content_type, p_size_bytes, left(p_filename, 255), p_width, p_height)
  on conflict (storage_path) do update
    set content_type = excluded.content_type, size_bytes = excluded.size_bytes, filename = excluded.filename,
        width = excluded.width, height = excluded.height, deleted_at = null
    where images.board_id = excluded.board_id
  returning * into img;
  if img.id is null then
    perform private.refuse(409, 'The path belongs to another board', 'PATH_INVALID');
  end if;
  return jsonb_build_object('path', img.storage_path);
end
$$;

-- get-signed-url: readers of the board an object lies in may read it.
create or replace function public.image_read_check(p_path text) returns jsonb
language plpgsql security definer set search_path = ''
as $$
declare
  board text := private.path_board_id(p_path);
begin
  if auth.uid() is null then
    perform private.refuse(401, 'Authentication required', 'AUTH_REQUIRED');
  end if;
  if board is null or not private.can_read_board(board) then
    perform private.refuse(404, 'Image not found', 'IMAGE_NOT_FOUND');
  end if;
  return jsonb_build_object('path', p_path);
end
$$;

-- adopt: an image the caller may read, to be copied into a board they may write.
create or replace function public.image_adopt_plan(p_board_id text, p_source_path text) returns jsonb
language plpgsql security definer set search_path = ''
as $$
declare
  source_board text := private.path_board_id(p_source_path);
  src public.images;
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
  return jsonb_build_object('path', private.new_image_path(p_board_id, src.content_type), 'same_board', false,
                            'content_type', src.content_type, 'size_bytes', src.size_bytes, 'filename', src.filename,
                            'width', src.width, 'height', src.height);
end
$$;

-- attach_thumbnail / attach_publication_renditions: the image row that gets
-- the derived objects, with their paths; null paths leave a column unchanged.
create or replace function public.image_attach(
  p_board_id text,
  p_path text,
  p_thumbnail_path text default null,
  p_medium_path text default null,
  p_large_path text default null,
  p_check_only boolean default false
) returns jsonb
language plpgsql security definer set search_path = ''
as $$
declare
  img public.images;
  owner uuid;
  team uuid;
begin
  perform private.require_board_writer(p_board_id);
  if p_medium_path is not null or p_large_path is not null then
    -- Renditions are for publishing: the board's owner and its team's admins.
    select b.user_id into owner from public.boards b where b.id = p_board_id;
    select tb.team_id into team from public.team_boards tb where tb.board_id = p_board_id and tb.deleted_at is null;
    if owner <> auth.uid() and not coalesce(private.is_team_admin(team), false) then
      perform private.refuse(403, 'Only the board owner or a team admin can prepare a publication', 'NOT_PUBLISHER');
    end if;
  end if;
  select i.* into img from public.images i
   where i.storage_path = p_path and i.board_id = p_board_id and i.deleted_at is null;
  if img.id is null then
    perform private.refuse(404, 'Image not found', 'IMAGE_NOT_FOUND');
  end if;
  if p_check_only then
    return jsonb_build_object('path', img.storage_path);
  end if;
  if coalesce(private.path_board_id(p_thumbnail_path), p_board_id) <> p_board_id
     or coalesce(private.path_board_id(p_medium_path), p_board_id) <> p_board_id
     or coalesce(private.path_board_id(p_large_path), p_board_id) <> p_board_id then
    perform private.refuse(400, 'The path is not in this board''s folder', 'PATH_INVALID');
  end if;
  update public.images
     set thumbnail_path = coalesce(p_thumbnail_path, thumbnail_path),
         publication_medium_path = coalesce(p_medium_path, publication_medium_path),
         publication_large_path = coalesce(p_large_path, publication_large_path)
   where id = img.id
   returning * into img;
  return jsonb_build_object('thumbnail_path', img.thumbnail_path, 'publication_medium_path', img.publication_medium_path,
                            'publication_large_path', img.publication_large_path);
end
$$;

revoke all on function public.image_upload_path(text, text, bigint), public.image_upload_check(text, text),
  public.image_record(text, text, text, bigint, text, integer, integer), public.image_read_check(text),
  public.image_adopt_plan(text, text), public.image_attach(text, text, text, text, text, boolean)
  from public, anon;
grant execute on function public.image_upload_path(text, text, bigint), public.image_upload_check(text, text),
  public.image_record(text, text, text, bigint, text, integer, integer), public.image_read_check(text),
  public.image_adopt_plan(text, text), public.image_attach(text, text, text, text, text, boolean)
  to authenticated, service_role;
revoke all on function private.new_image_path(text, text), private.require_board_writer(text) from public;
grant execute on function private.image_extension(text), private.is_storage_path(text), private.path_board_id(text),
  private.require_image_kind(text, bigint) to authenticated, service_role;
grant execute on function private.new_image_path(text, text), private.require_board_writer(text) to authenticated, service_role;
