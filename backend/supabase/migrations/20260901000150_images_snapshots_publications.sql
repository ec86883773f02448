-- Cloud images, board snapshots, publications and their addresses, and the
-- account's own records (deletion requests, data exports, feedback).

------------------------------------------------------------------------------
-- images: one row per stored object, made by the upload function.
------------------------------------------------------------------------------
create table public.images (
  id uuid primary key default gen_random_uuid(),
  board_id text not null references public.boards (id) on delete cascade,
  user_id uuid not null references public.user_profiles (id) on delete cascade,
  storage_path text not null unique,
  content_type text not null,
  size_bytes bigint not null default 0,
  width integer,
  height integer,
  filename text,
  thumbnail_path text,
  publication_medium_path text,
  publication_large_path text,
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now(),
  deleted_at timestamptz,
  constraint images_content_type_known check (content_type in
    ('image/jpeg', 'image/png', 'image/webp', 'image/gif', 'image/bmp')),
  constraint images_size_valid check (size_bytes between 0 and 52428800),
  constraint images_storage_path_safe check (
    storage_path ~ '^[A-Za-z0-9._-]+(/[A-Za-z0-9._-]+)+$' and storage_path !~ '(^|/)\.\.?(/|$)'
    and octet_length(storage_path) <= 1024)
);
create index images_board_id_idx on public.images (board_id, storage_path);
create index images_user_id_idx on public.images (user_id);
create trigger images_touch before update on public.images
  for each row execute function private.touch_updated_at();

------------------------------------------------------------------------------
-- board_snapshots: earlier versions of a board, kept for 30 days.
------------------------------------------------------------------------------
create table public.board_snapshots (
  id text primary key default gen_random_uuid()::text,
  board_id text not null references public.boards (id) on delete cascade,
  created_at timestamptz not null default now(),
  expires_at timestamptz not null default now() + interval '30 days',
  content_hash text not null,
  element_count integer not null default 0,
  image_count integer not null default 0,
  -- Kept as the JSON text it was written as: it is only ever handed back whole.
  payload json not null,
  constraint board_snapshots_id_format check (private.is_client_id(id)),
  constraint board_snapshots_expiry_after_creation check (expires_at > created_at)
);
create index board_snapshots_board_idx on public.board_snapshots (board_id, created_at desc);

------------------------------------------------------------------------------
-- publications: a team board's read-only published copy at an address (slug).
------------------------------------------------------------------------------
create or replace function private.is_valid_slug(p_slug text) returns boolean
language sql immutable
as $$ select p_slug ~ '^[a-z0-9](?:[a-z0-9-]*[a-z0-9])?$' and char_length(p_slug) between 3 and 63 $$;

create table public.publications (
  board_id text primary key references public.boards (id) on delete cascade,
  team_id uuid not null references public.teams (id) on delete cascade,
  slug text not null unique,
  status text not null default 'published',
  published_by uuid not null references public.user_profiles (id) on delete cascade,
  content jsonb not null default '{}'::jsonb,
  content_hash text,
  published_at timestamptz not null default now(),
  updated_at timestamptz not null default now(),
  unpublished_at timestamptz,
  suspended_reason text,
  constraint publications_slug_format check (private.is_valid_slug(slug)),
  constraint publications_status_known check (status in ('published', 'suspended', 'unpublished'))
);
create index publications_team_id_idx on public.publications (team_id);
create index publications_published_by_idx on public.publications (published_by);
create trigger publications_touch before update on public.publications
  for each row execute function private.touch_updated_at();

-- Addresses nobody may take: reserved words, and slugs a publication has left
-- (a rename retires the old address so that links to it never show another
-- board).
create table public.publication_slugs (
  slug text primary key,
  kind text not null,
  board_id text references public.boards (id) on delete set null,
  team_id uuid references public.teams (id) on delete set null,
  created_at timestamptz not null default now(),
  constraint publication_slugs_kind_known check (kind in ('reserved', 'retired'))
);

