// The check of a whole working folder by its declaration: a folder --init
// made checks clean, and each kind of fault or foreign file planted in one
// is reported as what it is.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "items/estoque.h"
#include "run/folder.h"
#include "run/mensagens.h"
#include "run/tables.h"
#include "run_fixture.h"
#include "tax/imposto.h"
#include "xbase/reindex.h"
#include "xbase/table.h"

using namespace est;
namespace fs = std::filesystem;
using folder::Finding;

namespace {

// An existing file is emptied first, and binary mode writes the bytes unchanged, so a planted
// header such as the three bytes 03 7b 01 reaches the disk exactly. A write that fails is not
// reported here.
void write_file(const fs::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
}

// Moves only the modification time, to 20 minutes before now. Writing to the file afterwards would
// set the time back to the present, so call this last.
void make_old(const fs::path& p) {
    fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::minutes(20));
}

// Index file `index` of ESTOQUE built again on `expression`.
void rebuild_estoque_index(const fs::path& dir, const std::string& index,
                           const std::string& expression) {
    xbase::TableOptions o;
    // The rebuild replaces a file that belongs to the table, so the table is held alone meanwhile.
    // The handle is local and is gone on return, before the folder check opens the same table.
    o.mode = xbase::OpenMode::Exclusive;
    auto t = xbase::Table::open(xbase::default_env(), (dir / kEstoque).string(), o);
    // A failed ASSERT leaves only this helper, not the test that called it. The test goes on and
    // is still marked as failed.
    ASSERT_TRUE(t) << t.status().to_string();
    ASSERT_TRUE(xbase::reindex(**t, (dir / index).string(), expression, folder::key_functions()));
}

// The name must match exactly, letter case included. The pointer leads into the entries of `c`, so
// it is valid only while that check result lives unchanged. Callers test for null before they use
// it.
const folder::FolderEntry* entry(const folder::FolderCheck& c, const std::string& name) {
    for (const folder::FolderEntry& e : c.entries)
        if (e.name == name) return &e;
    return nullptr;
}

// What `name` was found to be; Undeclared for a name not in the report.
Finding finding_of(const folder::FolderCheck& c, const std::string& name) {
    // A name not in the report fails the test here, and the value returned afterwards only avoids
    // following a null pointer. The test goes on, so a caller that needs the entry itself must
    // assert it separately.
    const folder::FolderEntry* e = entry(c, name);
    EXPECT_NE(e, nullptr) << name;
    return e ? e->finding : Finding::Undeclared;
}

// Index file `index` of ESTOQUE as it was when the table was empty: a sound
// file of another time, without an entry for any item.
void empty_estoque_index(const fs::path& d, const std::string& index,
                         const std::string& expression) {
    // The records are set aside because the real table is emptied to get an index without entries.
    // The copy lies in the folder under test, so it has to be removed again or the check would
    // meet one more file there.
    const fs::path keep = d / "ESTOQUE.KEEP";
    fs::copy_file(d / kEstoque, keep);
    xbase::TableOptions o;
    o.mode = xbase::OpenMode::Exclusive;
    {
        // The inner block closes the table before its file is overwritten below. Restoring the
        // file under an open handle could leave the handle's view and the disk at odds.
        auto t = xbase::Table::open(xbase::default_env(), (d / kEstoque).string(), o);
        ASSERT_TRUE(t);
        // The table has to be emptied before the reindex: the index is built from the records
        // present, so none of them gets an entry.
        ASSERT_TRUE((*t)->zap());
        ASSERT_TRUE(xbase::reindex(**t, (d / index).string(), expression, folder::key_functions()));
    }
    // Only the table's own file comes back, while the index stays as built on the empty table.
    // That mismatch is the planted fault. Without overwrite_existing the copy would fail, since
    // the target exists.
    fs::copy_file(keep, d / kEstoque, fs::copy_options::overwrite_existing);
    fs::remove(keep);
}

// The messages of all entries in one string, for SCOPED_TRACE: a failed expectation then shows the
// whole report.
std::string listing(const folder::FolderCheck& c) {
    std::string s;
    for (const folder::FolderEntry& e : c.entries) s += msg::conferencia(e);
    return s;
}

}  // namespace

