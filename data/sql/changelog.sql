-- The record of every change of packaging data: which figure of which
-- article, from what to what, when (the server's time), by which operator and
-- from where (a grid edit, the report's insert of undefined articles, an
-- import with its file's name). Rows are written by a trigger on
-- articol_ambalaje, in the same transaction as the change itself, so a change
-- and its record stand or fall together, whoever makes it.
--
-- The program never creates or alters tables: the database owner runs this
-- script once (again without harm; it upgrades what an older run made).
--   psql -d <company database> -f data/sql/changelog.sql
--
-- The program tells the trigger who and from where through two settings local
-- to the writing transaction: wpelvaro.operator and wpelvaro.sursa. A change
-- made without them (psql, another program) is recorded with the database
-- user and the source "alt program".

create table if not exists articol_ambalaje_istoric (
    id             bigserial primary key,
    la             timestamptz not null default now(),
    operator       text not null,
    articol        text not null,
    coloana        text not null,
    valoare_veche  text,
    valoare_noua   text,
    sursa          text not null
);
create index if not exists articol_ambalaje_istoric_articol on articol_ambalaje_istoric (articol, la desc, id desc);

create or replace function articol_ambalaje_istoric_scrie() returns trigger
language plpgsql as $$
declare
    v_operator text := coalesce(nullif(current_setting('wpelvaro.operator', true), ''), session_user::text);
    v_sursa    text := coalesce(nullif(current_setting('wpelvaro.sursa', true), ''), 'alt program');
    v_old      jsonb := case when tg_op = 'INSERT' then '{}'::jsonb else to_jsonb(old) end;
    v_new      jsonb := case when tg_op = 'DELETE' then '{}'::jsonb else to_jsonb(new) end;
    v_articol  text := case when tg_op = 'DELETE' then old.articol else new.articol end;
begin
    -- One row per figure that changed; the article's own column records a
    -- row added (from nothing), removed (to nothing) or renamed.
    insert into articol_ambalaje_istoric (operator, articol, coloana, valoare_veche, valoare_noua, sursa)
    select v_operator, v_articol, c.key, v_old ->> c.key, v_new ->> c.key, v_sursa
      from (select key from jsonb_object_keys(v_old || v_new) as key) c
     where (c.key like 'kg\_ambalaj\_%' or c.key = 'articol')
       and (v_old ->> c.key) is distinct from (v_new ->> c.key)
     order by c.key;
    return null;
end;
$$;

-- The function above is replaced on every run; the trigger is made once.
do $$
begin
    if not exists (select 1 from pg_trigger
                    where tgname = 'articol_ambalaje_istoric' and tgrelid = 'articol_ambalaje'::regclass) then
        create trigger articol_ambalaje_istoric
            after insert or update or delete on articol_ambalaje
            for each row execute function articol_ambalaje_istoric_scrie();
    end if;
end
$$;

-- The program's user reads the record and, through the trigger, adds to it;
-- it never changes or removes what is recorded.
grant select, insert on articol_ambalaje_istoric to kav;
grant usage on sequence articol_ambalaje_istoric_id_seq to kav;
