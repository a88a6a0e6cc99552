// The `xbase` command, callable in-process by tests.
//
//   xbase info T.DBF                          variant, code page, counts, fields
//   xbase dump T.DBF [--order I] [--with-deleted] [--json]
//   xbase index T.DBF I EXPR                  build index file I on EXPR
//   xbase seek T.DBF I KEY [--with-deleted] [--json]
//   xbase check T.DBF [I ...]                 exit 1 on any fault
//   xbase --help, xbase --version
//
// --order I dumps in the order of index file I. index opens the table for
// exclusive use and rebuilds I from every record (reindex.h). seek prints
// the records whose key begins with KEY (a number key: the number; a date
// key: YYYYMMDD, YYYY-MM-DD or dd/mm/yyyy), in index order; exit 1 when
// there is none. check checks the table and each index against it
// (check.h).
//
// dump --json writes one JSON object per record: "_recno", "_deleted", then
// every field by its name as stored: character values right-trimmed, as
// UTF-8 of their Windows-1252 bytes; numbers as JSON numbers (null when
// blank or not a number); dates "YYYY-MM-DD" or null; datetimes
// "YYYY-MM-DDTHH:MM:SS[.mmm]" or null; logicals true, false or null; memos
// their bytes as Windows-1252 text; _NullFlags as hex; null-flagged fields
// null. Without --json, one line per record of "NAME=value" pairs.
#pragma once

#include <string>
#include <vector>

#include "xbase/expr.h"
#include "xbase/io.h"

namespace xbase {

// Runs the command with its arguments (without the program name); returns
// the exit status: 0 fine, 1 a fault or failure, 2 a usage error. The texts
// are those of mensagens.h.
int run_xbase_tool(Env& env, const std::vector<std::string>& args, std::string* out,
                   std::string* err);
// The same with the text functions index expressions may call.
int run_xbase_tool(Env& env, const std::vector<std::string>& args, std::string* out,
                   std::string* err, const FunctionRegistry& functions);

// One record of the current position of `t` as a JSON object (see above).
class Table;
std::string record_json(Table& t, std::string* error);

}  // namespace xbase
