-- Version history (snapshots) and the publication lists and publish state.
begin;
select plan(20);

select tests.create_user('owner@example.com', 'Owner', '0a000000-0000-4000-8000-0000000000a1');
select tests.create_user('member@example.com', 'Member', '0c000000-0000-4000-8000-0000000000c1');

------------------------------------------------------------------------------
-- Snapshots: the first save of a day keeps the board as it was before.
------------------------------------------------------------------------------
select tests.act_as('0a000000-0000-4000-8000-0000000000a1');
select upsert_board_atomic('hist', 'History', jsonb_build_array(
  tests.element('n1', 1), tests.element('n2', 2), tests.element('p1', 3, 'image')));
select is((select count(*) from list_board_snapshots('hist')), 0::bigint, 'a new board has no earlier version');

select save_board_atomic('hist', 'History', jsonb_build_array(tests.element('n1', 10)), 1, p_allow_delete_all => true);
select is((select count(*) from list_board_snapshots('hist')), 1::bigint, 'the first save keeps the version before it');
select is((select array[element_count, image_count] from list_board_snapshots('hist')), array[3, 1],
          'the summary counts the elements and images of that version');
select is((select expires_at > created_at from list_board_snapshots('hist')), true, 'a snapshot has an expiry after it was made');
select is((select content_hash ~ '^[0-9a-f]{64}$' from list_board_snapshots('hist')), true, 'and a content hash');

select save_board_atomic('hist', 'History', jsonb_build_array(tests.element('n1', 20)), 2);
select is((select count(*) from list_board_snapshots('hist')), 1::bigint, 'at most one snapshot a day');

select is((select json_array_length(g.payload -> 'elements')
             from list_board_snapshots('hist') s, get_board_snapshot(s.id) g), 3,
          'the snapshot holds the elements of the earlier version');
select is((select (g.payload -> 'version')::jsonb from list_board_snapshots('hist') s, get_board_snapshot(s.id) g), '2'::jsonb,
          'in the payload form the history reads');
select is((select array(select json_object_keys(g.payload -> 'elements' -> 0) order by 1)
             from list_board_snapshots('hist') s, get_board_snapshot(s.id) g),
          array['data', 'element_type', 'height', 'id', 'locked', 'rotation', 'width', 'x', 'y', 'z_index'],
          'each element with its kind, geometry and data');
select is((select count(*) from get_board_snapshot('no-such-snapshot')), 0::bigint, 'an unknown snapshot is an empty list');

select tests.act_as_owner();
update board_snapshots set created_at = now() - interval '40 days', expires_at = now() - interval '10 days'
 where board_id = 'hist';
select tests.act_as('0a000000-0000-4000-8000-0000000000a1');
select is((select count(*) from list_board_snapshots('hist')), 0::bigint, 'an expired snapshot is gone from the list');
select is((select count(*) from get_board_snapshot((select id from board_snapshots where board_id = 'hist'))), 0::bigint,
          'and cannot be opened');

------------------------------------------------------------------------------
-- Publications
------------------------------------------------------------------------------
select tests.act_as_owner();
insert into teams (id, name, owner_id) values
  ('20000000-0000-4000-8000-000000000002', 'Makers', '0a000000-0000-4000-8000-0000000000a1');
insert into team_members (team_id, user_id, role) values
  ('20000000-0000-4000-8000-000000000002', '0a000000-0000-4000-8000-0000000000a1', 'owner'),
  ('20000000-0000-4000-8000-000000000002', '0c000000-0000-4000-8000-0000000000c1', 'member');
insert into team_boards (board_id, team_id, shared_by) values
  ('hist', '20000000-0000-4000-8000-000000000002', '0a000000-0000-4000-8000-0000000000a1');
insert into publications (board_id, team_id, slug, published_by) values
  ('hist', '20000000-0000-4000-8000-000000000002', 'our-history', '0a000000-0000-4000-8000-0000000000a1');

select tests.act_as('0a000000-0000-4000-8000-0000000000a1');
select is((select row(board_id, slug, status, board_name, publisher_name, publisher_email, team_id, team_name)::text
             from list_my_publications()),
          row('hist', 'our-history', 'published', 'History', 'Owner', 'owner@example.com',
              '20000000-0000-4000-8000-000000000002'::uuid, 'Makers')::text,
          'my publications name the board, the publisher and the team');
select is((select count(*) from list_team_publications('20000000-0000-4000-8000-000000000002')), 1::bigint,
          'a team admin lists the team''s publications');
select is(tests.refusal_as('0a000000-0000-4000-8000-0000000000a1', $$select * from list_team_publications('not-a-team')$$),
          '42501: NOT_TEAM_ADMIN', 'a team id that is no team is refused like a foreign one');
select is((select row(team_name, is_team_admin, slug, status)::text from board_publish_state('hist')),
          row('Makers', true, 'our-history', 'published')::text, 'the publish state for an admin');

select tests.act_as('0c000000-0000-4000-8000-0000000000c1');
select is((select row(team_name, is_team_admin, slug)::text from board_publish_state('hist')),
          row('Makers', false, 'our-history')::text, 'a member sees the state without admin rights');
select is((select count(*) from list_my_publications()), 0::bigint, 'a member has published nothing');

select tests.act_as('0a000000-0000-4000-8000-0000000000a1');
select upsert_board_atomic('solo', 'Solo', '[]');
select is((select row(team_id, team_name, is_team_admin, slug, status)::text from board_publish_state('solo')),
          row(null::uuid, null::text, false, null::text, null::text)::text,
          'a board on no team has no team and no publication');
select is(tests.refusal_as('0a000000-0000-4000-8000-0000000000a1', $$select * from board_publish_state('nowhere')$$),
          'PGRST: {"code": "P0002", "hint": "This board could not be found.", "details": null, "message": "BOARD_NOT_FOUND"} | {"status": 404, "headers": {}}',
          'an unknown board is not found: 404 with the codes the app reads');

select * from finish();
rollback;
