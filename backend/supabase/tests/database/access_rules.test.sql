-- Who reaches what, proven by trying: each case is one statement sent as one
-- person, and what it did (rows seen, rows changed, or the refusal).
begin;

-- People: Alice owns everything below; Bob is a stranger; Erin may edit and
-- Victor may view one shared board; Tara is on Alice's team; Paula's
-- invitation to the team is still pending.
select tests.create_user('alice@example.com', 'Alice', 'a0000000-0000-4000-8000-00000000000a');
select tests.create_user('bob@example.com', 'Bob', 'b0000000-0000-4000-8000-00000000000b');
select tests.create_user('erin@example.com', 'Erin', 'e0000000-0000-4000-8000-00000000000e');
select tests.create_user('victor@example.com', 'Victor', 'f0000000-0000-4000-8000-00000000000f');
select tests.create_user('tara@example.com', 'Tara', 'c0000000-0000-4000-8000-00000000000c');
select tests.create_user('paula@example.com', 'Paula', 'd0000000-0000-4000-8000-00000000000d');

insert into boards (id, user_id, name, deleted_at) values
  ('a-private', 'a0000000-0000-4000-8000-00000000000a', 'Private', null),
  ('a-shared', 'a0000000-0000-4000-8000-00000000000a', 'Shared', null),
  ('a-team', 'a0000000-0000-4000-8000-00000000000a', 'Team board', null),
  ('a-team-trashed', 'a0000000-0000-4000-8000-00000000000a', 'In the team trash', null),
  ('a-trash', 'a0000000-0000-4000-8000-00000000000a', 'In the trash', now()),
  ('b-own', 'b0000000-0000-4000-8000-00000000000b', 'Bob''s', null);
insert into elements (board_id, id, user_id, element_type) values
  ('a-private', 'e1', 'a0000000-0000-4000-8000-00000000000a', 'note'),
  ('a-private', 'e2', 'a0000000-0000-4000-8000-00000000000a', 'image'),
  ('a-shared', 'e1', 'a0000000-0000-4000-8000-00000000000a', 'note'),
  ('a-shared', 'e2', 'a0000000-0000-4000-8000-00000000000a', 'todo'),
  ('a-team', 'e1', 'a0000000-0000-4000-8000-00000000000a', 'note'),
  ('a-trash', 'e1', 'a0000000-0000-4000-8000-00000000000a', 'note');
insert into images (board_id, user_id, storage_path, content_type) values
  ('a-private', 'a0000000-0000-4000-8000-00000000000a', 'a0000000-0000-4000-8000-00000000000a/a-private/cat.png',
   'image/png');
insert into board_shares (board_id, shared_with_id, shared_with_email, access_level, shared_by) values
  ('a-shared', 'e0000000-0000-4000-8000-00000000000e', 'erin@example.com', 'edit',
   'a0000000-0000-4000-8000-00000000000a'),
  ('a-shared', 'f0000000-0000-4000-8000-00000000000f', 'victor@example.com', 'view',
   'a0000000-0000-4000-8000-00000000000a');
insert into share_links (board_id, token, expires_at, created_by) values
  ('a-private', 'secret-token', now() + interval '7 days', 'a0000000-0000-4000-8000-00000000000a');
insert into teams (id, name, owner_id) values
  ('10000000-0000-4000-8000-000000000001', 'Studio', 'a0000000-0000-4000-8000-00000000000a');
insert into team_members (team_id, user_id, role, status) values
  ('10000000-0000-4000-8000-000000000001', 'a0000000-0000-4000-8000-00000000000a', 'owner', 'active'),
  ('10000000-0000-4000-8000-000000000001', 'c0000000-0000-4000-8000-00000000000c', 'member', 'active'),
  ('10000000-0000-4000-8000-000000000001', 'd0000000-0000-4000-8000-00000000000d', 'member', 'pending');
insert into team_invitations (team_id, email, invited_by) values
  ('10000000-0000-4000-8000-000000000001', 'newcomer@example.com', 'a0000000-0000-4000-8000-00000000000a');
