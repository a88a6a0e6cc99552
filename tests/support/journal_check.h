// Test support: the movement journal and the stock table of a folder as the
// `xbase dump` tool prints them, and the agreement between the two that every
// test of a stock-changing function checks: for each item, its done rows in
// record order form a chain from its quantity before the journal to its
// quantity now (each row's before is the previous row's after, before plus
// change is after), the last row holds the item's prices and deleted mark,
// and no row is left pending.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "base/decimal.h"

namespace est::testing {

// One record: field name (and "_recno", "_deleted") to its JSON value text.
using DumpRow = std::map<std::string, std::string>;

inline std::vector<DumpRow> xbase_dump(const std::string& path) {
    const std::string cmd =
        std::string(ZZ_BINARY_DIR) + "/src/xbase/xbase dump '" + path + "' --json --with-deleted";
    std::vector<DumpRow> out;
    FILE* p = popen(cmd.c_str(), "r");
    EXPECT_NE(p, nullptr);
    if (!p) return out;
    std::string text;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) text.append(buf, n);
    EXPECT_EQ(pclose(p), 0) << cmd;
    const std::regex pair(R"re("([A-Z0-9_a-z]+)":("(?:[^"\\]|\\.)*"|[^,}]*))re");
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        DumpRow d;
        for (std::sregex_iterator m(line.begin(), line.end(), pair), end; m != end; ++m)
            d[(*m)[1]] = (*m)[2];
        if (!d.empty()) out.push_back(d);
    }
    return out;
}

// A dumped number ("12.500", "null") as a decimal; null reads as 0.
inline base::Decimal dumped_number(const DumpRow& d, const std::string& field) {
    auto it = d.find(field);
    if (it == d.end() || it->second == "null") return base::Decimal();
    return base::Decimal::parse(it->second, '.').value_or(base::Decimal::of(-999999999));
}

inline std::string dumped_text(const DumpRow& d, const std::string& field) {
    auto it = d.find(field);
    if (it == d.end() || it->second.size() < 2) return "";
    std::string s = it->second.substr(1, it->second.size() - 2);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// The live rows of the journal `journal_path` of item record `recno`.
inline std::vector<DumpRow> journal_rows(const std::string& journal_path, int recno) {
    std::vector<DumpRow> out;
    for (const DumpRow& d : xbase_dump(journal_path))
        if (d.at("_deleted") != "true" && dumped_number(d, "MREGI") == base::Decimal::of(recno))
            out.push_back(d);
    return out;
}

// "" when the journal of folder `dir` agrees with its stock table, else the
// first disagreement. `before` holds the quantity of each item record that
// existed before the journal (others, and those whose rows begin with their
// registration, start from nothing).
inline std::string journal_disagreement(const std::string& dir,
                                        const std::map<int, base::Decimal>& before = {}) {
    std::map<int, std::vector<DumpRow>> by_item;
    for (const DumpRow& d : xbase_dump(dir + "/HISTMOVI.DBF")) {
        if (d.at("_deleted") == "true") continue;
        const std::string situ = dumped_text(d, "MSITU");
        if (situ == "P") return "a row is pending: " + d.at("_recno");
        if (situ == "A") continue;
        if (situ != "F") return "row " + d.at("_recno") + " has situation '" + situ + "'";
        by_item[static_cast<int>(dumped_number(d, "MREGI").whole())].push_back(d);
    }
    std::map<int, DumpRow> items;
    for (const DumpRow& d : xbase_dump(dir + "/ESTOQUE.DBF")) items[std::stoi(d.at("_recno"))] = d;
    for (const auto& [recno, rows] : by_item)
        if (!items.count(recno))
            return "rows of item record " + std::to_string(recno) + " that does not exist";
    for (const auto& [recno, item] : items) {
        // An item whose rows begin with its registration (a new folder's
        // demo items among them) starts from nothing whatever `before` says.
        auto b = before.find(recno);
        const bool registered =
            !by_item[recno].empty() && dumped_text(by_item[recno].front(), "MFUNC") == "CADASTRO";
        base::Decimal q = b == before.end() || registered ? base::Decimal() : b->second;
        bool deleted = false;
        const std::string where = "item record " + std::to_string(recno) + ": ";
        for (const DumpRow& r : by_item[recno]) {
            const std::string row = where + "row " + r.at("_recno") + ": ";
            if (dumped_number(r, "MQANT") != q)
                return row + "before " + r.at("MQANT") + ", the item held " + q.format(3, '.', 0);
            if (dumped_number(r, "MQANT") + dumped_number(r, "MQMOV") != dumped_number(r, "MQDEP"))
                return row + "before plus change is not after";
            q = dumped_number(r, "MQDEP");
            deleted = dumped_text(r, "MEXCL") == "S";
        }
        if (q != dumped_number(item, "EQTDE"))
            return where + "quantity " + item.at("EQTDE") + ", the rows end at " +
                   q.format(3, '.', 0);
        if (!by_item[recno].empty()) {
            const DumpRow& last = by_item[recno].back();
            if (dumped_number(last, "MPRCO") != dumped_number(item, "EPRCO") ||
                dumped_number(last, "MPRVE") != dumped_number(item, "EPRVE"))
                return where + "prices differ from the last row's";
            if (deleted != (item.at("_deleted") == "true"))
                return where + "the deleted mark differs from the last row's";
        }
    }
    return "";
}

// The quantity of every item record of a folder, as `before` above takes it.
inline std::map<int, base::Decimal> stock_quantities(const std::string& dir) {
    std::map<int, base::Decimal> out;
    for (const DumpRow& d : xbase_dump(dir + "/ESTOQUE.DBF"))
        out[std::stoi(d.at("_recno"))] = dumped_number(d, "EQTDE");
    return out;
}

}  // namespace est::testing
