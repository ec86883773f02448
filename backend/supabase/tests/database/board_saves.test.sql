-- Saving boards: versions, refusals the client reads, element sets, parents,
-- and the rules every write to a board row follows.
begin;
select plan(62);

select tests.create_user('owner@example.com', 'Owner', '0a000000-0000-4000-8000-000000000001');
select tests.create_user('editor@example.com', 'Editor', '0e000000-0000-4000-8000-000000000002');
select tests.create_user('other@example.com', 'Other', '0b000000-0000-4000-8000-000000000003');

-- A new account has its profile.
select is((select email from user_profiles where id = '0a000000-0000-4000-8000-000000000001'),
          'owner@example.com', 'signing up makes the profile row');
select is((select display_name from user_profiles where id = '0a000000-0000-4000-8000-000000000001'),
          'Owner', 'the profile takes the name given at sign-up');

------------------------------------------------------------------------------
-- upsert_board_atomic
------------------------------------------------------------------------------
select tests.act_as('0a000000-0000-4000-8000-000000000001');
select is(upsert_board_atomic('board-1', 'First',
            jsonb_build_array(tests.element('e1', 1), tests.element('e2', 2), tests.element('e3', 3))),
          1, 'creating a board answers version 1');
select is((select user_id from boards where id = 'board-1'), '0a000000-0000-4000-8000-000000000001'::uuid,
          'the new board belongs to its creator');
select is((select count(*) from elements where board_id = 'board-1' and deleted_at is null), 3::bigint,
          'the new board has the elements sent');
select is((select is_template from boards where id = 'board-1'), false, 'a board is no template unless asked');
select is(upsert_board_atomic('board-1', 'First again',
            jsonb_build_array(tests.element('e1', 1), tests.element('e2', 2), tests.element('e3', 3)),
            p_is_template => true),
          2, 'repeating a creation (a lost answer) saves once more, one version up');
select is((select is_template from boards where id = 'board-1'), true, 'p_is_template true marks a template');
select is(upsert_board_atomic('tpl-1', 'Template', '[]', p_is_template => true), 1, 'a template is created');
select is((select is_template from boards where id = 'tpl-1'), true, 'created as a template');

------------------------------------------------------------------------------
-- save_board_atomic
------------------------------------------------------------------------------
select is(save_board_atomic('board-1', 'Renamed',
            jsonb_build_array(tests.element('e1', 10), tests.element('e2', 2), tests.element('e4', 4)), 2),
          3, 'a save based on the current version answers the next one');
select is((select name from boards where id = 'board-1'), 'Renamed', 'the save renames the board');
select is((select array_agg(id order by id) from elements where board_id = 'board-1' and deleted_at is null),
          array['e1', 'e2', 'e4'], 'the live elements are exactly those sent');
select is((select x from elements where board_id = 'board-1' and id = 'e1'), 10::float8, 'a changed element is rewritten');
select is((select sync_version from elements where board_id = 'board-1' and id = 'e3'), 3::bigint,
          'an element left out is deleted softly at the new version');
select is((select sync_version from elements where board_id = 'board-1' and id = 'e2'), 1::bigint,
          'an element sent unchanged is left alone');

select is(tests.refusal_as('0a000000-0000-4000-8000-000000000001',
            $$select save_board_atomic('board-1', 'Stale', '[]', 2, p_allow_delete_all => true)$$),
          'PT409: sync_version_conflict | expected=2, actual=3', 'a stale version is refused with the versions named');
select is((select name from boards where id = 'board-1'), 'Renamed', 'a refused save changes nothing');

select is(tests.refusal_as('0a000000-0000-4000-8000-000000000001',
            $$select save_board_atomic('board-1', 'Wipe', '[]', 3)$$),
          'PT409: delete_all_not_allowed | the save has no elements but the board has; send p_allow_delete_all to empty it',
          'an empty save over live elements is refused without p_allow_delete_all');
select is((select count(*) from elements where board_id = 'board-1' and deleted_at is null), 3::bigint,
          'the refused empty save deleted nothing');
