-- publish-board: a team board's read-only published copy at an address of
-- its own. Refusals carry the application code as the hint (the function
-- answers { error, code }), and the HTTP status as the error code.

create or replace function private.publication_content(p_board_id text) returns jsonb
language sql stable security definer set search_path = ''
as $$
  select jsonb_build_object(
    'version', 2,
    'board', jsonb_build_object('id', b.id, 'name', b.name, 'settings', b.settings),
    'elements', coalesce((
      select jsonb_agg(jsonb_build_object('id', e.id, 'element_type', e.element_type, 'x', e.x, 'y', e.y,
                                          'width', e.width, 'height', e.height, 'rotation', e.rotation,
                                          'z_index', e.z_index, 'data', e.data)
                       order by e.z_index, e.id)
        from public.elements e where e.board_id = b.id and e.deleted_at is null), '[]'::jsonb),
    'images', coalesce((
      select jsonb_agg(jsonb_build_object('storage_path', i.storage_path, 'width', i.width, 'height', i.height,
                                          'medium_path', i.publication_medium_path, 'large_path', i.publication_large_path)
                       order by i.storage_path)
        from public.images i where i.board_id = b.id and i.deleted_at is null), '[]'::jsonb))
  from public.boards b where b.id = p_board_id
$$;

create or replace function private.check_new_slug(p_slug text, p_board_id text) returns void
language plpgsql stable security definer set search_path = ''
as $$
declare
  taken record;
begin
  if p_slug is null or not private.is_valid_slug(p_slug) then
    perform private.refuse(400, 'The address must be 3-63 lowercase letters, digits and hyphens, not starting or ending with a hyphen', 'PUBLISH_SLUG_INVALID');
  end if;
  select s.kind, s.board_id into taken from public.publication_slugs s where s.slug = p_slug;
  if taken.kind = 'reserved' then
    perform private.refuse(409, 'This address is reserved', 'PUBLISH_SLUG_RESERVED');
  end if;
  if taken.kind = 'retired' and taken.board_id is distinct from p_board_id then
    perform private.refuse(409, 'This address was used before and cannot be taken again', 'PUBLISH_SLUG_RETIRED');
  end if;
  if exists (select 1 from public.publications p where p.slug = p_slug and p.board_id <> p_board_id) then
    perform private.refuse(409, 'This address is already taken', 'PUBLISH_SLUG_TAKEN');
  end if;
end
$$;

create or replace function public.publish_board(p_action text, p_board_id text, p_slug text default null)
returns jsonb
language plpgsql security definer set search_path = ''
as $$
declare
  me uuid := auth.uid();
  board public.boards;
  team uuid;
  team_limit integer;
  pub public.publications;
  content jsonb;
  hash text;
