// Shared helpers of the tax journeys: the IBPT file put into a working
// folder, the import run on it, and the tax table read back and checked.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ibpt_generated.h"
#include "run/tables.h"
#include "run_fixture.h"
#include "screen/headless.h"
#include "tax/importax.h"
#include "tax/imposto.h"
#include "xbase/check.h"
#include "xbase/table.h"

namespace est::testing {

inline std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A slice of a published IBPT table (tests/fixtures/ibpt, SOURCES.md there
// says which lines). A missing sample fails the test that reads it.
inline std::string ibpt_slice(const std::string& name) {
    const std::string path = std::string(ZZ_FIXTURES_DIR) + "/ibpt/" + name;
    std::string bytes = slurp(path);
    EXPECT_FALSE(bytes.empty()) << "missing sample file " << path;
    return bytes;
}

// The published SP 24.1.A table's lines 1-4, 165 and 5163-5165.
inline std::string sp24_slice() {
    return slurp(std::string(ZZ_SOURCE_DIR) + "/tests/tax/data/ibptax_sp24_slice.csv");
}

inline void put_csv(const TestFolder& f, const std::string& bytes) {
    std::ofstream(f.file(kIbptaxCsv), std::ios::binary) << bytes;
}

template <class F>
bool run_to_end(F&& f) {
    try {
        f();
        return true;
    } catch (const screen::InputEnded&) {
        return false;
    }
}

// Runs importax answering S (a one-letter answer needs no Enter) and
// leaving its closing pause; the screens it waited on go to `dumps`.
inline void import_yes(const TestFolder& f, std::ostream* dumps = nullptr,
                       const RunOptions& o = {}) {
    auto run = make_run(f.dir(), "S{ENTER}", o, dumps);
    EXPECT_TRUE(run_to_end([&] { importax(*run); }));
}

inline std::string table_bytes(const TestFolder& f) {
    return slurp(f.file(kImposto));
}
inline std::string index_bytes(const TestFolder& f) {
    return slurp(f.file(std::string(kIndgcncm) + kIndexExt));
}

// `xbase check` of IMPOSTO with INDGCNCM.
inline void expect_clean(const TestFolder& f) {
    auto report = xbase::check_table_files(xbase::default_env(), f.file(kImposto),
                                           {f.file(std::string(kIndgcncm) + kIndexExt)});
    ASSERT_TRUE(report.is_ok()) << report.status().to_string();
    EXPECT_TRUE(report->ok()) << report->to_string();
}

// Files an import makes for itself and must not leave behind.
inline std::vector<std::string> leftovers(const TestFolder& f) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(f.dir())) {
        std::string n = e.path().filename().string();
        if (n.find(".tmp") != std::string::npos || n.ends_with(".new") || n.ends_with(".swap"))
            out.push_back(n);
    }
    return out;
}

}  // namespace est::testing