insert into team_boards (board_id, team_id, shared_by, deleted_at) values
  ('a-team', '10000000-0000-4000-8000-000000000001', 'a0000000-0000-4000-8000-00000000000a', null),
  ('a-team-trashed', '10000000-0000-4000-8000-000000000001', 'a0000000-0000-4000-8000-00000000000a', now());
insert into board_snapshots (id, board_id, content_hash, payload) values
  ('snap-private', 'a-private', 'h1', '{"version": 2, "elements": []}'),
  ('snap-team', 'a-team', 'h2', '{"version": 2, "elements": []}');
insert into publications (board_id, team_id, slug, status, published_by, content) values
  ('a-team', '10000000-0000-4000-8000-000000000001', 'studio-board', 'published',
   'a0000000-0000-4000-8000-00000000000a', '{"elements": []}'),
  ('a-team-trashed', '10000000-0000-4000-8000-000000000001', 'old-board', 'suspended',
   'a0000000-0000-4000-8000-00000000000a', '{"elements": []}');
insert into account_deletion_requests (user_id) values ('a0000000-0000-4000-8000-00000000000a');
insert into data_export_log (user_id) values ('a0000000-0000-4000-8000-00000000000a');
insert into feedback_submissions (category, message) values ('bug', 'It broke');
-- What each account keeps in its preferences, for the cases below to look for.
update user_profiles set preferences = jsonb_build_object('theme', split_part(email, '@', 1) || '-secret');

