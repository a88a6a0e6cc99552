#include "xbase/reindex.h"

#include <algorithm>

namespace xbase {

using base::Code;
using base::Status;

Status reindex(Table& table, const std::string& index_path, const KeyExpr& expr,
               const BuildOptions& options, const ReindexProgress& progress) {
    if (!table.exclusive())
        return Status::error(Code::InvalidArgument, "reindex", table.path(), 0,
                             "the table must be open for exclusive use");
    if (table.refuses_writes())
        return Status::error(Code::ReadOnly, "reindex", table.path(), 0,
                             "the table refuses writes after a failure; open it again");
    uint32_t total = 0, step = 0;
    if (progress) {
        auto count = table.record_count();
        if (!count) return count.status();
        total = *count;
        step = std::max<uint32_t>(total / 100, 1);
    }
    return IndexFile::build(
        table.env(), index_path, expr,
        [&](const IndexFile::Emit& emit) -> Status {
            std::string key;
            uint32_t done = 0;
            Status s = table.for_each_record([&](uint32_t recno, std::string_view rec) {
                expr.key_into(rec, key);
                if (progress && ++done % step == 0 && done < total) progress(done, total);
                return emit(key, recno);
            });
            // The last call tells the records actually read.
            if (s && progress) progress(done, std::max(done, total));
            return s;
        },
        options);
}

Status reindex(Table& table, const std::string& index_path, std::string_view expression,
               const FunctionRegistry& functions, const BuildOptions& options,
               const ReindexProgress& progress) {
    auto expr = KeyExpr::compile(expression, table.fields(), functions);
    if (!expr) return expr.status();
    return reindex(table, index_path, *expr, options, progress);
}

Status reindex_attached(Table& table, const FunctionRegistry& functions,
                        const IndexOptions& index_options, const BuildOptions& options) {
    for (int order = 1; order <= table.index_count(); ++order) {
        auto* ix = dynamic_cast<IndexFile*>(table.index(order));
        if (!ix)
            return Status::error(Code::NotSupported, "reindex", table.path(), 0,
                                 "index " + std::to_string(order) + " is not an index file");
        const std::string path = ix->path();
        Status s = reindex(table, path, ix->key_expr(), options);
        if (!s) return s;
        auto fresh = IndexFile::open(table.env(), path, table.fields(), functions, index_options);
        if (!fresh) return fresh.status();
        s = table.replace_index(order, std::move(fresh).value());
        if (!s) return s;
    }
    return Status::ok();
}

}  // namespace xbase
