-- The rows that give a user access to boards reach that user live: a board
-- shared with them, a share taken back, a team they were put in or taken out
-- of. A deleted share must still name its recipient in the change stream
-- (the recipient can no longer read the row, and the subscription filters on
-- it), so its whole old row travels with its changes; a team membership's key
-- already names its user.
alter table public.board_shares replica identity full;

alter publication supabase_realtime add table public.board_shares, public.team_members;
