#include "xbase/reindex.h"

namespace xbase {

using base::Code;
using base::Status;

Status reindex(Table& table, const std::string& index_path, const KeyExpr& expr,
               const BuildOptions& options) {
    if (!table.exclusive())
        return Status::error(Code::InvalidArgument, "reindex", table.path(), 0,
                             "the table must be open for exclusive use");
    if (table.refuses_writes())
        return Status::error(Code::ReadOnly, "reindex", table.path(), 0,
                             "the table refuses writes after a failure; open it again");
    return IndexFile::build(
        table.env(), index_path, expr,
        [&](const IndexFile::Emit& emit) -> Status {
            std::string key;
            return table.for_each_record([&](uint32_t recno, std::string_view rec) {
                expr.key_into(rec, key);
                return emit(key, recno);
            });
        },
        options);
}

Status reindex(Table& table, const std::string& index_path, std::string_view expression,
               const FunctionRegistry& functions, const BuildOptions& options) {
    auto expr = KeyExpr::compile(expression, table.fields(), functions);
    if (!expr) return expr.status();
    return reindex(table, index_path, *expr, options);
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