create temporary table cases (n serial, who text, statement text, expected text);
insert into cases (who, statement, expected) values
  -- A stranger reads nothing of Alice's.
  ('bob', $$select 1 from boards where user_id = 'a0000000-0000-4000-8000-00000000000a'$$, 'rows=0'),
  ('bob', $$select 1 from boards$$, 'rows=1'),
  ('bob', $$select 1 from elements where board_id like 'a-%'$$, 'rows=0'),
  ('bob', $$select 1 from images$$, 'rows=0'),
  ('bob', $$select 1 from board_shares$$, 'rows=0'),
  ('bob', $$select 1 from share_links$$, 'rows=0'),
  ('bob', $$select 1 from teams$$, 'rows=0'),
  ('bob', $$select 1 from team_members$$, 'rows=0'),
  ('bob', $$select 1 from team_boards$$, 'rows=0'),
  ('bob', $$select 1 from team_invitations$$, 'rows=0'),
  ('bob', $$select 1 from board_snapshots$$, 'rows=0'),
  ('bob', $$select 1 from user_profiles where id <> 'b0000000-0000-4000-8000-00000000000b'$$, 'rows=0'),
  ('bob', $$select 1 from account_deletion_requests$$, 'rows=0'),
  ('bob', $$select 1 from data_export_log$$, 'rows=0'),
  ('bob', $$select 1 from publications where status <> 'published'$$, 'rows=0'),
  ('bob', $$select 1 from feedback_submissions$$, 'error=42501: permission denied for table feedback_submissions'),
  ('bob', $$select 1 from publication_slugs$$, 'error=42501: permission denied for table publication_slugs'),
  -- ... changes nothing of hers ...
  ('bob', $$update boards set name = 'mine' where id = 'a-private'$$, 'affected=0'),
  ('bob', $$update boards set deleted_at = now() where id = 'a-private'$$, 'affected=0'),
  ('bob', $$update boards set sync_version = 99 where user_id = 'a0000000-0000-4000-8000-00000000000a'$$, 'affected=0'),
  ('bob', $$update boards set user_id = 'b0000000-0000-4000-8000-00000000000b' where id = 'a-private'$$, 'affected=0'),
  ('bob', $$update elements set x = 1 where board_id = 'a-private'$$, 'affected=0'),
  ('bob', $$update user_profiles set preferences = '{}' where id = 'a0000000-0000-4000-8000-00000000000a'$$, 'affected=0'),
  ('bob', $$update share_links set max_uses = 1$$, 'error=42501: permission denied for table share_links'),
  ('bob', $$update images set deleted_at = now()$$, 'error=42501: permission denied for table images'),
  ('bob', $$update team_members set role = 'owner'$$, 'error=42501: permission denied for table team_members'),
  ('bob', $$insert into team_members (team_id, user_id) values ('10000000-0000-4000-8000-000000000001', 'b0000000-0000-4000-8000-00000000000b')$$,
   'error=42501: permission denied for table team_members'),
  ('bob', $$insert into board_shares (board_id, shared_with_id, shared_with_email, access_level, shared_by) values ('a-private', 'b0000000-0000-4000-8000-00000000000b', 'bob@example.com', 'edit', 'a0000000-0000-4000-8000-00000000000a')$$,
   'error=42501: permission denied for table board_shares'),
  ('bob', $$insert into elements (board_id, id, element_type) values ('a-private', 'evil', 'note')$$,
   'error=42501: new row violates row-level security policy for table "elements"'),
  ('bob', $$insert into boards (id, name) values ('a-private', 'taken') on conflict (id) do update set name = 'taken'$$,
   'error=42501: new row violates row-level security policy (USING expression) for table "boards"'),
  -- ... and deletes nothing.
  ('bob', $$delete from boards where id = 'a-private'$$, 'error=42501: permission denied for table boards'),
  ('bob', $$delete from elements where board_id = 'a-private'$$, 'error=42501: permission denied for table elements'),
  ('bob', $$delete from share_links$$, 'affected=0'),
  ('bob', $$delete from images$$, 'error=42501: permission denied for table images'),
  ('bob', $$delete from board_snapshots$$, 'error=42501: permission denied for table board_snapshots'),
  -- The procedures refuse him the same way.
  ('bob', $$select save_board_atomic('a-private', 'x', '[]', 1, null, null, true)$$,
   'error=PT404: Board not found or access denied'),
  ('bob', $$select save_board_delta('a-private', 'x', '[]', '["e1"]', 1)$$, 'error=PT404: Board not found or access denied'),
  ('bob', $$select upsert_board_atomic('a-private', 'x', '[]')$$, 'error=PT404: Board not found or access denied'),
  ('bob', $$select 1 from unnest(set_board_sort_keys('[{"id": "a-private", "sort_key": "a1"}]'))$$, 'rows=0'),
  ('bob', $$select * from list_board_snapshots('a-private')$$, 'rows=0'),
  ('bob', $$select * from get_board_snapshot('snap-private')$$, 'rows=0'),
  ('bob', $$select * from board_publish_state('a-team')$$,
   'error=PGRST: {"code": "P0002", "hint": "This board could not be found.", "details": null, "message": "BOARD_NOT_FOUND"}'),
  ('bob', $$select * from list_team_publications('10000000-0000-4000-8000-000000000001')$$, 'error=42501: NOT_TEAM_ADMIN'),
  ('bob', $$select * from list_my_publications()$$, 'rows=0'),

  -- Without an account: only what is published.
  ('anon', $$select 1 from publications$$, 'rows=1'),
  -- ... and of a publication only what its page shows, never who published it.
  ('anon', $$select slug, status, content, published_at, updated_at from publications$$, 'rows=1'),
  ('anon', $$select published_by from publications$$, 'error=42501: permission denied for table publications'),
  ('anon', $$select team_id from publications$$, 'error=42501: permission denied for table publications'),
  ('anon', $$select * from publications$$, 'error=42501: permission denied for table publications'),
  ('bob', $$select published_by, team_id from publications$$, 'error=42501: permission denied for table publications'),
  ('anon', $$select 1 from boards$$, 'rows=0'),
  ('anon', $$select 1 from elements$$, 'rows=0'),
  ('anon', $$select 1 from board_snapshots$$, 'error=42501: permission denied for table board_snapshots'),
  ('anon', $$select 1 from user_profiles$$, 'error=42501: permission denied for view user_profiles'),
  ('anon', $$select preferences from user_profiles$$, 'error=42501: permission denied for view user_profiles'),
  ('anon', $$select 1 from images$$, 'error=42501: permission denied for table images'),
  ('anon', $$select 1 from share_links$$, 'error=42501: permission denied for table share_links'),
  ('anon', $$select 1 from team_members$$, 'error=42501: permission denied for table team_members'),
  ('anon', $$insert into boards (id, name, user_id) values ('anon-board', 'x', 'a0000000-0000-4000-8000-00000000000a')$$,
   'error=42501: new row violates row-level security policy for table "boards"'),
  ('anon', $$update publications set status = 'published'$$, 'error=42501: permission denied for table publications'),
  ('anon', $$select save_board_atomic('a-private', 'x', '[]', 1)$$, 'error=42501: permission denied for function save_board_atomic'),
  ('anon', $$select upsert_board_atomic('anon-board', 'x', '[]')$$, 'error=42501: permission denied for function upsert_board_atomic'),
  ('anon', $$select * from list_board_snapshots('a-private')$$, 'error=42501: permission denied for function list_board_snapshots'),

  -- An editor reads and saves the shared board, and nothing else of Alice's.
  ('erin', $$select 1 from boards$$, 'rows=1'),
  ('erin', $$select 1 from elements where board_id = 'a-shared'$$, 'rows=2'),
  ('erin', $$select 1 from elements where board_id <> 'a-shared'$$, 'rows=0'),
  ('erin', $$select 1 from board_shares$$, 'rows=1'),
  ('erin', $$select 1 from user_profiles$$, 'rows=2'),
  ('erin', $$select 1 from share_links$$, 'rows=0'),
  ('erin', $$select save_board_atomic('a-shared', 'Edited', '[{"id": "e1", "element_type": "note", "x": 5, "y": 0, "width": 1, "height": 1, "rotation": 0, "z_index": 0, "locked": false, "data": {}}]', 1, null, '{}', true)$$, 'rows=1'),
  ('erin', $$update boards set zoom = 2, pan_x = 1, pan_y = 1 where id = 'a-shared'$$, 'affected=1'),
  ('erin', $$update boards set deleted_at = now() where id = 'a-shared'$$,
   'error=42501: Only the board owner may change boards.deleted_at'),
  ('erin', $$update elements set x = 9 where board_id = 'a-shared'$$, 'affected=2'),
  ('erin', $$select save_board_atomic('a-private', 'x', '[]', 1, null, null, true)$$, 'error=PT404: Board not found or access denied'),
  ('erin', $$select * from list_board_snapshots('a-private')$$, 'rows=0'),
  ('erin', $$select * from board_publish_state('a-shared')$$, 'rows=1'),

  -- A viewer reads the shared board and changes nothing.
  ('victor', $$select 1 from boards$$, 'rows=1'),
  ('victor', $$select 1 from elements$$, 'rows=2'),
  ('victor', $$select 1 from board_shares$$, 'rows=1'),
  ('victor', $$select save_board_atomic('a-shared', 'x', '[]', 1, null, null, true)$$, 'error=PT404: Board not found or access denied'),
  ('victor', $$select save_board_delta('a-shared', 'x', '[]', '["e1"]', 1)$$, 'error=PT404: Board not found or access denied'),
  ('victor', $$update boards set zoom = 2 where id = 'a-shared'$$, 'affected=0'),
  ('victor', $$update elements set x = 9$$, 'affected=0'),
  ('victor', $$insert into elements (board_id, id, element_type) values ('a-shared', 'mine', 'note')$$,
   'error=42501: new row violates row-level security policy for table "elements"'),

  -- A teammate reads and edits the team's live board, sees the team, and
  -- administers nothing.
  ('tara', $$select id from boards$$, 'rows=1'),
  ('tara', $$select 1 from boards where id = 'a-team-trashed'$$, 'rows=0'),
  ('tara', $$select 1 from elements where board_id = 'a-team'$$, 'rows=1'),
  ('tara', $$select 1 from teams$$, 'rows=1'),
  ('tara', $$select 1 from team_members$$, 'rows=3'),
  ('tara', $$select 1 from team_boards$$, 'rows=2'),
  ('tara', $$select 1 from team_invitations$$, 'rows=0'),
  ('tara', $$select 1 from user_profiles$$, 'rows=3'),
  ('tara', $$select save_board_atomic('a-team', 'Ours', '[]', 1, null, null, true)$$, 'rows=1'),
  ('tara', $$update boards set deleted_at = now() where id = 'a-team'$$,
   'error=42501: Only the board owner may change boards.deleted_at'),
  ('tara', $$select * from list_board_snapshots('a-team')$$, 'rows=1'),
  ('tara', $$select * from board_publish_state('a-team')$$, 'rows=1'),
  ('tara', $$select * from list_team_publications('10000000-0000-4000-8000-000000000001')$$, 'error=42501: NOT_TEAM_ADMIN'),
  ('tara', $$select 1 from publications$$, 'rows=1'),

  -- A pending invitation is no membership yet.
  ('paula', $$select 1 from team_members$$, 'rows=0'),
  ('paula', $$select 1 from boards$$, 'rows=0'),
  ('paula', $$select 1 from teams$$, 'rows=0'),

  -- The helpers other procedures ask agree with the tables' rules.
  ('bob', $$select 1 where private.can_read_board('a-private') or private.can_write_board('a-private')$$, 'rows=0'),
  ('erin', $$select 1 where private.can_read_board('a-shared') and private.can_write_board('a-shared')$$, 'rows=1'),
  ('victor', $$select 1 where private.can_read_board('a-shared') and not private.can_write_board('a-shared')$$, 'rows=1'),
  ('tara', $$select 1 where private.can_write_board('a-team')$$, 'rows=1'),
  ('tara', $$select 1 where private.can_read_board('a-team-trashed')$$, 'rows=0'),
  ('alice', $$select 1 where private.can_read_board('a-trash') and not private.can_write_board('a-trash')$$, 'rows=1'),
  ('anon', $$select 1 where private.can_read_board('a-team')$$, 'rows=0'),

  -- The owner reaches all of it, her trash included.
  ('alice', $$select 1 from boards$$, 'rows=5'),
  ('alice', $$select 1 from elements$$, 'rows=6'),
  ('alice', $$select 1 from images$$, 'rows=1'),
  ('alice', $$select 1 from share_links$$, 'rows=1'),
  ('alice', $$select 1 from board_shares$$, 'rows=0'),
  -- Sharing a board with someone shows her nothing of their profile row: their
  -- name and address come with the share list, their preferences never.
  ('alice', $$select 1 from user_profiles where id in ('e0000000-0000-4000-8000-00000000000e', 'f0000000-0000-4000-8000-00000000000f')$$, 'rows=0'),
  ('alice', $$select 1 from jsonb_array_elements(manage_board_shares('list', 'a-shared') -> 'data') s where s ->> 'shared_with_email' = 'erin@example.com' and s ->> 'shared_with_name' = 'Erin'$$, 'rows=1'),
  ('alice', $$select 1 from team_invitations$$, 'rows=1'),
  ('alice', $$select 1 from account_deletion_requests$$, 'rows=1'),
  ('alice', $$select 1 from data_export_log$$, 'rows=1'),
  ('alice', $$select 1 from publications$$, 'rows=2'),
  ('alice', $$select * from list_team_publications('10000000-0000-4000-8000-000000000001')$$, 'rows=2'),
  ('alice', $$select * from list_my_publications()$$, 'rows=2'),
  ('alice', $$update user_profiles set preferences = '{"initialImageSize": {"value": 400}}' where id = 'a0000000-0000-4000-8000-00000000000a'$$, 'affected=1'),
  ('alice', $$update user_profiles set email = 'evil@example.com'$$, 'error=42501: permission denied for view user_profiles'),
  -- 7,993 bytes as the app sends them, 9,792 as stored: still within the app's limit.
  ('alice', $$update user_profiles set preferences = (select jsonb_object_agg('k' || i, 1) from generate_series(1, 900) i) where id = 'a0000000-0000-4000-8000-00000000000a'$$, 'affected=1'),
  ('alice', $$update user_profiles set preferences = jsonb_build_object('big', repeat('x', 20000)) where id = 'a0000000-0000-4000-8000-00000000000a'$$,
   'error=23514: new row for relation "user_profiles" violates check constraint "user_profiles_preferences_size"'),
  ('alice', $$update boards set deleted_at = now() where id = 'a-private'$$, 'affected=1'),
  ('alice', $$delete from share_links$$, 'affected=1');

