// Replacing a set of files as one step (see swap.h).
#include "xbase/swap.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string_view>

#include "xbase/locks.h"

namespace xbase {

namespace fs = std::filesystem;

namespace {

constexpr const char* kMarkerTail = ".swap";
// How often a marker is met again after it was finished (a new swap of the
// same set each time) before giving up.
constexpr int kTries = 10;
// A marker is a few lines; anything larger is not one of ours.
constexpr uint64_t kMaxMarkerBytes = 64 * 1024;

bool hex8(std::string_view s) {
    return s.size() == 8 &&
           std::all_of(s.begin(), s.end(), [](char c) { return std::isxdigit(uint8_t(c)); });
}

// `built` is a create_beside name of `target`: "<target>.<8 hex>.new".
bool built_for(std::string_view built, std::string_view target) {
    return built.size() == target.size() + 13 && built.starts_with(target) &&
           built[target.size()] == '.' && hex8(built.substr(target.size() + 1, 8)) &&
           built.ends_with(".new");
}

bool plain_name(std::string_view n) {
    return !n.empty() && n != "." && n != ".." && n.find('/') == std::string_view::npos &&
           n.find('\0') == std::string_view::npos;
}

std::string folder_of(const std::string& lead) {
    return fs::path(lead).parent_path().string();
}

std::string in_folder(const std::string& folder, std::string_view name) {
    return (fs::path(folder) / std::string(name)).string();
}

constexpr std::string_view kHeader = "xbase swap 1\n";
constexpr std::string_view kEnd = "end\n";

enum class Marker { Whole, Torn, Foreign };

// The marker's lines back into the set. Torn: its writer stopped before it
// was complete, which is before the first rename (nothing to finish).
// Foreign: not a marker of ours; nothing is renamed on its word.
Marker parse_marker(const std::string& text, const std::string& folder,
                    std::vector<Replacement>* out) {
    std::string_view t = text;
    if (t.size() <= kHeader.size()) return kHeader.starts_with(t) ? Marker::Torn : Marker::Foreign;
    if (!t.starts_with(kHeader)) return Marker::Foreign;
    t.remove_prefix(kHeader.size());
    while (t != kEnd) {
        auto nl = t.find('\n');
        if (nl == std::string_view::npos) return Marker::Torn;  // every line ends, "end" last
        std::string_view line = t.substr(0, nl);
        t.remove_prefix(nl + 1);
        auto tab = line.find('\t');
        if (tab == std::string_view::npos) return Marker::Foreign;
        std::string_view built = line.substr(0, tab), target = line.substr(tab + 1);
        if (!plain_name(built) || !plain_name(target) || !built_for(built, target))
            return Marker::Foreign;
        out->push_back({in_folder(folder, built), in_folder(folder, target)});
    }
    return out->empty() ? Marker::Foreign : Marker::Whole;
}

// Removes the marker `f` holds locked. Removed while the lock is held, so
// that nobody finishing it removes a later swap's marker by its name; a
// share that refuses to remove an open file gets it closed first.
Status remove_marker(Env& env, std::unique_ptr<File>& f, const std::string& marker) {
    Status s = env.remove(marker);
    if (!s && refused_while_open(s)) {
        f.reset();
        s = remove_retrying(env, marker);
    }
    f.reset();
    return !s && s.code() != Code::NotFound ? s : Status::ok();
}

Status read_all(File& f, std::string* out) {
    auto size = f.size();
    if (!size) return size.status();
    if (*size > kMaxMarkerBytes)
        return Status::error(Code::Corruption, "read", f.path(), 0, "not a swap marker");
    out->assign(*size, '\0');
    size_t got = 0;
    Status s = f.read_at(0, out->data(), out->size(), &got);
    out->resize(got);
    return s;
}

// Renames every new file still there over its file (a rename is atomic, so
// each is either still under its new name or already in place).
Status rename_remaining(Env& env, const std::vector<Replacement>& files,
                        std::unique_ptr<File>* lead_fresh, const std::string& lead,
                        int64_t retry_ms, std::unique_ptr<File>* lead_held = nullptr) {
    for (const Replacement& r : files) {
        if (!env.exists(r.built)) continue;
        std::unique_ptr<File> none;
        const bool is_lead = r.target == lead;
        std::unique_ptr<File>* fresh = is_lead ? lead_fresh : nullptr;
        std::unique_ptr<File>* held = is_lead && lead_held ? lead_held : &none;
        Status s = replace_by_rename(env, r.built, r.target, held, fresh, retry_ms);
        if (!s && s.code() != Code::NotFound) return s;
    }
    return Status::ok();
}

}  // namespace

std::string swap_marker(const std::string& lead) {
    return lead + kMarkerTail;
}

bool is_temporary_name(const std::string& name) {
    std::string_view n = name;
    if (n.ends_with(kMarkerTail) && n.size() > 5) return true;
    // "....new.run<N>": a sort run
    if (auto run = n.rfind(".new.run"); run != std::string_view::npos) {
        std::string_view digits = n.substr(run + 8);
        if (!digits.empty() &&
            std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            n = n.substr(0, run + 4);
    }
    return n.size() > 13 && n.ends_with(".new") && n[n.size() - 13] == '.' &&
           hex8(n.substr(n.size() - 12, 8));
}

Status finish_swap(Env& env, const std::string& lead, int64_t retry_ms) {
    const std::string marker = swap_marker(lead);
    Locker locker(env, retry_ms);
    for (int i = 0; i < kTries; ++i) {
        auto f = env.open(marker, {.write = true});
        if (!f) return f.status().code() == Code::NotFound ? Status::ok() : f.status();
        // Held while its run swaps: we wait for it to end.
        if (Status s = locker.lock_open_mode(**f, true); !s) return s;
        auto same = still_named(env, **f);
        if (!same) return same.status();
        if (!*same) continue;  // finished (and maybe another begun) meanwhile
        std::string text;
        if (Status s = read_all(**f, &text); !s) return s;
        std::vector<Replacement> files;
        switch (parse_marker(text, folder_of(lead), &files)) {
            case Marker::Foreign:
                return Status::error(Code::Corruption, "open", marker, 0,
                                     "not a swap marker of this program (left as it is)");
            case Marker::Torn:
                break;  // stopped before its first rename: the old set stands
            case Marker::Whole:
                if (Status s = rename_remaining(env, files, nullptr, lead, retry_ms); !s) return s;
                break;
        }
        return remove_marker(env, *f, marker);
    }
    return Status::error(Code::Busy, "open", lead, 0,
                         "the set of files was replaced again and again by another workstation");
}

Status swap_set(Env& env, const std::string& lead, const std::vector<Replacement>& files,
                std::unique_ptr<File>* lead_fresh, int64_t retry_ms, bool* placed,
                std::unique_ptr<File>* lead_held) {
    if (placed) *placed = false;
    const std::string folder = folder_of(lead);
    std::string text;
    for (const Replacement& r : files) {
        const std::string b = fs::path(r.built).filename().string();
        const std::string t = fs::path(r.target).filename().string();
        if (folder_of(r.built) != folder || folder_of(r.target) != folder || !built_for(b, t))
            return Status::error(Code::IOError, "rename", r.built, 0,
                                 "not a new file beside the one it replaces");
        text += b + "\t" + t + "\n";
    }
    text = std::string(kHeader) + text + std::string(kEnd);
    const std::string marker = swap_marker(lead);
    Status s;
    if (files.size() == 1) {
        // A set of one file: its rename is atomic, no marker is needed. One
        // standing is an earlier swap of this set, finished first.
        if (env.exists(marker)) {
            s = finish_swap(env, lead, retry_ms);
            if (!s) return s;
        }
        const Replacement& r = files.front();
        std::unique_ptr<File> none;
        const bool is_lead = r.target == lead;
        s = replace_by_rename(env, r.built, r.target, is_lead && lead_held ? lead_held : &none,
                              is_lead ? lead_fresh : nullptr, retry_ms);
        if (placed) *placed = s.is_ok() || !env.exists(r.built);
        return s;
    }
    // The marker is made under its own name, exclusively, and locked; one
    // standing there is another swap of this set, finished first (a killed
    // run's) or waited for (a running one's). Until it is complete it reads
    // as torn, which is what it is: nothing is renamed before it is synced.
    std::unique_ptr<File> m;
    for (int i = 0; i < kTries && !m; ++i) {
        auto f = env.open(marker, {.write = true, .create = true, .exclusive = true});
        if (!f) {
            s = f.status();
            if (s.code() != Code::Busy) return s;
            s = finish_swap(env, lead, retry_ms);
            if (!s) return s;
            s = Status::error(Code::Busy, "create", marker, 0, "a swap of this set is running");
            continue;
        }
        // In the moment before our lock, a finisher may take the empty
        // marker for a torn one and remove it: then it is made again.
        Locker locker(env, 0);
        s = locker.lock_open_mode(**f, true);
        if (s) {
            auto same = still_named(env, **f);
            if (!same) return same.status();
            if (*same) m = std::move(f).value();
        }
        s = Status::error(Code::Busy, "create", marker, 0, "a swap of this set is running");
    }
    if (!m) return s;
    s = m->write_at(0, text.data(), text.size());
    if (s) s = m->sync();
    if (!s) {
        // A marker that could not be removed may read whole: the next open
        // would finish it, so the new files are left to it.
        if (!remove_marker(env, m, marker) && placed) *placed = true;
        return s;
    }
    if (placed) *placed = true;  // the new files are the marker's now
    s = rename_remaining(env, files, lead_fresh, lead, retry_ms, lead_held);
    if (!s) {
        // Once more now, in case the failure was passing; otherwise the
        // marker stays and the next open of the lead finishes the swap.
        if (rename_remaining(env, files, lead_fresh, lead, retry_ms, lead_held)) s = Status::ok();
    }
    if (!s) {
        // Nothing renamed yet (every new file still under its new name: the
        // first rename refused, a share's file open elsewhere): the swap is
        // undone, its marker removed under our lock, and the new files are
        // the caller's again, the old set standing.
        const bool untouched = std::all_of(
            files.begin(), files.end(), [&](const Replacement& r) { return env.exists(r.built); });
        if (untouched && remove_marker(env, m, marker)) {
            if (placed) *placed = false;
            return s;
        }
        m.reset();  // our lock goes with it: the next open finishes the swap
        return s;
    }
    (void)remove_marker(env, m, marker);  // a marker left here names no file any more
    return Status::ok();
}

void finish_swaps_in(Env& env, const std::string& dir, int64_t retry_ms) {
    auto names = env.list_dir(dir);
    if (!names) return;
    for (const std::string& n : *names)
        if (n.size() > 5 && n.ends_with(kMarkerTail))
            (void)finish_swap(env, in_folder(dir, n.substr(0, n.size() - 5)), retry_ms);
}

}  // namespace xbase
