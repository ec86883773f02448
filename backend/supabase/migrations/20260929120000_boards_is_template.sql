-- Boards can be templates: a template syncs like any board and is offered
-- as the starting point of new ones.
alter table public.boards add column is_template boolean not null default false;