-- Whoever sees a profile row (a share's recipient, a teammate) or does not (a
-- stranger) never gets the preferences of another account, by any road: the
-- column, a filter on it, a join through the boards, a change of it, or what
-- the procedures answer. Each reads and changes their own.
insert into cases (who, statement, expected)
select w.who, s.statement, s.expected
  from (values ('erin'), ('victor'), ('tara'), ('bob'), ('alice')) w(who)
 cross join (values
   ($$select 1 from user_profiles p where p.id = auth.uid() and p.preferences ->> 'theme' = split_part(p.email, '@', 1) || '-secret' and p.updated_at is not null$$, 'rows=1'),
   ($$select 1 from user_profiles p where p.id <> auth.uid() and (p.preferences is not null or p.updated_at is not null)$$, 'rows=0'),
   ($$select 1 from user_profiles p where p.id <> auth.uid() and p.preferences::text like '%-secret%'$$, 'rows=0'),
   ($$select 1 from boards b join user_profiles p on p.id = b.user_id where p.id <> auth.uid() and p.preferences is not null$$, 'rows=0'),
   ($$select 1 from board_shares s join boards b on b.id = s.board_id join user_profiles p on p.id = b.user_id where p.preferences is not null$$, 'rows=0'),
   ($$update user_profiles set preferences = '{"theme": "taken"}' where id <> auth.uid()$$, 'affected=0'),
   ($$update user_profiles set preferences = '{"theme": "mine"}' where id = auth.uid()$$, 'affected=1')
 ) s(statement, expected);
