-- A batch of a board's pictures planned or recorded in one call answers
-- and leaves the tables exactly as each picture's own procedure, one after
-- another, does: the same paths or refusals in the same places, the same
-- image rows, the same pending uploads left. Each case runs both roads from
-- the same start and compares them; a few answers are also checked as such.
begin;
select plan(27);

select tests.create_user('alice@example.com', 'Alice', 'a0000000-0000-4000-8000-00000000000a');
select tests.create_user('bob@example.com', 'Bob', 'b0000000-0000-4000-8000-00000000000b');
select tests.create_user('eve@example.com', 'Eve', 'e0000000-0000-4000-8000-00000000000e');
insert into boards (id, user_id, name) values
  ('a-board', 'a0000000-0000-4000-8000-00000000000a', 'Alice''s'),
  ('e-board', 'e0000000-0000-4000-8000-00000000000e', 'Eve''s');
-- Bob edits Alice's board; Eve is a stranger to it.
insert into board_shares (board_id, shared_with_id, shared_with_email, access_level, shared_by) values
  ('a-board', 'b0000000-0000-4000-8000-00000000000b', 'bob@example.com', 'edit', 'a0000000-0000-4000-8000-00000000000a');

-- Pending uploads: Alice's three, Bob's one in her board, Eve's one in hers,
-- and one of Alice's whose path already names a stored picture.
insert into private.image_uploads (storage_path, board_id, user_id) values
  ('a0000000-0000-4000-8000-00000000000a/a-board/11111111111111111111111111111111.png', 'a-board', 'a0000000-0000-4000-8000-00000000000a'),
  ('a0000000-0000-4000-8000-00000000000a/a-board/22222222222222222222222222222222.png', 'a-board', 'a0000000-0000-4000-8000-00000000000a'),
  ('a0000000-0000-4000-8000-00000000000a/a-board/33333333333333333333333333333333.png', 'a-board', 'a0000000-0000-4000-8000-00000000000a'),
  ('a0000000-0000-4000-8000-00000000000a/a-board/bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb.png', 'a-board', 'b0000000-0000-4000-8000-00000000000b'),
  ('e0000000-0000-4000-8000-00000000000e/e-board/eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee.png', 'e-board', 'e0000000-0000-4000-8000-00000000000e'),
  ('a0000000-0000-4000-8000-00000000000a/a-board/44444444444444444444444444444444.png', 'a-board', 'a0000000-0000-4000-8000-00000000000a');
insert into images (board_id, user_id, storage_path, content_type, size_bytes) values
  ('a-board', 'a0000000-0000-4000-8000-00000000000a', 'a0000000-0000-4000-8000-00000000000a/a-board/44444444444444444444444444444444.png', 'image/png', 5);

