-- Guessing a share link's password: five wrong ones a minute for a link, and
-- five for a caller across links; then the link answers 429 with the wait,
-- to the right password too, until the minute has passed.
begin;
select plan(12);

select tests.create_user('owner@example.com', 'Owner', '0a000000-0000-4000-8000-0000000000a1');
select tests.create_user('guesser@example.com', 'Guesser', '0b000000-0000-4000-8000-0000000000b1');

create temp table links (name text, link jsonb) on commit drop;
grant all on links to authenticated;

select tests.act_as('0a000000-0000-4000-8000-0000000000a1');
select upsert_board_atomic('linked', 'Linked board', jsonb_build_array(tests.element('n1', 10)));
insert into links select 'target', create_share_link('linked', 'view', 3600, 'hunter22-long', null);
insert into links select 'other-' || i, create_share_link('linked', 'view', 3600, 'other-pass-' || i, null)
  from generate_series(1, 6) i;
select tests.act_as_owner();

create function pg_temp.token(p_name text) returns text language sql as
  $$ select link->>'token' from links where name = p_name $$;

-- One try at a link as `p_who` (null: not signed in), as a request would make
-- it: 'STATUS CODE' for a refusal given as an answer, 'STATUS board-id' for
-- an opening.
create function pg_temp.try_link(p_who uuid, p_token text, p_password text) returns text
language plpgsql as $$
declare
  v_identity text[] := tests.current_identity();
  v_answer jsonb;
  v_status text;
begin
  perform set_config('response.status', '', true);
  perform set_config('response.headers', '', true);
  perform tests.act_as(p_who);
  v_answer := public.open_share_link(p_token, p_password);
  v_status := coalesce(nullif(current_setting('response.status', true), ''), '200');
  perform tests.restore_identity(v_identity);
  return v_status || ' ' || coalesce(nullif(v_answer ->> 'hint', ''), v_answer -> 'board' ->> 'id');
end
$$;

select is(array(select pg_temp.try_link(null, pg_temp.token('target'), 'guess-' || i) from generate_series(1, 5) i),
          array_fill('403 INVALID_PASSWORD'::text, array[5]), 'the first five wrong passwords are refused as wrong');
select is(pg_temp.try_link(null, pg_temp.token('target'), 'guess-6'), '429 PASSWORD_ATTEMPTS_LOCKED',
          'the sixth in the minute is refused as too many');
select ok(current_setting('response.headers', true)::jsonb -> 0 ->> 'Retry-After' ~ '^[1-9][0-9]*$',
          'with the seconds to wait in Retry-After');
select ok((select (public.open_share_link(pg_temp.token('target'), 'x') ->> 'message')) ~ '^Too many wrong passwords\. Try again in [0-9]+ seconds\.$',
          'and in the message');
select is(pg_temp.try_link('0b000000-0000-4000-8000-0000000000b1', pg_temp.token('target'), 'hunter22-long'),
          '429 PASSWORD_ATTEMPTS_LOCKED', 'while locked even the right password is refused, by anyone');
select is((select count(*) from private.share_link_password_failures f
            join share_links l on l.id = f.link_id where l.token = pg_temp.token('target')), 5::bigint,
          'refusals while locked are not counted as guesses');
select is((select use_count from share_links where token = pg_temp.token('target')), 0, 'nothing was opened');

-- A minute later the link opens again for the right password.
update private.share_link_password_failures set failed_at = failed_at - interval '61 seconds';
select is(pg_temp.try_link(null, pg_temp.token('target'), 'hunter22-long'), '200 linked',
          'once the minute has passed the right password opens the link');

-- One caller spreading guesses over many links is held back too, while
-- others still reach those links.
select is(array(select pg_temp.try_link('0b000000-0000-4000-8000-0000000000b1', pg_temp.token('other-' || i), 'wrong')
                  from generate_series(1, 5) i),
          array_fill('403 INVALID_PASSWORD'::text, array[5]), 'a signed-in guesser is refused five times over five links');
select is(pg_temp.try_link('0b000000-0000-4000-8000-0000000000b1', pg_temp.token('other-6'), 'wrong'),
          '429 PASSWORD_ATTEMPTS_LOCKED', 'the sixth guess in the minute is too many, on a link not tried before');
select is(pg_temp.try_link(null, pg_temp.token('other-6'), 'other-pass-6'), '200 linked',
          'someone else still opens that link with its password');

select is(tests.outcome_as('0b000000-0000-4000-8000-0000000000b1', 'select * from private.share_link_password_failures'),
          'error=42501: permission denied for table share_link_password_failures', 'the count of guesses is not readable');

select * from finish();
rollback;
