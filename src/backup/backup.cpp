#include "backup/backup.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sodium.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <vector>

#include "base/cp1252.h"
#include "run/folder.h"
#include "run/mensagens.h"
#include "run/tables.h"
#include "xbase/check.h"
#include "xbase/swap.h"
#include "xbase/table.h"

namespace est::backup {

namespace fs = std::filesystem;
using base::Code;
using base::Status;

namespace {

// One mebibyte: the buffer size for file copies, archive reads and entry data.
constexpr size_t kChunk = 1 << 20;

// Starts at the last dot and folds case, so "estoque.dbf" gives ".DBF" and a name without a dot
// gives "".
std::string upper_ext(const std::string& name) {
    auto dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : base::upper_ascii(name.substr(dot));
}

bool is_table(const std::string& name) {
    return upper_ext(name) == ".DBF";
}

// Files a writer changes together with its table: memo files and index
// files (ours and those of other xBase programs that may share the folder).
bool goes_with_tables(const std::string& name) {
    // These are copied in the same step as the tables, because a memo or index file from another
    // moment would not match its table.
    static const std::set<std::string> kExt = {".DBT", ".FPT", ".ZIX", ".NTX",
                                               ".CDX", ".MDX", ".IDX"};
    return kExt.count(upper_ext(name)) != 0;
}

// The size test comes first, since the subtraction would wrap for a name shorter than the tail.
bool ends_with(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// What killed runs of the store leave beside the files they replace (the
// store's temporary names, xbase/swap.h: `<name>.<hex>.new`, its sort runs,
// a swap's marker) and `<name>.<...>.tmp` of earlier versions: half-written
// or already acted on, never part of the data.
bool leftover(const std::string& name) {
    std::string l = base::upper_ascii(name);
    return xbase::is_temporary_name(name) || ends_with(l, ".NEW") || ends_with(l, ".TMP") ||
           l.find(".NEW.RUN") != std::string::npos;
}

// An incremental SHA-256 on libsodium, one object for each entry. hex() finishes the state, so it
// is called once, after the last update().
class Sha256 {
  public:
    Sha256() { crypto_hash_sha256_init(&st_); }
    void update(const void* p, size_t n) {
        crypto_hash_sha256_update(&st_, static_cast<const unsigned char*>(p), n);
    }
    std::string hex() {
        unsigned char d[crypto_hash_sha256_BYTES];
        crypto_hash_sha256_final(&st_, d);
        static const char* kHex = "0123456789abcdef";
        std::string s;
        for (unsigned char c : d) {
            // High half first: the byte 0xA7 becomes "a7". The 32 bytes give the 64 characters
            // that parse_manifest asks for.
            s += kHex[c >> 4];
            s += kHex[c & 15];
        }
        return s;
    }

  private:
    crypto_hash_sha256_state st_;
};

// Used both for a line read from the manifest and for what was measured on an archive entry, so
// scan_archive can compare the two directly.
struct ManifestLine {
    uint64_t size = 0;
    std::string sha256;
};

// Each file is one line of size, checksum and name, parted by tabs. The lines starting with # are
// for people; parse_manifest skips them.
std::string format_manifest(const std::string& taken_at, const std::string& folder,
                            const std::vector<std::pair<std::string, ManifestLine>>& lines) {
    std::string m = std::string(kManifestHeader) + "\n";
    if (!taken_at.empty()) m += "# taken: " + taken_at + "\n";
    m += "# folder: " + folder + "\n";
    for (const auto& [name, l] : lines)
        m += std::to_string(l.size) + "\t" + l.sha256 + "\t" + name + "\n";
    return m;
}

// "" or what is wrong with the manifest's text.
std::string parse_manifest(const std::string& text, std::map<std::string, ManifestLine>* out) {
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line) || line != kManifestHeader)
        return msg::manifesto_invalido(kManifestName);
    int n = 1;
    while (std::getline(in, line)) {
        ++n;
        if (line.empty() || line[0] == '#') continue;
        auto t1 = line.find('\t');
        auto t2 = t1 == std::string::npos ? t1 : line.find('\t', t1 + 1);
        if (t2 == std::string::npos) return msg::manifesto_linha(kManifestName, n);
        ManifestLine l;
        const std::string size = line.substr(0, t1);
        if (size.empty() || size.size() > 19 ||
            !std::all_of(size.begin(), size.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return msg::manifesto_linha(kManifestName, n);
        l.size = std::stoull(size);
        l.sha256 = line.substr(t1 + 1, t2 - t1 - 1);
        std::string name = line.substr(t2 + 1);
        if (l.sha256.size() != 64 || !safe_entry_name(name) || out->count(name))
            return msg::manifesto_linha(kManifestName, n);
        (*out)[name] = l;
    }
    return {};
}

// ---- libarchive over the Env's files

struct WriteTarget {
    // State behind write_cb. The callback can only answer libarchive with -1, so the real Status
    // is kept here for the message.
    xbase::File* file = nullptr;
    uint64_t offset = 0;
    Status status;
};

// Writes the whole block at the running offset or fails; a partial count is never reported.
la_ssize_t write_cb(struct archive*, void* client, const void* buf, size_t n) {
    auto* w = static_cast<WriteTarget*>(client);
    Status s = w->file->write_at(w->offset, buf, n);
    if (!s) {
        w->status = s;
        return -1;
    }
    w->offset += n;
    return static_cast<la_ssize_t>(n);
}

// State behind read_cb and seek_cb. The buffer lives here because libarchive goes on reading from
// it after the callback returns.
struct ReadSource {
    xbase::File* file = nullptr;
    uint64_t size = 0;
    uint64_t offset = 0;
    std::vector<char> buf = std::vector<char>(kChunk);
    Status status;
};

// Zero bytes tell libarchive that the file has ended.
la_ssize_t read_cb(struct archive*, void* client, const void** out) {
    auto* r = static_cast<ReadSource*>(client);
    size_t got = 0;
    Status s = r->file->read_at(r->offset, r->buf.data(), r->buf.size(), &got);
    if (!s) {
        r->status = s;
        return -1;
    }
    r->offset += got;
    *out = r->buf.data();
    return static_cast<la_ssize_t>(got);
}

// Only moves the offset at which the next read_cb starts. The zip reader needs it because a zip's
// directory is at the end: with a size of 1000, SEEK_END and -22 give 978.
la_int64_t seek_cb(struct archive*, void* client, la_int64_t off, int whence) {
    auto* r = static_cast<ReadSource*>(client);
    int64_t base = whence == SEEK_SET   ? 0
                   : whence == SEEK_CUR ? static_cast<int64_t>(r->offset)
                                        : static_cast<int64_t>(r->size);
    int64_t to = base + off;
    // Checked while still signed; cast to unsigned, a negative position would become a huge
    // offset.
    if (to < 0) return ARCHIVE_FATAL;
    r->offset = static_cast<uint64_t>(to);
    return to;
}

// The archive library's own text is English and stays out of the message:
// what the user can act on is that the file is damaged or unreadable.
std::string archive_error(struct archive*, const std::string& what) {
    return msg::zip_ilegivel(what);
}

// An archive opened for reading, entry by entry.
class Reader {
  public:
    Reader(xbase::Env& env, const std::string& path) : path_(path) {
        auto f = env.open(path, {});
        if (!f) {
            error_ = msg::falha(f.status());
            return;
        }
        file_ = std::move(f).value();
        auto size = file_->size();
        if (!size) {
            error_ = msg::falha(size.status());
            return;
        }
        src_.file = file_.get();
        src_.size = *size;
        a_ = archive_read_new();
        archive_read_support_format_zip_seekable(a_);
        archive_read_set_read_callback(a_, read_cb);
        archive_read_set_seek_callback(a_, seek_cb);
        archive_read_set_callback_data(a_, &src_);
        if (archive_read_open1(a_) != ARCHIVE_OK) error_ = archive_error(a_, path);
    }
    ~Reader() {
        if (a_) archive_read_free(a_);
    }
    const std::string& error() const { return error_; }

    // The next entry's name (false at the end or on error(); an entry that
    // is no plain file or has an unsafe name is an error).
    bool next(std::string* name, int64_t* mtime) {
        if (!error_.empty()) return false;
        struct archive_entry* e = nullptr;
        int rc = archive_read_next_header(a_, &e);
        if (rc == ARCHIVE_EOF) return false;
        if (rc != ARCHIVE_OK) {
            error_ = archive_error(a_, path_);
            return false;
        }
        const char* p = archive_entry_pathname(e);
        std::string n = p ? p : "";
        if (archive_entry_filetype(e) != AE_IFREG || archive_entry_hardlink(e) ||
            archive_entry_symlink(e)) {
            error_ = msg::entrada_nao_comum(path_, n);
            return false;
        }
        if (!safe_entry_name(n)) {
            error_ = msg::entrada_nome_perigoso(path_, n);
            return false;
        }
        *name = n;
        if (mtime) *mtime = archive_entry_mtime(e);
        return true;
    }
    // The current entry's bytes, chunk by chunk; false on a read error
    // (a CRC that does not match included).
    bool data(const std::function<bool(const char*, size_t)>& sink) {
        std::vector<char> buf(kChunk);
        for (;;) {
            la_ssize_t n = archive_read_data(a_, buf.data(), buf.size());
            if (n == 0) return true;
            if (n < 0) {
                error_ = archive_error(a_, path_);
                return false;
            }
            if (!sink(buf.data(), static_cast<size_t>(n))) return false;
        }
    }

  private:
    std::string path_;
    std::unique_ptr<xbase::File> file_;
    ReadSource src_;
    struct archive* a_ = nullptr;
    std::string error_;
};

// Reads the whole archive: the manifest and each entry's size and checksum.
struct Scan {
    // Holds what was read from the archive without the manifest itself, which cannot list its own
    // checksum.
    std::map<std::string, ManifestLine> entries;
    std::map<std::string, ManifestLine> manifest;
    std::string error;
};

Scan scan_archive(xbase::Env& env, const std::string& path) {
    Scan s;
    Reader r(env, path);
    std::string name, manifest_text;
    bool have_manifest = false;
    while (r.next(&name, nullptr)) {
        if (s.entries.count(name) || (name == kManifestName && have_manifest)) {
            s.error = msg::entrada_repetida(path, name);
            return s;
        }
        Sha256 h;
        uint64_t size = 0;
        const bool is_manifest = name == kManifestName;
        if (!r.data([&](const char* p, size_t n) {
                h.update(p, n);
                size += n;
                if (is_manifest) manifest_text.append(p, n);
                return true;
            }))
            break;
        if (is_manifest)
            have_manifest = true;
        else
            s.entries[name] = {size, h.hex()};
    }
    if (!r.error().empty()) {
        s.error = r.error();
        return s;
    }
    if (!have_manifest) {
        s.error = msg::sem_manifesto(path, kManifestName);
        return s;
    }
    if (std::string e = parse_manifest(manifest_text, &s.manifest); !e.empty()) {
        s.error = path + ": " + e;
        return s;
    }
    for (const auto& [n, l] : s.manifest) {
        auto it = s.entries.find(n);
        if (it == s.entries.end()) {
            s.error = msg::falta_no_zip(path, n);
            return s;
        }
        if (it->second.size != l.size || it->second.sha256 != l.sha256) {
            s.error = msg::difere_do_manifesto(path, n);
            return s;
        }
    }
    for (const auto& [n, l] : s.entries)
        if (!s.manifest.count(n)) {
            s.error = msg::fora_do_manifesto(path, n);
            return s;
        }
    return s;
}

// ---- taking the copy

Status copy_file(xbase::Env& env, const std::string& from, const std::string& to) {
    auto in = env.open(from, {});
    if (!in) return in.status();
    xbase::OpenFlags w;
    // Exclusive creation, meant for a new name: the copy goes into a staging folder made for this
    // run.
    w.write = w.create = w.exclusive = true;
    auto out = env.open(to, w);
    if (!out) return out.status();
    std::vector<char> buf(kChunk);
    // Reads on until nothing comes back instead of trusting a size taken beforehand. The copy is
    // not synced, as it is thrown away after the run.
    for (uint64_t off = 0;;) {
        size_t got = 0;
        if (Status s = (*in)->read_at(off, buf.data(), buf.size(), &got); !s) return s;
        if (got == 0) break;
        if (Status s = (*out)->write_at(off, buf.data(), got); !s) return s;
        off += got;
    }
    return Status::ok();
}

// Opens every table shared and holds its append and table locks, all at
// once or none (see backup.h). Tables that do not open as tables (damaged)
// are left out of `held` and named in `damaged`: they are copied as they
// are. The opens are kept while the locks are tried again (they stop nobody
// but an exclusive user); an open refused by an exclusive user closes them
// all for a longer pause.
Status lock_every_table(xbase::Env& env, const std::vector<std::string>& paths, int64_t wait_ms,
                        std::vector<std::unique_ptr<xbase::Table>>* held,
                        std::vector<std::string>* damaged) {
    // The monotonic clock keeps the wait right when the time of day is changed.
    const int64_t deadline = env.clock().monotonic_ms() + wait_ms;
    // Random pauses keep two programs that collide from trying again in step.
    std::minstd_rand jitter(static_cast<unsigned>(env.clock().monotonic_ms()));
    Status refused;
    for (;;) {
        if (held->empty()) {
            damaged->clear();
            for (const std::string& p : paths) {
                xbase::TableOptions o;
                o.mode = xbase::OpenMode::Shared;
                // Waiting is left to this function's loop and its deadline, not to the single
                // open.
                o.retry_ms = 0;
                auto t = xbase::Table::open(env, p, o);
                if (!t) {
                    if (t.status().code() == Code::Corruption) {
                        damaged->push_back(p);
                        continue;
                    }
                    refused = t.status();
                    held->clear();
                    break;
                }
                held->push_back(std::move(t).value());
            }
            if (held->empty() && !refused) return Status::ok();  // no table opens
        }
        if (!held->empty()) {
            // Counts tables holding both locks. If the third table's lock_table is refused, its
            // append lock is let go at once and locked is 2, so only the first two are released
            // below.
            size_t locked = 0;
            refused = Status::ok();
            for (auto& t : *held) {
                // The append lock first: an appender takes it before its
                // record lock, so taking them in the same order never holds
                // one that the other waits for.
                refused = t->lock_append();
                if (!refused) break;
                refused = t->lock_table();
                if (!refused) {
                    (void)t->unlock_append();
                    break;
                }
                ++locked;
            }
            if (refused) return Status::ok();  // nothing was refused: every table is held
            // All locks are given back before the pause, so other workstations can work while this
            // one waits.
            for (size_t i = 0; i < locked; ++i) {
                (void)(*held)[i]->unlock_table();
                (void)(*held)[i]->unlock_append();
            }
        }
        // Only Locked and Busy can pass with time; after any other failure a new try would not
        // help.
        if (refused.code() != Code::Locked && refused.code() != Code::Busy) {
            held->clear();
            return refused;
        }
        // Tested after a try, so a wait of 0 still makes one full attempt.
        if (env.clock().monotonic_ms() >= deadline) {
            held->clear();
            return refused;
        }
        // A record lock is held for a moment: try again soon. An exclusive
        // user (a reindex, a label print emptying its table) takes longer.
        if (held->empty())
            env.clock().sleep_real_ms(50 + static_cast<int64_t>(jitter() % 100));
        else
            env.clock().sleep_real_ms(1 + static_cast<int64_t>(jitter() % 4));
    }
}

// One file to be archived. mtime is that of the file in the folder, because the staging copy has
// the time of the copying.
struct Source {
    std::string name;
    std::string path;  // the staging copy or the file in the folder
    int64_t mtime = 0;
};

// Writes the entries and the manifest to `file`; "" or what failed.
std::string write_archive(xbase::Env& env, xbase::File& file, const std::vector<Source>& sources,
                          const std::string& folder, const BackupOptions& o,
                          BackupSummary* summary) {
    WriteTarget target{&file, 0, {}};
    struct archive* a = archive_write_new();
    std::unique_ptr<struct archive, int (*)(struct archive*)> guard(a, archive_write_free);
    archive_write_set_format_zip(a);
    archive_write_set_bytes_in_last_block(a, 1);
    if (archive_write_open(a, &target, nullptr, write_cb, nullptr) != ARCHIVE_OK)
        return msg::zip_nao_gravavel("");
    // The archive library's own text stays out of the message, as for reading.
    auto failed = [&](const std::string& what) {
        return target.status ? msg::zip_nao_gravavel(what) : msg::falha(target.status);
    };
    uint64_t total = 0, done = 0;
    for (const Source& s : sources) {
        std::error_code ec;
        auto n = fs::file_size(s.path, ec);
        if (!ec) total += n;
    }
    uint64_t shown = 0;
    auto show = [&](const std::string& name, bool last) {
        if (!o.progress) return;
        if (o.progress_tty) {
            int pct = total ? static_cast<int>(done * 100 / total) : 100;
            *o.progress << "\r" << pct << "%  " << name << std::string(20, ' ') << std::flush;
            if (last) *o.progress << "\n";
        } else if (last) {
            *o.progress << msg::progresso_gravados(done);
        }
    };
    std::vector<std::pair<std::string, ManifestLine>> lines;
    std::vector<char> buf(kChunk);
    auto add_entry = [&](const std::string& name, int64_t mtime,
                         const std::function<std::string(Sha256&, uint64_t*)>& body,
                         uint64_t size) -> std::string {
        if (o.before_entry) o.before_entry(name);
        struct archive_entry* e = archive_entry_new();
        std::unique_ptr<struct archive_entry, void (*)(struct archive_entry*)> eg(
            e, archive_entry_free);
        archive_entry_set_pathname(e, name.c_str());
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, 0644);
        archive_entry_set_size(e, static_cast<la_int64_t>(size));
        archive_entry_set_mtime(e, mtime, 0);
        if (archive_write_header(a, e) != ARCHIVE_OK) return failed(name);
        Sha256 h;
        uint64_t n = 0;
        if (std::string err = body(h, &n); !err.empty()) return err;
        if (n != size) return msg::mudou_durante_copia(name);
        if (name != kManifestName) lines.push_back({name, {n, h.hex()}});
        return {};
    };
    for (const Source& s : sources) {
        auto in = env.open(s.path, {});
        if (!in) return msg::falha(in.status());
        auto size = (*in)->size();
        if (!size) return msg::falha(size.status());
        std::string err = add_entry(
            s.name, s.mtime,
            [&](Sha256& h, uint64_t* n) -> std::string {
                for (uint64_t off = 0; off < *size;) {
                    size_t got = 0;
                    size_t want = static_cast<size_t>(std::min<uint64_t>(buf.size(), *size - off));
                    if (Status st = (*in)->read_at(off, buf.data(), want, &got); !st)
                        return msg::falha(st);
                    if (got == 0) break;
                    h.update(buf.data(), got);
                    if (archive_write_data(a, buf.data(), got) != static_cast<la_ssize_t>(got))
                        return failed(s.name);
                    off += got;
                    *n += got;
                    done += got;
                    if (done - shown >= (16u << 20)) {
                        show(s.name, false);
                        shown = done;
                    }
                }
                return {};
            },
            *size);
        if (!err.empty()) return err;
        if (summary) {
            ++summary->files;
            summary->bytes += *size;
        }
    }
    const std::string manifest = format_manifest(o.taken_at, folder, lines);
    std::string err = add_entry(
        kManifestName, lines.empty() ? 0 : sources.back().mtime,
        [&](Sha256&, uint64_t* n) -> std::string {
            if (archive_write_data(a, manifest.data(), manifest.size()) !=
                static_cast<la_ssize_t>(manifest.size()))
                return failed(kManifestName);
            *n = manifest.size();
            return {};
        },
        manifest.size());
    if (!err.empty()) return err;
    if (archive_write_close(a) != ARCHIVE_OK) return failed("");
    show("", true);
    return {};
}

// An unreadable time becomes 0, and the backup goes on.
int64_t mtime_of(xbase::Env& env, const std::string& path) {
    auto m = env.mtime(path);
    return m ? *m : 0;
}

// The index files of the system's tables that every write keeps up to
// date, with their keys (the folder's declaration), checked with them after
// a restore.
std::vector<xbase::ExpectedIndex> kept_indexes_of(const std::string& dir,
                                                  const std::string& table) {
    std::vector<xbase::ExpectedIndex> out;
    if (const folder::TableKind* k = folder::table_kind(table))
        for (const folder::IndexKind& i : k->indexes)
            if (i.sets & folder::kSetKept)
                out.push_back({(fs::path(dir) / (std::string(i.file) + kIndexExt)).string(),
                               i.expression, true});
    return out;
}

}  // namespace

// Applied when a folder is listed, a manifest is parsed and an entry is read. Separators, colons
// and control characters are refused, so a name always means one file directly in the folder.
// "a..b" passes, ".." does not, and bytes from 0x80 up are allowed.
bool safe_entry_name(const std::string& name) {
    if (name.empty() || name == "." || name == ".." || name.size() > 255) return false;
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == ':') return false;
    return true;
}