insert into cases (who, statement, expected) values
  -- The people a profile is shown to still see the name and the address.
  ('erin', $$select 1 from user_profiles where id = 'a0000000-0000-4000-8000-00000000000a' and email = 'alice@example.com' and display_name = 'Alice'$$, 'rows=1'),
  ('tara', $$select 1 from user_profiles where id = 'a0000000-0000-4000-8000-00000000000a' and email = 'alice@example.com' and display_name = 'Alice'$$, 'rows=1'),
  ('bob', $$select 1 from user_profiles where id = 'a0000000-0000-4000-8000-00000000000a'$$, 'rows=0'),
  -- The procedures that answer profiles: a team's members by name, the
  -- account's own export with its own preferences and nobody else's.
  ('tara', $$select 1 where manage_team('get_team', '10000000-0000-4000-8000-000000000001')::text like '%alice@example.com%'$$, 'rows=1'),
  ('tara', $$select 1 where manage_team('get_team', '10000000-0000-4000-8000-000000000001')::text like '%-secret%'$$, 'rows=0'),
  ('erin', $$select 1 from (select export_my_data() as x) e where x -> 'profile' -> 'preferences' ->> 'theme' = 'erin-secret' and x::text not like '%alice-secret%'$$, 'rows=1');

create temporary table people (who text primary key, id uuid);
insert into people values
  ('alice', 'a0000000-0000-4000-8000-00000000000a'), ('bob', 'b0000000-0000-4000-8000-00000000000b'),
  ('erin', 'e0000000-0000-4000-8000-00000000000e'), ('victor', 'f0000000-0000-4000-8000-00000000000f'),
  ('tara', 'c0000000-0000-4000-8000-00000000000c'), ('paula', 'd0000000-0000-4000-8000-00000000000d'),
  ('anon', null);

select plan((select count(*) from cases)::integer);

select is(tests.outcome_as(p.id, c.statement), c.expected, format('%s: %s', c.who, left(c.statement, 120)))
  from cases c join people p using (who)
 order by c.n;

select * from finish();
rollback;
