// Replacing and removing files that other opens may hold (see io.h).
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string_view>

#include "xbase/io.h"
#include "xbase/locks.h"

namespace xbase {

namespace {

// A network client may report a file as open for a moment after its last
// close: this many tries, this far apart (about a second in all).
constexpr int kBusyTries = 20;
constexpr int64_t kBusyPauseMs = 50;

constexpr int kNameTries = 64;

std::string random_suffix(std::random_device& rd) {
    std::uniform_int_distribution<uint32_t> d;
    char buf[9];
    std::snprintf(buf, sizeof buf, "%08X", d(rd));
    return buf;
}

}  // namespace

Result<bool> still_named(Env& env, File& f) {
    auto mine = f.id();
    if (!mine) return mine.status();
    return still_named(env, f.path(), *mine);
}

Result<bool> still_named(Env& env, const std::string& path, const FileId& mine) {
    auto now = env.file_id(path);
    if (!now) {
        if (now.status().code() == Code::NotFound) return false;
        return now.status();
    }
    return mine == *now;
}

Result<TempFile> create_beside(Env& env, const std::string& path) {
    std::random_device rd;
    for (int i = 0; i < kNameTries; ++i) {
        std::string name = path + "." + random_suffix(rd) + ".new";
        auto f = env.open(name, {.write = true, .create = true, .exclusive = true});
        if (f) return TempFile{name, std::move(f).value()};
        if (f.status().code() != Code::Busy) return f.status();
    }
    return Status::error(Code::Busy, "create", path, 0, "no free name for a temporary file");
}

namespace {

bool all_digits(std::string_view t) {
    return !t.empty() && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// What follows "<name>." in a temporary name: "<8 hexadecimal digits>.new"
// once or more (a file built beside a new file: an index of a new table),
// or the plain "new" of older versions; either optionally followed by
// ".run<digits>" (a sort run of an index build), the first also by ".swap".
bool temporary_tail(std::string_view t) {
    auto run_or_end = [](std::string_view rest) {
        return rest.empty() || (rest.starts_with(".run") && all_digits(rest.substr(4)));
    };
    if (t.starts_with("new") && run_or_end(t.substr(3))) return true;
    for (;;) {
        if (t.size() < 12 || t[8] != '.' || t.substr(9, 3) != "new" ||
            !std::all_of(t.begin(), t.begin() + 8, [](char c) { return std::isxdigit(uint8_t(c)); }))
            return false;
        t.remove_prefix(12);
        // ".swap": the marker of a swap led by a new file (a copy onto a
        // new file's name), which nobody opens under that name again.
        if (run_or_end(t) || t == ".swap") return true;
        if (t[0] != '.') return false;
        t.remove_prefix(1);
    }
}

}  // namespace

void remove_leftovers_beside(Env& env, const std::string& path) {
    const std::filesystem::path p(path);
    const std::string dir = p.parent_path().string();
    const std::string prefix = p.filename().string() + ".";
    auto names = env.list_dir(dir);
    if (!names) return;
    for (const std::string& n : *names)
        if (n.size() > prefix.size() && n.compare(0, prefix.size(), prefix) == 0 &&
            temporary_tail(std::string_view(n).substr(prefix.size())))
            (void)env.remove((p.parent_path() / n).string());
}

bool refused_while_open(const Status& s) {
    if (s) return false;
    int e = s.sys_errno();
    return e == EBUSY || e == EACCES || e == EPERM || e == ETXTBSY;
}

Status replace_by_rename(Env& env, const std::string& tmp, const std::string& path,
                         std::unique_ptr<File>* held, std::unique_ptr<File>* fresh,
                         int64_t retry_ms) {
    Status s = env.rename(tmp, path);
    if (s) {
        // Whoever waited for the old file gets its lock now, finds that the
        // path names another file and opens that one (held by `fresh`).
        held->reset();
        return s;
    }
    if (!refused_while_open(s)) return s;
    // The file system refuses to rename an open file: let go of ours. In the
    // moment between, another workstation may open the old file; the
    // server then refuses again and the whole operation is retried.
    const bool reopen_fresh = fresh && *fresh;
    held->reset();
    if (fresh) fresh->reset();
    for (int i = 1; i < kBusyTries; ++i) {
        env.clock().sleep_real_ms(kBusyPauseMs);
        s = env.rename(tmp, path);
        if (s || !refused_while_open(s)) break;
    }
    Locker locker(env, retry_ms);
    if (s) {
        if (!reopen_fresh) return s;
        auto f = env.open(path, {.write = true});
        if (!f) return f.status();
        Status l = locker.lock_open_mode(**f, true);
        if (!l) return l;
        *fresh = std::move(f).value();
        return s;
    }
    // Not replaced: the old file stays. Take it back for the caller's retry.
    if (env.exists(path)) {
        auto f = env.open(path, {.write = true});
        if (f && locker.lock_open_mode(**f, true)) *held = std::move(f).value();
    }
    if (!refused_while_open(s)) return s;
    return Status::error(Code::Busy, "rename", path, s.sys_errno(),
                         "the file is open elsewhere and cannot be replaced");
}

Status remove_retrying(Env& env, const std::string& path) {
    Status s = env.remove(path);
    for (int i = 1; i < kBusyTries && refused_while_open(s); ++i) {
        env.clock().sleep_real_ms(kBusyPauseMs);
        s = env.remove(path);
    }
    return s;
}

}  // namespace xbase
