-- A board's pictures planned, checked and recorded with one call a step
-- instead of one a picture. Each picture goes through the very procedure of
-- its step, in a savepoint of its own: a refused picture leaves the others
-- as that procedure alone would, and its refusal comes back as data (the
-- state, message and hint the procedure raised) in its place of the list.

-- One step's procedure for each entry of p_images, in order.
create or replace function private.image_step_each(p_step text, p_board_id text, p_images jsonb) returns jsonb
language plpgsql security definer set search_path = ''
as $$
declare
  item jsonb;
  answers jsonb := '[]'::jsonb;
  v_state text;
  v_message text;
  v_hint text;
begin
  if jsonb_typeof(p_images) is distinct from 'array' or jsonb_array_length(p_images) not between 1 and 50 then
    perform private.refuse(400, 'images must list 1 to 50 pictures', 'INVALID_BODY');
  end if;
  for item in select value from jsonb_array_elements(p_images) loop
    begin
      answers := answers || jsonb_build_array(case p_step
        when 'path' then public.image_upload_path(p_board_id, item->>'content_type', (item->>'size_bytes')::bigint)
        when 'check' then public.image_upload_check(p_board_id, item->>'path', item->>'upload_id')
        when 'record' then public.image_record(
          p_board_id, item->>'path', item->>'content_type', (item->>'size_bytes')::bigint, item->>'filename',
          (item->>'width')::integer, (item->>'height')::integer)
      end);
    exception when others then
      get stacked diagnostics v_state = returned_sqlstate, v_message = message_text, v_hint = pg_exception_hint;
      answers := answers || jsonb_build_array(jsonb_build_object(
        'refused', jsonb_build_object('code', v_state, 'message', v_message, 'hint', nullif(v_hint, ''))));
    end;
  end loop;
  return answers;
end
$$;

-- presign_batch: image_upload_path for each picture.
create or replace function public.image_upload_paths(p_board_id text, p_images jsonb) returns jsonb
language sql security definer set search_path = ''
as $$ select private.image_step_each('path', p_board_id, p_images) $$;

-- complete_batch: image_upload_check for each picture, then image_record for those whose bytes are right.
create or replace function public.image_upload_checks(p_board_id text, p_images jsonb) returns jsonb
language sql security definer set search_path = ''
as $$ select private.image_step_each('check', p_board_id, p_images) $$;

create or replace function public.image_records(p_board_id text, p_images jsonb) returns jsonb
language sql security definer set search_path = ''
as $$ select private.image_step_each('record', p_board_id, p_images) $$;

revoke all on function private.image_step_each(text, text, jsonb) from public, anon;
grant execute on function private.image_step_each(text, text, jsonb) to authenticated, service_role;
revoke all on function public.image_upload_paths(text, jsonb), public.image_upload_checks(text, jsonb),
  public.image_records(text, jsonb) from public, anon;
grant execute on function public.image_upload_paths(text, jsonb), public.image_upload_checks(text, jsonb),
  public.image_records(text, jsonb) to authenticated, service_role;
