-- Account deletion, data export and feedback: the rules behind delete-my-data,
-- cancel-deletion, export-my-data and submit-feedback.

-- Failed password confirmations, to stop guessing. Not reachable through the API.
create table private.password_check_failures (
  id bigint generated always as identity primary key,
  user_id uuid not null references auth.users (id) on delete cascade,
  failed_at timestamptz not null default now()
);
create index password_check_failures_user_idx on private.password_check_failures (user_id, failed_at desc);
revoke all on private.password_check_failures from public, anon, authenticated;

-- When the session behind the caller's token was signed in (its amr claim),
-- else when the token was issued.
create or replace function private.signed_in_at() returns timestamptz
language sql stable
as $$
  select to_timestamp(coalesce(
    (select max((a ->> 'timestamp')::double precision)
       from jsonb_array_elements(case when jsonb_typeof(auth.jwt() -> 'amr') = 'array' then auth.jwt() -> 'amr' else '[]'::jsonb end) a
      where jsonb_typeof(a -> 'timestamp') = 'number'),
    nullif(auth.jwt() ->> 'iat', '')::double precision))
$$;

create or replace function private.deletion_request_json(r public.account_deletion_requests) returns jsonb
language sql immutable
as $$
  select case when r.id is null then null else jsonb_build_object(
    'id', r.id, 'requestedAt', r.requested_at, 'cooloffEndsAt', r.cooloff_ends_at,
    'scheduledHardDeleteAt', r.scheduled_hard_delete_at) end
$$;

create or replace function public.account_deletion_status() returns jsonb
language plpgsql stable security definer set search_path = ''
as $$
declare
  me uuid := auth.uid();
  req public.account_deletion_requests;
  has_password boolean;
  providers jsonb;
  signed_in timestamptz := private.signed_in_at();
begin
  if me is null then
    perform private.refuse(401, 'Authentication required', 'AUTH_REQUIRED');
  end if;
  select r.* into req from public.account_deletion_requests r where r.user_id = me and r.status = 'pending';
  select coalesce(u.encrypted_password, '') <> '' into has_password from auth.users u where u.id = me;
  select coalesce(jsonb_agg(distinct i.provider) filter (where i.provider <> 'email'), '["google"]'::jsonb)
    into providers from auth.identities i where i.user_id = me;
  if providers = '[]'::jsonb then
    providers := '["google"]'::jsonb;
  end if;
  return jsonb_build_object(
    'hasPendingDeletion', req.id is not null,
    'request', private.deletion_request_json(req),
    'confirmation', case when has_password then jsonb_build_object('method', 'password')
                         else jsonb_strip_nulls(jsonb_build_object('method', 'reauth', 'providers', providers,
                              'recentSignInExpiresAt', case when signed_in + interval '10 minutes' > now()
                                                            then signed_in + interval '10 minutes' end)) end);
end
$$;

-- Asks for the account to be deleted after a cool-off. Answers { request } or
-- { refusal: CODE } (a refusal is an answer, not an error, so that a wrong
-- password is counted).
create or replace function public.request_account_deletion(p_password text default null) returns jsonb
language plpgsql security definer set search_path = ''
as $$
declare
  me uuid := auth.uid();
  stored text;
  req public.account_deletion_requests;
begin
  if me is null then
    perform private.refuse(401, 'Authentication required', 'AUTH_REQUIRED');
  end if;
  if exists (select 1 from public.account_deletion_requests r where r.user_id = me and r.status = 'pending') then
    perform private.refuse(409, 'A deletion request already exists.', 'DELETION_ALREADY_REQUESTED');
  end if;
  if (select count(*) from public.account_deletion_requests r
       where r.user_id = me and r.requested_at > now() - interval '1 day') >= 5 then
    perform private.refuse(429, 'Rate limit exceeded. Please try again later.', 'RATE_LIMITED');
  end if;
  select coalesce(u.encrypted_password, '') into stored from auth.users u where u.id = me;
  if stored <> '' then
    if p_password is null or p_password = '' then
      return jsonb_build_object('refusal', 'PASSWORD_REQUIRED');
    end if;
    if (select count(*) from private.password_check_failures f
         where f.user_id = me and f.failed_at > now() - interval '1 hour') >= 5 then
      return jsonb_build_object('refusal', 'PASSWORD_ATTEMPTS_LOCKED');
    end if;
    if extensions.crypt(p_password, stored) <> stored then
      insert into private.password_check_failures (user_id) values (me);
      return jsonb_build_object('refusal', 'INVALID_PASSWORD');
    end if;
    delete from private.password_check_failures where user_id = me;
  elsif coalesce(private.signed_in_at(), '-infinity') < now() - interval '10 minutes' then
    return jsonb_build_object('refusal', 'REAUTH_REQUIRED');
  end if;
  insert into public.account_deletion_requests (user_id) values (me) returning * into req;
  return jsonb_build_object('request', private.deletion_request_json(req));
end
$$;

create or replace function public.cancel_account_deletion(p_request_id text) returns jsonb
language plpgsql security definer set search_path = ''
as $$
declare
  req public.account_deletion_requests;
