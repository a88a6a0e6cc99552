#include "run/folder.h"

#include <cctype>
#include <filesystem>
#include <system_error>
#include <vector>

#include "base/cp1252.h"
#include "xbase/locks.h"

namespace est::folder {

namespace fs = std::filesystem;
using base::Code;
using base::Status;

bool is_label_queue(std::string_view file) {
    if (file.size() != 12) return false;
    std::string u = base::upper_ascii(std::string(file));
    if (u.compare(0, 2, "ET") != 0 || u.compare(8, 4, ".DBF") != 0) return false;
    for (int i = 2; i < 8; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(u[i]))) return false;
    return true;
}

Life life_of(std::string_view file_name) {
    return is_label_queue(file_name) ? Life::PerRun : Life::Permanent;
}

namespace {

// True when no open holds `path` (a table's open-mode lock, or a staging
// marker's lock) and it still names the file locked; the lock is let go
// with `f` when the caller closes it.
bool free_to_remove(xbase::Env& env, const std::string& path, std::unique_ptr<xbase::File>* f) {
    auto opened = env.open(path, {.write = true});
    if (!opened) return false;
    xbase::Locker locker(env, 0);
    if (!locker.lock_open_mode(**opened, true)) return false;
    auto same = xbase::still_named(env, **opened);
    if (!same || !*same) return false;
    *f = std::move(opened).value();
    return true;
}

}  // namespace

int sweep_per_run(xbase::Env& env, const std::string& dir, int64_t now) {
    auto names = env.list_dir(dir);
    if (!names) return 0;
    int removed = 0;
    for (const std::string& n : *names) {
        if (life_of(n) != Life::PerRun) continue;
        const std::string path = (fs::path(dir) / n).string();
        auto when = env.mtime(path);
        if (!when || now - *when < kSweepAgeSeconds) continue;
        std::unique_ptr<xbase::File> f;
        if (!free_to_remove(env, path, &f)) continue;
        // Closed first (a network share refuses to remove an open file); no
        // one opens a per-run file of a run that is gone.
        f.reset();
        if (xbase::remove_retrying(env, path)) ++removed;
    }
    return removed;
}

bool is_staging_name(std::string_view name, std::string_view archive_name) {
    return name.size() == archive_name.size() + 8 && name[0] == '.' &&
           name.substr(1, archive_name.size()) == archive_name &&
           name[archive_name.size() + 1] == '.';
}

base::Result<std::unique_ptr<xbase::File>> hold_staging(xbase::Env& env,
                                                        const std::string& staging) {
    const std::string path = (fs::path(staging) / kStagingMarker).string();
    auto f = env.open(path, {.write = true, .create = true, .exclusive = true});
    if (!f) return f.status();
    xbase::Locker locker(env, 0);
    if (Status s = locker.lock_open_mode(**f, true); !s) return s;
    return std::move(f).value();
}

int sweep_staging(xbase::Env& env, const std::string& parent, const std::string& archive_name,
                  int64_t now) {
    std::error_code ec;
    std::vector<fs::path> found;
    for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string n = it->path().filename().string();
        std::error_code sec;
        if (!n.empty() && n[0] == '.' && fs::is_directory(fs::symlink_status(it->path(), sec)))
            found.push_back(it->path());
    }
    int removed = 0;
    for (const fs::path& p : found) {
        const std::string n = p.filename().string();
        const std::string marker = (p / kStagingMarker).string();
        std::unique_ptr<xbase::File> held;
        if (env.exists(marker)) {
            if (!free_to_remove(env, marker, &held)) continue;  // its backup runs
        } else {
            if (!is_staging_name(n, archive_name)) continue;
            auto when = env.mtime(p.string());
            if (!when || now - *when < kSweepAgeSeconds) continue;
        }
        // No backup takes up a staging folder another one made, so the
        // marker can be let go before its folder is removed (a network share
        // refuses to remove an open file).
        held.reset();
        std::error_code rec;
        fs::remove_all(p, rec);
        if (!rec) ++removed;
    }
    return removed;
}

}  // namespace est::folder
