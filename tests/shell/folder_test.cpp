// The working folder's declaration against the modules that own its tables:
// every binding is declared and every declared table has one, each index
// key compiles against its table's fields, the field positions kept by hand
// beside three bindings are the bindings' own, and a new folder holds only
// declared files.
#include "run/folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <map>
#include <set>

#include "base/cp1252.h"
#include "items/estoque.h"
#include "items/histmovi.h"
#include "items/remanejo.h"
#include "labels/label_tables.h"
#include "nfe/tabelas/nfe_tables.h"
#include "recipes/recipes.h"
#include "reports/relfoest.h"
#include "reports/tmpestoque.h"
#include "run/tables.h"
#include "run_fixture.h"
#include "shell/confiest.h"
#include "shell/password_table.h"
#include "shell/senhas.h"
#include "shell/zoze1vod.h"
#include "tax/imposto.h"
#include "tax/reltxest.h"
#include "xbase/expr.h"
#include "xbase/swap.h"

using namespace est;

namespace {

// The field list each declared table is made with, from its binding.
std::map<std::string, const xbase::Fields*> bound_tables() {
    std::map<std::string, const xbase::Fields*> m;
    for (const bind::Binding* b :
         {&estoque_binding(), &imposto_binding(), &histmovi_binding(), &remanejo_binding(),
          &confiest_binding(), &password_table_binding(), &control_binding(),
          &tempforn_binding(), &tempimpo_binding(), &receitas_binding(), &histprec_binding(),
          &confirec_binding(), &nfenota_binding(), &nfelinha_binding(), &nfeprod_binding()})
        m[b->table()] = &b->fields();
    // Tables that share one binding's structure.
    for (const char* t : {kTempetiq, kTempetcb, kTempnulo}) m[t] = &label_row_fields();
    for (const char* t : {kTempiten, kItensest}) m[t] = &ingredient_fields();
    m[kTmpEstoque] = &estoque_fields();
    return m;
}

}  // namespace

TEST(FolderDeclaration, EveryTableHasItsBindingAndItsKeysCompile) {
    auto bound = bound_tables();
    xbase::FunctionRegistry functions;
    (void)functions.add("TIRAACENTO", [](std::string_view v) { return base::fold_accents(v); });
    std::set<std::string> declared;
    for (const folder::TableKind& t : folder::tables()) {
        SCOPED_TRACE(t.name);
        declared.insert(t.name);
        if (std::string_view(t.name).find('?') != std::string_view::npos) {
            // A kind of file made under names of its own, named by a pattern.
            EXPECT_TRUE(t.indexes.empty());
            continue;
        }
        auto it = bound.find(t.name);
        ASSERT_NE(it, bound.end()) << "a declared table without a binding";
        for (const folder::IndexKind& i : t.indexes) {
            auto e = xbase::KeyExpr::compile(i.expression, *it->second, functions);
            EXPECT_TRUE(e) << i.file << ": " << e.status().to_string();
            EXPECT_NE(i.sets, 0u) << i.file;
        }
    }
    for (const auto& [name, fields] : bound) EXPECT_TRUE(declared.count(name)) << name;
    // The sets the modules open are the declaration's, in its order.
    EXPECT_EQ(folder::index_set(kEstoque, folder::kSetMovements),
              (std::vector<std::string>{"INDECODI", "INDECODB", "INDENOME"}));
    EXPECT_EQ(folder::index_files(kImposto, folder::kSetKept),
              std::vector<std::string>{std::string(kIndgcncm) + kIndexExt});
    EXPECT_EQ(folder::index_set(kTmpEstoque, folder::kSetWorkCopy),
              (std::vector<std::string>{kIndTmpCodi, kIndTmpNome}));
    EXPECT_EQ(folder::index_set(kTmpEstoque, folder::kSetWorkGroups),
              (std::vector<std::string>{kIndTmpGruc, kIndTmpGrun}));
    // Lives, by file name in any case.
    EXPECT_EQ(folder::life_of("estoque.dbf"), folder::Life::Permanent);
    EXPECT_EQ(folder::life_of("ET0A1B2C.DBF"), folder::Life::PerRun);
    EXPECT_EQ(folder::life_of("et0a1b2c.dbf"), folder::Life::PerRun);
    EXPECT_EQ(folder::life_of("ETXYZ123.DBF"), folder::Life::Permanent);
    EXPECT_EQ(folder::life_of("INDTMPCODI.ZIX"), folder::Life::PerRun);
    EXPECT_EQ(folder::life_of("OUTRO.DBF"), folder::Life::Permanent);  // another program's
    ASSERT_NE(folder::table_kind(journal_archive_name(2026)), nullptr);
    ASSERT_NE(folder::table_kind("ES012027.DBF"), nullptr);
    EXPECT_EQ(folder::table_kind("ESMMAAAA.DBF")->name, std::string(kControlTemplate));
}

