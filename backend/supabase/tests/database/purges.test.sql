-- The purges keep the app's promises on rows backdated past their dates: an
-- account is closed once its 30-day cool-off is over and removed for good on
-- day 90; a board 30 days in a team's trash leaves the team. Rows whose dates
-- have not come, and cancelled requests, are left as they are.
begin;
select plan(25);

-- Accounts, each with one board:
--   ada:  asked 31 days ago (cool-off over, removal on day 90 still ahead)
--   ben:  asked 29 days ago (one day left to cancel)
--   cy:   asked 95 days ago, closed since (day 90 passed)
--   dee:  asked 100 days ago and cancelled
--   eve:  asked 91 days ago while nothing ran (both dates passed, still pending)
--   tom:  a team owner with boards in and out of the trash
select tests.create_user('ada@example.com', 'Ada', 'c1000000-0000-4000-8000-00000000000a');
select tests.create_user('ben@example.com', 'Ben', 'c1000000-0000-4000-8000-00000000000b');
select tests.create_user('cy@example.com', 'Cy', 'c1000000-0000-4000-8000-00000000000c');
select tests.create_user('dee@example.com', 'Dee', 'c1000000-0000-4000-8000-00000000000d');
select tests.create_user('eve@example.com', 'Eve', 'c1000000-0000-4000-8000-00000000000e');
select tests.create_user('tom@example.com', 'Tom', 'c1000000-0000-4000-8000-0000000000f0');

insert into boards (id, name, user_id)
select 'board-' || n, 'Board ' || n, u from (values
  ('ada', 'c1000000-0000-4000-8000-00000000000a'::uuid), ('ben', 'c1000000-0000-4000-8000-00000000000b'),
  ('cy', 'c1000000-0000-4000-8000-00000000000c'), ('dee', 'c1000000-0000-4000-8000-00000000000d'),
  ('eve', 'c1000000-0000-4000-8000-00000000000e'),
  ('old-trash', 'c1000000-0000-4000-8000-0000000000f0'), ('new-trash', 'c1000000-0000-4000-8000-0000000000f0'),
  ('live', 'c1000000-0000-4000-8000-0000000000f0')) as v (n, u);

insert into account_deletion_requests (user_id, status, requested_at, cooloff_ends_at, scheduled_hard_delete_at, cancelled_at, completed_at)
values
  ('c1000000-0000-4000-8000-00000000000a', 'pending', now() - interval '31 days', now() - interval '1 day', now() + interval '59 days', null, null),
  ('c1000000-0000-4000-8000-00000000000b', 'pending', now() - interval '29 days', now() + interval '1 day', now() + interval '61 days', null, null),
  ('c1000000-0000-4000-8000-00000000000c', 'completed', now() - interval '95 days', now() - interval '65 days', now() - interval '5 days', null, now() - interval '65 days'),
  ('c1000000-0000-4000-8000-00000000000d', 'cancelled', now() - interval '100 days', now() - interval '70 days', now() - interval '10 days', now() - interval '99 days', null),
  ('c1000000-0000-4000-8000-00000000000e', 'pending', now() - interval '91 days', now() - interval '61 days', now() - interval '1 day', null, null);

-- Ada is signed in on a computer, and has a board on Tom's team, published.
insert into auth.sessions (id, user_id) values ('c2000000-0000-4000-8000-00000000000a', 'c1000000-0000-4000-8000-00000000000a');
insert into auth.refresh_tokens (token, user_id, session_id)
values ('ada-refresh', 'c1000000-0000-4000-8000-00000000000a', 'c2000000-0000-4000-8000-00000000000a');
insert into teams (id, name, owner_id) values ('c3000000-0000-4000-8000-000000000001', 'Studio', 'c1000000-0000-4000-8000-0000000000f0');
insert into team_members (team_id, user_id, role) values
  ('c3000000-0000-4000-8000-000000000001', 'c1000000-0000-4000-8000-0000000000f0', 'owner'),
  ('c3000000-0000-4000-8000-000000000001', 'c1000000-0000-4000-8000-00000000000a', 'member');
insert into team_boards (board_id, team_id, shared_by, deleted_at, deleted_by, scheduled_permanent_delete_at) values
  ('board-ada', 'c3000000-0000-4000-8000-000000000001', 'c1000000-0000-4000-8000-00000000000a', null, null, null),
  ('board-old-trash', 'c3000000-0000-4000-8000-000000000001', 'c1000000-0000-4000-8000-0000000000f0',
   now() - interval '31 days', 'c1000000-0000-4000-8000-0000000000f0', now() - interval '1 day'),
  ('board-new-trash', 'c3000000-0000-4000-8000-000000000001', 'c1000000-0000-4000-8000-0000000000f0',
   now() - interval '29 days', 'c1000000-0000-4000-8000-0000000000f0', now() + interval '1 day'),
  ('board-live', 'c3000000-0000-4000-8000-000000000001', 'c1000000-0000-4000-8000-0000000000f0', null, null, null);