begin
  if auth.uid() is null then
    perform private.refuse(401, 'Authentication required', 'AUTH_REQUIRED');
  end if;
  update public.account_deletion_requests r set status = 'cancelled', cancelled_at = now()
   where r.id = private.uuid_or_null(p_request_id) and r.user_id = auth.uid() and r.status = 'pending'
   returning * into req;
  if req.id is null then
    perform private.refuse(404, 'Deletion request not found', 'DELETION_REQUEST_NOT_FOUND');
  end if;
  return jsonb_build_object('success', true, 'request', private.deletion_request_json(req));
end
$$;

-- Everything the account holds, read in one snapshot, at most once a day.
create or replace function public.export_my_data() returns jsonb
language plpgsql security definer set search_path = ''
as $$
declare
  me uuid := auth.uid();
  result jsonb;
  size bigint;
begin
  if me is null then
    perform private.refuse(401, 'Authentication required', 'AUTH_REQUIRED');
  end if;
  if exists (select 1 from public.data_export_log l
              where l.user_id = me and l.status = 'completed' and l.requested_at > now() - interval '24 hours') then
    perform private.refuse(429, 'You can export once every 24 hours.', 'EXPORT_RATE_LIMITED');
  end if;
  set local statement_timeout = '100s';
  select jsonb_build_object(
    'format', 'quenza-account-export', 'version', 1, 'exported_at', now(),
    'account', (select jsonb_build_object('id', u.id, 'email', u.email, 'created_at', u.created_at,
                                          'last_sign_in_at', u.last_sign_in_at) from auth.users u where u.id = me),
    'profile', (select to_jsonb(p) from public.user_profiles p where p.id = me),
    'boards', coalesce((select jsonb_agg(to_jsonb(b) || jsonb_build_object('elements', coalesce((
                  select jsonb_agg(to_jsonb(e) order by e.z_index, e.id) from public.elements e where e.board_id = b.id), '[]'::jsonb))
                order by b.created_at, b.id)
                from public.boards b where b.user_id = me), '[]'::jsonb),
    'images', coalesce((select jsonb_agg(to_jsonb(i) order by i.created_at, i.id) from public.images i where i.user_id = me), '[]'::jsonb),
    'shares_given', coalesce((select jsonb_agg(to_jsonb(s) order by s.created_at) from public.board_shares s where s.shared_by = me), '[]'::jsonb),
    'shares_received', coalesce((select jsonb_agg(to_jsonb(s) order by s.created_at) from public.board_shares s where s.shared_with_id = me), '[]'::jsonb),
    'share_links', coalesce((select jsonb_agg(to_jsonb(l) - 'password_hash' order by l.created_at) from public.share_links l where l.created_by = me), '[]'::jsonb),
    'team_memberships', coalesce((select jsonb_agg(jsonb_build_object('team_id', tm.team_id, 'team_name', t.name, 'role', tm.role,
                                                                      'status', tm.status, 'joined_at', tm.joined_at))
                                  from public.team_members tm join public.teams t on t.id = tm.team_id where tm.user_id = me), '[]'::jsonb),
    'publications', coalesce((select jsonb_agg(to_jsonb(p) - 'content' order by p.published_at) from public.publications p where p.published_by = me), '[]'::jsonb),
    'deletion_requests', coalesce((select jsonb_agg(to_jsonb(r) order by r.requested_at) from public.account_deletion_requests r where r.user_id = me), '[]'::jsonb)
  ) into result;
  size := octet_length(result::text);
  if size > 104857600 then
    perform private.refuse(413, 'Your account is too large to export here. Contact support and we will send it to you.', 'EXPORT_TOO_LARGE');
  end if;
  insert into public.data_export_log (user_id, status, size_bytes) values (me, 'completed', size);
  return result;
end
$$;

-- Feedback arrives without an account; the function calls this with the
-- service key and a hash of where the request came from.
create or replace function public.submit_feedback(
  p_sender_key text,
  p_category text,
  p_message text,
  p_email text default null,
  p_may_contact boolean default false,
  p_steps_to_reproduce text default null,
  p_expected_result text default null,
  p_system_info jsonb default null
) returns jsonb
language plpgsql security definer set search_path = ''
as $$
begin
  if (select count(*) from public.feedback_submissions f
       where f.sender_key = p_sender_key and f.created_at > now() - interval '1 hour') >= 5
     or (select count(*) from public.feedback_submissions f where f.created_at > now() - interval '1 minute') >= 60 then
    perform private.refuse(429, 'Too many feedback reports. Please try again later.', 'RATE_LIMITED');
  end if;
  insert into public.feedback_submissions (category, message, email, may_contact, steps_to_reproduce, expected_result,
                                           system_info, sender_key)
  values (p_category, p_message, nullif(p_email, ''), coalesce(p_may_contact, false), p_steps_to_reproduce,
          p_expected_result, p_system_info, p_sender_key);
  return jsonb_build_object('success', true);
end
$$;

revoke all on function public.account_deletion_status(), public.request_account_deletion(text),
  public.cancel_account_deletion(text), public.export_my_data() from public, anon;
grant execute on function public.account_deletion_status(), public.request_account_deletion(text),
  public.cancel_account_deletion(text), public.export_my_data() to authenticated, service_role;
revoke all on function public.submit_feedback(text, text, text, text, boolean, text, text, jsonb) from public, anon, authenticated;
grant execute on function public.submit_feedback(text, text, text, text, boolean, text, text, jsonb) to service_role;
revoke all on function private.signed_in_at(), private.deletion_request_json(public.account_deletion_requests) from public;
