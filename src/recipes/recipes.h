// The recipes link: the tables shared with the sibling recipes program, the
// recipe cost recalculation and the ingredient list export.
//
// Stored widths (the recipes program owns these tables; these are the widths
// the initialiser writes, and the procedures read any widths by field name):
//   RECEITAS: RSTAT C1  RCODI N6  RNOME C40  RCLAS C10  RCALO N8.2  RVALI N4
//             RARMA C20, for each slot nn = 01..20: RORnn C1  RCOnn N6
//             RNOnn C40  RQTnn N10.3  RUNnn C2  RVRnn N10.2; then RCUST N12.2
//             RUNID C10  RREND N10.3  RPPER N6.2  RCUNI N12.2  RFMUL N8.2
//             RPRVE N12.2  RDATA T  RFOTO C30          (index INDRCODI: RCODI)
//   HISTPREC: HCODI N6  HNOME C40  HCLAS C10  HUNID C10  HCUNIOLD N12.2
//             HFMULOLD N8.2  HPRVEOLD N12.2  HDATAOLD T  HCUNINEW N12.2
//             HFMULNEW N8.2  HPRVENEW N12.2  HDATANEW T  HORIGEMAT C3
//   CONFIREC: WPRICALC C1
//   TEMPITEN, ITENSEST: WECODI N6  WENOME C40  WQTMEDIDA N9.3  WUNMEDIDA C2
//             WEPRCO N9.2  WEFORN C18               (index INDWENOM: WENOME)
#pragma once

#include <string>

#include "run/run.h"
#include "xbase/field.h"
#include "xbase/table.h"

namespace est {

inline constexpr const char* kReceitas = "RECEITAS.DBF";
inline constexpr const char* kHistprec = "HISTPREC.DBF";
inline constexpr const char* kConfirec = "CONFIREC.DBF";
inline constexpr const char* kTempiten = "TEMPITEN.DBF";
inline constexpr const char* kItensest = "ITENSEST.DBF";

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
