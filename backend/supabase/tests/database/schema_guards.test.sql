-- Rules that must hold for every table, present and future.
begin;
select plan(5);

select is(
  (select string_agg(tablename, ', ' order by tablename) from pg_tables
    where schemaname = 'public' and not rowsecurity),
  null,
  'every table in public has row-level security'
);

select is(
  (select string_agg(format('%s on %s', privilege_type, table_name), ', ' order by table_name, privilege_type)
     from information_schema.role_table_grants
    where table_schema = 'public' and grantee in ('anon', 'authenticated') and privilege_type = 'TRUNCATE'),
  null,
  'no API role may empty a table'
);

select is(
  (select string_agg(p.proname, ', ' order by p.proname)
     from pg_proc p join pg_namespace n on n.oid = p.pronamespace
    where n.nspname = 'public' and p.prosecdef
      and not exists (select 1 from unnest(coalesce(p.proconfig, '{}')) c where c like 'search_path=%')),
  null,
  'every security definer procedure in public fixes its search_path'
);

select set_eq(
  $$select tablename::text from pg_publication_tables where pubname = 'supabase_realtime' and schemaname = 'public'
      and tablename in ('boards', 'elements')$$,
  array['boards', 'elements'],
  'boards and elements are published for realtime'
);

select is((select relreplident::text from pg_class where oid = 'public.boards'::regclass), 'f',
          'a board''s whole old row travels with its changes');

select * from finish();
rollback;
