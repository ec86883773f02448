-- Helpers the database tests share; loaded once by the runner, never part of
-- the project's schema.
create extension if not exists pgtap with schema extensions;
create schema if not exists tests;
grant usage on schema tests to anon, authenticated, service_role;

-- An account as the auth server makes it (the profile row follows by trigger).
create or replace function tests.create_user(p_email text, p_name text default null,
                                             p_id uuid default gen_random_uuid()) returns uuid
language sql
as $$
  insert into auth.users (id, email, aud, role, raw_user_meta_data)
  values (p_id, p_email, 'authenticated', 'authenticated',
          case when p_name is null then '{}'::jsonb else jsonb_build_object('full_name', p_name) end)
  returning id
$$;

-- Act as a signed-in user (p_user), anonymously (null), or with the service key,
-- for the rest of the transaction, exactly as a request would. A token of a
-- given auth session (p_session) carries its id, as the auth server's do.
create or replace function tests.act_as(p_user uuid, p_session text default null) returns void
language plpgsql
as $$
begin
  perform set_config('role', 'none', true);
  if p_user is null then
    perform set_config('request.jwt.claims', '{"role":"anon"}', true);
    perform set_config('request.jwt.claim.sub', '', true);
    perform set_config('role', 'anon', true);
  else
    perform set_config('request.jwt.claims',
      (jsonb_build_object('sub', p_user, 'role', 'authenticated', 'aud', 'authenticated')
       || case when p_session is null then '{}'::jsonb else jsonb_build_object('session_id', p_session) end)::text,
      true);
    perform set_config('request.jwt.claim.sub', p_user::text, true);
    perform set_config('role', 'authenticated', true);
  end if;
end
$$;

create or replace function tests.act_as_service() returns void
language plpgsql
as $$
begin
  perform set_config('role', 'none', true);
  perform set_config('request.jwt.claims', '{"role":"service_role"}', true);
  perform set_config('request.jwt.claim.sub', '', true);
  perform set_config('role', 'service_role', true);
end
$$;

create or replace function tests.act_as_owner() returns void
language plpgsql
as $$
begin
  perform set_config('role', 'none', true);
  perform set_config('request.jwt.claims', '', true);
  perform set_config('request.jwt.claim.sub', '', true);
end
$$;

-- Who is acting now, to come back to after a trial as someone else.
create or replace function tests.current_identity() returns text[]
language sql stable
as $$
  select array[current_setting('role'), coalesce(current_setting('request.jwt.claims', true), ''),
               coalesce(current_setting('request.jwt.claim.sub', true), '')]
$$;

create or replace function tests.restore_identity(p_identity text[]) returns void
language plpgsql
as $$
begin
  perform set_config('role', 'none', true);
  perform set_config('request.jwt.claims', p_identity[2], true);
  perform set_config('request.jwt.claim.sub', p_identity[3], true);
  perform set_config('role', p_identity[1], true);
end
$$;

-- What one statement does when a given user sends it (with a token of
-- p_session where given): 'rows=N' for a query (the number of rows it
-- returns), 'affected=N' for a change, or 'error=SQLSTATE: message' when it is
-- refused. Nothing it does is kept.
create or replace function tests.outcome_as(p_user uuid, p_sql text, p_session text default null) returns text
language plpgsql
as $$
declare
  v_count bigint;
  v_result text;
  v_identity text[] := tests.current_identity();
begin
  begin
    perform tests.act_as(p_user, p_session);
    if p_sql ~* '^\s*(select|with|table|values)\s' then
      execute format('select count(*) from (%s) as q', p_sql) into v_count;
      v_result := 'rows=' || v_count;
    else
      execute p_sql;
      get diagnostics v_count = row_count;
      v_result := 'affected=' || v_count;
    end if;
    -- Undo whatever the statement changed, keeping only its outcome.
    raise exception using errcode = 'QZ000', message = v_result;
  exception
    when sqlstate 'QZ000' then
      perform tests.restore_identity(v_identity);
      return sqlerrm;
    when others then
      perform tests.restore_identity(v_identity);
      return 'error=' || sqlstate || ': ' || sqlerrm;
  end;
end
$$;

-- The refusal a statement gets as a user, as 'SQLSTATE: message | detail'.
create or replace function tests.refusal_as(p_user uuid, p_sql text) returns text
language plpgsql
as $$
declare
  v_detail text;
  v_identity text[] := tests.current_identity();
begin
  begin
    perform tests.act_as(p_user);
    execute p_sql;
  exception when others then
    get stacked diagnostics v_detail = pg_exception_detail;
    perform tests.restore_identity(v_identity);
    return sqlstate || ': ' || sqlerrm || coalesce(' | ' || nullif(v_detail, ''), '');
  end;
  perform tests.restore_identity(v_identity);
  return null;
end
$$;

-- A JSON element row as the client sends it.
create or replace function tests.element(p_id text, p_x float8 default 0, p_type text default 'note',
                                         p_data jsonb default '{}') returns jsonb
language sql immutable
as $$
  select jsonb_build_object('id', p_id, 'element_type', p_type, 'x', p_x, 'y', 0, 'width', 100, 'height', 50,
                            'rotation', 0, 'z_index', 0, 'locked', false, 'data', p_data)
$$;

grant execute on all functions in schema tests to anon, authenticated, service_role;
