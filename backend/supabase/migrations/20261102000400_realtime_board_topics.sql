-- Private realtime channels of a board (presence and cursors) are for those
-- who may read the board. On a hosted project the realtime service asks these
-- policies on realtime.messages; the local server asks the same helper.
do $outer$
begin
  if to_regclass('realtime.messages') is null then
    return;
  end if;
  execute $p$
    create policy "board readers receive board topics" on realtime.messages
      for select to authenticated
      using (
        realtime.messages.extension in ('broadcast', 'presence')
        and (select realtime.topic()) ~ '^quenza:(presence|broadcast):board:[A-Za-z0-9_-]{1,100}$'
        and private.can_read_board(split_part((select realtime.topic()), ':', 4))
      )
  $p$;
  execute $p$
    create policy "board readers send on board topics" on realtime.messages
      for insert to authenticated
      with check (
        realtime.messages.extension in ('broadcast', 'presence')
        and (select realtime.topic()) ~ '^quenza:(presence|broadcast):board:[A-Za-z0-9_-]{1,100}$'
        and private.can_read_board(split_part((select realtime.topic()), ':', 4))
      )
  $p$;
end
$outer$;