select is(tests.refusal_as('0a000000-0000-4000-8000-000000000001',
            $$select upsert_board_atomic('board-1', 'Wipe', '[]')$$),
          'PT409: delete_all_not_allowed | the save has no elements but the board has; send p_allow_delete_all to empty it',
          'a repeated create with no elements over live elements is refused the same way');

select is(save_board_atomic('board-1', 'Renamed', jsonb_build_array(tests.element('e3', 3)), 3), 4,
          'a re-sent element id comes back');
select is((select deleted_at is null from elements where board_id = 'board-1' and id = 'e3'), true,
          'the re-sent element is live again');

select is(save_board_atomic('board-1', 'Renamed',
            '[{"id": "odd", "element_type": "drawing", "x": null, "y": null, "width": null, "height": null, "rotation": null, "z_index": 2, "locked": true, "data": {"points": [1, 2]}}]',
            4),
          5, 'non-finite geometry (sent as null) is accepted');
select is((select array[x, y, width, height, rotation] from elements where board_id = 'board-1' and id = 'odd'),
          array[0, 0, 0, 0, 0]::float8[], 'and stored as 0, never null');

select is(tests.refusal_as('0a000000-0000-4000-8000-000000000001',
            $$select save_board_atomic('board-1', 'x', jsonb_build_array(tests.element('d'), tests.element('d')), 5)$$),
          '22023: invalid_elements | an element id occurs more than once', 'an element id sent twice is refused');
select is(tests.refusal_as('0a000000-0000-4000-8000-000000000001',
            $$select save_board_atomic('board-1', 'x', jsonb_build_array(tests.element('e1', 0, 'hologram')), 5)$$) like '23514:%elements_type_known%',
          true, 'an unknown element kind is refused');
select is(tests.refusal_as('0a000000-0000-4000-8000-000000000001',
            $$select save_board_atomic('board-1', 'x', '[{"id": "bad id!", "element_type": "note"}]', 5)$$) like '23514:%elements_id_format%',
          true, 'an element id outside the id alphabet is refused');
select is(tests.refusal_as('0a000000-0000-4000-8000-000000000001',
            $$select save_board_atomic('board-1', 'x', '{"id": "e1"}', 5)$$),
          '22023: invalid_elements | elements must be a JSON array', 'elements that are not an array are refused');
select is((select sync_version from boards where id = 'board-1'), 5, 'refused saves left the version alone');

-- Parents: a live board of the same owner, never the board itself or inside it.
select upsert_board_atomic('folder-1', 'Folder', '[]');
select upsert_board_atomic('child-1', 'Child', '[]', p_parent_id => 'board-1');
select is(save_board_atomic('board-1', 'Renamed', jsonb_build_array(tests.element('e1')), 5, p_parent_id => 'folder-1',
                            p_allow_delete_all => true),
          6, 'a board moves under a live board of its owner');
select is((select parent_id from boards where id = 'board-1'), 'folder-1', 'the new parent is kept');
select is(tests.refusal_as('0a000000-0000-4000-8000-000000000001',
            $$select save_board_atomic('board-1', 'x', jsonb_build_array(tests.element('e1')), 6, p_parent_id => 'board-1')$$),
          'PT422: board_parent_cycle | a board cannot be its own parent', 'a board cannot be its own parent');
select is(tests.refusal_as('0a000000-0000-4000-8000-000000000001',
            $$select save_board_atomic('board-1', 'x', jsonb_build_array(tests.element('e1')), 6, p_parent_id => 'child-1')$$),
          'PT422: board_parent_cycle | child-1 is inside board-1', 'a board cannot move inside its own child');
select is(tests.refusal_as('0a000000-0000-4000-8000-000000000001',
            $$select save_board_atomic('board-1', 'x', jsonb_build_array(tests.element('e1')), 6, p_parent_id => 'nowhere')$$),
          'PT422: invalid_parent_board | parent nowhere is not a live board of the same owner', 'a missing parent is refused');