-- What one road gives as `p_user`: its answers, then the image rows and the
-- pending uploads it leaves (a planned path's random part written as X),
-- all undone before it returns.
create function pg_temp.road(p_fast boolean, p_step text, p_user uuid, p_board text, p_images jsonb) returns jsonb
language plpgsql
as $$
declare
  outcome jsonb;
  answers jsonb;
begin
  begin
    perform tests.act_as(p_user);
    if p_fast and p_step = 'path' then
      answers := public.image_upload_paths(p_board, p_images);
    elsif p_fast then
      answers := public.image_records(p_board, p_images);
    else
      answers := private.image_step_each(p_step, p_board, p_images);
    end if;
    perform tests.act_as_owner();
    outcome := jsonb_build_object(
      'answers', case when p_step = 'path' then regexp_replace(answers::text, '/[0-9a-f]{32}\.', '/X.', 'g')::jsonb else answers end,
      'images', (select jsonb_agg(jsonb_build_array(i.board_id, i.user_id, i.storage_path, i.content_type, i.size_bytes,
                                                    i.filename, i.width, i.height, i.deleted_at)
                                  order by i.storage_path) from public.images i),
      'pending', (select jsonb_agg(jsonb_build_array(p.path, p.board_id, p.user_id, p.upload_id) order by p.path, p.user_id)
                    from (select case when p_step = 'path' then regexp_replace(u.storage_path, '/[0-9a-f]{32}\.', '/X.')
                                      else u.storage_path end as path, u.board_id, u.user_id, u.upload_id
                            from private.image_uploads u) p));
    raise exception 'undone' using errcode = 'QZ001';
  exception when sqlstate 'QZ001' then
    null;
  end;
  return outcome;
end
$$;

create temporary table cases (n serial, step text, caller uuid, board text, images jsonb, what text);
insert into cases (step, caller, board, images, what) values
  ('path', 'a0000000-0000-4000-8000-00000000000a', 'a-board',
   '[{"content_type":"image/png","size_bytes":10},{"content_type":"image/jpeg","size_bytes":52428800},
     {"content_type":"image/webp","size_bytes":1},{"content_type":"image/gif","size_bytes":3}]',
   'the owner plans four pictures of each accepted type'),
  ('path', 'b0000000-0000-4000-8000-00000000000b', 'a-board',
   '[{"content_type":"image/png","size_bytes":10},{"content_type":"image/svg+xml","size_bytes":10},
     {"content_type":"image/png","size_bytes":0},{"content_type":"image/png","size_bytes":52428801},
     {"content_type":"image/png"},{"size_bytes":10},{"content_type":"image/png","size_bytes":null}]',
   'an editor plans one good picture among each kind of refused one'),
  ('path', 'a0000000-0000-4000-8000-00000000000a', 'a-board',
   '[{"content_type":"image/svg+xml","size_bytes":10},{"content_type":"text/plain","size_bytes":10}]',
   'a batch with no picture to plan'),
  ('path', 'e0000000-0000-4000-8000-00000000000e', 'a-board',
   '[{"content_type":"image/png","size_bytes":10},{"content_type":"image/png","size_bytes":11}]',
   'a stranger plans nothing in another''s board'),
  ('path', 'a0000000-0000-4000-8000-00000000000a', 'no-such-board',
   '[{"content_type":"image/png","size_bytes":10}]', 'no such board'),
  ('path', 'a0000000-0000-4000-8000-00000000000a', 'a-board',
   '[{"content_type":"image/png","size_bytes":10},"a picture",{"content_type":"image/png","size_bytes":1.5},
     {"content_type":"image/png","size_bytes":"12"},{"content_type":"image/png","size_bytes":99999999999999999999}]',
   'entries that are not plain objects of integers'),
  ('record', 'a0000000-0000-4000-8000-00000000000a', 'a-board',
   '[{"path":"a0000000-0000-4000-8000-00000000000a/a-board/11111111111111111111111111111111.png","content_type":"image/png",
      "size_bytes":100,"filename":"one.png","width":640,"height":480},
     {"path":"a0000000-0000-4000-8000-00000000000a/a-board/22222222222222222222222222222222.png","content_type":"image/png",
      "size_bytes":200}]',
   'the owner records two of her pending uploads'),
  ('record', 'a0000000-0000-4000-8000-00000000000a', 'a-board',
   '[{"path":"a0000000-0000-4000-8000-00000000000a/a-board/11111111111111111111111111111111.png","content_type":"image/png",
      "size_bytes":100,"filename":"a name longer than its column keeps: 0123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789"},
     {"path":"e0000000-0000-4000-8000-00000000000e/e-board/eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee.png","content_type":"image/png","size_bytes":1},
     {"path":"a0000000-0000-4000-8000-00000000000a/a-board/99999999999999999999999999999999.png","content_type":"image/png","size_bytes":1},
     {"path":"a0000000-0000-4000-8000-00000000000a/a-board/bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb.png","content_type":"image/png","size_bytes":1},
     {"path":"a0000000-0000-4000-8000-00000000000a/a-board/22222222222222222222222222222222.png","content_type":"image/bmp","size_bytes":1},
     {"path":"a0000000-0000-4000-8000-00000000000a/a-board/33333333333333333333333333333333.png","content_type":"image/png","size_bytes":0},
     {"path":"a0000000-0000-4000-8000-00000000000a/a-board/44444444444444444444444444444444.png","content_type":"image/png","size_bytes":9},
     {"path":"../a-board/x.png","content_type":"image/png","size_bytes":1}]',
   'the owner records one good upload among each kind of refused one'),
  ('record', 'a0000000-0000-4000-8000-00000000000a', 'a-board',
   '[{"path":"a0000000-0000-4000-8000-00000000000a/a-board/11111111111111111111111111111111.png","content_type":"image/png","size_bytes":1,"width":0},
     {"path":"a0000000-0000-4000-8000-00000000000a/a-board/22222222222222222222222222222222.png","content_type":"image/png","size_bytes":1,"height":100001},
     {"path":"a0000000-0000-4000-8000-00000000000a/a-board/33333333333333333333333333333333.png","content_type":"image/png","size_bytes":1,"width":100000,"height":1}]',
   'dimensions out of range, and the largest in range'),
  ('record', 'b0000000-0000-4000-8000-00000000000b', 'a-board',
   '[{"path":"a0000000-0000-4000-8000-00000000000a/a-board/bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb.png","content_type":"image/png","size_bytes":7},
     {"path":"a0000000-0000-4000-8000-00000000000a/a-board/11111111111111111111111111111111.png","content_type":"image/png","size_bytes":7}]',
   'an editor records his own upload and none of the owner''s'),
  ('record', 'e0000000-0000-4000-8000-00000000000e', 'a-board',
   '[{"path":"a0000000-0000-4000-8000-00000000000a/a-board/11111111111111111111111111111111.png","content_type":"image/png","size_bytes":7}]',
   'a stranger records nothing in another''s board'),
  ('record', 'e0000000-0000-4000-8000-00000000000e', 'e-board',
   '[{"path":"a0000000-0000-4000-8000-00000000000a/a-board/11111111111111111111111111111111.png","content_type":"image/png","size_bytes":7},
     {"path":"e0000000-0000-4000-8000-00000000000e/e-board/eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee.png","content_type":"image/png","size_bytes":7}]',
   'a stranger names another''s upload in her own board'),
  ('record', 'a0000000-0000-4000-8000-00000000000a', 'a-board',
   '[{"path":"a0000000-0000-4000-8000-00000000000a/a-board/11111111111111111111111111111111.png","content_type":"image/png","size_bytes":7},
     {"path":"a0000000-0000-4000-8000-00000000000a/a-board/11111111111111111111111111111111.png","content_type":"image/png","size_bytes":7},
     {"path":"a0000000-0000-4000-8000-00000000000a/a-board/22222222222222222222222222222222.png","content_type":"image/png","size_bytes":7,"width":1.5},
     {"content_type":"image/png","size_bytes":7}, 7]',
   'a path given twice, a width that is no integer, no path, no object');
