#include "run/folder.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include "base/cp1252.h"
#include "run/mensagens.h"
#include "run/tables.h"
#include "xbase/check.h"
#include "xbase/locks.h"
#include "xbase/swap.h"

namespace est::folder {

namespace fs = std::filesystem;
using base::Code;
using base::Status;

namespace {

constexpr unsigned kEstoqueEdit = kSetMaintenance | kSetMovements | kSetKept | kSetReindex;

// The working folder. Tables the system makes with --init or on first use;
// the index files with their keys and the sets that open them.
const std::vector<TableKind> kTables = {
    {"ESTOQUE.DBF",
     Life::Permanent,
     {
         {"INDECODI", "ECODI", kEstoqueEdit},
         {"INDECODB", "ECODB", kEstoqueEdit},
         {"INDENOME", "ENOME", kEstoqueEdit},
         // No function keeps it up to date: only the reindex rebuilds it.
         {"INDEFORN", "EFORN", kSetReindex},
         {"INDEGRUC", "EGRUP+STR(ECODI,10)", kSetMaintenance | kSetKept | kSetReindex},
         {"INDEGRUN", "EGRUP+ENOME", kSetMaintenance | kSetKept | kSetReindex},
     }},
    {"IMPOSTO.DBF", Life::Permanent, {{"INDGCNCM", "GCODNCM", kSetKept | kSetReindex}}},
    {"HISTMOVI.DBF", Life::Permanent, {}},
    {"HMOV????.DBF", Life::Permanent, {}},  // the journal's yearly archives
    {"ES??????.DBF", Life::Permanent, {}},  // the month control files (ES<mm><yyyy>)
    // Made by the first month rollover.
    {"REMANEJO.DBF", Life::Permanent, {}, true},
    {"CONFIEST.DBF", Life::Permanent, {}},
    {"NEWPWEST.DBF", Life::Permanent, {}},
    {"ESMMAAAA.DBF", Life::Permanent, {}},
    {"TEMPETIQ.DBF", Life::Permanent, {}},
    {"TEMPETCB.DBF", Life::Permanent, {}},
    {"TEMPNULO.DBF", Life::Permanent, {}},
    // The supplier tally: emptied and its index built anew by each list.
    {"TEMPFORN.DBF", Life::Permanent, {{"INDXFORN", "XFORN", kSetOwnUse}}},
    {"TEMPIMPO.DBF", Life::Permanent, {}},
    {"RECEITAS.DBF", Life::Permanent, {{"INDRCODI", "RCODI", kSetOwnUse}}},
    {"HISTPREC.DBF", Life::Permanent, {}},
    {"CONFIREC.DBF", Life::Permanent, {}},
    // The ingredient export: emptied and its index built anew by each export.
    {"TEMPITEN.DBF", Life::Permanent, {{"INDWENOM", "WENOME", kSetOwnUse}}},
    {"ITENSEST.DBF", Life::Permanent, {}},
    // Goods received from the NF-e: invoices booked, their booking plans,
    // the suppliers' product codes paired with items.
    {"NFENOTA.DBF", Life::Permanent, {}},
    {"NFELINHA.DBF", Life::Permanent, {}},
    {"NFEPROD.DBF", Life::Permanent, {}},
    {"TMPESTOQUE.DBF",
     Life::PerRun,
     {
         {"INDTMPCODI", "ECODI", kSetWorkCopy},
         {"INDTMPNOME", "TIRAACENTO(ENOME)", kSetWorkCopy},
         {"INDTMPGRUC", "EGRUP+STR(ECODI,10)", kSetWorkGroups},
         {"INDTMPGRUN", "EGRUP+TIRAACENTO(ENOME)", kSetWorkGroups},
     }},
    {"ET??????.DBF", Life::PerRun, {}},
};

// `name` against a declared name or pattern ('?': a hexadecimal digit), any case.
bool matches(std::string_view pattern, std::string_view name) {
    if (pattern.size() != name.size()) return false;
    for (size_t i = 0; i < name.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (pattern[i] == '?' ? !std::isxdigit(c)
                              : std::toupper(c) != static_cast<unsigned char>(pattern[i]))
            return false;
    }
    return true;
}

}  // namespace

const std::vector<TableKind>& tables() {
    return kTables;
}

const TableKind* table_kind(std::string_view file_name) {
    for (const TableKind& t : kTables)
        if (matches(t.name, file_name)) return &t;
    return nullptr;
}

const TableKind& table(std::string_view name) {
    for (const TableKind& t : kTables)
        if (name == t.name) return t;
    std::abort();  // a constant of ours that is not declared: a programming error
}

std::vector<std::string> index_set(std::string_view name, unsigned set) {
    std::vector<std::string> out;
    if (const TableKind* t = table_kind(name))
        for (const IndexKind& i : t->indexes)
            if (i.sets & set) out.emplace_back(i.file);
    return out;
}

std::vector<std::string> index_files(std::string_view name, unsigned set) {
    std::vector<std::string> out = index_set(name, set);
    for (std::string& f : out) f += kIndexExt;
    return out;
}

bool is_label_queue(std::string_view file) {
    return matches("ET??????.DBF", file);
}

std::optional<OtherFile> other_file(std::string_view file) {
    if (file == kProfileFile) return OtherFile::Profile;
    // The label layouts: "<NAME>.LAY", the name the layout's own.
    if (file.size() > 4 && matches(".LAY", file.substr(file.size() - 4))) return OtherFile::Layout;
    for (const char* p : {"LOGOEMPR.JPG", "LOGOFABR.JPG", "ESTOQUEG.ICO"})
        if (matches(p, file)) return OtherFile::Picture;
    return std::nullopt;
}

Life life_of(std::string_view file_name) {
    if (const TableKind* t = table_kind(file_name)) return t->life;
    for (const TableKind& t : kTables)
        for (const IndexKind& i : t.indexes)
            if (matches(std::string(i.file) + kIndexExt, file_name)) return t.life;
    if (matches(kStagingMarker, file_name)) return Life::Staging;
    if (matches(kJournalMark, file_name)) return Life::Derived;
    return Life::Permanent;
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
        const TableKind* kind = table_kind(n);
        if (!kind || kind->life != Life::PerRun) continue;
        const std::string path = (fs::path(dir) / n).string();
        auto when = env.mtime(path);
        if (!when || now - *when < kSweepAgeSeconds) continue;
        std::unique_ptr<xbase::File> f;
        if (!free_to_remove(env, path, &f)) continue;
        // Closed first (a network share refuses to remove an open file); no
        // one opens a per-run file of a run that is gone. Its index files
        // first, while the table still stands: a run that makes the table
        // again builds them again.
        for (const IndexKind& i : kind->indexes)
            (void)xbase::remove_retrying(
                env, (fs::path(dir) / (std::string(i.file) + kIndexExt)).string());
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

// ---- the check of a whole folder

const xbase::FunctionRegistry& key_functions() {
    static const xbase::FunctionRegistry functions = [] {
        xbase::FunctionRegistry f;
        (void)f.add("TIRAACENTO", [](std::string_view v) { return base::fold_accents(v); });
        return f;
    }();
    return functions;
}

bool FolderCheck::ok() const {
    for (const FolderEntry& e : entries)
        if (e.finding == Finding::Damaged || e.finding == Finding::Missing) return false;
    return true;
}

namespace {

bool has_pattern(const TableKind& t) {
    return std::string_view(t.name).find('?') != std::string_view::npos;
}

// The table an index file of the declaration belongs to; nullptr for none.
const TableKind* owner_of_index(std::string_view file) {
    for (const TableKind& t : kTables)
        for (const IndexKind& i : t.indexes)
            if (matches(std::string(i.file) + kIndexExt, file)) return &t;
    return nullptr;
}

// `name` of `names` in any case ("" when not there).
std::string present(const std::vector<std::string>& names, std::string_view name) {
    for (const std::string& n : names)
        if (matches(name, n)) return n;
    return {};
}

FolderEntry check_permanent(xbase::Env& env, const std::string& dir,
                            const std::vector<std::string>& names, const std::string& name,
                            const TableKind& kind) {
    FolderEntry e;
    e.name = name;
    std::vector<xbase::ExpectedIndex> want;
    for (const IndexKind& i : kind.indexes) {
        const std::string file = std::string(i.file) + kIndexExt;
        const bool kept = (i.sets & kSetKept) != 0;
        // One no write keeps up to date (rebuilt by whoever uses it, or by
        // the reindex) is checked when it is there; one every write keeps
        // must be there.
        std::string found = present(names, file);
        if (!kept && found.empty()) continue;
        if (found.empty()) found = file;
        want.push_back({(fs::path(dir) / found).string(), i.expression, kept});
        e.indexes.push_back({found, i.expression, kept});
    }
    auto r =
        xbase::check_table_indexes(env, (fs::path(dir) / name).string(), want, key_functions());
    if (!r) {
        e.finding = Finding::Damaged;
        e.report = msg::falha(r.status()) + "\n";
        return e;
    }
    e.records = r->records;
    e.finding = r->ok() ? Finding::Sound : Finding::Damaged;
    if (!r->ok()) e.report = r->to_string();
    return e;
}

}  // namespace

base::Result<FolderCheck> check_folder(xbase::Env& env, const std::string& dir, int64_t now) {
    auto listed = env.list_dir(dir);
    if (!listed) return listed.status();
    std::vector<std::string> names = *listed;
    std::sort(names.begin(), names.end());
    FolderCheck out;
    auto old = [&](const std::string& path) {
        auto when = env.mtime(path);
        return when && now - *when >= kSweepAgeSeconds;
    };
    for (const std::string& n : names) {
        const std::string path = (fs::path(dir) / n).string();
        FolderEntry e;
        e.name = n;
        const TableKind* kind = table_kind(n);
        if (kind && kind->life == Life::Permanent) {
            out.entries.push_back(check_permanent(env, dir, names, n, *kind));
            continue;
        }
        if (kind && kind->life == Life::PerRun) {
            e.finding = Finding::PerRun;
            e.label_queue = is_label_queue(n);
            e.stale = old(path);
        } else if (const TableKind* owner = owner_of_index(n)) {
            // A permanent table's index files are checked on its line.
            if (owner->life == Life::Permanent) continue;
            e.finding = Finding::PerRun;
            e.stale = old(path);
        } else if (xbase::is_temporary_name(n)) {
            e.finding = Finding::Temporary;
        } else if (life_of(n) == Life::Derived) {
            e.finding = Finding::Derived;
        } else if (life_of(n) == Life::Staging) {
            e.finding = Finding::Staging;
        } else if (auto other = other_file(n)) {
            e.finding = Finding::SystemFile;
            e.other = *other;
        } else if (env.list_dir(path)) {
            // A backup's staging folder holds its marker; any other folder
            // is someone's (a file printer's).
            if (!n.empty() && n[0] == '.' &&
                env.exists((fs::path(path) / kStagingMarker).string())) {
                e.finding = Finding::Staging;
                e.stale = old(path);
            } else {
                e.finding = Finding::Folder;
            }
        } else {
            e.finding = Finding::Undeclared;
        }
        out.entries.push_back(std::move(e));
    }
    for (const TableKind& t : kTables) {
        if (t.life != Life::Permanent || has_pattern(t) || !present(names, t.name).empty())
            continue;
        FolderEntry e;
        e.name = t.name;
        e.finding = t.made_on_first_use ? Finding::NotYetMade : Finding::Missing;
        out.entries.push_back(std::move(e));
    }
    std::sort(out.entries.begin(), out.entries.end(),
              [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
    return out;
}

}  // namespace est::folder
