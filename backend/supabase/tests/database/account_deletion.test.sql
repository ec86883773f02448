-- A deletion request keeps the promise the app makes: 30 days to cancel,
-- and nothing removed for good before day 90.
begin;
select plan(2);

select tests.create_user('dora@example.com', 'Dora', 'a1000000-0000-4000-8000-00000000000d');
insert into account_deletion_requests (user_id) values ('a1000000-0000-4000-8000-00000000000d');

select is(
  (select date_trunc('second', cooloff_ends_at - requested_at) from account_deletion_requests),
  interval '30 days',
  'the cool-off lasts 30 days'
);
select is(
  (select date_trunc('second', scheduled_hard_delete_at - requested_at) from account_deletion_requests),
  interval '90 days',
  'permanent removal is scheduled for day 90'
);

select * from finish();
rollback;