grant select on cases to authenticated;

select is(pg_temp.road(true, c.step, c.caller, c.board, c.images), pg_temp.road(false, c.step, c.caller, c.board, c.images),
          format('%s: %s', c.step, c.what))
  from cases c order by c.n;

-- The answers themselves, in a few of those cases.
create temporary table answers as
  select c.n, pg_temp.road(true, c.step, c.caller, c.board, c.images)->'answers' as a from cases c;
select is((select jsonb_agg(x->>'path' ~ '^a0000000-0000-4000-8000-00000000000a/a-board/X\.(png|jpg|webp|gif)$') from answers, jsonb_array_elements(a) x where n = 1),
          '[true, true, true, true]', 'each planned picture gets a path of its own type in the board''s folder');
select is((select a from answers where n = 1)->>1, '{"path": "a0000000-0000-4000-8000-00000000000a/a-board/X.jpg"}', 'a JPEG is planned as .jpg');
select is((select jsonb_agg(coalesce(x->'refused'->>'hint', 'planned')) from answers, jsonb_array_elements(a) x where n = 2),
          '["planned", "image_unsupported", "image_unsupported", "image_unsupported", "image_unsupported", "image_unsupported", "image_unsupported"]',
          'an editor''s good picture is planned, each refused one refused as unsupported');
select is((select jsonb_agg(x->'refused'->>'code') from answers, jsonb_array_elements(a) x where n = 4), '["PT404", "PT404"]',
          'a stranger''s pictures are refused as not found');
select is((select jsonb_agg(coalesce(x->'refused'->>'hint', x->>'path')) from answers, jsonb_array_elements(a) x where n = 8),
          '["a0000000-0000-4000-8000-00000000000a/a-board/11111111111111111111111111111111.png", "PATH_INVALID", "UPLOAD_NOT_FOUND",
            "UPLOAD_NOT_FOUND", "image_unsupported", "image_unsupported", "PATH_INVALID", "PATH_INVALID"]'::jsonb,
          'one recorded; another''s folder, no upload, another''s upload, a wrong type, no bytes, a stored picture, a bad path refused');
select is((select jsonb_agg(x->'refused'->>'code') from answers, jsonb_array_elements(a) x where n = 8) ->> 6, 'PT409',
          'a pending path that names a stored picture is refused as taken');
select is((select jsonb_agg(coalesce(x->'refused'->>'code', 'recorded')) from answers, jsonb_array_elements(a) x where n = 10),
          '["recorded", "PT404"]', 'an editor records his own upload only');
select is((select a from answers where n = 11)->0->'refused'->>'code', 'PT404', 'a stranger records nothing in another''s board');
select is((select jsonb_agg(coalesce(x->'refused'->>'hint', 'recorded')) from answers, jsonb_array_elements(a) x where n = 12),
          '["PATH_INVALID", "recorded"]', 'in her own board, a stranger records her own upload and not another''s');

-- Done for real, the owner's record stores her picture once and ends its pending upload.
select tests.act_as('a0000000-0000-4000-8000-00000000000a');
select is(public.image_records('a-board', (select images from cases where n = 7)),
          '[{"path": "a0000000-0000-4000-8000-00000000000a/a-board/11111111111111111111111111111111.png"},
            {"path": "a0000000-0000-4000-8000-00000000000a/a-board/22222222222222222222222222222222.png"}]',
          'a record answers each picture''s path');
select is(public.image_records('a-board', (select images from cases where n = 7))->0->'refused'->>'hint', 'UPLOAD_NOT_FOUND',
          'recorded once, a picture is no longer pending');
select tests.act_as_owner();
select is((select count(*) from public.images where board_id = 'a-board')::int, 3, 'two pictures stored beside the one there');
select is((select count(*) from private.image_uploads where board_id = 'a-board')::int, 3, 'their pending uploads ended, the others kept');
select is((select jsonb_build_array(filename, width, height, size_bytes, user_id) from public.images
            where storage_path = 'a0000000-0000-4000-8000-00000000000a/a-board/11111111111111111111111111111111.png'),
          '["one.png", 640, 480, 100, "a0000000-0000-4000-8000-00000000000a"]', 'its name, size and dimensions as given, the caller as its uploader');

select * from finish();
rollback;
