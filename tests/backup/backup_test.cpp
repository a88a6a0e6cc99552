// Backups of a working folder: taken while workstations record movements,
// killed part way, checked after a changed byte, restored only where it is
// safe.
#include "backup/backup.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "child_process.h"
#include "items/estoque.h"
#include "labels/etiquetas.h"
#include "labels/label_tables.h"
#include "journal_check.h"
#include "run/tables.h"
#include "run_fixture.h"
#include "scratch_dir.h"
#include "xbase/check.h"
#include "xbase/reindex.h"
#include "xbase/table.h"

using namespace est;
using est::testing::make_run;
using est::testing::TestFolder;
namespace fs = std::filesystem;

namespace {

std::string read_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void write_bytes(const fs::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

// Every plain file of a folder with its bytes.
std::map<std::string, std::string> folder_files(const fs::path& dir) {
    std::map<std::string, std::string> m;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.is_regular_file()) m[e.path().filename().string()] = read_bytes(e.path());
    return m;
}

std::string backup(const fs::path& dir, const fs::path& to) {
    backup::BackupOptions o;
    o.taken_at = "2026-12-22T09:00:00";
    return backup::backup_folder(xbase::default_env(), dir.string(), to.string(), o);
}

std::string verify(const fs::path& archive) {
    return backup::verify_archive(xbase::default_env(), archive.string());
}

std::string restore(const fs::path& archive, const fs::path& dir, std::string* out = nullptr) {
    std::ostringstream report;
    std::string e =
        backup::restore_archive(xbase::default_env(), archive.string(), dir.string(), report);
    if (out) *out = report.str();
    return e;
}

// An entry written by hand into a test archive.
struct Entry {
    Entry(std::string n, std::string b, unsigned t = AE_IFREG, std::string l = {})
        : name(std::move(n)), bytes(std::move(b)), type(t), link(std::move(l)) {}
    std::string name;
    std::string bytes;
    unsigned type;
    std::string link;  // symlink target for AE_IFLNK
};

// The entries of `archive` (plain files only), as a reader outside the
// system's code sees them.
std::vector<Entry> read_entries(const fs::path& archive) {
    std::vector<Entry> v;
    struct archive* a = archive_read_new();
    archive_read_support_format_zip(a);
    EXPECT_EQ(archive_read_open_filename(a, archive.c_str(), 65536), ARCHIVE_OK);
    struct archive_entry* e;
    while (archive_read_next_header(a, &e) == ARCHIVE_OK) {
        Entry x{archive_entry_pathname(e), {}};
        char buf[65536];
        la_ssize_t n;
        while ((n = archive_read_data(a, buf, sizeof buf)) > 0) x.bytes.append(buf, n);
        v.push_back(std::move(x));
    }
    archive_read_free(a);
    return v;
}

void write_entries(const fs::path& archive, const std::vector<Entry>& entries) {
    struct archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    ASSERT_EQ(archive_write_open_filename(a, archive.c_str()), ARCHIVE_OK);
    for (const Entry& x : entries) {
        struct archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, x.name.c_str());
        archive_entry_set_filetype(e, x.type);
        archive_entry_set_perm(e, 0644);
        if (x.type == AE_IFLNK) archive_entry_set_symlink(e, x.link.c_str());
        archive_entry_set_size(e, x.type == AE_IFREG ? static_cast<la_int64_t>(x.bytes.size()) : 0);
        ASSERT_EQ(archive_write_header(a, e), ARCHIVE_OK) << x.name;
        if (x.type == AE_IFREG) archive_write_data(a, x.bytes.data(), x.bytes.size());
        archive_entry_free(e);
    }
    archive_write_close(a);
    archive_write_free(a);
}

