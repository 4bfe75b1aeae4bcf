-- The record of filed packaging declarations: what was declared for a period,
-- by whom and when, so that a later correction of an article's packaging
-- cannot change what an inspector is shown as filed. The program reads and
-- writes these tables but never creates them: the database owner runs this
-- script once (see README.md, "Declared periods"); run again, it upgrades
-- tables an older version made and leaves their declarations as they were.
--   psql -d <company database> -f data/sql/declaration.sql

set client_min_messages = warning;

create table if not exists declaratie_ambalaje (
    id             bigserial primary key,
    perioada_de    date not null,
    perioada_pana  date not null,
    versiune       integer not null check (versiune >= 1),
    -- The first declaration of a period is the initial one; every later one corrects it.
    rectificativa  boolean not null,
    operator       text not null,
    declarat_la    timestamptz not null default now(),
    nota           text not null default '',
    linii          integer not null,
    -- The nine sums of the report's footer, in kilograms, as the summary showed them.
    kg_primar_hartie            numeric(18,3) not null,
    kg_primar_plastic_pet       numeric(18,3) not null,
    kg_primar_plastic_altele    numeric(18,3) not null,
    kg_primar_sticla            numeric(18,3) not null,
    kg_primar_metal             numeric(18,3) not null,
    kg_primar_aluminiu          numeric(18,3) not null,
    kg_primar_lemn              numeric(18,3) not null,
    kg_secundar_sticla          numeric(18,3) not null,
    kg_secundar_reutilizabil_lemn numeric(18,3) not null,
    -- The summary's data-quality counts when it was declared.
    linii_fara_ambalaj     integer not null default 0,
    articole_fara_ambalaj  integer not null default 0,
    linii_alta_um          integer not null default 0,
    linii_peste_greutate   integer not null default 0,
    -- The summary's material table: [{"material": ..., "primar": kg, "secundar": kg}, ...]
    materiale      jsonb not null,
    -- SHA-256 (hex) of the report's lines in their canonical form (README.md).
    sha256_linii   text not null check (sha256_linii ~ '^[0-9a-f]{64}$'),
    check (perioada_de <= perioada_pana),
    check (rectificativa = (versiune > 1)),
    -- A correcting declaration says why.
    check (not rectificativa or btrim(nota) <> ''),
    -- Two desks declaring the same period at once cannot both get the same version.
    unique (perioada_de, perioada_pana, versiune)
);

-- The declared figures per article and invoice unit.
create table if not exists declaratie_ambalaje_articol (
    declaratie_id  bigint not null references declaratie_ambalaje(id) on delete cascade,
    articol        text not null,
    um             text not null,
    linii          integer not null,
    cant           numeric not null,
    kg_primar_hartie            numeric(18,3) not null,
    kg_primar_plastic_pet       numeric(18,3) not null,
    kg_primar_plastic_altele    numeric(18,3) not null,
    kg_primar_sticla            numeric(18,3) not null,
    kg_primar_metal             numeric(18,3) not null,
    kg_primar_aluminiu          numeric(18,3) not null,
    kg_primar_lemn              numeric(18,3) not null,
    kg_secundar_sticla          numeric(18,3) not null,
    kg_secundar_reutilizabil_lemn numeric(18,3) not null,
    primary key (declaratie_id, articol, um)
);

-- Every figure of the packaging row. A declaration filed when the record
-- held only the nine figures of the report keeps 9 in "figuri" and no value
-- in the others: what it did not declare is not declared, never zero.
alter table declaratie_ambalaje
  add column if not exists figuri smallint not null default 9,
  add column if not exists kg_primar_reutilizabil_hartie numeric(18,3),
  add column if not exists kg_primar_reutilizabil_plastic_pet numeric(18,3),
  add column if not exists kg_primar_reutilizabil_plastic_altele numeric(18,3),
  add column if not exists kg_primar_reutilizabil_sticla numeric(18,3),
  add column if not exists kg_primar_reutilizabil_metal numeric(18,3),
  add column if not exists kg_primar_reutilizabil_aluminiu numeric(18,3),
  add column if not exists kg_primar_reutilizabil_lemn numeric(18,3),
  add column if not exists kg_primar_continut_periculos_hartie numeric(18,3),
  add column if not exists kg_primar_continut_periculos_plastic_pet numeric(18,3),
  add column if not exists kg_primar_continut_periculos_plastic_altele numeric(18,3),
  add column if not exists kg_primar_continut_periculos_sticla numeric(18,3),
  add column if not exists kg_primar_continut_periculos_metal numeric(18,3),
  add column if not exists kg_primar_continut_periculos_aluminiu numeric(18,3),
  add column if not exists kg_primar_continut_periculos_lemn numeric(18,3),
  add column if not exists kg_secundar_hartie numeric(18,3),
  add column if not exists kg_secundar_plastic_pet numeric(18,3),
  add column if not exists kg_secundar_plastic_altele numeric(18,3),
  add column if not exists kg_secundar_metal numeric(18,3),
  add column if not exists kg_secundar_aluminiu numeric(18,3),
  add column if not exists kg_secundar_lemn numeric(18,3),
  add column if not exists kg_secundar_reutilizabil_hartie numeric(18,3),
  add column if not exists kg_secundar_reutilizabil_plastic_pet numeric(18,3),
  add column if not exists kg_secundar_reutilizabil_plastic_altele numeric(18,3),
  add column if not exists kg_secundar_reutilizabil_sticla numeric(18,3),
  add column if not exists kg_secundar_reutilizabil_metal numeric(18,3),
  add column if not exists kg_secundar_reutilizabil_aluminiu numeric(18,3);
