/*
 * Rebuilds indexes by streaming each record's key from the table into a new index file. A lone
 * reindex hands that stream to IndexFile::build, while IndexSetRebuild collects files built beside
 * the old ones, checks each, and swaps them in together. Its build calls must come before swap_in,
 * and the placed_ flag decides who owns the new files: the set until the swap's marker stands, the
 * swap afterwards. reindex_attached runs the whole sequence for a table's own indexes, closing its
 * handles before the swap and opening them again after it.
 */
#include "xbase/reindex.h"

#include <algorithm>

#include "xbase/closed_index.h"

namespace xbase {

using base::Code;
using base::Result;
using base::Status;

namespace {

// Both ways of building call this first, before they remove or write any file. Exclusive use is
// tested first, so a shared table reports InvalidArgument even if it also refuses writes.
Status usable_for_rebuild(Table& table) {
    if (!table.exclusive())
        return Status::error(Code::InvalidArgument, "reindex", table.path(), 0,
                             "the table must be open for exclusive use");
    if (table.refuses_writes())
        return Status::error(Code::ReadOnly, "reindex", table.path(), 0,
                             "the table refuses writes after a failure; open it again");
    return Status::ok();
}

// Every record of `table` fed to an index build on `expr`, with progress;
// *fed gets the entries emitted.
IndexFile::Feed table_feed(Table& table, const KeyExpr& expr, const ReindexProgress& progress,
                           uint32_t total, uint64_t* fed) {
    // At least 1, because done % step would otherwise divide by zero on a table of fewer than 100
    // records. 5000 records give a step of 50, 40 records a step of 1.
    const uint32_t step = std::max<uint32_t>(total / 100, 1);
    // The table, the expression and the callback are held by reference and fed as a bare pointer,
    // so the feed must run while all of them are alive and must not be stored beyond the build
    // call.
    return [&table, &expr, &progress, total, step, fed](const IndexFile::Emit& emit) -> Status {
        std::string key;
        uint32_t done = 0;
        Status s = table.for_each_record([&](uint32_t recno, std::string_view rec) {
            expr.key_into(rec, key);
            ++done;
            // done < total leaves the final report to the call after the loop. With 1000 records,
            // reports come at 10, 20 and so on up to 990, then once at 1000.
            if (progress && done % step == 0 && done < total) progress(done, total);
            return emit(key, recno);
        });
        // The last call tells the records actually read.
        if (s && progress) progress(done, std::max(done, total));
        // The records read, which is also the entries handed to emit. check_built_index later
        // compares the finished file with this number.
        if (fed) *fed = done;
        return s;
    };
}

// The total serves only the progress reports, so without a callback the table is not asked for its
// count and 0 will do.
Result<uint32_t> progress_total(Table& table, const ReindexProgress& progress) {
    if (!progress) return uint32_t{0};
    return table.record_count();
}

}  // namespace

Status check_built_index(Env& env, const std::string& built, const KeyExpr& expr,
                         uint64_t entries) {
    // Opened read-only, so that the check cannot alter the file. The handle is local and is closed
    // on return, before any swap renames the file.
    auto ix = IndexFile::open_as(env, built, expr, {.read_only = true});
    if (!ix) return ix.status();
    auto rep = (*ix)->verify();
    if (!rep) return rep.status();
    // A file can be sound in structure and still lack records: 998 entries for 1000 records fed is
    // refused here.
    if (rep->entries != entries)
        return Status::error(Code::Corruption, "check", built, 0,
                             "the new index holds " + std::to_string(rep->entries) +
                                 " entries for " + std::to_string(entries) + " records");
    return Status::ok();
}

Status reindex(Table& table, const std::string& index_path, const KeyExpr& expr,
               const BuildOptions& options, const ReindexProgress& progress) {
    if (Status s = usable_for_rebuild(table); !s) return s;
    // Nobody else can be building this index now (we have its table to
    // ourselves): what a killed rebuild left beside it goes.
    remove_leftovers_beside(table.env(), index_path);
    auto total = progress_total(table, progress);
    if (!total) return total.status();
    // No count is taken (nullptr), because this path does not call check_built_index.
    return IndexFile::build(table.env(), index_path, expr,
                            table_feed(table, expr, progress, *total, nullptr), options);
}

Status reindex(Table& table, const std::string& index_path, std::string_view expression,
               const FunctionRegistry& functions, const BuildOptions& options,
               const ReindexProgress& progress) {
    // Compiled first, so that a bad expression returns before any file is touched.
    auto expr = KeyExpr::compile(expression, table.fields(), functions);
    if (!expr) return expr.status();
    return reindex(table, index_path, *expr, options, progress);
}

IndexSetRebuild::~IndexSetRebuild() {
    if (placed_) return;  // the swap's now, finished by whoever opens the table next
    // A destructor has no way to report a failure, so the status is dropped. A file that stays
    // behind is cleared by a later rebuild of the same index.
    for (const Replacement& r : files_) (void)remove_retrying(table_.env(), r.built);
}

Status IndexSetRebuild::build(const std::string& index_path, const KeyExpr& expr,
                              const BuildOptions& options, const ReindexProgress& progress) {
    // Once the marker names the files, the list must not change any more.
    if (placed_)
        return Status::error(Code::InvalidArgument, "reindex", index_path, 0,
                             "the set is being swapped in already");
    if (Status s = usable_for_rebuild(table_); !s) return s;
    Env& env = table_.env();
    // A file of this set built before is replaced by this build.
    std::erase_if(files_, [&](const Replacement& r) {
        // Paths are compared as text, so one index must be given with the same spelling each time.
        // The earlier file goes before the new build starts; if that build fails, the set no
        // longer contains this index.
        if (r.target != index_path) return false;
        (void)remove_retrying(env, r.built);
        return true;
    });
    remove_leftovers_beside(env, index_path);
    auto total = progress_total(table_, progress);
    if (!total) return total.status();
    uint64_t fed = 0;
    auto built = IndexFile::build_beside(env, index_path, expr,
                                         table_feed(table_, expr, progress, *total, &fed), options);
    if (!built) return built.status();
    Status s = check_built_index(env, *built, expr, fed);
    // The file is not in files_ yet, so the destructor would not remove it; it has to be done
    // here.
    if (!s) {
        (void)remove_retrying(env, *built);
        return s;
    }
    files_.push_back({*built, index_path});
    return Status::ok();
}

Status IndexSetRebuild::build(const std::string& index_path, std::string_view expression,
                              const FunctionRegistry& functions, const BuildOptions& options,
                              const ReindexProgress& progress) {
    auto expr = KeyExpr::compile(expression, table_.fields(), functions);
    if (!expr) return expr.status();
    return build(index_path, *expr, options, progress);
}

// With nothing built, or after a success, this does nothing and returns ok. Otherwise placed_
// chooses between completing a swap already marked and starting one; swap_set receives its address
// so that the flag can be set even when the call fails later.
Status IndexSetRebuild::swap_in() {
    if (done_ || files_.empty()) return Status::ok();
    Status s = placed_ ? finish_swap(table_.env(), table_.path(), table_.retry_ms())
                       : swap_set(table_.env(), table_.path(), files_, nullptr, table_.retry_ms(),
                                  &placed_);
    // Set only on success, so that a failed call can be repeated.
    if (s) done_ = true;
    return s;
}

Status reindex_attached(Table& table, const FunctionRegistry& functions,
                        const IndexOptions& index_options, const BuildOptions& options) {
    // Holds copies of the path and the key, since the handle they come from is replaced before the
    // files are opened again.
    struct Old {
        int order;
        std::string path;
        KeyExpr expr;
    };
    std::vector<Old> olds;
    // Order numbers start at 1. Every index is examined before the first build, so an unsupported
    // one ends the call with no file written.
    for (int order = 1; order <= table.index_count(); ++order) {
        auto* ix = dynamic_cast<IndexFile*>(table.index(order));
        if (!ix)
            return Status::error(Code::NotSupported, "reindex", table.path(), 0,
                                 "index " + std::to_string(order) + " is not an index file");
        olds.push_back({order, ix->path(), ix->key_expr()});
    }
    // Local on purpose: an early return below destroys the set, which removes the files built so
    // far.
    IndexSetRebuild set(table);
    for (const Old& o : olds)
        if (Status s = set.build(o.path, o.expr, options); !s) return s;
    // Our own handles on the old files go before their files are renamed over.
    for (const Old& o : olds)
        if (Status s = table.replace_index(o.order, std::make_unique<ClosedIndex>(o.path, o.expr));
            !s)
            return s;
    // Kept rather than returned at once, because the handles must be opened again whether or not
    // the swap succeeded.
    const Status swapped = set.swap_in();
    // The new files, or the old ones again when the swap never began.
    Status first_failure;
    for (const Old& o : olds) {
        auto fresh = IndexFile::open(table.env(), o.path, table.fields(), functions, index_options);
        Status s = fresh ? table.replace_index(o.order, std::move(fresh).value()) : fresh.status();
        // A Status converts to true when it is ok, so this stores a failure only while none is
        // stored yet. The loop goes on, so one bad index does not keep the others closed.
        if (!s && first_failure) first_failure = s;
    }
    // A failed swap is reported ahead of a failed reopening, which may be only its consequence.
    if (!swapped) return swapped;
    return first_failure;
}

}  // namespace xbase
