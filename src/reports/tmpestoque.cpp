#include "reports/tmpestoque.h"

#include <array>
#include <cstdio>
#include <random>
#include <vector>

#include "base/cp1252.h"
#include "items/estoque.h"
#include "run/tables.h"
#include "xbase/index_file.h"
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

// A name of the working folder that no other run uses: created here
// exclusively (a name another run holds is drawn again).
base::Result<std::string> reserve_name(Run& r) {
    std::random_device rd;
    for (int tries = 0; tries < 16; ++tries) {
        char tag[17];
        std::snprintf(tag, sizeof tag, "%08x%08x", rd(), rd());
        const std::string path = r.file(std::string("TMPESTOQUE-") + tag + ".DBF").string();
        auto f = r.env->open(path, {.write = true, .create = true, .exclusive = true});
        if (f) return path;
        if (f.status().code() != Code::Busy) return f.status();
    }
    return Status::error(Code::Busy, "create", r.file("TMPESTOQUE-*.DBF").string(), 0,
                         "no free temporary name");
}

std::string temp_index_path(const std::string& temp_table, const char* index) {
    // TMPESTOQUE-<tag>.DBF -> TMPESTOQUE-<tag>-INDTMPCODI.ZIX
    return temp_table.substr(0, temp_table.size() - 4) + "-" + index + kIndexExt;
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
    const bool by_name = r.xqualordem == "N";
    if (by_group) return by_name ? kOrderGrun : kOrderGruc;
    return by_name ? kOrderNome : kOrderCodi;
}

std::unique_ptr<xbase::Table> open_work_copy(Run& r, const WorkCopyOptions& o) {
    register_report_functions(r);
    const size_t n_indexes = o.group_indexes ? 4 : 2;

    // 1. Hold the fixed-name copy for exclusive use while it is replaced and
    //    read. Another workstation holding it is the file-in-use error; a
    //    damaged old copy is simply replaced.
    std::unique_ptr<xbase::Table> old_copy;
    const std::string fixed = r.file(kTmpEstoque).string();
    bool go_on = r.attempt(std::string("USE ") + kTmpEstoque + " EXCLUSIVE", [&]() -> Status {
        if (!r.env->exists(fixed)) return Status::ok();
        auto t = xbase::Table::open(*r.env, fixed, table_options(r, {xbase::OpenMode::Exclusive}));
        if (!t) return t.status().code() == Code::Corruption ? Status::ok() : t.status();
        old_copy = std::move(t).value();
        return Status::ok();
    });
    if (!go_on) return nullptr;

    auto estoque = open_table(r, kEstoque, {}, {xbase::OpenMode::Shared, true});
    if (!estoque) return nullptr;

    // 2. The new copy under a name of its own.
    std::string temp;
    if (!r.attempt("COPY TO TMPESTOQUE", [&]() -> Status {
            auto name = reserve_name(r);
            if (!name) return name.status();
            temp = *name;
            uint32_t total = 0;
            if (auto c = estoque->record_count()) total = *c;
            uint64_t seen = 0;
            if (o.progress) o.progress->stage("Copiando itens para o relatorio", total);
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

    // 3. Its index files, built beside it and attached.
    std::unique_ptr<xbase::Table> copy;
    if (!r.attempt("INDEX ON TMPESTOQUE", [&]() -> Status {
            copy.reset();
            auto t =
                xbase::Table::open(*r.env, temp, table_options(r, {xbase::OpenMode::Exclusive}));
            if (!t) return t.status();
            copy = std::move(t).value();
            for (size_t i = 0; i < n_indexes; ++i) {
                if (o.progress)
                    o.progress->stage("Indexando a copia do estoque", n_indexes),
                        o.progress->step(i);
                const std::string path = temp_index_path(temp, kWorkIndexes[i].name);
                Status s = xbase::reindex(*copy, path, kWorkIndexes[i].expression, r.functions);
                if (!s) return s;
                auto ix = xbase::IndexFile::open(*r.env, path, copy->fields(), r.functions);
                if (!ix) return ix.status();
                copy->attach_index(std::move(ix).value());
            }
            if (o.progress) o.progress->step(n_indexes);
            return copy->set_order(kOrderCodi);
        })) {
        copy.reset();
        remove_leftovers(r, temp, n_indexes);
        return nullptr;
    }

    // 4. Complete. The fixed-name table goes first, so until the new one is
    //    renamed into its place there is either the whole old set or no copy
    //    at all, never a table with index files of another copy. Index files
    //    of the group orders that this run does not build would be stale:
    //    they go too. The open handles keep reading the renamed files.
    auto give_up = [&] {
        copy.reset();
        remove_leftovers(r, temp, n_indexes);
        return nullptr;
    };
    if (!r.attempt(std::string("ERASE ") + kTmpEstoque, [&]() -> Status {
            if (!r.env->exists(fixed)) return Status::ok();
            return r.env->remove(fixed);
        }))
        return give_up();
    for (size_t i = 0; i < 4; ++i) {
        const std::string to = index_path(r, kWorkIndexes[i].name);
        const bool built = i < n_indexes;
        const std::string from = temp_index_path(temp, kWorkIndexes[i].name);
        if (!r.attempt(std::string(built ? "RENAME " : "ERASE ") + kWorkIndexes[i].name,
                       [&]() -> Status {
                           if (built) return r.env->rename(from, to);
                           return r.env->exists(to) ? r.env->remove(to) : Status::ok();
                       }))
            return give_up();
    }
    if (!r.attempt(std::string("RENAME ") + kTmpEstoque,
                   [&] { return r.env->rename(temp, fixed); }))
        return give_up();
    old_copy.reset();
    return copy;
}

}  // namespace est