alter table declaratie_ambalaje drop constraint if exists declaratie_ambalaje_figuri;
alter table declaratie_ambalaje add constraint declaratie_ambalaje_figuri check (figuri = 9 or (figuri = 35 and kg_primar_reutilizabil_hartie is not null and kg_primar_reutilizabil_plastic_pet is not null and kg_primar_reutilizabil_plastic_altele is not null and kg_primar_reutilizabil_sticla is not null and kg_primar_reutilizabil_metal is not null and kg_primar_reutilizabil_aluminiu is not null and kg_primar_reutilizabil_lemn is not null and kg_primar_continut_periculos_hartie is not null and kg_primar_continut_periculos_plastic_pet is not null and kg_primar_continut_periculos_plastic_altele is not null and kg_primar_continut_periculos_sticla is not null and kg_primar_continut_periculos_metal is not null and kg_primar_continut_periculos_aluminiu is not null and kg_primar_continut_periculos_lemn is not null and kg_secundar_hartie is not null and kg_secundar_plastic_pet is not null and kg_secundar_plastic_altele is not null and kg_secundar_metal is not null and kg_secundar_aluminiu is not null and kg_secundar_lemn is not null and kg_secundar_reutilizabil_hartie is not null and kg_secundar_reutilizabil_plastic_pet is not null and kg_secundar_reutilizabil_plastic_altele is not null and kg_secundar_reutilizabil_sticla is not null and kg_secundar_reutilizabil_metal is not null and kg_secundar_reutilizabil_aluminiu is not null));
alter table declaratie_ambalaje_articol
  add column if not exists figuri smallint not null default 9,
  add column if not exists kg_primar_reutilizabil_hartie numeric(18,3),
  add column if not exists kg_primar_reutilizabil_plastic_pet numeric(18,3),
  add column if not exists kg_primar_reutilizabil_plastic_altele numeric(18,3),
  add column if not exists kg_primar_reutilizabil_sticla numeric(18,3),
  add column if not exists kg_primar_reutilizabil_metal numeric(18,3),
  add column if not exists kg_primar_reutilizabil_aluminiu numeric(18,3),
  add column if not exists kg_primar_reutilizabil_lemn numeric(18,3),
  add column if not exists kg_primar_continut_periculos_hartie numeric(18,3),
  add column if not exists kg_primar_continut_periculos_plastic_pet numeric(18,3),
  add column if not exists kg_primar_continut_periculos_plastic_altele numeric(18,3),
  add column if not exists kg_primar_continut_periculos_sticla numeric(18,3),
  add column if not exists kg_primar_continut_periculos_metal numeric(18,3),
  add column if not exists kg_primar_continut_periculos_aluminiu numeric(18,3),
  add column if not exists kg_primar_continut_periculos_lemn numeric(18,3),
  add column if not exists kg_secundar_hartie numeric(18,3),
  add column if not exists kg_secundar_plastic_pet numeric(18,3),
  add column if not exists kg_secundar_plastic_altele numeric(18,3),
  add column if not exists kg_secundar_metal numeric(18,3),
  add column if not exists kg_secundar_aluminiu numeric(18,3),
  add column if not exists kg_secundar_lemn numeric(18,3),
  add column if not exists kg_secundar_reutilizabil_hartie numeric(18,3),
  add column if not exists kg_secundar_reutilizabil_plastic_pet numeric(18,3),
  add column if not exists kg_secundar_reutilizabil_plastic_altele numeric(18,3),
  add column if not exists kg_secundar_reutilizabil_sticla numeric(18,3),
  add column if not exists kg_secundar_reutilizabil_metal numeric(18,3),
  add column if not exists kg_secundar_reutilizabil_aluminiu numeric(18,3);
alter table declaratie_ambalaje_articol drop constraint if exists declaratie_ambalaje_articol_figuri;
alter table declaratie_ambalaje_articol add constraint declaratie_ambalaje_articol_figuri check (figuri = 9 or (figuri = 35 and kg_primar_reutilizabil_hartie is not null and kg_primar_reutilizabil_plastic_pet is not null and kg_primar_reutilizabil_plastic_altele is not null and kg_primar_reutilizabil_sticla is not null and kg_primar_reutilizabil_metal is not null and kg_primar_reutilizabil_aluminiu is not null and kg_primar_reutilizabil_lemn is not null and kg_primar_continut_periculos_hartie is not null and kg_primar_continut_periculos_plastic_pet is not null and kg_primar_continut_periculos_plastic_altele is not null and kg_primar_continut_periculos_sticla is not null and kg_primar_continut_periculos_metal is not null and kg_primar_continut_periculos_aluminiu is not null and kg_primar_continut_periculos_lemn is not null and kg_secundar_hartie is not null and kg_secundar_plastic_pet is not null and kg_secundar_plastic_altele is not null and kg_secundar_metal is not null and kg_secundar_aluminiu is not null and kg_secundar_lemn is not null and kg_secundar_reutilizabil_hartie is not null and kg_secundar_reutilizabil_plastic_pet is not null and kg_secundar_reutilizabil_plastic_altele is not null and kg_secundar_reutilizabil_sticla is not null and kg_secundar_reutilizabil_metal is not null and kg_secundar_reutilizabil_aluminiu is not null));

-- What is filed stays filed: the program's user adds declarations, never changes them.
grant select, insert on declaratie_ambalaje, declaratie_ambalaje_articol to kav;
grant usage on sequence declaratie_ambalaje_id_seq to kav;
