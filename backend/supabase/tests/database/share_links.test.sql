-- Share links opened by anyone who holds them: only while the link is good,
-- only with the right password, and never showing the password's hash.
begin;
select plan(12);

select tests.create_user('owner@example.com', 'Owner', '0a000000-0000-4000-8000-0000000000a1');

create temp table links (name text, link jsonb) on commit drop;
grant all on links to authenticated;

select tests.act_as('0a000000-0000-4000-8000-0000000000a1');
select upsert_board_atomic('linked', 'Linked board', jsonb_build_array(tests.element('n1', 10)));
insert into links values
  ('open', create_share_link('linked', 'view', 3600, null, null)),
  ('locked', create_share_link('linked', 'view', 3600, 'hunter22-long', null)),
  ('once', create_share_link('linked', 'view', 3600, null, 1));
select tests.act_as_owner();

create function pg_temp.token(p_name text) returns text language sql as
  $$ select link->>'token' from links where name = p_name $$;

-- The link opened by someone who is not signed in.
create function pg_temp.open_anonymously(p_token text, p_password text default null) returns jsonb
language plpgsql as $$
declare
  v_identity text[] := tests.current_identity();
  v_answer jsonb;
begin
  perform tests.act_as(null);
  v_answer := public.open_share_link(p_token, p_password);
  perform tests.restore_identity(v_identity);
  return v_answer;
end
$$;

select is((pg_temp.open_anonymously(pg_temp.token('open')))->'board'->>'name', 'Linked board',
          'a link without a password opens for anyone');
select is(jsonb_array_length((pg_temp.open_anonymously(pg_temp.token('open')))->'elements'), 1,
          'the opened link carries the live elements');
select is(tests.refusal_as(null, format($$select open_share_link(%L)$$, pg_temp.token('locked'))),
          'PT401: This link needs a password', 'a password link without the password is refused');
-- A wrong password is answered rather than raised, so that the guess is counted.
select is(pg_temp.open_anonymously(pg_temp.token('locked'), 'wrong-password') || jsonb_build_object('status', current_setting('response.status', true)),
          '{"code": "PT403", "hint": "INVALID_PASSWORD", "status": "403", "details": null, "message": "Incorrect password"}'::jsonb,
          'a wrong password is refused');
select is((pg_temp.open_anonymously(pg_temp.token('locked'), 'hunter22-long'))->'board'->>'id', 'linked',
          'the right password opens the link');
select ok(position('$2' in (pg_temp.open_anonymously(pg_temp.token('locked'), 'hunter22-long'))::text) = 0,
          'the answer carries no password hash');
select is(tests.refusal_as(null, $$select open_share_link('no-such-token')$$),
          'PT404: This link has expired or does not exist', 'an unknown token is refused');
select is((pg_temp.open_anonymously(pg_temp.token('once')))->'board'->>'id', 'linked', 'a one-use link opens once');
select is(tests.refusal_as(null, format($$select open_share_link(%L)$$, pg_temp.token('once'))),
          'PT404: This link has expired or does not exist', 'and not a second time');
select is(tests.outcome_as(null, 'select * from share_links'), 'error=42501: permission denied for table share_links',
          'anonymous callers cannot read the links table');

update share_links set expires_at = now() - interval '1 second' where token = pg_temp.token('open');
select is(tests.refusal_as(null, format($$select open_share_link(%L)$$, pg_temp.token('open'))),
          'PT404: This link has expired or does not exist', 'an expired link is refused');
select is((select use_count from share_links where token = pg_temp.token('locked')), 2,
          'only the openings that succeeded were counted');

select * from finish();
rollback;