TEST(FolderCheck, ANewFolderChecksCleanWithEveryDeclaredIndex) {
    est::testing::TestFolder f;  // the demonstration shop: items in every index
    auto c = folder::check_folder(xbase::default_env(), f.dir().string(), std::time(nullptr));
    ASSERT_TRUE(c) << c.status().to_string();
    SCOPED_TRACE(listing(*c));
    EXPECT_TRUE(c->ok());
    // Other findings are allowed, since a sound new folder also has entries that are not tables,
    // and tables not made yet.
    for (const folder::FolderEntry& e : c->entries) {
        SCOPED_TRACE(e.name);
        EXPECT_NE(e.finding, Finding::Damaged);
        EXPECT_NE(e.finding, Finding::Missing);
        EXPECT_NE(e.finding, Finding::Undeclared);
        EXPECT_NE(e.finding, Finding::PerRun);
    }
    // ESTOQUE with exactly its declared index files: the five every write
    // keeps walked, INDEFORN (the reindex's only) opened for its key.
    const folder::FolderEntry* estoque = entry(*c, kEstoque);
    ASSERT_NE(estoque, nullptr);
    EXPECT_EQ(estoque->finding, Finding::Sound);
    // With no records, an empty index would agree with the table and the walks checked below would
    // prove little.
    EXPECT_GT(estoque->records, 0u);
    // Keyed by file name, so the order of the report does not matter. Comparing whole maps fails
    // on a missing index, an extra one, or one with the wrong walked flag.
    std::map<std::string, bool> walked;
    for (const folder::CheckedIndex& i : estoque->indexes) walked[i.file] = i.walked;
    EXPECT_EQ(walked, (std::map<std::string, bool>{{"INDECODI.ZIX", true},
                                                   {"INDECODB.ZIX", true},
                                                   {"INDENOME.ZIX", true},
                                                   {"INDEGRUC.ZIX", true},
                                                   {"INDEGRUN.ZIX", true},
                                                   {"INDEFORN.ZIX", false}}));
    EXPECT_EQ(finding_of(*c, kImposto), Finding::Sound);
    // finding_of does not stop the test, so the entry is asserted before it is followed.
    ASSERT_NE(entry(*c, kImposto), nullptr);
    EXPECT_EQ(entry(*c, kImposto)->indexes.size(), 1u);
    // A declared table can be absent without being a fault: the same report passed ok() above.
    EXPECT_EQ(finding_of(*c, "REMANEJO.DBF"), Finding::NotYetMade);
    EXPECT_EQ(finding_of(*c, "perfil.toml"), Finding::SystemFile);
    EXPECT_EQ(finding_of(*c, "impressos"), Finding::Folder);
}

