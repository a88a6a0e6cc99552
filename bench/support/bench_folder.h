// What the benchmarks that build a working folder share: a new folder made
// as --init makes it, and failures that end the benchmark program.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <string>

#include "base/clock.h"
#include "base/status.h"
#include "shell/init.h"
#include "xbase/io.h"
#include "xbase/table.h"

namespace est::bench {

template <class T>
T must(base::Result<T> r) {
    if (!r) throw std::runtime_error(r.status().to_string());
    return std::move(r).value();
}

inline void must(const base::Status& s) {
    if (!s) throw std::runtime_error(s.to_string());
}

inline xbase::TableOptions exclusive() {
    xbase::TableOptions o;
    o.mode = xbase::OpenMode::Exclusive;
    return o;
}

// A new working folder "zz_bench_<name>_<pid>" in the temporary folder (one
// an earlier run left is removed first), made as --init makes it, its
// tables dated 2026-12-22; its stock table is empty.
inline std::filesystem::path new_working_folder(const std::string& name, bool receitas = false) {
    namespace fs = std::filesystem;
    fs::path dir =
        fs::temp_directory_path() / ("zz_bench_" + name + "_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    InitOptions o;
    o.receitas = receitas;
    auto clock = base::make_fixed_clock(*base::DateTime::parse_iso("2026-12-22T09:00"));
    auto env = xbase::make_posix_env(*clock);
    std::ostringstream out;
    if (auto e = init_working_folder(*env, dir.string(), o, out); !e.empty())
        throw std::runtime_error(e);
    return dir;
}

}  // namespace est::bench
