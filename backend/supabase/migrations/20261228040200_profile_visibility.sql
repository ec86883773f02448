-- Sharing a board with an address let the sharer read that account's whole
-- profile row, preferences included, through the table. The sharer has no
-- need of it: the share list (manage_board_shares) names the people a board
-- is shared with. Profiles stay readable by the owner, by those a board is
-- shared with (the owner's name and address beside the shared board), and
-- by teammates.
create or replace function private.related_user_ids() returns setof uuid
language plpgsql stable security definer set search_path = ''
as $$
begin
  return query
    select b.user_id from public.boards b where b.id in (select private.boards_shared_with_me())
    union
    select tm.user_id from public.team_members tm where tm.team_id = private.my_team_id();
end
$$;
