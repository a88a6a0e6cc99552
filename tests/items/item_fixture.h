// Items of a test: a working folder whose stock table holds exactly the
// items a test lists, with all six index files up to date.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/cp1252.h"
#include "base/decimal.h"
#include "items/estoque.h"
#include "run/tables.h"
#include "run_fixture.h"
#include "xbase/index_file.h"
#include "xbase/table.h"

namespace est::testing {

inline base::Decimal D(const char* s) {
    return *base::Decimal::parse(s);
}

struct TestItem {
    TestItem(int c, std::string n) : code(c), name(std::move(n)) {}
    int code = 0;
    std::string name;  // Windows-1252
    std::string supplier;
    std::string barcode;
    const char* purchase = "0";
    const char* profit = "0";
    const char* sale = "0";
    int factor = 1;
    const char* quantity = "0";
    bool deleted = false;

    TestItem& forn(std::string s) {
        supplier = std::move(s);
        return *this;
    }
    TestItem& bar(std::string b) {
        barcode = std::move(b);
        return *this;
    }
    TestItem& prices(const char* p, const char* l, const char* v) {
        purchase = p;
        profit = l;
        sale = v;
        return *this;
    }
    TestItem& fator(int f) {
        factor = f;
        return *this;
    }
    TestItem& qtde(const char* q) {
        quantity = q;
        return *this;
    }
    TestItem& excluido() {
        deleted = true;
        return *this;
    }
};

// The stock table of `dir`, exclusive, with its six indexes attached.
inline std::unique_ptr<xbase::Table> open_stock_exclusive(const std::filesystem::path& dir) {
    xbase::TableOptions o;
    o.mode = xbase::OpenMode::Exclusive;
    auto t = xbase::Table::open(xbase::default_env(), (dir / kEstoque).string(), o);
    EXPECT_TRUE(t) << t.status().to_string();
    std::unique_ptr<xbase::Table> table = std::move(t).value();
    xbase::FunctionRegistry none;
    for (const IndexDef& d : estoque_indexes()) {
        auto ix = xbase::IndexFile::open(xbase::default_env(),
                                         (dir / (std::string(d.file) + kIndexExt)).string(),
                                         table->fields(), none);
        EXPECT_TRUE(ix) << ix.status().to_string();
        table->attach_index(std::move(ix).value());
    }
    return table;
}

// Replaces every item of the folder's stock table by `items`, each written
// from the item work variables; the fields an item does not set stay blank.
// Empties the movement journal of the folder: the items it records are
// replaced by a test's own.
inline void empty_journal(const std::filesystem::path& dir) {
    xbase::TableOptions o;
    o.mode = xbase::OpenMode::Exclusive;
    auto j = xbase::Table::open(xbase::default_env(), (dir / "HISTMOVI.DBF").string(), o);
    ASSERT_TRUE(j) << j.status().to_string();
    ASSERT_TRUE((*j)->zap());
}

inline void put_items(const std::filesystem::path& dir, const std::vector<TestItem>& items) {
    empty_journal(dir);
    auto t = open_stock_exclusive(dir);
    ASSERT_TRUE(t->zap());
    Run r(dir, nullptr);  // only its work variables are used
    for (const TestItem& it : items) {
        LIMPAVARESTOQ(r);
        r.item.yestat = "1";
        r.item.yecodi = base::Decimal::of(it.code);
        r.item.yecodb = it.barcode;
        r.item.yenome = it.name;
        r.item.yeunid = "UN";
        r.item.yegrup = "GERAL";
        r.item.yefatd = base::Decimal::of(it.factor);
        r.item.yeforn = it.supplier;
        r.item.yeprco = D(it.purchase);
        r.item.yepclu = D(it.profit);
        r.item.yeprve = D(it.sale);
        r.item.yeqtde = D(it.quantity);
        ASSERT_TRUE(estoque_binding().append(r, *t,
                                             {kEstat, kEcodi, kEcodb, kEnome, kEunid, kEgrup,
                                              kEfatd, kEforn, kEprco, kEpclu, kEprve, kEqtde}));
        if (it.deleted) {
            ASSERT_TRUE(t->set_deleted(true));
        }
    }
}

// The stock table of a run, shared, with the index set of the movements.
inline std::unique_ptr<xbase::Table> open_stock(Run& run) {
    std::vector<std::string> set(index_set_movements().begin(), index_set_movements().end());
    return open_table(run, kEstoque, set);
}

// Makes `code` the current record; false when it is not there.
inline bool go_code(xbase::Table& t, int code) {
    auto f = seek_number(t, base::Decimal::of(code));
    return f && *f;
}

}  // namespace est::testing