TEST(Backup, RestoresTheFolderAsItWasAndLeavesOutWhatIsNoData) {
    TestFolder f;
    zz_test::ScratchDir out("zz_backup_");
    // What killed runs and file printers leave in the folder is no data.
    write_bytes(f.dir() / "INDECODI.ZIX.0badf00d.new", "half an index");
    fs::create_directories(f.dir() / "impressos");
    write_bytes(f.dir() / "impressos" / "job.pdf", "%PDF");
    const auto before = folder_files(f.dir());
    ASSERT_EQ(backup(f.dir(), out.path() / "b.zip"), "");
    // Only the archive: no staging copy or temporary file left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(out.path()), fs::directory_iterator()), 1);
    EXPECT_EQ(verify(out.path() / "b.zip"), "");

    std::string report;
    ASSERT_EQ(restore(out.path() / "b.zip", out.path() / "r", &report), "") << report;
    auto restored = folder_files(out.path() / "r");
    auto expected = before;
    expected.erase("INDECODI.ZIX.0badf00d.new");
    EXPECT_EQ(restored, expected);  // every table, index, layout, picture, the profile
    EXPECT_TRUE(restored.count("perfil.toml") && restored.count("ESTOQUE.DBF") &&
                restored.count("INDECODI.ZIX"));
    EXPECT_NE(report.find("ESTOQUE.DBF: ok"), std::string::npos) << report;
    // The archive opens in any zip reader and its manifest lists every file.
    auto entries = read_entries(out.path() / "b.zip");
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.back().name, backup::kManifestName);
    for (const auto& [name, bytes] : expected)
        EXPECT_NE(entries.back().bytes.find("\t" + name + "\n"), std::string::npos) << name;
}

// An Env on which a file vanishes just as it is opened: a label queue whose
// run ends while the backup copies the folder.
class VanishingEnv : public xbase::ForwardingEnv {
  public:
    explicit VanishingEnv(std::string name) : ForwardingEnv(xbase::default_env()), name_(std::move(name)) {}
    base::Result<std::unique_ptr<xbase::File>> open(const std::string& path,
                                                    xbase::OpenFlags flags) override {
        if (fs::path(path).filename() == name_) (void)base().remove(path);
        return base().open(path, flags);
    }

  private:
    std::string name_;
};

// Label queues belong to their run: a backup leaves them out, so one that
// its run removes while the folder is copied stops nothing, and one a killed
// run left at 0 bytes or torn never reaches an archive, whose restore would
// then not check clean.
TEST(Backup, LabelQueuesAreNoDataWhateverStateTheyAreIn) {
    TestFolder f;
    zz_test::ScratchDir out("zz_backup_");
    const std::string whole = read_bytes(f.file(kTempetiq));
    ASSERT_FALSE(whole.empty());
    write_bytes(f.dir() / "ET0A1B2C.DBF", whole);             // a run that ends under us
    write_bytes(f.dir() / "ET0A1B2D.DBF", "");                // killed as it made its queue
    write_bytes(f.dir() / "ET0A1B2E.DBF", whole.substr(0, 20));  // killed while writing it
    // First as killed runs left them, then with one ending under the copy.
    for (bool vanishing : {false, true}) {
        SCOPED_TRACE(vanishing);
        VanishingEnv env(vanishing ? "ET0A1B2C.DBF" : "");
        const fs::path to = out.path() / (vanishing ? "v.zip" : "b.zip");
        const fs::path r = out.path() / (vanishing ? "rv" : "r");
        backup::BackupOptions o;
        ASSERT_EQ(backup::backup_folder(env, f.dir().string(), to.string(), o), "");
        EXPECT_EQ(verify(to), "");
        std::string report;
        ASSERT_EQ(restore(to, r, &report), "") << report;
        for (const char* q : {"ET0A1B2C.DBF", "ET0A1B2D.DBF", "ET0A1B2E.DBF"})
            EXPECT_FALSE(fs::exists(r / q)) << q;
        EXPECT_TRUE(fs::exists(r / kTempetiq));
    }
    EXPECT_TRUE(fs::exists(f.dir() / "ET0A1B2D.DBF"));  // the backup removes nothing of the folder
}

