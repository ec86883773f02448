-- What the app tells the user happens by itself now does: an account whose
-- deletion was not cancelled in its 30 days of cool-off is closed (its boards
-- leave every list, its published pages go offline, it can no longer sign
-- in), and on day 90 it is removed for good with everything it holds; a board
-- left in a team's trash for 30 days leaves the team, as deleting it from the
-- trash does (the board stays its owner's).
--
-- Each purge reads the dates on the rows themselves (cooloff_ends_at,
-- scheduled_hard_delete_at, scheduled_permanent_delete_at), so the figures
-- stay where the requests are made. They run hourly: through pg_cron on a
-- hosted project, by the local server's own timer on the local backend.

create or replace function private.purge_due_accounts() returns jsonb
language plpgsql security definer set search_path = ''
as $$
declare
  closed uuid[];
  removed integer;
begin
  -- The cool-off is over: the request is carried out and can no longer be cancelled.
  with due as (
    update public.account_deletion_requests r
       set status = 'completed', completed_at = now()
     where r.status = 'pending' and r.cooloff_ends_at <= now()
    returning r.user_id)
  select coalesce(array_agg(distinct due.user_id), '{}') into closed from due;

  if cardinality(closed) > 0 then
    -- A finite date, as the auth server writes a ban (it reads 'infinity' as no ban).
    update auth.users u set banned_until = now() + interval '100 years', updated_at = now() where u.id = any (closed);
    -- Signed-in computers lose their sessions (their refresh tokens go with them).
    delete from auth.refresh_tokens t where t.user_id = any (closed::text[]);
    delete from auth.sessions s where s.user_id = any (closed);
    update public.publications p set status = 'unpublished', unpublished_at = coalesce(p.unpublished_at, now())
     where p.status <> 'unpublished'
       and p.board_id in (select b.id from public.boards b where b.user_id = any (closed));
    update public.boards b set deleted_at = now() where b.user_id = any (closed) and b.deleted_at is null;
  end if;

  -- Day 90: the account goes, and with it everything that refers to it.
  delete from auth.users u
   using public.account_deletion_requests r
   where r.user_id = u.id and r.status = 'completed' and r.scheduled_hard_delete_at <= now();
  get diagnostics removed = row_count;

  return jsonb_build_object('closed', cardinality(closed), 'removed', removed);
end
$$;

create or replace function private.purge_team_trash() returns integer
language plpgsql security definer set search_path = ''
as $$
declare
  removed integer;
begin
  delete from public.team_boards tb
   where tb.deleted_at is not null
     and coalesce(tb.scheduled_permanent_delete_at, tb.deleted_at + interval '30 days') <= now();
  get diagnostics removed = row_count;
  return removed;
end
$$;

revoke all on function private.purge_due_accounts(), private.purge_team_trash() from public, anon, authenticated, service_role;

-- Schedules both purges hourly through pg_cron; false where it is not enabled.
-- Safe to call again: a job of the same name is replaced.
create or replace function private.schedule_purges() returns boolean
language plpgsql
as $$
begin
  if not exists (select 1 from pg_extension where extname = 'pg_cron') then
    return false;
  end if;
  perform cron.schedule('quenza-purge-due-accounts', '17 * * * *', 'select private.purge_due_accounts()');
  perform cron.schedule('quenza-purge-team-trash', '47 * * * *', 'select private.purge_team_trash()');
  return true;
end
$$;
revoke all on function private.schedule_purges() from public, anon, authenticated, service_role;

do $$
begin
  if not exists (select 1 from pg_extension where extname = 'pg_cron')
     and exists (select 1 from pg_available_extensions where name = 'pg_cron') then
    begin
      create extension pg_cron with schema pg_catalog;
    exception when others then
      raise notice 'pg_cron is not usable here (%): run private.purge_due_accounts() and private.purge_team_trash() hourly some other way', sqlerrm;
    end;
  end if;
  perform private.schedule_purges();
end
$$;
