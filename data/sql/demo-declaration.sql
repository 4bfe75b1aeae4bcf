-- Demo: the period the report opens with (the last 30 days) declared once by
-- "operator", then a packaging correction made afterwards, so that a newcomer
-- sees on first start the declared period and how today's figures moved.
-- Run after demo.sql and declaration.sql.

create temporary table demo_linii as
select doc.data_doc, doc.tip_doc, doc.nr_doc, doc_poz.articol, doc_poz.um, doc_poz.cant,
       articol.um as um_articol, articol.greutate_bruta,
       a.articol is not null as definit,
       array[a.kg_ambalaj_primar_total_hartie, a.kg_ambalaj_primar_total_plastic_pet, a.kg_ambalaj_primar_total_plastic_altele,
             a.kg_ambalaj_primar_total_sticla, a.kg_ambalaj_primar_total_metal, a.kg_ambalaj_primar_total_aluminiu,
             a.kg_ambalaj_primar_total_lemn, a.kg_ambalaj_secundar_total_sticla, a.kg_ambalaj_secundar_reutilizabil_lemn] as pe_unitate,
       array[cast(doc_poz.cant * a.kg_ambalaj_primar_total_hartie as numeric(18,3)),
             cast(doc_poz.cant * a.kg_ambalaj_primar_total_plastic_pet as numeric(18,3)),
             cast(doc_poz.cant * a.kg_ambalaj_primar_total_plastic_altele as numeric(18,3)),
             cast(doc_poz.cant * a.kg_ambalaj_primar_total_sticla as numeric(18,3)),
             cast(doc_poz.cant * a.kg_ambalaj_primar_total_metal as numeric(18,3)),
             cast(doc_poz.cant * a.kg_ambalaj_primar_total_aluminiu as numeric(18,3)),
             cast(doc_poz.cant * a.kg_ambalaj_primar_total_lemn as numeric(18,3)),
             cast(doc_poz.cant * a.kg_ambalaj_secundar_total_sticla as numeric(18,3)),
             cast(doc_poz.cant * a.kg_ambalaj_secundar_reutilizabil_lemn as numeric(18,3))] as kg
from doc left join partener on doc.partener = partener.partener
         left join doc_poz on doc.data_doc = doc_poz.data_doc and doc.tip_doc = doc_poz.tip_doc and doc.nr_doc = doc_poz.nr_doc
         left join articol on doc_poz.articol = articol.articol
         left join articol_ambalaje a on doc_poz.articol = a.articol
where doc.data_doc between current_date - 30 and current_date
  and doc.tip_doc in ('FactFI', 'FactFE')
  and articol.da_nu_stocabil
  and partener.adr_cod_iso_tara is distinct from 'RO';

create temporary table demo_suma as
select count(*) as linii,
       coalesce(sum(kg[1]), 0) as k1, coalesce(sum(kg[2]), 0) as k2, coalesce(sum(kg[3]), 0) as k3,
       coalesce(sum(kg[4]), 0) as k4, coalesce(sum(kg[5]), 0) as k5, coalesce(sum(kg[6]), 0) as k6,
       coalesce(sum(kg[7]), 0) as k7, coalesce(sum(kg[8]), 0) as k8, coalesce(sum(kg[9]), 0) as k9,
       count(*) filter (where not definit or coalesce(array_position(array(select coalesce(x, 0) <> 0 from unnest(pe_unitate) x), true), 0) = 0) as fara,
       count(distinct articol) filter (where not definit or coalesce(array_position(array(select coalesce(x, 0) <> 0 from unnest(pe_unitate) x), true), 0) = 0) as fara_art,
       count(*) filter (where lower(btrim(um)) <> lower(btrim(um_articol))) as alta_um,
       count(*) filter (where greutate_bruta > 0 and (select sum(coalesce(x, 0)) from unnest(pe_unitate[1:7]) x) > greutate_bruta) as peste,
       (select encode(sha256(convert_to(coalesce(string_agg(l, E'\n' order by l collate "C"), ''), 'UTF8')), 'hex')
        from (select concat_ws(E'\t', to_char(data_doc, 'YYYY-MM-DD'), coalesce(tip_doc, ''), coalesce(nr_doc, ''),
                     coalesce(articol, ''), coalesce(um, ''), coalesce(round(cant, 3)::text, ''),
                     coalesce(round(kg[1], 3)::text, ''), coalesce(round(kg[2], 3)::text, ''), coalesce(round(kg[3], 3)::text, ''),
                     coalesce(round(kg[4], 3)::text, ''), coalesce(round(kg[5], 3)::text, ''), coalesce(round(kg[6], 3)::text, ''),
                     coalesce(round(kg[7], 3)::text, ''), coalesce(round(kg[8], 3)::text, ''), coalesce(round(kg[9], 3)::text, '')) as l
              from demo_linii) canonical) as hash