TEST(Backup, RestoreRefusesAFolderInUseAndReportsADamagedTable) {
    TestFolder f;
    zz_test::ScratchDir out("zz_backup_");
    // A numeric field holding no number: the table opens, the check faults it.
    {
        auto t = xbase::Table::open(xbase::default_env(), f.file(kEstoque), {});
        ASSERT_TRUE(t);
        ASSERT_TRUE((*t)->go_top());
        ASSERT_TRUE((*t)->set_raw(kEqtde, std::string((*t)->raw(kEqtde).size(), 'x')));
        ASSERT_TRUE((*t)->write());
    }
    ASSERT_EQ(backup(f.dir(), out.path() / "b.zip"), "");
    fs::create_directories(out.path() / "full");
    write_bytes(out.path() / "full" / "keep.txt", "mine");
    EXPECT_NE(restore(out.path() / "b.zip", out.path() / "full"), "");
    EXPECT_EQ(folder_files(out.path() / "full").size(), 1u);
    EXPECT_NE(restore(out.path() / "b.zip", out.path() / "no" / "parent"), "");
    // a link to an empty folder is named as a link, and nothing lands there
    fs::create_directories(out.path() / "empty");
    fs::create_directory_symlink(out.path() / "empty", out.path() / "link");
    EXPECT_EQ(restore(out.path() / "b.zip", out.path() / "link"),
              (out.path() / "link").string() +
                  ": é um link; indique uma pasta de verdade, nova ou vazia");
    EXPECT_TRUE(fs::is_empty(out.path() / "empty"));

    std::string report;
    std::string e = restore(out.path() / "b.zip", out.path() / "r", &report);
    EXPECT_NE(e.find("ESTOQUE.DBF"), std::string::npos) << e;
    EXPECT_NE(report.find("ESTOQUE.DBF: COM FALHAS"), std::string::npos) << report;
    EXPECT_TRUE(fs::exists(out.path() / "r" / "ESTOQUE.DBF"));  // restored all the same
}

// The restore checks each table with the index files the folder declares
// on their declared keys: an index built on another key is a fault.
TEST(Backup, RestoreReportsAnIndexOnAnotherKeyThanTheDeclaredOne) {
    TestFolder f;
    zz_test::ScratchDir out("zz_backup_");
    {
        xbase::TableOptions o;
        o.mode = xbase::OpenMode::Exclusive;
        auto t = xbase::Table::open(xbase::default_env(), f.file(kEstoque), o);
        ASSERT_TRUE(t);
        ASSERT_TRUE(xbase::reindex(**t, f.file("INDECODB.ZIX"), "ENOME", {}));
    }
    ASSERT_EQ(backup(f.dir(), out.path() / "b.zip"), "");
    std::string report;
    std::string e = restore(out.path() / "b.zip", out.path() / "r", &report);
    EXPECT_NE(e.find("ESTOQUE.DBF"), std::string::npos) << e;
    EXPECT_NE(report.find("e deveria ser 'ECODB'"), std::string::npos) << report;
}