insert into public.publication_slugs (slug, kind) values
  ('admin', 'reserved'), ('api', 'reserved'), ('app', 'reserved'), ('auth', 'reserved'),
  ('assets', 'reserved'), ('billing', 'reserved'), ('blog', 'reserved'), ('dashboard', 'reserved'),
  ('docs', 'reserved'), ('download', 'reserved'), ('help', 'reserved'), ('login', 'reserved'),
  ('logout', 'reserved'), ('new', 'reserved'), ('quenza', 'reserved'), ('releases', 'reserved'),
  ('settings', 'reserved'), ('shared', 'reserved'), ('signin', 'reserved'), ('signup', 'reserved'),
  ('static', 'reserved'), ('support', 'reserved'), ('www', 'reserved')
on conflict (slug) do nothing;

------------------------------------------------------------------------------
-- The account's own records.
------------------------------------------------------------------------------
create table public.account_deletion_requests (
  id uuid primary key default gen_random_uuid(),
  user_id uuid not null references auth.users (id) on delete cascade,
  status text not null default 'pending',
  requested_at timestamptz not null default now(),
  cooloff_ends_at timestamptz not null default now() + interval '7 days',
  scheduled_hard_delete_at timestamptz not null default now() + interval '30 days',
  cancelled_at timestamptz,
  completed_at timestamptz,
  constraint account_deletion_requests_status_known check (status in ('pending', 'cancelled', 'completed'))
);
create unique index account_deletion_requests_one_pending on public.account_deletion_requests (user_id)
  where status = 'pending';

create table public.data_export_log (
  id bigint generated always as identity primary key,
  user_id uuid not null references auth.users (id) on delete cascade,
  requested_at timestamptz not null default now(),
  status text not null default 'started',
  size_bytes bigint,
  constraint data_export_log_status_known check (status in ('started', 'completed', 'failed'))
);
create index data_export_log_user_idx on public.data_export_log (user_id, requested_at desc);

create table public.feedback_submissions (
  id uuid primary key default gen_random_uuid(),
  user_id uuid references auth.users (id) on delete set null,
  category text not null,
  message text not null,
  email text,
  may_contact boolean not null default false,
  steps_to_reproduce text,
  expected_result text,
  system_info jsonb,
  -- A keyed hash of the sender's address, for the rate limit; never the address itself.
  sender_key text,
  created_at timestamptz not null default now(),
  constraint feedback_submissions_message_size check (char_length(message) between 1 and 20000)
);
create index feedback_submissions_sender_idx on public.feedback_submissions (sender_key, created_at desc);

------------------------------------------------------------------------------
-- Access rules
------------------------------------------------------------------------------
alter table public.images enable row level security;
create policy "images: board readers read" on public.images
  for select to authenticated
  using (board_id in (select private.readable_board_ids()));
revoke insert, update, delete, truncate on public.images from anon, authenticated;
revoke all on public.images from anon;

alter table public.board_snapshots enable row level security;
create policy "board_snapshots: board readers read" on public.board_snapshots
  for select to authenticated
  using (board_id in (select private.readable_board_ids()));
revoke insert, update, delete, truncate on public.board_snapshots from anon, authenticated;
revoke all on public.board_snapshots from anon;

alter table public.publications enable row level security;
-- Anyone may read a live publication's copy: that is what publishing means.
create policy "publications: published copies are public" on public.publications
  for select to anon, authenticated
  using (status = 'published');
create policy "publications: publisher, board owner and team admins read" on public.publications
  for select to authenticated
  using (
    published_by = (select auth.uid())
    or board_id in (select b.id from public.boards b where b.user_id = (select auth.uid()))
    or private.is_team_admin(team_id)
  );
revoke insert, update, delete, truncate on public.publications from anon, authenticated;

alter table public.publication_slugs enable row level security;
revoke all on public.publication_slugs from anon, authenticated;

alter table public.account_deletion_requests enable row level security;
create policy "account_deletion_requests: own read" on public.account_deletion_requests
  for select to authenticated
  using (user_id = (select auth.uid()));
revoke insert, update, delete, truncate on public.account_deletion_requests from anon, authenticated;
revoke all on public.account_deletion_requests from anon;

alter table public.data_export_log enable row level security;
create policy "data_export_log: own read" on public.data_export_log
  for select to authenticated
  using (user_id = (select auth.uid()));
revoke insert, update, delete, truncate on public.data_export_log from anon, authenticated;
revoke all on public.data_export_log from anon;

alter table public.feedback_submissions enable row level security;
revoke all on public.feedback_submissions from anon, authenticated;
