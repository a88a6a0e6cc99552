// Rebuilding index files from their table.
//
// A rebuild reads every record of the table (deleted ones included: an
// index holds one entry per record, and a recall must find its entry) and
// writes a complete new index file beside the old one (`<index>.new`),
// syncs it and renames it over (IndexFile::build): a crash or an I/O
// failure at any point leaves the old file or the new one, never half of
// one.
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

#include "base/status.h"
#include "xbase/expr.h"
#include "xbase/index_file.h"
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

// Rebuilds every index file attached to `table` from it, one after the other,
// and attaches the rebuilt file in place of the old handle (same order
// number, same controlling order). On a failure the index being rebuilt keeps
// its old file and handle; the ones before it are already rebuilt.
// Code::NotSupported for an attached index that is not an index file.
base::Status reindex_attached(Table& table, const FunctionRegistry& functions,
                              const IndexOptions& index_options = {},
                              const BuildOptions& options = {});

}  // namespace xbase