from demo_linii;

insert into declaratie_ambalaje (perioada_de, perioada_pana, versiune, rectificativa, operator, declarat_la, nota, linii,
    linii_fara_ambalaj, articole_fara_ambalaj, linii_alta_um, linii_peste_greutate, materiale, sha256_linii,
    kg_primar_hartie, kg_primar_plastic_pet, kg_primar_plastic_altele, kg_primar_sticla, kg_primar_metal,
    kg_primar_aluminiu, kg_primar_lemn, kg_secundar_sticla, kg_secundar_reutilizabil_lemn)
select current_date - 30, current_date, 1, false, 'operator', now() - interval '1 hour', '', linii, fara, fara_art, alta_um, peste,
       jsonb_build_array(
         jsonb_build_object('material', 'Hartie si carton', 'primar', k1, 'secundar', null),
         jsonb_build_object('material', 'Plastic PET', 'primar', k2, 'secundar', null),
         jsonb_build_object('material', 'Alte materiale plastice', 'primar', k3, 'secundar', null),
         jsonb_build_object('material', 'Total plastic (PET + alte)', 'primar', k2 + k3, 'secundar', null),
         jsonb_build_object('material', 'Sticla', 'primar', k4, 'secundar', k8),
         jsonb_build_object('material', 'Metal (otel)', 'primar', k5, 'secundar', null),
         jsonb_build_object('material', 'Aluminiu', 'primar', k6, 'secundar', null),
         jsonb_build_object('material', 'Total metal (otel + aluminiu)', 'primar', k5 + k6, 'secundar', null),
         jsonb_build_object('material', 'Lemn (secundar: reutilizabil)', 'primar', k7, 'secundar', k9),
         jsonb_build_object('material', 'TOTAL', 'primar', k1 + k2 + k3 + k4 + k5 + k6 + k7, 'secundar', k8 + k9)),
       hash, k1, k2, k3, k4, k5, k6, k7, k8, k9
from demo_suma;

insert into declaratie_ambalaje_articol (declaratie_id, articol, um, linii, cant, kg_primar_hartie, kg_primar_plastic_pet,
    kg_primar_plastic_altele, kg_primar_sticla, kg_primar_metal, kg_primar_aluminiu, kg_primar_lemn, kg_secundar_sticla,
    kg_secundar_reutilizabil_lemn)
select (select max(id) from declaratie_ambalaje), articol, btrim(um), count(*), coalesce(sum(cant), 0),
       coalesce(sum(kg[1]), 0), coalesce(sum(kg[2]), 0), coalesce(sum(kg[3]), 0), coalesce(sum(kg[4]), 0), coalesce(sum(kg[5]), 0),
       coalesce(sum(kg[6]), 0), coalesce(sum(kg[7]), 0), coalesce(sum(kg[8]), 0), coalesce(sum(kg[9]), 0)
from demo_linii
group by articol, btrim(um);

-- Afterwards the coffee's foil was weighed again, and the rice got its bag.
update articol_ambalaje set kg_ambalaj_primar_total_plastic_altele = 0.010 where articol = 'Cafea Jacobs 250g';
insert into articol_ambalaje (articol, kg_ambalaj_primar_total_plastic_altele) values ('Orez Deroni 1kg', 0.003);