TEST(Backup, VerifyCatchesAChangedByteAndAFileThatDiffersFromTheManifest) {
    TestFolder f;
    zz_test::ScratchDir out("zz_backup_");
    const fs::path good = out.path() / "b.zip";
    ASSERT_EQ(backup(f.dir(), good), "");
    const std::string bytes = read_bytes(good);
    // A byte changed in the compressed data: the entry's CRC (or inflate) fails.
    for (double at : {0.25, 0.5, 0.75}) {
        std::string b = bytes;
        // Inside an entry's compressed data, not in the local header before
        // it (30 bytes, the name and the extra field), whose copies of the
        // central directory's fields a reader need not look at.
        size_t pos = static_cast<size_t>(b.size() * at);
        if (size_t h = b.rfind(std::string("PK\x03\x04", 4), pos); h != std::string::npos) {
            auto u16 = [&](size_t o) {
                return static_cast<size_t>(static_cast<unsigned char>(b[h + o])) |
                       static_cast<size_t>(static_cast<unsigned char>(b[h + o + 1])) << 8;
            };
            const size_t data = h + 30 + u16(26) + u16(28);
            if (pos < data) pos = data + 1;
        }
        b[pos] ^= 0x5A;
        write_bytes(out.path() / "x.zip", b);
        EXPECT_NE(verify(out.path() / "x.zip"), "") << at;
        EXPECT_NE(restore(out.path() / "x.zip", out.path() / "r"), "") << at;
        EXPECT_FALSE(fs::exists(out.path() / "r")) << "a damaged archive restored something";
    }
    // Archives rebuilt by another zip program with sound CRCs but contents
    // that are not what the backup listed.
    auto entries = read_entries(good);
    auto changed = [&](const std::function<void(std::vector<Entry>&)>& edit) {
        auto v = entries;
        edit(v);
        write_entries(out.path() / "y.zip", v);
        return verify(out.path() / "y.zip");
    };
    EXPECT_EQ(changed([](auto&) {}), "");  // the rebuild itself keeps it sound
    EXPECT_NE(changed([](auto& v) { v[0].bytes[v[0].bytes.size() / 2] ^= 1; }), "");
    EXPECT_NE(changed([](auto& v) { v.erase(v.begin()); }), "");
    EXPECT_NE(changed([](auto& v) { v.insert(v.begin(), Entry{"EXTRA.DBF", "x"}); }), "");
    EXPECT_NE(changed([](auto& v) { v.pop_back(); }), "");  // no manifest
}

// The archive is checked whole, then read again to write the files: an
// archive replaced in between (another sound archive, every CRC right, one
// table's bytes different) restores nothing.
TEST(Backup, RestoreRefusesAnArchiveChangedBetweenItsCheckAndItsWrite) {
    TestFolder f;
    zz_test::ScratchDir out("zz_backup_");
    const fs::path good = out.path() / "b.zip";
    ASSERT_EQ(backup(f.dir(), good), "");
    auto entries = read_entries(good);
    ASSERT_GT(entries.size(), 2u);
    auto other = entries;
    Entry& table = *std::find_if(other.begin(), other.end(),
                                 [](const Entry& e) { return e.name == "ESTOQUE.DBF"; });
    table.bytes[table.bytes.size() / 2] ^= 1;
    const fs::path swapped = out.path() / "other.zip";
    write_entries(swapped, other);

    // Opens of the archive through this Env: the second one finds it replaced.
    struct SwapEnv final : xbase::ForwardingEnv {
        SwapEnv(std::string a, fs::path w)
            : ForwardingEnv(xbase::default_env()), archive(std::move(a)), with(std::move(w)) {}
        base::Result<std::unique_ptr<xbase::File>> open(const std::string& p,
                                                        xbase::OpenFlags fl) override {
            if (p == archive && ++opens == 2)
                fs::copy_file(with, p, fs::copy_options::overwrite_existing);
            return ForwardingEnv::open(p, fl);
        }
        std::string archive;
        fs::path with;
        int opens = 0;
    } env(good.string(), swapped);
    std::ostringstream report;
    const std::string e =
        backup::restore_archive(env, good.string(), (out.path() / "r").string(), report);
    EXPECT_GE(env.opens, 2);
    EXPECT_NE(e.find("mudou durante a restauração"), std::string::npos) << e;
    EXPECT_FALSE(fs::exists(out.path() / "r")) << "a changed archive restored something";
}

