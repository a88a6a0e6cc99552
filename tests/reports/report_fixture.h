// Reports printed through the folder's file printer as grid dumps, read
// back line by line: every text run with its page, row, column and size,
// and every bar pattern.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <tuple>
#include <vector>

#include "item_fixture.h"
#include "shell/profile.h"
#include "shell/zoze1vod.h"

namespace est::testing {

// page, row, column, text (UTF-8); font sizes are checked apart.
using Cell = std::tuple<int, int, int, std::string>;

struct PrintedBars {
    int page = 0;
    std::string pattern;
    double x = 0, y = 0, module = 0, height = 0;
};

struct Job {
    std::vector<Cell> cells;
    std::vector<double> sizes;  // the size of each cell
    std::vector<PrintedBars> bars;
    int pages = 0;
    // The cells of one page.
    std::vector<Cell> page(int n) const {
        std::vector<Cell> out;
        for (const Cell& c : cells)
            if (std::get<0>(c) == n) out.push_back(c);
        return out;
    }
};

// An item of a report test: code, name and any other fields by name, as
// text ("EQTDE" "-3", "EFORN" "ACME", "EDTCO" "2026-11-05").
struct Item {
    int code = 0;
    std::string name;  // Windows-1252
    std::vector<std::pair<std::string, std::string>> fields;
    bool deleted = false;

    Item(int c, std::string n) : code(c), name(std::move(n)) {}
    Item& set(std::string field, std::string value) {
        fields.emplace_back(std::move(field), std::move(value));
        return *this;
    }
    Item& excluido() {
        deleted = true;
        return *this;
    }
};

// Replaces every item of the folder's stock table by `items` (unit "UN",
// group "GERAL", factor 1 unless given), all six indexes up to date.
inline void put_report_items(const std::filesystem::path& dir, const std::vector<Item>& items) {
    auto t = open_stock_exclusive(dir);
    ASSERT_TRUE(t->zap());
    for (const Item& it : items) {
        t->new_record();
        ASSERT_TRUE(t->set_text(kEstat, "1"));
        ASSERT_TRUE(t->set_decimal(kEcodi, base::Decimal::of(it.code)));
        ASSERT_TRUE(t->set_text(kEnome, it.name));
        ASSERT_TRUE(t->set_text(kEunid, "UN"));
        ASSERT_TRUE(t->set_text(kEgrup, "GERAL"));
        ASSERT_TRUE(t->set_decimal(kEfatd, base::Decimal::of(1)));
        for (const auto& [name, value] : it.fields) {
            int f = t->field_index(name);
            ASSERT_GE(f, 0) << name;
            switch (t->fields()[f].type) {
                case 'N':
                    ASSERT_TRUE(t->set_decimal(f, D(value.c_str()))) << name;
                    break;
                case 'D':
                    ASSERT_TRUE(t->set_date(f, *base::Date::parse_iso(value))) << name;
                    break;
                default:
                    ASSERT_TRUE(t->set_text(f, value)) << name;
            }
        }
        ASSERT_TRUE(t->write());
        if (it.deleted) {
            ASSERT_TRUE(t->set_deleted(true));
        }
    }
}

// The folder's first file printer writes grid dumps on `paper` ("Letter", "A4").
inline void grid_printer(TestFolder& f, const std::string& paper) {
    f.use_grid_printer();
    std::string path = f.file(kProfileFile);
    ProfileLoad l = load_profile(path);
    ASSERT_TRUE(l.profile) << l.error;
    l.profile->printers.at(0).paper = paper;
    ASSERT_EQ(save_profile(path, *l.profile), "");
}

// Every job the file printer wrote, in order.
inline std::vector<Job> printed(const TestFolder& f) {
    namespace fs = std::filesystem;
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(f.file("impressos")))
        if (e.path().extension() == ".jsonl") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    const std::regex text(
        R"re(\{"page":(\d+),"row":(\d+),"column":(\d+),"size":([\d.]+),"text":"([^"]*)"\})re");
    const std::regex bars(
        R"re(\{"page":(\d+),"bars":"([A-Za-z]*)","x":([\d.]+),"y":([\d.]+),"module":([\d.]+),"height":([\d.]+)\})re");
    std::vector<Job> jobs;
    for (const fs::path& p : files) {
        std::ifstream in(p);
        Job job;
        for (std::string line; std::getline(in, line);) {
            std::smatch m;
            if (std::regex_match(line, m, text)) {
                job.cells.emplace_back(std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3]), m[5]);
                job.sizes.push_back(std::stod(m[4]));
                job.pages = std::max(job.pages, std::stoi(m[1]));
            } else if (std::regex_match(line, m, bars)) {
                job.bars.push_back({std::stoi(m[1]), m[2], std::stod(m[3]), std::stod(m[4]),
                                    std::stod(m[5]), std::stod(m[6])});
                job.pages = std::max(job.pages, std::stoi(m[1]));
            } else {
                ADD_FAILURE() << "unexpected line " << line;
            }
        }
        jobs.push_back(std::move(job));
    }
    return jobs;
}

}  // namespace est::testing
