#include "xbase/reindex.h"

#include <algorithm>

namespace xbase {

using base::Code;
using base::Status;

namespace {

// Stands in for an attached index file while it is rebuilt: the table's own
// handle on the old file is closed first (an SMB share refuses to rename
// over a file that any open holds, ours included). Every use fails cleanly.
class ClosedIndex final : public KeyedIndex {
  public:
    ClosedIndex(std::string path, KeyExpr expr) : path_(std::move(path)), expr_(std::move(expr)) {}
    const std::string& path() const override { return path_; }
    const std::string& expression() const override { return expr_.text(); }
    uint32_t key_length() const override { return expr_.length(); }
    std::string key_of(std::string_view record) const override { return expr_.key_of(record); }
    Status insert(std::string_view, uint32_t) override { return closed(); }
    Status erase(std::string_view, uint32_t) override { return closed(); }
    Status replace(std::string_view, std::string_view, uint32_t) override { return closed(); }
    base::Result<Entry> first() override { return closed(); }
    base::Result<Entry> last() override { return closed(); }
    base::Result<Entry> seek(std::string_view) override { return closed(); }
    base::Result<Entry> next(const Entry&) override { return closed(); }
    base::Result<Entry> prev(const Entry&) override { return closed(); }

  private:
    Status closed() const {
        return Status::error(Code::IOError, "index", path_, 0,
                             "the index file was closed for its rebuild and could not be opened "
                             "again");
    }
    std::string path_;
    KeyExpr expr_;
};

}  // namespace

Status reindex(Table& table, const std::string& index_path, const KeyExpr& expr,
               const BuildOptions& options, const ReindexProgress& progress) {
    if (!table.exclusive())
        return Status::error(Code::InvalidArgument, "reindex", table.path(), 0,
                             "the table must be open for exclusive use");
    if (table.refuses_writes())
        return Status::error(Code::ReadOnly, "reindex", table.path(), 0,
                             "the table refuses writes after a failure; open it again");
    // Nobody else can be building this index now (we have its table to
    // ourselves): what a killed rebuild left beside it goes.
    remove_leftovers_beside(table.env(), index_path);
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
        const KeyExpr expr = ix->key_expr();
        Status s = table.replace_index(order, std::make_unique<ClosedIndex>(path, expr));
        if (!s) return s;
        const Status built = reindex(table, path, expr, options);
        // The new file, or the old one again when the rebuild failed.
        auto fresh = IndexFile::open(table.env(), path, table.fields(), functions, index_options);
        if (fresh) s = table.replace_index(order, std::move(fresh).value());
        if (!built) return built;
        if (!fresh) return fresh.status();
        if (!s) return s;
    }
    return Status::ok();
}

}  // namespace xbase
