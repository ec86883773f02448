-- A share link's password could be guessed without end: every wrong one got
-- the same quick refusal. Wrong passwords are now counted per link and per
-- caller; after five in a minute the link answers 429 with the wait, to the
-- right password as well (else the lock would tell a guess was right).
--
-- A refusal raised as an error would undo the count with the rest of the
-- request, so the two refusals that must be remembered are answers: the
-- function sets the HTTP status (and Retry-After) the PostgREST way, through
-- response.status and response.headers, and returns the error body a raised
-- refusal would have had.

create table private.share_link_password_failures (
  id bigint generated always as identity primary key,
  link_id uuid not null references public.share_links (id) on delete cascade,
  -- 'user:<id>' for a signed-in caller, 'ip:<address>' for another one when
  -- the gateway names the address; null when neither is known.
  caller text,
  failed_at timestamptz not null default now()
);
create index share_link_password_failures_link_idx on private.share_link_password_failures (link_id, failed_at desc);
create index share_link_password_failures_caller_idx on private.share_link_password_failures (caller, failed_at desc)
  where caller is not null;
create index share_link_password_failures_age_idx on private.share_link_password_failures (failed_at);
revoke all on private.share_link_password_failures from public, anon, authenticated;

-- Who is guessing. The hosted gateway overwrites cf-connecting-ip with the
-- client's address; where no gateway set it, an anonymous caller is only
-- counted against the link.
create or replace function private.share_link_caller() returns text
language plpgsql stable
as $$
declare
  v_address text;
begin
  if auth.uid() is not null then
    return 'user:' || auth.uid()::text;
  end if;
  begin
    v_address := btrim(nullif(current_setting('request.headers', true), '')::jsonb ->> 'cf-connecting-ip');
  exception when others then
    v_address := null;
  end;
  return 'ip:' || nullif(v_address, '');
end
$$;

-- Seconds until fewer than p_limit of the failures remain in the window, or
-- null when there are fewer already.
create or replace function private.password_lock_wait(p_link_id uuid, p_caller text, p_limit integer,
                                                      p_window interval) returns integer
language sql stable
as $$
  select max(w) from (
    select ceil(extract(epoch from (t.failed_at + p_window - now())))::integer as w
      from (select f.failed_at from private.share_link_password_failures f
             where f.link_id = p_link_id and f.failed_at > now() - p_window
             order by f.failed_at desc offset p_limit - 1 limit 1) t
    union all
    select ceil(extract(epoch from (t.failed_at + p_window - now())))::integer
      from (select f.failed_at from private.share_link_password_failures f
             where p_caller is not null and f.caller = p_caller and f.failed_at > now() - p_window
             order by f.failed_at desc offset p_limit - 1 limit 1) t
  ) waits
$$;

-- A refusal given as the answer, with its HTTP status, in the body PostgREST
-- gives a raised one.
create or replace function private.refusal_answer(p_status integer, p_message text, p_code text,
                                                  p_headers jsonb default null) returns jsonb
language plpgsql
as $$
begin
  perform set_config('response.status', p_status::text, true);
  if p_headers is not null then
    perform set_config('response.headers', p_headers::text, true);
  end if;
  return jsonb_build_object('code', 'PT' || p_status::text, 'details', null, 'hint', p_code, 'message', p_message);
end
$$;

create or replace function public.open_share_link(p_token text, p_password text default null)
returns jsonb
language plpgsql security definer set search_path = ''
as $$
declare
  link public.share_links;
  board public.boards;
  caller text := private.share_link_caller();
  wait integer;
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
    wait := private.password_lock_wait(link.id, caller, 5, interval '1 minute');
    if wait is not null then
      wait := greatest(wait, 1);
      return private.refusal_answer(429, format('Too many wrong passwords. Try again in %s seconds.', wait),
                                    'PASSWORD_ATTEMPTS_LOCKED', jsonb_build_array(jsonb_build_object('Retry-After', wait::text)));
    end if;
    if extensions.crypt(p_password, link.password_hash) <> link.password_hash then
      delete from private.share_link_password_failures where failed_at < now() - interval '1 hour';
      insert into private.share_link_password_failures (link_id, caller) values (link.id, caller);
      return private.refusal_answer(403, 'Incorrect password', 'INVALID_PASSWORD');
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
revoke all on function private.share_link_caller(), private.password_lock_wait(uuid, text, integer, interval),
  private.refusal_answer(integer, text, text, jsonb) from public;
