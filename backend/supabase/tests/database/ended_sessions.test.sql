-- A token whose session has ended (signed out, or past its end) reaches
-- nothing: no rows on any table, no writes, no board through the helpers,
-- and every REST request is refused before it starts. Tokens that name no
-- session (the service's) keep what their role allows.
begin;

select tests.create_user('alice@example.com', 'Alice', 'a0000000-0000-4000-8000-00000000000a');
select tests.create_user('bob@example.com', 'Bob', 'b0000000-0000-4000-8000-00000000000b');
insert into auth.sessions (id, user_id) values
  ('5a000000-0000-4000-8000-0000000000a1', 'a0000000-0000-4000-8000-00000000000a'),
  ('5a000000-0000-4000-8000-0000000000a2', 'a0000000-0000-4000-8000-00000000000a'),
  ('5b000000-0000-4000-8000-0000000000b1', 'b0000000-0000-4000-8000-00000000000b');
insert into auth.sessions (id, user_id, not_after) values
  ('5a000000-0000-4000-8000-0000000000a3', 'a0000000-0000-4000-8000-00000000000a', now() - interval '1 minute');

insert into boards (id, user_id, name) values ('a-board', 'a0000000-0000-4000-8000-00000000000a', 'Alice''s');
insert into elements (board_id, id, user_id, element_type) values
  ('a-board', 'e1', 'a0000000-0000-4000-8000-00000000000a', 'note');
insert into share_links (board_id, token, expires_at, created_by) values
  ('a-board', 'a-token', now() + interval '1 day', 'a0000000-0000-4000-8000-00000000000a');

-- Alice signs out of her first session.
delete from auth.sessions where id = '5a000000-0000-4000-8000-0000000000a1';

create temporary table cases (n serial, session text, statement text, expected text);
insert into cases (session, statement, expected) values
  -- Her other session goes on as before.
  ('5a000000-0000-4000-8000-0000000000a2', $$select 1 from boards$$, 'rows=1'),
  ('5a000000-0000-4000-8000-0000000000a2', $$select 1 from elements$$, 'rows=1'),
  ('5a000000-0000-4000-8000-0000000000a2', $$update boards set zoom = 2 where id = 'a-board'$$, 'affected=1'),
  ('5a000000-0000-4000-8000-0000000000a2', $q$do $d$ begin perform private.refuse_ended_session(); end $d$$q$, 'affected=0'),
  ('5a000000-0000-4000-8000-0000000000a2', $$select 1 where private.can_read_board('a-board') and private.can_write_board('a-board')$$, 'rows=1'),
  -- The signed-out one reads nothing ...
  ('5a000000-0000-4000-8000-0000000000a1', $$select 1 from boards$$, 'rows=0'),
  ('5a000000-0000-4000-8000-0000000000a1', $$select 1 from elements$$, 'rows=0'),
  ('5a000000-0000-4000-8000-0000000000a1', $$select 1 from user_profiles$$, 'rows=0'),
  ('5a000000-0000-4000-8000-0000000000a1', $$select 1 from share_links$$, 'rows=0'),
  -- ... writes nothing ...
  ('5a000000-0000-4000-8000-0000000000a1', $$update boards set name = 'x' where id = 'a-board'$$, 'affected=0'),
  ('5a000000-0000-4000-8000-0000000000a1', $$update user_profiles set preferences = '{}' where id = 'a0000000-0000-4000-8000-00000000000a'$$, 'affected=0'),
  ('5a000000-0000-4000-8000-0000000000a1', $$delete from share_links$$, 'affected=0'),
  ('5a000000-0000-4000-8000-0000000000a1', $$insert into boards (id, name) values ('ghost', 'Ghost')$$,
   'error=42501: new row violates row-level security policy "boards: live sessions only" for table "boards"'),
  ('5a000000-0000-4000-8000-0000000000a1', $$select save_board_atomic('a-board', 'x', '[]', 1, null, null, true)$$,
   'error=PT404: Board not found or access denied'),
  -- ... gets no board from the helpers, and is refused before any request.
  ('5a000000-0000-4000-8000-0000000000a1', $$select 1 where private.can_read_board('a-board') or private.can_write_board('a-board')$$, 'rows=0'),
  ('5a000000-0000-4000-8000-0000000000a1', $q$do $d$ begin perform private.refuse_ended_session(); end $d$$q$, 'error=PT401: This session has ended. Sign in again.'),
  -- A session past its end, someone else's session, and a session id that is no id count as ended.
  ('5a000000-0000-4000-8000-0000000000a3', $$select 1 from boards$$, 'rows=0'),
  ('5b000000-0000-4000-8000-0000000000b1', $$select 1 from boards$$, 'rows=0'),
  ('not-a-session', $q$do $d$ begin perform private.refuse_ended_session(); end $d$$q$, 'error=PT401: This session has ended. Sign in again.');

select plan((select count(*) from cases)::integer + 3);

-- Each as Alice, with a token of the case's session.
select is(tests.outcome_as('a0000000-0000-4000-8000-00000000000a', c.statement, c.session), c.expected,
          format('%s: %s', c.session, left(c.statement, 100)))
  from cases c order by c.n;

-- The service's key names no session and still reaches everything.
select tests.act_as_service();
select is((select count(*) from boards), 1::bigint, 'the service role still reads the boards');
select lives_ok($$select private.refuse_ended_session()$$, 'and is not refused');
select tests.act_as_owner();

select ok((select bool_or(c = 'pgrst.db_pre_request=private.refuse_ended_session')
             from pg_db_role_setting s join pg_roles r on r.oid = s.setrole, unnest(s.setconfig) c
            where r.rolname = 'authenticator'),
          'every REST request asks for the session first');

select * from finish();
rollback;