// Each case plants one thing in a new folder; the file it names must be
// reported as `finding`, and the folder must pass or fail as `ok` says.
TEST(FolderCheck, EachPlantedFileIsReportedAsWhatItIs) {
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> plant;
        std::string file;
        Finding finding;
        bool ok;
        // Left empty, the message text is not checked.
        std::string says = {};  // in the file's line (the message)
    };
    // A fault in an index is charged to its table, so those cases name ESTOQUE as the file and
    // look for the index or its key in the message. Only Damaged and Missing make the folder fail;
    // foreign, temporary and per-run files are reported while ok stays true.
    const Case cases[] = {
        {"an index file cut short",
         [](const fs::path& d) { fs::resize_file(d / "INDECODI.ZIX", 100); }, kEstoque,
         Finding::Damaged, false, "INDECODI.ZIX"},
        {"an index every write keeps, without an entry for any item",
         [](const fs::path& d) { empty_estoque_index(d, "INDENOME.ZIX", "ENOME"); }, kEstoque,
         Finding::Damaged, false, "INDENOME.ZIX"},
        {"an index only the reindex rebuilds, out of date: no fault",
         [](const fs::path& d) { empty_estoque_index(d, "INDEFORN.ZIX", "EFORN"); }, kEstoque,
         Finding::Sound, true},
        {"an index built on another key than the declared one",
         [](const fs::path& d) { rebuild_estoque_index(d, "INDECODB.ZIX", "ENOME"); }, kEstoque,
         Finding::Damaged, false, "deveria ser 'ECODB'"},
        {"an index the reindex alone keeps, on another key",
         [](const fs::path& d) { rebuild_estoque_index(d, "INDEFORN.ZIX", "ENOME"); }, kEstoque,
         Finding::Damaged, false, "deveria ser 'EFORN'"},
        {"the declared key in other letters and blanks is the same key",
         [](const fs::path& d) {
             // Lower case and the blanks around the plus sign are deliberate: keys must be
             // compared by meaning, not letter by letter.
             rebuild_estoque_index(d, "INDEGRUC.ZIX", "egrup + str(ecodi, 10)");
         },
         kEstoque, Finding::Sound, true},
        {"an index every write keeps, missing",
         [](const fs::path& d) { fs::remove(d / "INDENOME.ZIX"); }, kEstoque, Finding::Damaged,
         false, "INDENOME.ZIX"},
        {"a permanent table missing", [](const fs::path& d) { fs::remove(d / kImposto); }, kImposto,
         Finding::Missing, false, "FALTA"},
        {"a label queue a killed run left at 0 bytes",
         [](const fs::path& d) {
             // Written first and aged second, as the write itself sets the time to now.
             write_file(d / "ET0A1B2C.DBF", "");
             make_old(d / "ET0A1B2C.DBF");
         },
         "ET0A1B2C.DBF", Finding::PerRun, true, "a próxima partida a remove"},
        {"a label queue torn in its header, just made",
         [](const fs::path& d) { write_file(d / "ET00FF11.DBF", std::string("\x03\x7b\x01", 3)); },
         "ET00FF11.DBF", Finding::PerRun, true, "fila de etiquetas"},
        {"the report work copy's index file",
         [](const fs::path& d) { write_file(d / "INDTMPCODI.ZIX", "x"); }, "INDTMPCODI.ZIX",
         Finding::PerRun, true},
        {"a file of another program", [](const fs::path& d) { write_file(d / "LIXO.TXT", "nada"); },
         "LIXO.TXT", Finding::Undeclared, true, "NÃO DECLARADO"},
        {"a table of another program",
         [](const fs::path& d) { fs::copy_file(d / kImposto, d / "OUTRA.DBF"); }, "OUTRA.DBF",
         Finding::Undeclared, true},
        {"a file being built to replace a table",
         [](const fs::path& d) { write_file(d / "ESTOQUE.DBF.0a1b2c3d.new", "x"); },
         "ESTOQUE.DBF.0a1b2c3d.new", Finding::Temporary, true},
        {"a killed backup's staging folder",
         [](const fs::path& d) {
             fs::create_directory(d / ".copia.zip.AbC123");
             // The marker file is put inside so that the folder carries more than its name to be
             // known by.
             write_file(d / ".copia.zip.AbC123" / folder::kStagingMarker, "");
         },
         ".copia.zip.AbC123", Finding::Staging, true},
        {"the journal's checked mark",
         [](const fs::path& d) { write_file(d / folder::kJournalMark, "x"); }, folder::kJournalMark,
         Finding::Derived, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // A new folder for each case keeps one planted fault from showing up in the next.
        est::testing::TestFolder f;
        k.plant(f.dir());
        auto c = folder::check_folder(xbase::default_env(), f.dir().string(), std::time(nullptr));
        ASSERT_TRUE(c) << c.status().to_string();
        SCOPED_TRACE(listing(*c));
        const folder::FolderEntry* e = entry(*c, k.file);
        ASSERT_NE(e, nullptr) << k.file;
        EXPECT_EQ(e->finding, k.finding);
        EXPECT_EQ(c->ok(), k.ok);
        if (!k.says.empty()) {
            EXPECT_NE(msg::conferencia(*e).find(k.says), std::string::npos);
        }
        // Nothing else in the folder is taken for a fault.
        for (const folder::FolderEntry& o : c->entries)
            if (o.name != k.file) {
                // Other entries may have any finding that is not a fault. This catches damage
                // spreading, such as a broken ESTOQUE index being charged to another table as
                // well.
                EXPECT_TRUE(o.finding != Finding::Damaged && o.finding != Finding::Missing)
                    << o.name;
            }
    }
}