------------------------------------------------------------------------------
-- save_board_delta
------------------------------------------------------------------------------
select is(save_board_delta('board-1', 'Renamed', jsonb_build_array(tests.element('e1', 7), tests.element('e9', 9)),
                           '["odd", "e9", "unknown"]', 6, 'folder-1', '{}'),
          7, 'a delta save answers the next version');
select is((select array_agg(id order by id) from elements where board_id = 'board-1' and deleted_at is null),
          array['e1', 'e9'], 'a delta upserts the changed, removes the removed and keeps the rest');
select is(save_board_delta('board-1', 'Renamed', '[]', '[]', 7, 'folder-1', '{}'), 8, 'an empty delta is legal');
select is(tests.refusal_as('0a000000-0000-4000-8000-000000000001',
            $$select save_board_delta('board-1', 'x', '[]', '["e1"]', 3)$$),
          'PT409: sync_version_conflict | expected=3, actual=8', 'a stale delta is refused with the versions named');
select is(tests.refusal_as('0a000000-0000-4000-8000-000000000001',
            $$select save_board_delta('board-1', 'x', '[]', '[1, 2]', 8)$$),
          '22023: invalid_elements | removed element ids must be a JSON array of strings', 'removed ids must be strings');

------------------------------------------------------------------------------
-- Editors, and boards that are gone
------------------------------------------------------------------------------
select tests.act_as_owner();
insert into board_shares (board_id, shared_with_id, shared_with_email, access_level, shared_by)
values ('board-1', '0e000000-0000-4000-8000-000000000002', 'editor@example.com', 'edit',
        '0a000000-0000-4000-8000-000000000001');
select tests.act_as('0e000000-0000-4000-8000-000000000002');
select is(save_board_atomic('board-1', 'By the editor', jsonb_build_array(tests.element('e1', 1)), 8,
                            p_parent_id => null, p_allow_delete_all => true),
          9, 'an editor saves a shared board');
select tests.act_as_owner();
select is((select array[user_id::text, parent_id] from boards where id = 'board-1'),
          array['0a000000-0000-4000-8000-000000000001', 'folder-1'],
          'the owner stays and only the owner places the board');
select is((select user_id from elements where board_id = 'board-1' and id = 'e1'),
          '0e000000-0000-4000-8000-000000000002'::uuid, 'an element names who last wrote it');

select tests.act_as('0a000000-0000-4000-8000-000000000001');
update boards set deleted_at = now() where id = 'folder-1';
select is(tests.refusal_as('0a000000-0000-4000-8000-000000000001',
            $$select save_board_atomic('folder-1', 'x', '[]', 1)$$),
          'PT404: Board not found or access denied | board folder-1', 'a board in the trash cannot be saved');
select is(tests.refusal_as('0a000000-0000-4000-8000-000000000001',
            $$select upsert_board_atomic('folder-1', 'x', '[]')$$),
          'PT404: Board not found or access denied | board folder-1', 'nor brought back by a creation');
select is(tests.refusal_as('0a000000-0000-4000-8000-000000000001',
            $$select save_board_atomic('board-1', 'x', jsonb_build_array(tests.element('e1')), 9, p_parent_id => 'folder-1')$$),
          'PT422: invalid_parent_board | parent folder-1 is not a live board of the same owner',
          'a parent in the trash is refused');

------------------------------------------------------------------------------
-- Direct writes to a board row
------------------------------------------------------------------------------
select tests.act_as('0a000000-0000-4000-8000-000000000001');
update boards set zoom = 2, pan_x = 3, pan_y = 4, updated_at = '2000-01-01' where id = 'board-1';
select is((select sync_version from boards where id = 'board-1'), 9, 'a viewport change does not move the version');
select is((select updated_at from boards where id = 'board-1'), now(), 'updated_at is the server''s time, whatever was sent');
update boards set sync_version = 1 where id = 'board-1';
select is((select sync_version from boards where id = 'board-1'), 9, 'a direct write never moves the version back');
select is(tests.refusal_as('0a000000-0000-4000-8000-000000000001',
            $$update boards set user_id = '0b000000-0000-4000-8000-000000000003' where id = 'board-1'$$),
          '42501: A board''s owner cannot be changed', 'a board cannot be handed to someone else');
