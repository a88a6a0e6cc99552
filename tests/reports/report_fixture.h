// A working folder for report journeys: a stock table holding exactly the
// items a test lists, the file printer writing grid dumps on the paper the
// test asks for, and the printed jobs read back as (page, row, column,
// size, text) cells.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "base/cp1252.h"
#include "base/decimal.h"
#include "items/estoque.h"
#include "run/tables.h"
#include "run_fixture.h"
#include "shell/profile.h"
#include "xbase/index_file.h"
#include "xbase/reindex.h"
#include "xbase/table.h"

namespace est::testing {

// One item: the fields a test sets, by position, as the text they hold
// (numbers with a decimal point, dates YYYYMMDD).
struct Item {
    explicit Item(int code, std::string name_cp1252 = "ITEM") {
        set(kEcodi, std::to_string(code));
        set(kEnome, std::move(name_cp1252));
        set(kEstat, "1");
        set(kEunid, "UN");
        set(kEfatd, "1");
    }
    Item& set(int field, std::string text) {
        fields[field] = std::move(text);
        return *this;
    }
    Item& forn(std::string s) { return set(kEforn, std::move(s)); }
    Item& grupo(std::string g) { return set(kEgrup, std::move(g)); }
    Item& unid(std::string u) { return set(kEunid, std::move(u)); }
    Item& compra(std::string price, std::string date = "") {
        set(kEprco, std::move(price));
        return date.empty() ? *this : set(kEdtco, std::move(date));
    }
    Item& venda(std::string price, std::string date = "") {
        set(kEprve, std::move(price));
        return date.empty() ? *this : set(kEdtve, std::move(date));
    }
    Item& qtde(std::string q) { return set(kEqtde, std::move(q)); }
    Item& excluido() {
        deleted = true;
        return *this;
    }
    std::map<int, std::string> fields;
    bool deleted = false;
};

// Replaces the stock table's items by `items` (in this stored order) and
// rebuilds its six index files.
inline void put_stock(const std::filesystem::path& dir, const std::vector<Item>& items) {
    xbase::Env& env = xbase::default_env();
    xbase::TableOptions o;
    o.mode = xbase::OpenMode::Exclusive;
    auto t = xbase::Table::open(env, (dir / kEstoque).string(), o);
    ASSERT_TRUE(t) << t.status().to_string();
    xbase::Table& table = **t;
    ASSERT_TRUE(table.zap());
    {
        // The demo items' journal goes with them.
        auto j = xbase::Table::open(env, (dir / "HISTMOVI.DBF").string(), o);
        ASSERT_TRUE(j) << j.status().to_string();
        ASSERT_TRUE((*j)->zap());
    }
    for (const Item& it : items) {
        table.new_record();
        for (const auto& [field, text] : it.fields) {
            const char type = table.fields()[static_cast<size_t>(field)].type;
            if (type == 'N') {
                ASSERT_TRUE(table.set_decimal(field, *base::Decimal::parse(text, '.'))) << text;
            } else if (type == 'D') {
                ASSERT_TRUE(table.set_date(field, *base::Date::parse_dbf(text))) << text;
            } else {
                ASSERT_TRUE(table.set_text(field, text));
            }
        }
        ASSERT_TRUE(table.write());
        if (it.deleted) {
            ASSERT_TRUE(table.set_deleted(true));
        }
    }
    xbase::FunctionRegistry none;
    for (const IndexDef& d : estoque_indexes())
        ASSERT_TRUE(xbase::reindex(table, (dir / (std::string(d.file) + kIndexExt)).string(),
                                   d.expression, none));
}

// The folder's first file printer: grid dumps on `paper` ("Letter", "A4").
inline void grid_printer_on(TestFolder& f, const std::string& paper) {
    f.use_grid_printer();
    const std::string path = f.file(kProfileFile);
    ProfileLoad l = load_profile(path);
    ASSERT_TRUE(l.profile) << l.error;
    l.profile->printers.at(0).paper = paper;
    ASSERT_EQ(save_profile(path, *l.profile), "");
}

struct PrintedCell {
    int page, row, column;
    double size;
    std::string text;  // UTF-8
    friend bool operator==(const PrintedCell&, const PrintedCell&) = default;
};
inline std::ostream& operator<<(std::ostream& o, const PrintedCell& c) {
    return o << "{p" << c.page << " r" << c.row << " c" << c.column << " s" << c.size << " \""
             << c.text << "\"}";
}

// Every grid dump job the file printer wrote, in order, each as its cells.
inline std::vector<std::vector<PrintedCell>> printed_jobs(const TestFolder& f) {
    namespace fs = std::filesystem;
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(f.file("impressos"), ec))
        if (e.path().extension() == ".jsonl") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    const std::regex run(
        R"re(\{"page":(\d+),"row":(\d+),"column":(\d+),"size":([\d.]+),"text":"((?:[^"\\]|\\.)*)"\})re");
    std::vector<std::vector<PrintedCell>> jobs;
    for (const fs::path& p : files) {
        std::ifstream in(p);
        std::vector<PrintedCell> cells;
        for (std::string line; std::getline(in, line);) {
            std::smatch m;
            if (std::regex_match(line, m, run))
                cells.push_back(
                    {std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3]), std::stod(m[4]), m[5]});
            else
                ADD_FAILURE() << "unexpected line " << line;
        }
        jobs.push_back(cells);
    }
    return jobs;
}

// The cells of one page, or of one row of a page.
inline std::vector<PrintedCell> page_cells(const std::vector<PrintedCell>& job, int page) {
    std::vector<PrintedCell> out;
    for (const auto& c : job)
        if (c.page == page) out.push_back(c);
    return out;
}
inline std::vector<PrintedCell> row_cells(const std::vector<PrintedCell>& job, int page, int row,
                                          double size) {
    std::vector<PrintedCell> out;
    for (const auto& c : job)
        if (c.page == page && c.row == row && c.size == size) out.push_back(c);
    return out;
}

// Keys that take the selection form from its first control to "Executar"
// with every other value as it starts (7 fields before the button).
inline const std::string kToExecutar = "{TAB}{TAB}{TAB}{TAB}{TAB}{TAB}{TAB}";

}  // namespace est::testing
