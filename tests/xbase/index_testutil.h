// Helpers of the key expression and index file tests: field lists laid out
// like a table's, records built from values, temporary folders.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <map>
#include <random>
#include <string>

#include "base/cp1252.h"
#include "xbase/field.h"

namespace xbase::testing {

// Fields with offsets after the deletion byte, as a table lays them out.
inline Fields layout(std::initializer_list<Field> list) {
    Fields f(list);
    uint32_t off = 1;
    for (auto& x : f) {
        x.offset = off;
        off += x.length;
    }
    return f;
}

// The stock item fields that the stock indexes read (a subset, same types).
inline Fields stock_fields() {
    return layout({{"estat", 'C', 1},
                   {"ecodi", 'N', 6},
                   {"ecodb", 'C', 13},
                   {"enome", 'C', 40},
                   {"egrup", 'C', 5},
                   {"eforn", 'C', 18},
                   {"eprco", 'N', 9, 2},
                   {"edtco", 'D', 8},
                   {"eqtde", 'N', 10, 3}});
}

inline uint32_t record_length(const Fields& f) {
    return f.back().offset + f.back().length;
}

// A record with the given raw field texts; C fields left-aligned, N right-aligned.
inline std::string record(const Fields& f, const std::map<std::string, std::string>& values) {
    std::string r(record_length(f), ' ');
    for (const auto& [name, v] : values) {
        int i = find_field(f, name);
        if (i < 0) continue;
        const Field& x = f[i];
        std::string t = (x.type == 'N' || x.type == 'F') ? base::pad_left(v, x.length)
                                                         : base::pad_right(v, x.length);
        r.replace(x.offset, x.length, t);
    }
    return r;
}

// A fresh folder under the system's temporary folder, removed at the end.
class TempDir {
  public:
    TempDir() {
        path_ =
            (std::filesystem::temp_directory_path() /
             ("zz_ix_" + std::to_string(::getpid()) + "_" + std::to_string(std::random_device{}())))
                .string();
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TempDir() { std::filesystem::remove_all(path_); }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

}  // namespace xbase::testing
