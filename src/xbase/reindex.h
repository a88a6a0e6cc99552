// Rebuilding index files from their table.
//
// A rebuild reads every record of the table (deleted ones included: an
// index holds one entry per record, and a recall must find its entry) and
// writes a complete new index file beside the old one (create_beside's
// name), syncs it and puts it in place of the old one: a crash or an I/O
// failure at any point leaves the old file or the new one, never half of
// one.
//
// A table's whole set of index files is rebuilt as one set (IndexSetRebuild):
// every new file built beside and checked, then swapped in as one step led
// by the table (swap.h), so that a run killed part way leaves, to whoever
// opens the table next, the old set or the new set, never some files of
// each. A single index rebuilt alone (reindex) is renamed over its file.
//
// The table must be open for exclusive use. A process that has an index
// file open keeps reading and writing the old file after the rename, so a
// rebuild while others have the table open would lose their later changes;
// the exclusive open mode guarantees that nobody else has it.
//
// A rebuild is also the repair for an index that a killed writer left one
// change behind its table (the record was written, the index not yet):
// `xbase check` reports such an index and a rebuild makes it whole again.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/status.h"
#include "xbase/expr.h"
#include "xbase/index_file.h"
#include "xbase/swap.h"
#include "xbase/table.h"

namespace xbase {

// Told how far a rebuild has read its table: records read so far and the
// records of the table, about every hundredth of the table and once at the
// end (after which the entries are sorted and written).
using ReindexProgress = std::function<void(uint32_t done, uint32_t total)>;

// Builds the index file `index_path` on `expr` (compiled against the table's
// fields) from every record of `table`, through the table's Env. The table's
// current record does not move. Code::InvalidArgument unless the table is
// open for exclusive use.
base::Status reindex(Table& table, const std::string& index_path, const KeyExpr& expr,
                     const BuildOptions& options = {}, const ReindexProgress& progress = {});
// The same with the expression as text (compiled with `functions`).
base::Status reindex(Table& table, const std::string& index_path, std::string_view expression,
                     const FunctionRegistry& functions, const BuildOptions& options = {},
                     const ReindexProgress& progress = {});

// The check of a new index file before it is swapped in: it opens on `expr`,
// its structure verifies (IndexFile::verify) and it holds `entries` entries.
// Code::Corruption otherwise.
base::Status check_built_index(Env& env, const std::string& built, const KeyExpr& expr,
                               uint64_t entries);

// The index files of one table rebuilt as one set: each build() writes a new
// file beside the one it replaces and checks it, the old files untouched;
// swap_in() puts them all in place as one swap led by the table. Files
// built and never handed to a swap are removed when the rebuild ends. The
// table stays open for exclusive use throughout, with none of the index
// files being replaced attached (see reindex_attached).
class IndexSetRebuild {
  public:
    explicit IndexSetRebuild(Table& table) : table_(table) {}
    ~IndexSetRebuild();
    IndexSetRebuild(const IndexSetRebuild&) = delete;
    IndexSetRebuild& operator=(const IndexSetRebuild&) = delete;

    // Builds the new `index_path` on `expr` from every record of the table
    // (as reindex does). What killed rebuilds left beside it goes first; a
    // second build of the same file replaces the first.
    base::Status build(const std::string& index_path, const KeyExpr& expr,
                       const BuildOptions& options = {}, const ReindexProgress& progress = {});
    base::Status build(const std::string& index_path, std::string_view expression,
                       const FunctionRegistry& functions, const BuildOptions& options = {},
                       const ReindexProgress& progress = {});
    // Swaps every file built in. Called again after a failure it finishes
    // the swap whose marker stands, or begins it when none was placed. A
    // swap whose marker was placed is always completed, here or by the next
    // open of the table (on any workstation) or the next start.
    base::Status swap_in();

  private:
    Table& table_;
    std::vector<Replacement> files_;
    bool placed_ = false;  // the marker names the files: they are the swap's
    bool done_ = false;
};

// Rebuilds every index file attached to `table` from it, as one set, and
// attaches the rebuilt files in place of the old handles (same order
// numbers, same controlling order). On a failure before the swap no index
// file changes and the old handles are opened again; a failure within it is
// finished by the next open of the table. Code::NotSupported for an attached
// index that is not an index file.
base::Status reindex_attached(Table& table, const FunctionRegistry& functions,
                              const IndexOptions& index_options = {},
                              const BuildOptions& options = {});

}  // namespace xbase