TEST(Backup, RestoreRefusesEntriesThatWriteOutsideTheFolder) {
    zz_test::ScratchDir out("zz_backup_");
    const std::vector<Entry> evil = {
        {"../escaped.txt", "x"},
        {"/tmp/zz_backup_absolute.txt", "x"},
        {"sub/file.txt", "x"},
        {"..", "x"},
        {"LINK.DBF", "", AE_IFLNK, "/etc/passwd"},
    };
    for (const Entry& e : evil) {
        // A manifest that lists the entry, so only the name or type can refuse it.
        std::string m = std::string(backup::kManifestHeader) + "\n";
        write_entries(out.path() / "evil.zip", {e, {backup::kManifestName, m}});
        fs::remove_all(out.path() / "r");
        EXPECT_NE(verify(out.path() / "evil.zip"), "") << e.name;
        EXPECT_NE(restore(out.path() / "evil.zip", out.path() / "r"), "") << e.name;
        EXPECT_FALSE(fs::exists(out.path() / "escaped.txt"));
        EXPECT_FALSE(fs::exists("/tmp/zz_backup_absolute.txt"));
        EXPECT_FALSE(fs::exists(out.path() / "r")) << e.name;
    }
    for (const char* good : {"ESTOQUE.DBF", "perfil.toml", "TEMPET01.LAY", "logo empresa.jpg"})
        EXPECT_TRUE(backup::safe_entry_name(good)) << good;
}

// The folders beside archives that backups stage their copies in.
std::vector<std::string> staging_folders(const fs::path& dir) {
    std::vector<std::string> v;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.is_directory() && e.path().filename().string().starts_with("."))
            v.push_back(e.path().filename().string());
    return v;
}

TEST(Backup, AKilledBackupLeavesNoArchiveUnderTheFinalNameAndItsCopiesGoNextTime) {
    TestFolder f;
    zz_test::ScratchDir out("zz_backup_");
    const fs::path to = out.path() / "nightly.zip";
    // First with no archive there, then over last night's, which must stay whole.
    for (bool earlier : {false, true}) {
        std::string last_night;
        if (earlier) {
            ASSERT_EQ(backup(f.dir(), to), "");
            last_night = read_bytes(to);
        }
        zz_test::Pipe ready;
        pid_t pid = zz_test::fork_child();
        ASSERT_GE(pid, 0);
        zz_test::Child child(pid > 0 ? pid : -1);
        if (pid == 0) {
            ready.close_read();
            backup::BackupOptions o;
            int n = 0;
            o.before_entry = [&](const std::string&) {
                if (++n == 3) {  // part way through the archive
                    ready.send();
                    for (;;) ::pause();
                }
            };
            backup::backup_folder(xbase::default_env(), f.dir().string(), to.string(), o);
            ::_exit(0);
        }
        ready.close_write();
        ASSERT_TRUE(ready.receive()) << "the backup never reached its third entry";
        // A backup that runs meanwhile leaves the other one's staging copy alone.
        ASSERT_EQ(staging_folders(out.path()).size(), 1u);
        const fs::path other = out.path() / "other.zip";
        ASSERT_EQ(backup(f.dir(), other), "");
        ASSERT_EQ(backup(f.dir(), to.string() + ".x"), "");
        EXPECT_EQ(staging_folders(out.path()).size(), 1u);
        fs::remove(other);
        fs::remove(to.string() + ".x");
        ::kill(pid, SIGKILL);
        ASSERT_EQ(child.wait(), 128 + SIGKILL);
        if (earlier) {
            EXPECT_EQ(read_bytes(to), last_night);
            EXPECT_EQ(verify(to), "");
        } else {
            EXPECT_FALSE(fs::exists(to));
        }
        EXPECT_EQ(staging_folders(out.path()).size(), 1u);  // the killed one's copies
        // The next run still succeeds beside what the killed one left, and
        // removes its staging copies (nothing holds their marker now).
        ASSERT_EQ(backup(f.dir(), to), "");
        EXPECT_EQ(verify(to), "");
        EXPECT_TRUE(staging_folders(out.path()).empty());
        fs::remove(to);
    }
}

