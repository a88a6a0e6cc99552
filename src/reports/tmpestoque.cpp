#include "reports/tmpestoque.h"

#include <vector>

#include "base/cp1252.h"
#include "items/estoque.h"
#include "run/tables.h"
#include "xbase/index_file.h"
#include "xbase/locks.h"
#include "xbase/reindex.h"

namespace est {

namespace {

using base::Code;
using base::Status;

struct WorkIndex {
    const char* name;
    const char* expression;
};
const WorkIndex kWorkIndexes[] = {
    {kIndTmpCodi, "ECODI"},
    {kIndTmpNome, "TIRAACENTO(ENOME)"},
    {kIndTmpGruc, "EGRUP+STR(ECODI,10)"},
    {kIndTmpGrun, "EGRUP+TIRAACENTO(ENOME)"},
};

// TMPESTOQUE.DBF.<tag>.new -> TMPESTOQUE.DBF.<tag>.new-INDTMPCODI.ZIX: as
// private as the table's name, which was created exclusively.
std::string temp_index_path(const std::string& temp_table, const char* index) {
    return temp_table + "-" + index + kIndexExt;
}

// Removes what a run that gave up left under its own names.
void remove_leftovers(Run& r, const std::string& temp_table, size_t indexes) {
    (void)r.env->remove(temp_table);
    for (size_t i = 0; i < indexes; ++i)
        (void)r.env->remove(temp_index_path(temp_table, kWorkIndexes[i].name));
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

std::unique_ptr<xbase::Table> open_work_copy(Run& r, const WorkCopyOptions& o) {
    register_report_functions(r);
    const size_t n_indexes = o.group_indexes ? 4 : 2;
    const std::string fixed = r.file(kTmpEstoque).string();

    // 1. Hold the fixed-name copy for exclusive use while it is replaced.
    //    Another workstation holding it is the file-in-use error.
    std::unique_ptr<xbase::File> held;
    if (!r.attempt(std::string("USE ") + kTmpEstoque + " EXCLUSIVE", [&]() -> Status {
            auto c = xbase::claim_exclusive(*r.env, fixed, r.retry_ms);
            if (!c) return c.status();
            held = std::move(c).value();
            return Status::ok();
        }))
        return nullptr;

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
            if (!s) remove_leftovers(r, temp, 0);
            return s;
        }))
        return nullptr;
    estoque.reset();

    // 3. Its index files, built beside it.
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
                if (o.progress)
                    o.progress->stage(std::string("Indexando ") + kWorkIndexes[i].name, records);
                Status s = xbase::reindex(**t, temp_index_path(temp, kWorkIndexes[i].name),
                                          kWorkIndexes[i].expression, r.functions, build,
                                          [&](uint32_t done, uint32_t) {
                                              if (o.progress) o.progress->step(done);
                                          });
                if (!s) return s;
            }
            return Status::ok();
        })) {
        remove_leftovers(r, temp, n_indexes);
        return nullptr;
    }

    // 4. In place. The fixed-name table goes first and comes back last, so
    //    until the new one is renamed in there is the whole old set or no
    //    copy at all, never a table beside another copy's index files. Index
    //    files of the group orders that this run does not build would be
    //    stale: they go too. Nothing is renamed or removed while this run
    //    holds it open (a file server refuses that); a step done before a
    //    retry is not done again.
    if (!r.attempt(std::string("RENAME ") + kTmpEstoque, [&]() -> Status {
            held.reset();
            if (r.env->exists(fixed))
                if (Status s = xbase::remove_retrying(*r.env, fixed); !s) return s;
            for (size_t i = 0; i < 4; ++i) {
                const std::string to = index_path(r, kWorkIndexes[i].name);
                const std::string from = temp_index_path(temp, kWorkIndexes[i].name);
                Status s;
                if (i >= n_indexes) {
                    if (r.env->exists(to)) s = xbase::remove_retrying(*r.env, to);
                } else if (r.env->exists(from)) {
                    s = r.env->rename(from, to);
                }
                if (!s) return s;
            }
            return r.env->rename(temp, fixed);
        })) {
        remove_leftovers(r, temp, n_indexes);
        return nullptr;
    }

    // 5. The new copy, held for exclusive use while the report reads it.
    std::vector<std::string> names;
    for (size_t i = 0; i < n_indexes; ++i) names.emplace_back(kWorkIndexes[i].name);
    // Read through once in the report's order: a few pages of each index
    // in memory, not the whole of a million items' name index (48 MB).
    return open_table(r, kTmpEstoque, names, {xbase::OpenMode::Exclusive, true, 1024});
}

}  // namespace est
