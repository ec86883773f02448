-- A profile row was readable whole by everyone it is shown to (the owner of
-- a board shared with you, your teammates), preferences included: row rules
-- choose rows, never columns. Those people need the name and the address
-- only. The table moves out of the API's reach, keeping its keys, the
-- foreign keys that point at it, its triggers, checks, indexes, row rules
-- and grants, and the API's `user_profiles` becomes a view over it that
-- answers a row's preferences, and when the row last changed, to the row's
-- own account only (null to everyone else). The view runs with the caller's
-- rights, so the table's row rules still decide whose rows a caller sees and
-- may change. Its columns that are plain columns of the table (`id` above
-- all) carry the table's foreign keys, so `boards(user_profiles(...))` still
-- embeds.

alter table public.user_profiles set schema private;

create view public.user_profiles with (security_invoker = true) as
select p.id,
       p.email,
       p.display_name,
       case when p.id = (select auth.uid()) then p.preferences end as preferences,
       p.created_at,
       case when p.id = (select auth.uid()) then p.updated_at end as updated_at
  from private.user_profiles p;

-- Of its own row a user changes the preferences only (the rest is the
-- account's, set at sign-up and kept in step with auth.users), as before.
revoke all on public.user_profiles from anon, authenticated;
grant select on public.user_profiles to authenticated;
grant update (preferences) on public.user_profiles to authenticated;

-- The change goes to the table as the caller, so its row rules (own row, live
-- session) and its column grant still apply; a row they leave out counts as
-- not changed. The changed row is answered as the table now holds it, so a
-- PATCH with return=representation sees the new preferences.
create or replace function private.change_profile_preferences() returns trigger
language plpgsql set search_path = ''
as $$
begin
  if (new.id, new.email, new.display_name, new.created_at, new.updated_at)
     is distinct from (old.id, old.email, old.display_name, old.created_at, old.updated_at) then
    raise exception using errcode = '42501', message = 'Only the preferences of a profile can be changed';
  end if;
  update private.user_profiles p set preferences = new.preferences
   where p.id = old.id
  returning p.id, p.email, p.display_name, p.preferences, p.created_at, p.updated_at into new;
  if not found then
    return null;
  end if;
  return new;
end
$$;

create trigger user_profiles_change_preferences instead of update on public.user_profiles
  for each row execute function private.change_profile_preferences();

-- The procedures that write profiles, or need a whole one, use the table.
create or replace function private.create_profile_for_new_user() returns trigger
language plpgsql security definer set search_path = ''
as $$
begin
  insert into private.user_profiles (id, email, display_name)
  values (
    new.id,
    new.email,
    nullif(left(coalesce(new.raw_user_meta_data ->> 'display_name',
                         new.raw_user_meta_data ->> 'full_name',
                         new.raw_user_meta_data ->> 'name'), 200), '')
  )
  on conflict (id) do nothing;
  return new;
end
$$;

create or replace function private.sync_profile_email() returns trigger
language plpgsql security definer set search_path = ''
as $$
begin
  update private.user_profiles set email = new.email where id = new.id;
  return new;
end
$$;

-- The export carries the account's own whole profile, preferences included.
create or replace function public.export_my_data() returns jsonb
language plpgsql security definer set search_path = ''
as $$
declare
  me uuid := auth.uid();
  result jsonb;
  size bigint;
begin
  if me is null then
    perform private.refuse(401, 'Authentication required', 'AUTH_REQUIRED');
  end if;
  if exists (select 1 from public.data_export_log l
              where l.user_id = me and l.status = 'completed' and l.requested_at > now() - interval '24 hours') then
    perform private.refuse(429, 'You can export once every 24 hours.', 'EXPORT_RATE_LIMITED');
  end if;
  set local statement_timeout = '100s';
  select jsonb_build_object(
    'format', 'quenza-account-export', 'version', 1, 'exported_at', now(),
    'account', (select jsonb_build_object('id', u.id, 'email', u.email, 'created_at', u.created_at,
                                          'last_sign_in_at', u.last_sign_in_at) from auth.users u where u.id = me),
    'profile', (select to_jsonb(p) from private.user_profiles p where p.id = me),
    'boards', coalesce((select jsonb_agg(to_jsonb(b) || jsonb_build_object('elements', coalesce((
                  select jsonb_agg(to_jsonb(e) order by e.z_index, e.id) from public.elements e where e.board_id = b.id), '[]'::jsonb))
                order by b.created_at, b.id)
                from public.boards b where b.user_id = me), '[]'::jsonb),
    'images', coalesce((select jsonb_agg(to_jsonb(i) order by i.created_at, i.id) from public.images i where i.user_id = me), '[]'::jsonb),
    'shares_given', coalesce((select jsonb_agg(to_jsonb(s) order by s.created_at) from public.board_shares s where s.shared_by = me), '[]'::jsonb),
    'shares_received', coalesce((select jsonb_agg(to_jsonb(s) order by s.created_at) from public.board_shares s where s.shared_with_id = me), '[]'::jsonb),
    'share_links', coalesce((select jsonb_agg(to_jsonb(l) - 'password_hash' order by l.created_at) from public.share_links l where l.created_by = me), '[]'::jsonb),
    'team_memberships', coalesce((select jsonb_agg(jsonb_build_object('team_id', tm.team_id, 'team_name', t.name, 'role', tm.role,
                                                                      'status', tm.status, 'joined_at', tm.joined_at))
                                  from public.team_members tm join public.teams t on t.id = tm.team_id where tm.user_id = me), '[]'::jsonb),
    'publications', coalesce((select jsonb_agg(to_jsonb(p) - 'content' order by p.published_at) from public.publications p where p.published_by = me), '[]'::jsonb),
    'deletion_requests', coalesce((select jsonb_agg(to_jsonb(r) order by r.requested_at) from public.account_deletion_requests r where r.user_id = me), '[]'::jsonb)
  ) into result;
  size := octet_length(result::text);
  if size > 104857600 then
    perform private.refuse(413, 'Your account is too large to export here. Contact support and we will send it to you.', 'EXPORT_TOO_LARGE');
  end if;
  insert into public.data_export_log (user_id, status, size_bytes) values (me, 'completed', size);
  return result;
end
$$;

notify pgrst, 'reload schema';
