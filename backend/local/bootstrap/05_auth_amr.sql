-- How each session was signed in (password, oauth, ...), as GoTrue keeps it
-- for the `amr` claim of every token the session's refreshes issue.
create table if not exists auth.mfa_amr_claims (
  id uuid primary key default gen_random_uuid(),
  session_id uuid not null references auth.sessions (id) on delete cascade,
  authentication_method text not null,
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now(),
  unique (session_id, authentication_method)
);
grant all on auth.mfa_amr_claims to service_role;
