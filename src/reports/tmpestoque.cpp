#include "reports/tmpestoque.h"

#include <vector>

#include "base/cp1252.h"
#include "items/estoque.h"
#include "run/folder.h"
#include "run/tables.h"
#include "xbase/index_file.h"
#include "xbase/locks.h"
#include "xbase/reindex.h"
#include "xbase/swap.h"

namespace est {

namespace {

using base::Code;
using base::Status;

// The copy's index files in WorkOrder order, from the folder's declaration
// (the group orders last).
const std::vector<folder::IndexKind>& work_indexes() {
    return folder::table(kTmpEstoque).indexes;
}

// Removes what a run that gave up left under its own names.
void remove_leftovers(Run& r, const std::string& temp_table,
                      const std::vector<std::string>& temp_indexes) {
    (void)r.env->remove(temp_table);
    for (const std::string& p : temp_indexes) (void)r.env->remove(p);
}

}  // namespace

std::string fold_name(std::string_view s) {
    return base::fold_accents(s);
}

void register_report_functions(Run& r) {
    if (r.functions.find("TIRAACENTO")) return;
    (void)r.functions.add("TIRAACENTO", [](std::string_view s) { return fold_name(s); });
}

int selection_order(const Run& r, bool by_group) {
    const bool by_name = r.selection.xqualordem == "N";
    if (by_group) return by_name ? kOrderGrun : kOrderGruc;
    return by_name ? kOrderNome : kOrderCodi;
}

bool list_order(xbase::Table& t, int order, std::vector<uint32_t>& recnos, bool& stored) {
    recnos.clear();
    stored = false;
    auto* ix = dynamic_cast<xbase::IndexFile*>(t.index(order));
    auto count = t.record_count();
    if (ix == nullptr || !count) return false;
    recnos.reserve(*count);
    // The index's order is by key, then record number. Its leaves come in
    // the file's order, which a build writes in key order: every entry
    // after the one before is the order itself, anything else is left to
    // the index's own walk.
    std::string last;
    uint32_t last_recno = 0;
    bool in_order = true;
    stored = true;
    auto entries = ix->scan([&](std::string_view key, uint32_t recno) {
        if (!in_order) return;
        if (!recnos.empty()) {
            const int c = key.compare(last);
            if (c < 0 || (c == 0 && recno <= last_recno)) {
                in_order = false;
                return;
            }
        }
        stored = stored && recno == recnos.size() + 1;
        recnos.push_back(recno);
        last.assign(key);
        last_recno = recno;
    });
    const bool listed = entries && in_order && *entries == *count && recnos.size() == *count;
    stored = listed && stored;
    if (!listed || stored) {
        recnos.clear();
        recnos.shrink_to_fit();
    }
    return listed;
}

std::unique_ptr<xbase::Table> open_work_copy(Run& r, const WorkCopyOptions& o) {
    register_report_functions(r);
    const auto& kWorkIndexes = work_indexes();
    const unsigned sets = folder::kSetWorkCopy | (o.group_indexes ? folder::kSetWorkGroups : 0u);
    size_t n_indexes = 0;
    while (n_indexes < kWorkIndexes.size() && (kWorkIndexes[n_indexes].sets & sets)) ++n_indexes;
    const std::string fixed = r.file(kTmpEstoque).string();

    // 1. Hold the fixed-name copy for exclusive use while it is replaced.
    //    Another workstation holding it is the file-in-use error.
    std::unique_ptr<xbase::File> held;
    if (!r.attempt(std::string("USE ") + kTmpEstoque + " EXCLUSIVE", [&]() -> Status {
            if (Status s = xbase::finish_swap(*r.env, fixed, r.retry_ms); !s) return s;
            auto c = xbase::claim_exclusive(*r.env, fixed, r.retry_ms);
            if (!c) return c.status();
            held = std::move(c).value();
            return Status::ok();
        }))
        return nullptr;
    // Held for exclusive use: no other run builds a copy now, so what is
    // beside the copy and its index files under the store's temporary names
    // was left by killed runs (a swap one of them left standing was
    // finished before the claim).
    if (held) {
        xbase::remove_leftovers_beside(*r.env, fixed);
        for (const folder::IndexKind& i : work_indexes())
            xbase::remove_leftovers_beside(*r.env, index_path(r, i.file));
    }

    auto estoque = open_table(r, kEstoque, {}, {xbase::OpenMode::Shared, true});
    if (!estoque) return nullptr;

    // 2. The new copy under a name of its own.
    std::string temp;
    if (!r.attempt("COPY TO TMPESTOQUE", [&]() -> Status {
            auto t = xbase::create_beside(*r.env, fixed);
            if (!t) return t.status();
            temp = t->path;
            t->file.reset();
            uint32_t total = 0;
            if (auto c = estoque->record_count()) total = *c;
            uint64_t seen = 0;
            if (o.progress) o.progress->stage("Copiando os itens", total);
            Status s = estoque->copy_to(temp, [&](const xbase::Table&) {
                if (o.progress) o.progress->step(++seen);
                return true;
            });
            if (o.progress) o.progress->step(total);
            if (!s) remove_leftovers(r, temp, {});
            return s;
        }))
        return nullptr;
    estoque.reset();

    // 3. Its index files, each built beside the one it replaces under a
    //    name of its own.
    std::vector<std::string> temp_indexes;
    if (!r.attempt("INDEX ON TMPESTOQUE", [&]() -> Status {
            auto t =
                xbase::Table::open(*r.env, temp, table_options(r, {xbase::OpenMode::Exclusive}));
            if (!t) return t.status();
            uint32_t records = 0;
            if (auto c = (*t)->record_count()) records = *c;
            // A report runs in the memory of a page or two: the keys are
            // sorted in runs of 4 MB merged from files beside the copy, not
            // all at once (a million names would take some 100 MB).
            xbase::BuildOptions build;
            build.memory_limit = size_t{4} << 20;
            for (size_t i = 0; i < n_indexes; ++i) {
                auto made = xbase::create_beside(*r.env, index_path(r, kWorkIndexes[i].file));
                if (!made) return made.status();
                temp_indexes.push_back(made->path);
                made->file.reset();
                if (o.progress)
                    o.progress->stage(std::string("Indexando ") + kWorkIndexes[i].file, records);
                Status s = xbase::reindex(**t, temp_indexes.back(), kWorkIndexes[i].expression,
                                          r.functions, build, [&](uint32_t done, uint32_t) {
                                              if (o.progress) o.progress->step(done);
                                          });
                if (!s) return s;
            }
            return Status::ok();
        })) {
        remove_leftovers(r, temp, temp_indexes);
        return nullptr;
    }

    // 4. In place, as one swap led by the table (xbase/swap.h): a run killed
    //    within it leaves the marker, and the next open of the copy finishes
    //    it, so there is the whole old set or the whole new one, never a
    //    table beside another copy's index files. Index files of the group
    //    orders that this run does not build would be stale: they go first.
    //    Nothing is renamed or removed while this run holds it open (a file
    //    server refuses that); a swap begun is finished by a retry's open.
    std::vector<xbase::Replacement> set;
    for (size_t i = 0; i < n_indexes; ++i)
        set.push_back({temp_indexes[i], index_path(r, kWorkIndexes[i].file)});
    set.push_back({temp, fixed});
    bool placed = false;
    if (!r.attempt(std::string("RENAME ") + kTmpEstoque, [&]() -> Status {
            held.reset();
            if (placed) return xbase::finish_swap(*r.env, fixed, r.retry_ms);
            for (size_t i = n_indexes; i < kWorkIndexes.size(); ++i) {
                const std::string stale = index_path(r, kWorkIndexes[i].file);
                if (r.env->exists(stale))
                    if (Status s = xbase::remove_retrying(*r.env, stale); !s) return s;
            }
            return xbase::swap_set(*r.env, fixed, set, nullptr, r.retry_ms, &placed);
        })) {
        if (!placed) remove_leftovers(r, temp, temp_indexes);
        return nullptr;
    }

    // 5. The new copy, held for exclusive use while the report reads it.
    std::vector<std::string> names;
    for (size_t i = 0; i < n_indexes; ++i) names.emplace_back(kWorkIndexes[i].file);
    // Read through once in the report's order: a few pages of each index
    // in memory, not the whole of a million items' name index (48 MB).
    return open_table(r, kTmpEstoque, names, {xbase::OpenMode::Exclusive, true, 1024});
}

}  // namespace est