select is(tests.refusal_as('0a000000-0000-4000-8000-000000000001',
            $$update boards set parent_id = 'child-1' where id = 'board-1'$$),
          'PT422: board_parent_cycle | child-1 is inside board-1', 'a direct move obeys the parent rules too');
select is(tests.refusal_as('0a000000-0000-4000-8000-000000000001',
            $$insert into boards (id, name, user_id, parent_id) values ('legacy-1', 'Legacy', '0a000000-0000-4000-8000-000000000001', 'not-uploaded')$$),
          'PT422: invalid_parent_board | parent not-uploaded is not a live board of the same owner',
          'so does a board created directly');

-- Element writes outside the procedures still move the board, once per
-- transaction. This whole test is one transaction, so forget the boards it
-- has already moved, as a new transaction would.
select tests.act_as('0a000000-0000-4000-8000-000000000001');
select set_config('quenza.bumped_boards', '', true);
update elements set x = 100 where board_id = 'board-1' and id = 'e1';
update elements set y = 100 where board_id = 'board-1' and id = 'e1';
select is((select sync_version from boards where id = 'board-1'), 10,
          'element changes move their board one version per transaction');
insert into elements (board_id, id, element_type, user_id, created_at, updated_at)
values ('board-1', 'direct', 'note', '0b000000-0000-4000-8000-000000000003', '2000-01-01', '2000-01-01');
select is((select array[user_id::text, (created_at = now())::text, (updated_at = now())::text]
             from elements where board_id = 'board-1' and id = 'direct'),
          array['0a000000-0000-4000-8000-000000000001', 'true', 'true'],
          'a direct element write names its writer and the server''s time, whatever was sent');

------------------------------------------------------------------------------
-- set_board_sort_keys
------------------------------------------------------------------------------
select upsert_board_atomic('board-2', 'Second', '[]');
select is(set_board_sort_keys('[{"id": "board-1", "sort_key": "a0"}, {"id": "board-2", "sort_key": "a00"}, {"id": "nope", "sort_key": "a1"}, {"id": "folder-1", "sort_key": "a2"}]'),
          array['board-1'], 'only valid keys of live boards the caller owns are accepted');
select is((select array[sort_key, sync_version::text] from boards where id = 'board-1'), array['a0', '10'],
          'the key is written and the version stays');
select is(set_board_sort_keys('[]'), '{}'::text[], 'nothing offered, nothing accepted (never null)');
select tests.act_as('0e000000-0000-4000-8000-000000000002');
select is(set_board_sort_keys('[{"id": "board-1", "sort_key": "b01"}]'), '{}'::text[], 'an editor does not order the owner''s boards');
update boards set sort_key = 'b01', zoom = 5 where id = 'board-1';
select tests.act_as_owner();
select is((select array[sort_key, zoom::text] from boards where id = 'board-1'), array['a0', '5'],
          'an editor''s direct sort key is ignored, the viewport kept');
select is(tests.refusal_as('0a000000-0000-4000-8000-000000000001',
            format('select set_board_sort_keys(%L)', (select jsonb_agg(jsonb_build_object('id', 'b' || i, 'sort_key', 'a1')) from generate_series(1, 1001) i))),
          '22023: invalid_items | at most 1000 items at once', 'more than 1000 keys at once are refused');

------------------------------------------------------------------------------
-- Removing for good (team trash, account deletion) is the service's
------------------------------------------------------------------------------
select tests.act_as_service();
delete from boards where id = 'board-1';
select is((select count(*) from elements where board_id = 'board-1'), 0::bigint,
          'a board removed for good takes its elements with it');
select tests.act_as_owner();
delete from auth.users where id = '0a000000-0000-4000-8000-000000000001';
select is((select count(*) from boards where user_id = '0a000000-0000-4000-8000-000000000001'), 0::bigint,
          'a removed account takes its profile and boards with it');

select * from finish();
rollback;
