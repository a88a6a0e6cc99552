// indexest: rebuilds the six index files of the stock table and INDGCNCM of
// the tax table from every record, deleted or not, and in the Receitas mode
// rewrites the ingredient list (deleted items included). Meant for use after
// a crash, when no other workstation uses the system.
//
// Safety: both tables are taken for exclusive use before anything is built,
// so that no other workstation can hold an index file open while it is
// renamed over. When either cannot be taken after the error handler's
// retries, both are released and no file is touched. Each table's index
// files are built beside the old ones, checked, and swapped in as one set
// led by the table (xbase::IndexSetRebuild), so a run killed part way
// leaves each table with its old index files or its new ones, never some
// of each: a swap begun is finished by the next open of the table.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "run/run.h"

namespace est {

void indexest(Run& run);

// Told as the rebuild of index file `index` (e.g. "INDECODI") reads its
// table: records read and the table's records; a test may stop the process
// there.
using ReindexProbe = std::function<void(const std::string& index, uint32_t done, uint32_t total)>;
void indexest(Run& run, const ReindexProbe& probe);

}  // namespace est
