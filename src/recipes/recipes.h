// The recipes link: the tables shared with the sibling recipes program, the
// recipe cost recalculation and the ingredient list export.
//
// The tables (their rows in recipes.cpp; the recipes program owns them, the
// widths are those the initialiser writes, and the procedures read any
// widths by field name):
//   RECEITAS  one recipe a record: 7 fields, 20 ingredient slots of 6
//             fields (RORnn RCOnn RNOnn RQTnn RUNnn RVRnn), then 9 more
//             (index INDRCODI: RCODI)
//   HISTPREC  the history of unit costs, factors and prices
//   CONFIREC  the recipes program's settings (WPRICALC)
//   TEMPITEN, ITENSEST  the ingredient list     (index INDWENOM: WENOME)
#pragma once

#include <string>

#include "run/binding.h"
#include "run/run.h"
#include "xbase/field.h"
#include "xbase/table.h"

namespace est {

inline constexpr const char* kReceitas = "RECEITAS.DBF";
inline constexpr const char* kHistprec = "HISTPREC.DBF";
inline constexpr const char* kConfirec = "CONFIREC.DBF";
inline constexpr const char* kTempiten = "TEMPITEN.DBF";
inline constexpr const char* kItensest = "ITENSEST.DBF";

const bind::Binding& receitas_binding();  // the recipe work variables yr*
const bind::Binding& histprec_binding();
const bind::Binding& confirec_binding();    // qualpriorcalculo
const bind::Binding& ingredient_binding();  // TEMPITEN and ITENSEST
const xbase::Fields& receitas_fields();
const xbase::Fields& histprec_fields();
const xbase::Fields& confirec_fields();
const xbase::Fields& ingredient_fields();  // TEMPITEN and ITENSEST

// LEREGRECEITA / GRREGRECEITA: the current recipe record to and from the
// recipe work variables; GRREGRECEITA stamps yrdata with now and writes.
void LEREGRECEITA(Run& run, const xbase::Table& receitas);
base::Status GRREGRECEITA(Run& run, xbase::Table& receitas);

// Three passes over the recipes, from the stock items' purchase prices.
void RECALRECEST(Run& run);
// Rewrites ITENSEST from the stock table (live items unless `with_deleted`).
void RECRIAINSUMOS(Run& run, bool with_deleted = false);

// The ingredient list's name: capitals, then Á Â Ã -> A, É Ê -> E, Í -> I,
// Ó Ô Õ -> O, Ú -> U, Ç -> C (other letters keep their accents).
std::string fold_ingredient_name(std::string_view name);

}  // namespace est
