-- Teams are made by the project's operator (the app has no way to make one):
-- with the secret key, POST /rest/v1/rpc/create_team {p_name, p_owner_email}.
create or replace function public.create_team(p_name text, p_owner_email text) returns jsonb
language plpgsql security definer set search_path = ''
as $$
declare
  owner uuid;
  team public.teams;
  trimmed text := btrim(coalesce(p_name, ''));
begin
  if octet_length(trimmed) < 1 or octet_length(trimmed) > 100 then
    perform private.refuse(400, 'Team name must be between 1 and 100 characters', 'INVALID_NAME');
  end if;
  select u.id into owner from auth.users u where lower(u.email) = lower(btrim(p_owner_email)) and u.deleted_at is null;
  if owner is null or not exists (select 1 from public.user_profiles p where p.id = owner) then
    perform private.refuse(404, 'User not found', 'USER_NOT_FOUND');
  end if;
  if exists (select 1 from public.team_members tm where tm.user_id = owner) then
    perform private.refuse(409, 'User is already a member of a team', 'MEMBER_OF_OTHER_TEAM');
  end if;
  insert into public.teams (name, owner_id) values (trimmed, owner) returning * into team;
  insert into public.team_members (team_id, user_id, role, status) values (team.id, owner, 'owner', 'active');
  return jsonb_build_object('id', team.id, 'name', team.name, 'owner_id', team.owner_id, 'created_at', team.created_at);
end
$$;

revoke all on function public.create_team(text, text) from public, anon, authenticated;
grant execute on function public.create_team(text, text) to service_role;
