// Shared helpers of the movement journeys: items written straight into a
// working folder, their totals read back, and the integrity check of every
// table a movement function touches.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "items/estoque.h"
#include "run/tables.h"
#include "run_fixture.h"
#include "xbase/check.h"
#include "xbase/index_file.h"
#include "xbase/tool.h"

namespace base {
// Failures show decimals as numbers.
inline void PrintTo(const Decimal& d, std::ostream* os) {
    *os << d.str();
}
}  // namespace base

namespace est::testing {

using base::Decimal;

inline Decimal D(const char* text) {
    return *Decimal::parse(text, '.');
}

// The month-total fields, in the order of ItemRow::totals.
inline constexpr const char* kTotalFields[8] = {"EENT0", "ESAI0", "EENT1", "ESAI1",
                                                "EENT2", "ESAI2", "EENT3", "ESAI3"};

// Month totals of the journeys' items (entries and exits of months 0 to -3).
inline const std::array<Decimal, 8> kTotals = {Decimal::of(4), Decimal::of(1), Decimal::of(9),
                                               Decimal::of(8), Decimal::of(7), Decimal::of(6),
                                               Decimal::of(5), Decimal::of(4)};

// The month's control file as start-up makes it (a copy of the template),
// named in `esarquivo` of runs made afterwards by `control_run`.
inline void make_control_file(const TestFolder& f, const std::string& name = "ES122026") {
    std::filesystem::copy_file(f.file("ESMMAAAA.DBF"), f.file(name + ".DBF"),
                               std::filesystem::copy_options::overwrite_existing);
}

inline std::unique_ptr<Run> control_run(const TestFolder& f, const std::string& keys,
                                        const RunOptions& o = {}) {
    auto run = make_run(f.dir(), keys, o);
    run->state.esarquivo = "ES" + o.today.substr(5, 2) + o.today.substr(0, 4);
    return run;
}

// The stock table with the movement functions' index files, on a run.
inline std::unique_ptr<xbase::Table> stock(Run& run) {
    std::vector<std::string> idx(index_set_movements().begin(), index_set_movements().end());
    return open_table(run, kEstoque, idx);
}

struct ItemRow {
    int code;
    const char* name;
    Decimal qty;
    std::array<Decimal, 8> totals;            // ent0 sai0 ent1 sai1 ent2 sai2 ent3 sai3
    Decimal prco = {}, pclu = {}, prve = {};  // purchase price, profit, sale price
    std::string barcode = {};
};

// Appends items (with every index of the movement set kept up to date).
inline void add_items(Run& run, const std::vector<ItemRow>& rows) {
    auto t = stock(run);
    ASSERT_TRUE(t);
    for (const ItemRow& it : rows) {
        LIMPAVARESTOQ(run);
        run.item.yestat = "1";
        run.item.yecodi = Decimal::of(it.code);
        run.item.yenome = it.name;
        run.item.yeunid = "UN";
        run.item.yefatd = Decimal::of(1);
        run.item.yeqtde = it.qty;
        Decimal* totals[8] = {&run.item.yeent0, &run.item.yesai0, &run.item.yeent1,
                              &run.item.yesai1, &run.item.yeent2, &run.item.yesai2,
                              &run.item.yeent3, &run.item.yesai3};
        for (int i = 0; i < 8; ++i) *totals[i] = it.totals[i];
        run.item.yeprco = it.prco;
        run.item.yepclu = it.pclu;
        run.item.yeprve = it.prve;
        run.item.yecodb = it.barcode;
        ASSERT_TRUE(estoque_binding().append(run, *t));
    }
}

// The live record of `code` (deleted ones too when asked), read directly.
struct Stored {
    bool found = false;
    bool deleted = false;
    uint32_t recno = 0;
    Decimal qty;
    std::array<Decimal, 8> totals;
    Decimal prco, pclu, prve;
    std::string record;
};
// Every live record by code (the last one of a code wins).
inline std::map<int, Stored> stored_all(const TestFolder& f, bool deleted_too = false) {
    std::map<int, Stored> all;
    auto t = xbase::Table::open(xbase::default_env(), f.file(kEstoque));
    EXPECT_TRUE(t.is_ok());
    if (!t) return all;
    auto count = (*t)->record_count();
    for (uint32_t n = 1; count && n <= *count; ++n) {
        EXPECT_TRUE((*t)->go_to(n));
        if ((*t)->deleted() && !deleted_too) continue;
        Stored& s = all[static_cast<int>((*t)->get_int("ECODI"))];
        s.found = true;
        s.deleted = (*t)->deleted();
        s.recno = n;
        s.qty = (*t)->get_decimal("EQTDE");
        for (int i = 0; i < 8; ++i) s.totals[i] = (*t)->get_decimal(kTotalFields[i]);
        s.prco = (*t)->get_decimal("EPRCO");
        s.pclu = (*t)->get_decimal("EPCLU");
        s.prve = (*t)->get_decimal("EPRVE");
        s.record = std::string((*t)->record());
    }
    return all;
}
inline Stored stored(const TestFolder& f, int code, bool deleted_too = false) {
    auto all = stored_all(f, deleted_too);
    auto it = all.find(code);
    return it == all.end() ? Stored{} : it->second;
}

// `xbase check` on each table, and the movement index files against the
// stock table.
inline void check_tables(const TestFolder& f, const std::vector<std::string>& tables) {
    for (const std::string& name : tables) {
        std::string out, err;
        int rc = xbase::run_xbase_tool(xbase::default_env(), {"check", f.file(name)}, &out, &err);
        EXPECT_EQ(rc, 0) << name << ": " << out << err;
    }
    auto t = xbase::Table::open(xbase::default_env(), f.file(kEstoque));
    ASSERT_TRUE(t.is_ok());
    xbase::FunctionRegistry none;
    std::vector<std::unique_ptr<xbase::IndexFile>> own;
    std::vector<xbase::KeyedIndex*> ix;
    for (const char* name : index_set_movements()) {
        auto i = xbase::IndexFile::open(xbase::default_env(), f.file(std::string(name) + kIndexExt),
                                        (*t)->fields(), none);
        ASSERT_TRUE(i.is_ok()) << name;
        own.push_back(std::move(i).value());
        ix.push_back(own.back().get());
    }
    auto r = xbase::check_table(xbase::default_env(), f.file(kEstoque), ix);
    ASSERT_TRUE(r.is_ok());
    EXPECT_TRUE(r->ok()) << r->to_string();
}

// `xbase dump --json` of a table.
inline std::string dump_json(const TestFolder& f, const std::string& name) {
    std::string out, err;
    int rc =
        xbase::run_xbase_tool(xbase::default_env(), {"dump", f.file(name), "--json"}, &out, &err);
    EXPECT_EQ(rc, 0) << err;
    return out;
}

// Runs a function until it returns (true) or the script is used up (false).
template <class F>
bool run_to_end(F&& f) {
    try {
        f();
        return true;
    } catch (const screen::InputEnded&) {
        return false;
    }
}

}  // namespace est::testing
