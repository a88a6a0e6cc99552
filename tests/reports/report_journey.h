// Journeys of the item reports: the selection form filled from a short
// description, the standard page heading a report must print, and a run of
// one report function on a folder whose file printer writes grid dumps.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "report_fixture.h"

namespace est::testing {

using Cells = std::vector<PrintedCell>;

// What the selection form is given; everything else keeps its starting value.
struct Selection {
    bool by_name = false;
    bool by_supplier = false;   // listing "de Fornecedor"
    std::string supplier = "";  // typed when by_supplier
    std::string first = "";     // the code fields ("" : as they start, 1 and 999999)
    std::string last = "";
    bool venda = false;
    std::string group = "";
};

// Keys that fill the form and press "Executar".
inline std::string selection_keys(const Selection& s) {
    std::string k;
    if (s.by_name) k += "{ENTER}{DOWN}{ENTER}";
    k += "{TAB}";
    if (s.by_supplier) k += "{ENTER}{DOWN}{ENTER}{TAB}" + s.supplier;
    k += "{TAB}" + s.first + "{TAB}" + s.last + "{TAB}";
    if (s.venda) k += "{ENTER}{DOWN}{ENTER}";
    k += "{TAB}" + s.group + "{TAB}{TAB}{ENTER}";
    return k;
}

// The standard heading of page `page` (10 points) for the company
// "PADARIA BOA VISTA" and the date of issue 22/12/2026; `title_col` is where
// the report's title stands centred on 95 columns.
inline Cells standard_heading(int page, const std::string& title, int title_col,
                              const std::string& supplier = "") {
    Cells c = {{page, 2, 40, 10, "PADARIA BOA VISTA"},
               {page, 4, 83, 10, "Pag. "},
               {page, 4, 88, 10, std::string(page < 10 ? "  " : " ") + std::to_string(page)},
               {page, 5, title_col, 10, title}};
    if (!supplier.empty()) c.push_back({page, 6, 10, 10, "Fornecedor: " + supplier});
    c.push_back({page, 6, 62, 10, "Data de emissao: "});
    c.push_back({page, 6, 79, 10, "22/12/2026"});
    return c;
}

// A bar pattern of a grid dump job: its page, letters and place in points.
struct PrintedBars {
    int page = 0;
    std::string pattern;
    double x = 0, y = 0, module = 0, height = 0;
};

// Text placed freely (the digits under a symbol): page, place, size, text.
struct PlacedText {
    int page = 0;
    double x = 0, y = 0, size = 0;
    std::string text;
};
// A grid dump job with bar patterns in it: its text cells, its bars and
// its freely placed text.
struct JobWithBars {
    Cells cells;
    std::vector<PrintedBars> bars;
    std::vector<PlacedText> placed;
};

// Every grid dump job the file printer wrote, in order, text and bars.
inline std::vector<JobWithBars> printed_with_bars(const TestFolder& f) {
    namespace fs = std::filesystem;
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(f.file("impressos"), ec))
        if (e.path().extension() == ".jsonl") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    const std::regex text(
        R"re(\{"page":(\d+),"row":(\d+),"column":(\d+),"size":([\d.]+),"text":"((?:[^"\\]|\\.)*)"\})re");
    const std::regex bars(
        R"re(\{"page":(\d+),"bars":"([A-Za-z]*)","x":([\d.]+),"y":([\d.]+),"module":([\d.]+),"height":([\d.]+)\})re");
    const std::regex placed(
        R"re(\{"page":(\d+),"x":([\d.]+),"y":([\d.]+),"size":([\d.]+),"text":"((?:[^"\\]|\\.)*)"\})re");
    std::vector<JobWithBars> jobs;
    for (const fs::path& p : files) {
        std::ifstream in(p);
        JobWithBars job;
        for (std::string line; std::getline(in, line);) {
            std::smatch m;
            if (std::regex_match(line, m, text))
                job.cells.push_back(
                    {std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3]), std::stod(m[4]), m[5]});
            else if (std::regex_match(line, m, bars))
                job.bars.push_back({std::stoi(m[1]), m[2], std::stod(m[3]), std::stod(m[4]),
                                    std::stod(m[5]), std::stod(m[6])});
            else if (std::regex_match(line, m, placed))
                job.placed.push_back(
                    {std::stoi(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4]), m[5]});
            else
                ADD_FAILURE() << "unexpected line " << line;
        }
        jobs.push_back(std::move(job));
    }
    return jobs;
}

inline void append(Cells& to, const Cells& more) {
    to.insert(to.end(), more.begin(), more.end());
}

// A folder whose file printer writes grid dumps, and a run of one report
// function on a key script.
class ReportJourney : public ::testing::Test {
  protected:
    void report(const std::function<void(est::Run&)>& fn, const std::string& keys,
                const std::string& paper = "Letter") {
        grid_printer_on(f, paper);
        dumps.str("");
        run = make_run(f.dir(), keys, {}, &dumps);
        run->profile.empresa = "PADARIA BOA VISTA";
        EXPECT_NO_THROW(fn(*run)) << dumps.str();
    }
    void forget_jobs() {
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(f.file("impressos"), ec))
            std::filesystem::remove(e.path());
    }
    std::ostringstream dumps;
    TestFolder f;
    std::unique_ptr<est::Run> run;
};

}  // namespace est::testing
