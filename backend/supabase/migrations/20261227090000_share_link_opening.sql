-- Opening a share link: whoever holds the link's token, signed in or not,
-- reads the board and its live elements, as long as the link is neither
-- expired, revoked nor used up, the board is live, and the password (when the
-- link has one) is given right. Each opening counts one use; a refused one
-- counts nothing. The password hash never leaves the database.
create or replace function public.open_share_link(p_token text, p_password text default null)
returns jsonb
language plpgsql security definer set search_path = ''
as $$
declare
  link public.share_links;
  board public.boards;
begin
  select l.* into link from public.share_links l where l.token = p_token for update;
  if link.id is null or link.revoked_at is not null or link.expires_at <= now()
     or (link.max_uses is not null and link.use_count >= link.max_uses) then
    perform private.refuse(404, 'This link has expired or does not exist', 'SHARE_LINK_NOT_FOUND');
  end if;
  if link.password_hash is not null then
    if p_password is null or p_password = '' then
      perform private.refuse(401, 'This link needs a password', 'PASSWORD_REQUIRED');
    end if;
    if extensions.crypt(p_password, link.password_hash) <> link.password_hash then
      perform private.refuse(403, 'Incorrect password', 'INVALID_PASSWORD');
    end if;
  end if;
  select b.* into board from public.boards b where b.id = link.board_id and b.deleted_at is null;
  if board.id is null then
    perform private.refuse(404, 'This link has expired or does not exist', 'SHARE_LINK_NOT_FOUND');
  end if;
  update public.share_links set use_count = use_count + 1 where id = link.id;
  return jsonb_build_object(
    'access_level', link.access_level,
    'board', jsonb_build_object('id', board.id, 'name', board.name, 'sync_version', board.sync_version,
                                'updated_at', board.updated_at, 'zoom', board.zoom, 'pan_x', board.pan_x,
                                'pan_y', board.pan_y),
    'elements', coalesce((
      select jsonb_agg(jsonb_build_object('id', e.id, 'board_id', e.board_id, 'element_type', e.element_type,
                                          'x', e.x, 'y', e.y, 'width', e.width, 'height', e.height,
                                          'rotation', e.rotation, 'z_index', e.z_index, 'locked', e.locked,
                                          'data', e.data)
                       order by e.z_index, e.id)
        from public.elements e where e.board_id = board.id and e.deleted_at is null), '[]'::jsonb));
end
$$;

revoke all on function public.open_share_link(text, text) from public;
grant execute on function public.open_share_link(text, text) to anon, authenticated, service_role;
