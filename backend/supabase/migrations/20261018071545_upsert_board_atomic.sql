-- Creating a board and its elements in one transaction, under the id the
-- client chose.
--
-- * A new id: the board is created for the caller at sync_version 1.
-- * An id the caller already owns (a retry after a lost answer): saved like
--   save_board_atomic but without the version check, one version up.
-- * An id someone else owns, or one of the caller's boards in the trash:
--   'Board not found or access denied'. A deleted board is not brought back
--   by a client that never saw it deleted.
-- * p_is_template true marks the board a template; null leaves it as it is.
-- Answers the board's new sync_version.

-- Whether an id is free, the caller's, or someone else's, whoever may see
-- the board: a taken id must be refused, not collide. It tells no more.
create or replace function private.board_id_state(p_board_id text) returns text
language sql stable security definer set search_path = ''
as $$
  select case when b.id is null then 'free' when b.user_id = auth.uid() then 'mine' else 'taken' end
    from (select 1) one left join public.boards b on b.id = p_board_id
$$;
revoke all on function private.board_id_state(text) from public;
grant execute on function private.board_id_state(text) to authenticated, service_role;

create or replace function public.upsert_board_atomic(
  p_board_id text,
  p_board_name text,
  p_elements jsonb default '[]'::jsonb,
  p_parent_id text default null,
  p_settings jsonb default null,
  p_allow_delete_all boolean default false,
  p_is_template boolean default null
) returns integer
language plpgsql
set search_path = ''
as $$
declare
  v_uid uuid := auth.uid();
  v_board public.boards;
  v_parent text;
  v_version integer;
  v_created boolean := false;
begin
  if v_uid is null or p_board_id is null or not private.is_client_id(p_board_id) then
    perform private.refuse_board_not_found(coalesce(p_board_id, ''));
  end if;
  if p_board_name is null then
    raise exception 'invalid_board' using detail = 'a board needs a name', errcode = '22023';
  end if;

  if private.board_id_state(p_board_id) = 'free' then
    insert into public.boards (id, user_id, name, settings, sync_version, is_template)
    values (p_board_id, v_uid, p_board_name, coalesce(nullif(p_settings, 'null'::jsonb), '{}'::jsonb), 1,
            coalesce(p_is_template, false))
    on conflict (id) do nothing;
    v_created := found;
  end if;

  if private.board_id_state(p_board_id) <> 'mine' then
    perform private.refuse_board_not_found(p_board_id);
  end if;
  v_board := private.lock_board_for_save(p_board_id);
  v_parent := private.checked_parent(v_board, p_parent_id);

  if v_created then
    update public.boards set parent_id = v_parent where id = p_board_id;
    perform private.mark_board_bumped(p_board_id);
    v_version := v_board.sync_version;
  else
    perform private.refuse_empty_save(p_board_id, p_elements, p_allow_delete_all);
    perform private.snapshot_board_daily(p_board_id);
    v_version := private.bump_board(v_board, p_board_name, v_parent, p_settings);
    if p_is_template then
      update public.boards set is_template = true where id = p_board_id;
    end if;
  end if;

  perform private.write_elements(p_board_id, p_elements, v_version, true);
  return v_version;
end
$$;

revoke all on function public.upsert_board_atomic(text, text, jsonb, text, jsonb, boolean, boolean) from public, anon;
grant execute on function public.upsert_board_atomic(text, text, jsonb, text, jsonb, boolean, boolean)
  to authenticated, service_role;