// The positions three modules keep by hand name their binding's fields.
TEST(FolderDeclaration, HandKeptFieldPositionsAreTheBindingsOwn) {
    struct List {
        const bind::Binding& b;
        int count;
        std::vector<std::pair<int, const char*>> at;
    };
    const List lists[] = {
        {estoque_binding(),
         kEstoqueFieldCount,
         {{kEstat, "ESTAT"}, {kEcodi, "ECODI"}, {kEcodb, "ECODB"}, {kEnome, "ENOME"},
          {kEunid, "EUNID"}, {kEgrup, "EGRUP"}, {kEfatd, "EFATD"}, {kEpeso, "EPESO"},
          {kEvolu, "EVOLU"}, {kEcomp, "ECOMP"}, {kEarea, "EAREA"}, {kEforc, "EFORC"},
          {kEforn, "EFORN"}, {kEreff, "EREFF"}, {kEprco, "EPRCO"}, {kEdtco, "EDTCO"},
          {kEpclu, "EPCLU"}, {kEprve, "EPRVE"}, {kEdtve, "EDTVE"}, {kEpcmd, "EPCMD"},
          {kEpcvd, "EPCVD"}, {kEnomr, "ENOMR"}, {kEcncm, "ECNCM"}, {kEstri, "ESTRI"},
          {kEatri, "EATRI"}, {kErtri, "ERTRI"}, {kEobse, "EOBSE"}, {kEqtde, "EQTDE"},
          {kEemin, "EEMIN"}, {kEent0, "EENT0"}, {kEsai0, "ESAI0"}, {kEent1, "EENT1"},
          {kEsai1, "ESAI1"}, {kEent2, "EENT2"}, {kEsai2, "ESAI2"}, {kEent3, "EENT3"},
          {kEsai3, "ESAI3"}}},
        {imposto_binding(),
         kImpostoFieldCount,
         {{kGcodncm, "GCODNCM"}, {kGex, "GEX"}, {kGtipo, "GTIPO"}, {kGdescr, "GDESCR"},
          {kGaliqnac, "GALIQNAC"}, {kGaliqimp, "GALIQIMP"}, {kGaliqest, "GALIQEST"},
          {kGaliqmun, "GALIQMUN"}, {kGvigini, "GVIGINI"}, {kGvigfim, "GVIGFIM"},
          {kGchave, "GCHAVE"}, {kGversao, "GVERSAO"}, {kGfonte, "GFONTE"}}},
        {histmovi_binding(),
         kHistmoviFieldCount,
         {{kMdata, "MDATA"}, {kMesta, "MESTA"}, {kMfunc, "MFUNC"}, {kMregi, "MREGI"},
          {kMcodi, "MCODI"}, {kMqant, "MQANT"}, {kMqmov, "MQMOV"}, {kMqdep, "MQDEP"},
          {kMprca, "MPRCA"}, {kMprco, "MPRCO"}, {kMprva, "MPRVA"}, {kMprve, "MPRVE"},
          {kMexca, "MEXCA"}, {kMexcl, "MEXCL"}, {kMsitu, "MSITU"}}},
    };
    for (const List& l : lists) {
        SCOPED_TRACE(l.b.table());
        ASSERT_EQ(l.b.size(), l.count);
        ASSERT_EQ(static_cast<int>(l.at.size()), l.count);
        for (const auto& [pos, name] : l.at) {
            ASSERT_LT(pos, l.b.size());
            EXPECT_EQ(l.b.fields()[static_cast<size_t>(pos)].name, name) << pos;
        }
    }
}

// A new folder (with the recipes) holds only what the declaration names:
// each table declared, each index file one of its table's, and every index
// kept by the writes there; nothing under a temporary name.
TEST(FolderDeclaration, ANewFolderHoldsOnlyDeclaredFiles) {
    est::testing::TestFolder f(true, true);
    std::set<std::string> indexes;
    for (const folder::TableKind& t : folder::tables())
        for (const folder::IndexKind& i : t.indexes) indexes.insert(std::string(i.file) + kIndexExt);
    for (const auto& e : std::filesystem::directory_iterator(f.dir())) {
        const std::string n = e.path().filename().string();
        SCOPED_TRACE(n);
        EXPECT_FALSE(xbase::is_temporary_name(n));
        const std::string ext = base::upper_ascii(e.path().extension().string());
        if (ext == ".DBF") {
            const folder::TableKind* k = folder::table_kind(n);
            ASSERT_NE(k, nullptr) << "a table the declaration does not name";
            EXPECT_EQ(k->life, folder::Life::Permanent);
            for (const std::string& i : folder::index_files(n, folder::kSetKept))
                EXPECT_TRUE(std::filesystem::exists(f.dir() / i)) << i;
        } else if (ext == ".ZIX") {
            EXPECT_TRUE(indexes.count(n)) << "an index file the declaration does not name";
        }
    }
}

// The report work copy is a per-run set: left old and unheld it is swept
// with its index files; one a report holds stays.
TEST(FolderDeclaration, AnOldWorkCopyNoReportHoldsIsSweptWithItsIndexes) {
    namespace fs = std::filesystem;
    est::testing::TestFolder f;
    auto run = est::testing::make_run(f.dir(), "");
    const auto old = fs::file_time_type::clock::now() - std::chrono::minutes(20);
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    {
        auto copy = open_work_copy(*run, {.group_indexes = true});
        ASSERT_TRUE(copy);
        fs::last_write_time(f.file(kTmpEstoque), old);
        EXPECT_EQ(folder::sweep_per_run(xbase::default_env(), f.dir().string(), now), 0);
        EXPECT_TRUE(fs::exists(f.file(kTmpEstoque)));
    }
    EXPECT_EQ(folder::sweep_per_run(xbase::default_env(), f.dir().string(), now), 1);
    for (const char* n : {kTmpEstoque, "INDTMPCODI.ZIX", "INDTMPNOME.ZIX", "INDTMPGRUC.ZIX",
                          "INDTMPGRUN.ZIX"})
        EXPECT_FALSE(fs::exists(f.file(n))) << n;
    EXPECT_TRUE(fs::exists(f.file(kEstoque)));
    EXPECT_TRUE(open_work_copy(*run));  // the next report makes it again
}
