// The report work copy TMPESTOQUE: the live items of ESTOQUE copied to a
// table of the same structure in the working folder, with its index files.
//
//   INDTMPCODI  ECODI                         by code
//   INDTMPNOME  TIRAACENTO(ENOME)             by folded name (40 characters)
//   INDTMPGRUC  EGRUP+STR(ECODI,10)           by group, then code
//   INDTMPGRUN  EGRUP+TIRAACENTO(ENOME)       by group, then folded name
//
// The copy and its index files have fixed names and stay in the folder
// after a run; the next run replaces them. A run builds the new copy and
// its index files beside the old ones under names of their own (created
// exclusively), and puts them in place only when they are complete, as one
// swap of the set led by the table (xbase/swap.h; stale group index files
// removed first). A run killed or a disk that fills up leaves the previous
// copy whole, or, killed within the swap, a marker that the next open of
// the copy finishes: never a table beside another copy's index files. Its
// other leftovers stay under names no run ever opens. While a run builds or
// reads the copy it holds the fixed-name table for exclusive use, so a
// second workstation meets it in use (the error handler's file-in-use path)
// and nothing of the first run's copy changes under it.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "reports/progress.h"
#include "run/run.h"
#include "xbase/table.h"

namespace est {

inline constexpr const char* kTmpEstoque = "TMPESTOQUE.DBF";

// The index files of the copy, and their order numbers on the table that
// open_work_copy returns.
enum WorkOrder : int { kOrderCodi = 1, kOrderNome = 2, kOrderGruc = 3, kOrderGrun = 4 };
inline constexpr const char* kIndTmpCodi = "INDTMPCODI";
inline constexpr const char* kIndTmpNome = "INDTMPNOME";
inline constexpr const char* kIndTmpGruc = "INDTMPGRUC";
inline constexpr const char* kIndTmpGrun = "INDTMPGRUN";

// Name folding: the 22 accented letters Á Â Ã á â ã É Ê é ê Í í Ó Ô Õ ó ô
// õ Ú ú Ç ç become their plain letters, in the same case; every other byte
// (À, à, Ü, Ñ ...) stays. Windows-1252 in and out, one byte per character.
std::string fold_name(std::string_view cp1252);
// Registers TIRAACENTO (name folding) with the run's index functions, once.
void register_report_functions(Run& run);

struct WorkCopyOptions {
    bool group_indexes = false;  // INDTMPGRUC and INDTMPGRUN too (the price list)
    Progress* progress = nullptr;
};

// The work-copy step: copies the live items of ESTOQUE, builds the index
// files and renames the new copy over the old one. Returns the copy open
// for exclusive use with its index files attached in WorkOrder order (the
// last two only with group_indexes) and ordered by INDTMPCODI; nullptr
// when a failure was reported and the error handler said continue (the
// previous copy is then left as it was).
std::unique_ptr<xbase::Table> open_work_copy(Run& run, const WorkCopyOptions& options = {});

// The order of the selection: INDTMPCODI for "C", INDTMPNOME for "N";
// with by_group INDTMPGRUC and INDTMPGRUN instead.
int selection_order(const Run& run, bool by_group = false);

// The record numbers of the copy in the order of its index `order`, from
// one read of the whole index (its pages checked as they are read): false
// when it cannot be read so, or its entries do not come in the index's
// order one for each record of the copy (the report then steps through the
// index). `stored` tells that they are the records 1, 2, ... in turn (a
// stock kept in code order, read by code); `recnos` is left empty then.
bool list_order(xbase::Table& copy, int order, std::vector<uint32_t>& recnos, bool& stored);

}  // namespace est