std::string backup_folder(xbase::Env& env, const std::string& dir_in, const std::string& archive,
                          const BackupOptions& o, BackupSummary* summary) {
    if (sodium_init() < 0) return msg::biblioteca_checksum();
    std::error_code ec;
    const fs::path dir = fs::absolute(dir_in, ec);
    if (ec || !fs::is_directory(dir, ec)) return msg::nao_e_pasta(dir_in);
    const fs::path target = fs::absolute(archive, ec);
    const std::string target_name = target.filename().string();
    const bool target_inside = fs::equivalent(target.parent_path(), dir, ec);

    auto names = env.list_dir(dir.string());
    if (!names) return msg::falha(names.status());
    std::sort(names->begin(), names->end());
    std::vector<std::string> tables, with_tables, others;
    for (const std::string& n : *names) {
        if (target_inside && (n == target_name || n.rfind(target_name + ".", 0) == 0 ||
                              n.rfind("." + target_name + ".", 0) == 0))
            continue;
        const fs::path p = dir / n;
        auto st = fs::symlink_status(p, ec);
        if (ec || !fs::is_regular_file(st)) {
            // Folders (the file printers' output) and links are no part of the data.
            if (o.progress && !fs::is_directory(st)) *o.progress << msg::fora_do_backup(n, true);
            continue;
        }
        // A per-run file (a label queue) belongs to one run and goes at its
        // end, maybe while we copy: never part of the data.
        if (folder::life_of(n) != folder::Life::Permanent) continue;
        if (leftover(n) || n == kManifestName || !safe_entry_name(n)) {
            if (o.progress) *o.progress << msg::fora_do_backup(n, false);
            continue;
        }
        (is_table(n) ? tables : goes_with_tables(n) ? with_tables : others).push_back(n);
    }

    // The staging folder beside the archive, private to this run, its marker
    // locked while it runs; what killed backups left there goes first.
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    (void)folder::sweep_staging(env, target.parent_path().string(), target_name, now);
    std::string staging = (target.parent_path() / ("." + target_name + ".XXXXXX")).string();
    if (::mkdtemp(staging.data()) == nullptr) return msg::pasta_temporaria(staging, errno);
    struct Cleanup {
        std::string path;
        std::unique_ptr<xbase::File> marker;
        ~Cleanup() {
            marker.reset();
            std::error_code e;
            fs::remove_all(path, e);
        }
    } cleanup{staging, nullptr};
    {
        auto marker = folder::hold_staging(env, staging);
        if (!marker) return msg::falha(marker.status());
        cleanup.marker = std::move(marker).value();
    }

    std::vector<Source> sources;
    int64_t locked_ms = 0;
    {
        std::vector<std::unique_ptr<xbase::Table>> held;
        std::vector<std::string> damaged;
        std::vector<std::string> table_paths;
        for (const std::string& n : tables) table_paths.push_back((dir / n).string());
        if (o.progress) *o.progress << msg::progresso_bloqueando(tables.size());
        if (Status s = lock_every_table(env, table_paths, o.wait_ms, &held, &damaged); !s)
            return msg::tabelas_presas(msg::falha(s));
        const int64_t locked_at = env.clock().monotonic_ms();
        for (const std::string& d : damaged)
            if (o.progress) *o.progress << msg::progresso_danificada(d);
        std::vector<std::string> locked = tables;
        locked.insert(locked.end(), with_tables.begin(), with_tables.end());
        std::sort(locked.begin(), locked.end());
        for (const std::string& n : locked) {
            const std::string from = (dir / n).string();
            const std::string to = (fs::path(staging) / n).string();
            if (Status s = copy_file(env, from, to); !s) {
                // A memo or index file removed since the listing is simply not there.
                if (s.code() == Code::NotFound && !is_table(n)) continue;
                return msg::falha(s);
            }
            sources.push_back({n, to, mtime_of(env, from)});
        }
        locked_ms = env.clock().monotonic_ms() - locked_at;
        // `held` goes out of scope here: the locks are let go.
    }
    if (o.progress) *o.progress << msg::progresso_copiadas(target.string());
    for (const std::string& n : others) {
        const std::string from = (dir / n).string();
        const std::string to = (fs::path(staging) / n).string();
        // Layouts, pictures and the profile are replaced by rename when they
        // change, so a plain copy is whole; copied first so that the size
        // written to the archive cannot change under us.
        if (Status s = copy_file(env, from, to); !s) {
            if (s.code() == Code::NotFound) continue;
            return msg::falha(s);
        }
        sources.push_back({n, to, mtime_of(env, from)});
    }
    std::sort(sources.begin(), sources.end(),
              [](const Source& a, const Source& b) { return a.name < b.name; });

    auto tmp = xbase::create_beside(env, target.string());
    if (!tmp) return msg::falha(tmp.status());
    BackupSummary local;
    std::string err = write_archive(env, *tmp->file, sources, dir.string(), o, &local);
    if (err.empty())
        if (Status s = tmp->file->sync(); !s) err = msg::falha(s);
    tmp->file.reset();
    if (err.empty())
        if (Status s = env.rename(tmp->path, target.string()); !s) err = msg::falha(s);
    if (!err.empty()) {
        (void)env.remove(tmp->path);
        return err;
    }
    local.locked_ms = locked_ms;
    if (summary) *summary = local;
    return {};
}

