-- The app tells the user that a deletion can be cancelled for 30 days and
-- that the data is removed for good on day 90; the requests kept 7 and 30,
-- so an account could go three weeks before the user was told it would.
alter table public.account_deletion_requests
  alter column cooloff_ends_at set default now() + interval '30 days',
  alter column scheduled_hard_delete_at set default now() + interval '90 days';
