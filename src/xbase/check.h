// Integrity check of a table file (and of indexes against it): what
// `xbase check` runs, and what tests run after every injected fault.
//
// Faults make the check fail: a header that is not a table's, a header
// record count above the records the file holds, field bytes that are not
// valid for their type (a number that is no number, an impossible
// date, a logical other than T t Y y F f N n ? blank, a datetime out of
// range), a missing memo file, an index entry whose key differs from its
// record's or that points past the end, a record missing from an index.
// Warnings: a number field full of '*' (another writer's overflow, or an
// empty number written so), which reads as null.
// Notes are what real files do wrong and readers tolerate: no 0x0D after the
// descriptors, no 0x1A, bytes of a torn last record after the whole ones, a
// header count below the records (an append that died between writing the
// record and the header; the next append corrects it), deletion bytes other
// than ' ' and '*'.
#pragma once

#include <string>
#include <vector>

#include "base/status.h"
#include "xbase/expr.h"
#include "xbase/io.h"
#include "xbase/keyed_index.h"

namespace xbase {

struct CheckReport {
    std::vector<std::string> faults;  // the first 50 listed
    size_t unlisted = 0;              // faults found beyond those listed
    // Readable but worth knowing: number fields full of '*' (read as null).
    std::vector<std::string> warnings;
    std::vector<std::string> notes;
    uint32_t records = 0;  // whole records in the file
    bool ok() const { return faults.empty(); }
    size_t fault_count() const { return faults.size() + unlisted; }
    std::string to_string() const;
};

// Status only when the file cannot be read at all (missing, I/O error).
// Each index is walked against the table: every entry points to a record
// with the same key, once, and every record has its entry; an index file
// (IndexFile) is first verified as a structure (IndexFile::verify), and one
// that does not verify is reported damaged and not walked.
base::Result<CheckReport> check_table(Env& env, const std::string& path,
                                      const std::vector<KeyedIndex*>& indexes = {});

// The same with index files named by path, opened read-only against the
// table's fields (expressions compiled with `functions`): an index file that
// is missing, damaged or not an index of this table's fields is a fault.
base::Result<CheckReport> check_table_files(Env& env, const std::string& path,
                                            const std::vector<std::string>& index_paths,
                                            const FunctionRegistry& functions = {});

// An index file a table must have, and the key expression it must be built
// on ("": any). Expressions are the same when they differ only in the case
// of letters and in blanks outside quotes. `walk` false: the file is opened
// and its key compared, but its entries are not walked against the table
// (an index that no write keeps up to date, rebuilt by whoever uses it).
struct ExpectedIndex {
    std::string path;
    std::string expression;
    bool walk = true;
};
// check_table_files with each index's stored expression compared with the
// expected one first: an index built on another key is a fault (and is not
// walked: every entry would differ).
base::Result<CheckReport> check_table_indexes(Env& env, const std::string& path,
                                              const std::vector<ExpectedIndex>& indexes,
                                              const FunctionRegistry& functions = {});
// True when the key expressions `a` and `b` are the same (see above).
bool same_expression(std::string_view a, std::string_view b);

}  // namespace xbase