// Workstations recording movements and printing labels while the backup is
// taken (each label queue made and removed under it): quantities
// changed under the record lock and new items appended with their index
// entries, each with its movement journal row. The restored folder checks
// clean, indexes included, and its journal agrees with its items: every
// quantity is the sum of its rows up to the backup.
TEST(Backup, TakenWhileWorkstationsRecordMovementsRestoresClean) {
    TestFolder f;
    const auto before = est::testing::stock_quantities(f.dir().string());
    zz_test::ScratchDir out("zz_backup_");
    constexpr int kStations = 8;
    std::vector<zz_test::Child> stations;
    zz_test::Pipe started, stop;
    for (int s = 0; s < kStations; ++s) {
        pid_t pid = zz_test::fork_child();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            started.close_read();
            stop.close_write();
            int rc = 1;
            try {
                auto run = make_run(f.dir(), "");
                run->retry_ms = 120000;
                const auto& set = index_set_maintenance();
                auto t =
                    open_table(*run, kEstoque, std::vector<std::string>(set.begin(), set.end()));
                if (!t) ::_exit(2);
                uint32_t items = *t->record_count();
                bool told = false;
                for (int k = 0;; ++k) {
                    pollfd p{stop.read_end(), POLLIN, 0};
                    if (::poll(&p, 1, 0) > 0) break;  // the pipe closed: stop
                    if (k % 5 == 4) {
                        LIMPAVARESTOQ(*run);
                        run->item.yecodi = base::Decimal::of(500000 + s * 10000 + k);
                        run->item.yenome = "NOVO " + std::to_string(s) + "-" + std::to_string(k);
                        run->item.yeqtde = base::Decimal::of(1);
                        t->new_record();
                        if (!GRREGESTOQ(*run, *t)) ::_exit(3);
                    } else {
                        uint32_t rec = 1 + static_cast<uint32_t>(k * 7 + s) % items;
                        if (!apply_item_change(
                                *run, *t, rec, JournalFunction::Entry, [](xbase::Table& x) {
                                    return x.set_decimal(
                                        kEqtde, x.get_decimal(kEqtde) + base::Decimal::of(1));
                                }))
                            ::_exit(4);
                    }
                    if (k % 3 == 0) {
                        // Labels for the item: a queue made, filled and
                        // removed, as every movement with labels does.
                        auto q = LabelQueue::create(*run);
                        if (!q) ::_exit(6);
                        if (q->append(*run, 2) != 2) ::_exit(7);
                        q->remove(*run);
                    }
                    if (!told && k >= 10) told = started.send();
                    ::usleep(1000);  // a fast workstation: a movement a millisecond
                }
                rc = 0;
            } catch (...) {
                rc = 5;
            }
            ::_exit(rc);
        }
        stations.emplace_back(pid);
    }
    started.close_write();
    stop.close_read();
    for (int s = 0; s < kStations; ++s) ASSERT_TRUE(started.receive()) << "a station died early";
    // Several backups in a row, each while the stations keep writing.
    for (int b = 0; b < 5; ++b) {
        const fs::path to = out.path() / ("b" + std::to_string(b) + ".zip");
        ASSERT_EQ(backup(f.dir(), to), "");
        std::string report;
        const fs::path r = out.path() / ("r" + std::to_string(b));
        EXPECT_EQ(restore(to, r, &report), "") << report;
        EXPECT_NE(report.find("ESTOQUE.DBF: ok"), std::string::npos) << report;
        EXPECT_NE(report.find("HISTMOVI.DBF: ok"), std::string::npos) << report;
        EXPECT_EQ(est::testing::journal_disagreement(r.string(), before), "") << b;
        EXPECT_GT(est::testing::xbase_dump(r.string() + "/HISTMOVI.DBF").size(), 10u) << b;
    }
    stop.close_write();
    for (auto& c : stations) EXPECT_EQ(c.wait(), 0) << "a station failed";
    // And the live folder itself is still sound after the stations met our locks.
    auto rep = xbase::check_table(xbase::default_env(), f.file(kEstoque));
    ASSERT_TRUE(rep);
    EXPECT_TRUE(rep->ok()) << rep->to_string();
}

}  // namespace