begin
  if me is null then
    perform private.refuse(401, 'Authentication required', 'AUTH_REQUIRED');
  end if;
  if p_action not in ('publish', 'rename', 'regenerate', 'unpublish') then
    perform private.refuse(400, 'Unknown action', 'INVALID_ACTION');
  end if;
  select b.* into board from public.boards b where b.id = p_board_id and b.deleted_at is null;
  if board.id is null or not private.can_read_board(board.id) then
    perform private.refuse(404, 'Board not found', 'BOARD_NOT_FOUND');
  end if;
  select tb.team_id into team from public.team_boards tb where tb.board_id = board.id and tb.deleted_at is null;
  if board.user_id <> me and not coalesce(private.is_team_admin(team), false) then
    perform private.refuse(403, 'Only the board owner or a team admin can publish this board', 'PUBLISH_NOT_ALLOWED');
  end if;
  -- One publish action per board at a time; a second waits for none and is told so.
  if not pg_try_advisory_xact_lock(hashtext('publish:' || board.id)) then
    perform private.refuse(409, 'This board is being published right now', 'PUBLISH_IN_PROGRESS');
  end if;
  if (select count(*) from public.publications p where p.published_by = me and p.updated_at > now() - interval '1 minute') >= 30 then
    perform private.refuse(429, 'Too many publishing requests. Try again in a minute.', 'RATE_LIMITED');
  end if;
  select p.* into pub from public.publications p where p.board_id = board.id for update;

  if p_action = 'publish' then
    if team is null then
      perform private.refuse(409, 'Only team boards can be published. Add this board to your team first.', 'PUBLISH_BOARD_HAS_NO_TEAM');
    end if;
    if pub.status = 'suspended' then
      perform private.refuse(403, 'This publication is suspended', 'PUBLICATION_SUSPENDED');
    end if;
    if pub.board_id is not null and pub.status = 'published' and pub.slug <> p_slug then
      perform private.refuse(409, 'This board is already published at another address', 'PUBLICATION_SLUG_CHANGED');
    end if;
    perform private.check_new_slug(p_slug, board.id);
    if pub.board_id is null or pub.status = 'unpublished' then
      select t.publication_limit into team_limit from public.teams t where t.id = team;
      if (select count(*) from public.publications p where p.team_id = team and p.status = 'published') >= team_limit then
        perform private.refuse(409, 'Your team has published as many boards as it may', 'PUBLICATION_LIMIT_REACHED');
      end if;
    end if;
    content := private.publication_content(board.id);
    if octet_length(content::text) > 10485760 then
      perform private.refuse(413, 'This board is too large to publish', 'PUBLICATION_TOO_LARGE');
    end if;
    hash := encode(extensions.digest(content::text, 'sha256'), 'hex');
    insert into public.publications (board_id, team_id, slug, status, published_by, content, content_hash)
    values (board.id, team, p_slug, 'published', me, content, hash)
    on conflict (board_id) do update
      set team_id = excluded.team_id, slug = excluded.slug, status = 'published', published_by = excluded.published_by,
          content = excluded.content, content_hash = excluded.content_hash, published_at = now(), unpublished_at = null
    returning * into pub;
    return jsonb_build_object('slug', pub.slug, 'status', pub.status, 'old_address_still_live', false);
  end if;

  if pub.board_id is null then
    perform private.refuse(404, 'This board is not published', 'PUBLICATION_NOT_FOUND');
  end if;
  if pub.status = 'suspended' and p_action <> 'unpublish' then
    perform private.refuse(403, 'This publication is suspended', 'PUBLICATION_SUSPENDED');
  end if;

  if p_action = 'rename' then
    perform private.check_new_slug(p_slug, board.id);
    if pub.slug = p_slug then
      return jsonb_build_object('slug', pub.slug, 'status', pub.status, 'old_address_still_live', false);
    end if;
    -- The old address is retired: it stops working and nobody else can take it.
    insert into public.publication_slugs (slug, kind, board_id, team_id)
    values (pub.slug, 'retired', board.id, pub.team_id)
    on conflict (slug) do update set kind = 'retired', board_id = excluded.board_id, team_id = excluded.team_id;
    delete from public.publication_slugs where slug = p_slug and kind = 'retired' and board_id = board.id;
    update public.publications set slug = p_slug where board_id = board.id returning * into pub;
    return jsonb_build_object('slug', pub.slug, 'status', pub.status, 'old_address_still_live', false);
  end if;

  if p_action = 'regenerate' then
    if pub.status <> 'published' then
      perform private.refuse(409, 'This board is not published', 'PUBLICATION_NOT_LIVE');
    end if;
    content := private.publication_content(board.id);
    if octet_length(content::text) > 10485760 then
      perform private.refuse(413, 'This board is too large to publish', 'PUBLICATION_TOO_LARGE');
    end if;
    hash := encode(extensions.digest(content::text, 'sha256'), 'hex');
    if hash = pub.content_hash then
      return jsonb_build_object('slug', pub.slug, 'status', pub.status, 'unchanged', true);
    end if;
    update public.publications set content = private.publication_content(board.id), content_hash = hash
     where board_id = board.id returning * into pub;
    return jsonb_build_object('slug', pub.slug, 'status', pub.status, 'unchanged', false);
  end if;

  -- unpublish: the address stays the board's, to publish again later.
  update public.publications set status = 'unpublished', unpublished_at = coalesce(unpublished_at, now())
   where board_id = board.id returning * into pub;
  return jsonb_build_object('slug', pub.slug, 'status', 'unpublished');
end
$$;

revoke all on function public.publish_board(text, text, text) from public, anon;
grant execute on function public.publish_board(text, text, text) to authenticated, service_role;
revoke all on function private.publication_content(text), private.check_new_slug(text, text) from public;