std::string verify_archive(xbase::Env& env, const std::string& archive, BackupSummary* summary) {
    if (sodium_init() < 0) return msg::biblioteca_checksum();
    Scan s = scan_archive(env, archive);
    if (!s.error.empty()) return s.error;
    if (summary) {
        summary->files = s.entries.size();
        summary->bytes = 0;
        for (const auto& [n, l] : s.entries) summary->bytes += l.size;
    }
    return {};
}

std::string restore_archive(xbase::Env& env, const std::string& archive, const std::string& dir,
                            std::ostream& out) {
    if (sodium_init() < 0) return msg::biblioteca_checksum();
    std::error_code ec;
    bool made = false;
    if (fs::exists(fs::symlink_status(dir, ec))) {
        // A link is never restored through, even to an empty folder: the
        // files would land where the link leads, which another user may
        // change between the check and the writes.
        if (fs::is_symlink(fs::symlink_status(dir, ec))) return msg::destino_link(dir);
        if (!fs::is_directory(fs::symlink_status(dir, ec))) return msg::destino_nao_pasta(dir);
        if (!fs::is_empty(dir, ec) || ec) return msg::destino_nao_vazio(dir);
    } else {
        if (!fs::create_directory(dir, ec) || ec)
            return msg::falha_sistema(ec ? ec.value() : EEXIST, "create", dir);
        made = true;
    }
    // The whole archive is checked before the first file is written, so a
    // damaged one restores nothing.
    Scan s = scan_archive(env, archive);
    if (!s.error.empty()) {
        if (made) fs::remove(dir, ec);
        return s.error;
    }
    std::vector<std::string> written;
    auto undo = [&](const std::string& why) {
        for (const std::string& p : written) (void)env.remove(p);
        if (made) fs::remove(dir, ec);
        return why;
    };
    Reader r(env, archive);
    std::string name;
    int64_t mtime = 0;
    while (r.next(&name, &mtime)) {
        const std::string path = (fs::path(dir) / name).string();
        std::unique_ptr<xbase::File> f;
        if (name != kManifestName) {
            xbase::OpenFlags w;
            w.write = w.create = w.exclusive = true;
            auto opened = env.open(path, w);
            if (!opened) return undo(msg::falha(opened.status()));
            f = std::move(opened).value();
            written.push_back(path);
        }
        Sha256 h;
        uint64_t off = 0;
        Status ws;
        if (!r.data([&](const char* p, size_t n) {
                h.update(p, n);
                if (f) ws = f->write_at(off, p, n);
                off += n;
                return static_cast<bool>(ws);
            }))
            return undo(ws ? r.error() : msg::falha(ws));
        if (!f) continue;
        if (Status st = f->sync(); !st) return undo(msg::falha(st));
        f.reset();
        // The archive is read twice: it must not have changed in between.
        const ManifestLine& want = s.manifest[name];
        if (want.size != off || want.sha256 != h.hex())
            return undo(msg::mudou_durante_restauracao(archive, name));
        struct timespec times[2] = {{mtime, 0}, {mtime, 0}};
        (void)::utimensat(AT_FDCWD, path.c_str(), times, 0);
    }
    if (!r.error().empty()) return undo(r.error());
    if (written.size() != s.entries.size())
        return undo(msg::mudou_durante_restauracao(archive, ""));

    std::vector<std::string> bad;
    for (const auto& [n, l] : s.entries) {
        if (!is_table(n)) continue;
        const std::vector<xbase::ExpectedIndex> idx = kept_indexes_of(dir, n);
        auto rep = xbase::check_table_indexes(env, (fs::path(dir) / n).string(), idx,
                                              folder::key_functions());
        if (!rep) {
            out << n << ": " << msg::falha(rep.status()) << "\n";
            bad.push_back(n);
            continue;
        }
        out << msg::tabela_restaurada(n, rep->ok(), rep->records, idx.size());
        if (!rep->ok()) {
            out << rep->to_string();
            bad.push_back(n);
        }
    }
    out << msg::restaurados(written.size(), dir);
    if (!bad.empty()) {
        std::string e;
        for (const std::string& b : bad) e += " " + b;
        return msg::restaurado_com_falhas(e);
    }
    return {};
}

}  // namespace est::backup
