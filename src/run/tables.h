// Tables of the working folder, reached through the error handler: a
// failure is reported to ERROS, which retries, continues or ends.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "run/run.h"
#include "xbase/table.h"

namespace est {

struct OpenSpec {
    xbase::OpenMode mode = xbase::OpenMode::Shared;
    bool hide_deleted = true;  // the run-wide convention
    // Pages each index keeps in memory (0: the index's own default, enough
    // for every page of a million names). A table read through once in
    // index order (a report's work copy) needs few.
    size_t index_cache_pages = 0;
};

// Index files of the working folder: the system's name plus this extension
// ("INDECODI" -> "INDECODI.ZIX"), our own B-tree format (doc/index-format.md).
inline constexpr const char* kIndexExt = ".ZIX";
std::string index_path(const Run& run, const std::string& index_name);

// Opens `name` (a file of the working folder, e.g. "CONFIEST.DBF") with the
// index files `indexes` attached, the first one controlling the order;
// nullptr when the handler said continue. The failing operation reads
// "USE <name> INDEX <files>".
std::unique_ptr<xbase::Table> open_table(Run& run, const std::string& name,
                                         const std::vector<std::string>& indexes = {},
                                         OpenSpec spec = {});

// Seeks `value` in the table's controlling index (a numeric key such as
// ECODI); true when a record with exactly that key is now current.
base::Result<bool> seek_number(xbase::Table& table, const base::Decimal& value);
// Seeks text (a prefix of the key; the whole key for an exact match).
base::Result<bool> seek_text(xbase::Table& table, std::string_view text);

// xbase options for a table of this run (retry time, today's date).
xbase::TableOptions table_options(Run& run, OpenSpec spec = {});

}  // namespace est
