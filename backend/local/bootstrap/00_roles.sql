-- The API roles a hosted Supabase project has. PostgREST (here: the local
-- server) connects as a privileged user and switches to one of these per
-- request, so row-level security decides what a request sees.
do $$
begin
  if not exists (select 1 from pg_roles where rolname = 'anon') then
    create role anon nologin noinherit;
  end if;
  if not exists (select 1 from pg_roles where rolname = 'authenticated') then
    create role authenticated nologin noinherit;
  end if;
  if not exists (select 1 from pg_roles where rolname = 'service_role') then
    create role service_role nologin noinherit bypassrls;
  end if;
  if not exists (select 1 from pg_roles where rolname = 'authenticator') then
    create role authenticator login noinherit;
  end if;
  if not exists (select 1 from pg_roles where rolname = 'supabase_auth_admin') then
    create role supabase_auth_admin nologin noinherit createrole;
  end if;
  if not exists (select 1 from pg_roles where rolname = 'supabase_realtime_admin') then
    create role supabase_realtime_admin nologin noinherit;
  end if;
end
$$;

grant anon, authenticated, service_role to authenticator;
grant anon, authenticated, service_role to postgres;

-- API roles answer in UTC: clients compare rendered timestamps bytewise.
alter role anon set timezone = 'UTC';
alter role authenticated set timezone = 'UTC';
alter role service_role set timezone = 'UTC';
alter role authenticator set timezone = 'UTC';

-- Statement limits as a hosted project sets them.
alter role anon set statement_timeout = '3s';
alter role authenticated set statement_timeout = '8s';
