// Helpers for the table store's tests: a scratch folder, an in-memory index,
// the item record of the stock table.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <utility>

#include "xbase/field.h"
#include "xbase/keyed_index.h"

namespace xbase_test {

// A fresh folder, removed with everything in it at the end of the test.
class TempDir {
  public:
    explicit TempDir(const std::string& tag = "t") {
        static_assert(sizeof(pid_t) > 0);
        path_ = std::filesystem::temp_directory_path() /
                ("zz_xbase_" + tag + "_" + std::to_string(::getpid()) + "_" +
                 std::to_string(reinterpret_cast<uintptr_t>(this)));
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TempDir() { std::filesystem::remove_all(path_); }
    std::string file(const std::string& name) const { return (path_ / name).string(); }
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// An index kept in a std::set of (key, recno): a key is the bytes of the
// record at [offset, offset + length).
class MemIndex final : public xbase::KeyedIndex {
  public:
    MemIndex(std::string name, uint32_t offset, uint32_t length)
        : path_(std::move(name)), expr_(path_), off_(offset), len_(length) {}
    const std::string& path() const override { return path_; }
    const std::string& expression() const override { return expr_; }
    uint32_t key_length() const override { return len_; }
    std::string key_of(std::string_view record) const override {
        return std::string(record.substr(off_, len_));
    }
    base::Status insert(std::string_view key, uint32_t recno) override {
        ++inserts;
        set.emplace(std::string(key), recno);
        return base::Status::ok();
    }
    base::Status erase(std::string_view key, uint32_t recno) override {
        ++erases;
        if (set.erase({std::string(key), recno}) == 0)
            return base::Status::error(base::Code::NotFound, "erase", path_);
        return base::Status::ok();
    }
    base::Result<xbase::Entry> first() override { return at(set.begin()); }
    base::Result<xbase::Entry> last() override {
        return set.empty() ? xbase::Entry{} : at(std::prev(set.end()));
    }
    base::Result<xbase::Entry> seek(std::string_view key) override {
        return at(set.lower_bound({std::string(key), 0}));
    }
    base::Result<xbase::Entry> next(const xbase::Entry& e) override {
        return at(set.upper_bound({e.key, e.recno}));
    }
    base::Result<xbase::Entry> prev(const xbase::Entry& e) override {
        auto it = set.lower_bound({e.key, e.recno});
        if (it == set.begin()) return xbase::Entry{};
        return at(std::prev(it));
    }

    std::set<std::pair<std::string, uint32_t>> set;
    int inserts = 0, erases = 0;

  private:
    base::Result<xbase::Entry> at(std::set<std::pair<std::string, uint32_t>>::iterator it) {
        if (it == set.end()) return xbase::Entry{};
        return xbase::Entry{it->first, it->second};
    }
    std::string path_, expr_;
    uint32_t off_, len_;
};

// Kills a writer child with SIGKILL and collects what it wrote into its end
// of a pipe (`read_fd`, closed here). `status` receives its wait status.
inline std::string kill_and_collect(pid_t pid, int read_fd, int* status) {
    ::kill(pid, SIGKILL);
    *status = 0;
    ::waitpid(pid, status, 0);
    std::string log;
    char buf[4096];
    ssize_t got;
    while ((got = ::read(read_fd, buf, sizeof buf)) > 0) log.append(buf, static_cast<size_t>(got));
    ::close(read_fd);
    return log;
}

// The item record of the stock table ESTOQUE.
inline xbase::Fields stock_fields() {
    auto C = [](const char* n, uint32_t l) { return xbase::Field{n, 'C', l, 0, 0, 0}; };
    auto N = [](const char* n, uint32_t l, uint8_t d) { return xbase::Field{n, 'N', l, d, 0, 0}; };
    auto D = [](const char* n) { return xbase::Field{n, 'D', 8, 0, 0, 0}; };
    return {C("estat", 1),     N("ecodi", 6, 0),  C("ecodb", 13),    C("enome", 40),
            C("eunid", 12),    C("egrup", 5),     N("efatd", 4, 0),  N("epeso", 9, 3),
            N("evolu", 9, 3),  N("ecomp", 9, 3),  N("earea", 9, 3),  N("eforc", 6, 0),
            C("eforn", 18),    C("ereff", 13),    N("eprco", 9, 2),  D("edtco"),
            N("epclu", 7, 2),  N("eprve", 9, 2),  D("edtve"),        N("epcmd", 6, 2),
            N("epcvd", 6, 2),  C("enomr", 25),    C("ecncm", 9),     C("estri", 3),
            N("eatri", 5, 1),  N("ertri", 6, 2),  C("eobse", 60),    N("eqtde", 11, 3),
            N("eemin", 11, 3), N("eent0", 11, 3), N("esai0", 11, 3), N("eent1", 11, 3),
            N("esai1", 11, 3), N("eent2", 11, 3), N("esai2", 11, 3), N("eent3", 11, 3),
            N("esai3", 11, 3)};
}

}  // namespace xbase_test