insert into publications (board_id, team_id, slug, published_by)
values ('board-ada', 'c3000000-0000-4000-8000-000000000001', 'ada-moodboard', 'c1000000-0000-4000-8000-00000000000a');

-- Nobody reaches the purges through the API.
select is(tests.outcome_as('c1000000-0000-4000-8000-00000000000b', $$select private.purge_due_accounts()$$) like 'error=42501:%', true,
  'a signed-in user cannot run the account purge');
select is(tests.outcome_as(null, $$select private.purge_team_trash()$$) like 'error=42501:%', true,
  'an anonymous caller cannot run the trash purge');

select is(private.purge_due_accounts(), '{"closed": 2, "removed": 2}'::jsonb,
  'one run closes the two accounts past their cool-off and removes the two past day 90');

-- Ada: closed, not removed.
select is((select status from account_deletion_requests where user_id = 'c1000000-0000-4000-8000-00000000000a'), 'completed',
  'an account past its cool-off has its request carried out');
select is((select banned_until > now() + interval '99 years' from auth.users where id = 'c1000000-0000-4000-8000-00000000000a'), true,
  'a closed account can no longer sign in');
select is((select count(*)::int from auth.sessions where user_id = 'c1000000-0000-4000-8000-00000000000a')
        + (select count(*)::int from auth.refresh_tokens where user_id = 'c1000000-0000-4000-8000-00000000000a'), 0,
  'a closed account''s sessions and refresh tokens are gone');
select isnt((select deleted_at from boards where id = 'board-ada'), null, 'a closed account''s boards are soft-deleted');
select is((select status from publications where board_id = 'board-ada'), 'unpublished', 'a closed account''s pages go offline');
select is(tests.outcome_as('c1000000-0000-4000-8000-0000000000f0', $$select 1 from boards where id = 'board-ada'$$), 'rows=0',
  'its team no longer sees its board');
select is((select count(*)::int from auth.users where id = 'c1000000-0000-4000-8000-00000000000a'), 1,
  'a closed account is kept until day 90');
select is(tests.refusal_as('c1000000-0000-4000-8000-00000000000a',
            $$select cancel_account_deletion((select id::text from account_deletion_requests))$$) like '%Deletion request not found%', true,
  'a carried-out deletion can no longer be cancelled');

-- Ben: one day left.
select is((select status from account_deletion_requests where user_id = 'c1000000-0000-4000-8000-00000000000b'), 'pending',
  'an account still in its cool-off keeps its request open');
select is((select deleted_at from boards where id = 'board-ben'), null, 'and its boards');
select is((select banned_until from auth.users where id = 'c1000000-0000-4000-8000-00000000000b'), null, 'and may still sign in');

-- Cy and Eve: removed for good.
select is((select count(*)::int from auth.users where id in ('c1000000-0000-4000-8000-00000000000c', 'c1000000-0000-4000-8000-00000000000e')), 0,
  'accounts past day 90 are removed');
select is((select count(*)::int from user_profiles where id in ('c1000000-0000-4000-8000-00000000000c', 'c1000000-0000-4000-8000-00000000000e'))
        + (select count(*)::int from boards where id in ('board-cy', 'board-eve'))
        + (select count(*)::int from account_deletion_requests where user_id in ('c1000000-0000-4000-8000-00000000000c', 'c1000000-0000-4000-8000-00000000000e')), 0,
  'with their profiles, boards and requests');

-- Dee: cancelled long ago.
select is((select count(*)::int from boards where id = 'board-dee' and deleted_at is null), 1, 'a cancelled deletion leaves the account alone');
select is((select banned_until from auth.users where id = 'c1000000-0000-4000-8000-00000000000d'), null, 'and it may sign in');

select is(private.purge_due_accounts(), '{"closed": 0, "removed": 0}'::jsonb, 'a second run finds nothing more to do');

-- The team's trash.
select is(private.purge_team_trash(), 1, 'the trash purge removes the one board past its 30 days');
select is((select array_agg(board_id order by board_id) from team_boards), array['board-ada', 'board-live', 'board-new-trash'],
  'boards newer in the trash, and boards not in it, stay on the team');
select is((select count(*)::int from boards where id = 'board-old-trash' and user_id = 'c1000000-0000-4000-8000-0000000000f0'), 1,
  'a board purged from the trash stays its owner''s');
select is(private.purge_team_trash(), 0, 'a second run finds nothing more to do');

-- A day later Ben's cool-off is over too.
update account_deletion_requests set cooloff_ends_at = now() - interval '1 second'
 where user_id = 'c1000000-0000-4000-8000-00000000000b';
select is(private.purge_due_accounts(), '{"closed": 1, "removed": 0}'::jsonb, 'an account is closed by the run after its cool-off ends');
select isnt((select deleted_at from boards where id = 'board-ben'), null, 'and its boards go with it');

select * from finish();
rollback;
