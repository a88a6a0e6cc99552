// The item lookups on a headless screen: by code, by part of the name, the
// pick list, the messages, and a bar code read at the name field.
#include "items/lookup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "item_fixture.h"
#include "xbase/index_format.h"

using namespace est;
using namespace est::testing;
using base::Decimal;

namespace {

class Lookup : public ::testing::Test {
  protected:
    void SetUp() override {
        put_items(f.dir(),
                  {TestItem(4, "PO DE CAFE").forn("TORREFACAO BRASIL").prices("8", "25", "10"),
                   TestItem(1, base::W("Café Torrado")).forn("TORREFACAO"),
                   TestItem(2, "CAFE SOLUVEL").bar("7891234567895"),
                   TestItem(3, "Cafeteira Italiana").bar("12345670").prices("90", "10", "1234,5"),
                   TestItem(5, "BISCOITO MAISENA"), TestItem(6, "CAFE ANTIGO").excluido()});
    }
    // Runs the code-or-name lookup on `keys`; nullopt when the script ran
    // out while the lookup waited (the screen is as it was then).
    std::optional<LookupResult> lookup(const std::string& keys, bool code_only = false) {
        run = make_run(f.dir(), keys);
        run->tela().activate(run->janelas.telapadrao);
        t = open_stock(*run);
        try {
            return code_only ? lookup_code(*run, *t) : lookup_code_or_name(*run, *t);
        } catch (const screen::InputEnded&) {
            return std::nullopt;
        }
    }
    int current_code() const { return static_cast<int>(t->get_decimal(kEcodi).whole()); }
    std::string row(int r) { return headless(*run).row(r); }

    TestFolder f;
    std::unique_ptr<est::Run> run;
    std::unique_ptr<xbase::Table> t;
};

TEST_F(Lookup, ByCode) {
    EXPECT_EQ(lookup("3{ENTER}"), LookupResult::Found);
    EXPECT_EQ(current_code(), 3);
    EXPECT_EQ(lookup("9{ENTER}{ENTER}"), LookupResult::NotFound);
    EXPECT_EQ(row(5), " Codigo nao encontrado");
    EXPECT_EQ(row(6), " Tecle <enter>");
    // a deleted item is not found by its code
    EXPECT_EQ(lookup("6{ENTER}{ENTER}"), LookupResult::NotFound);
    EXPECT_EQ(lookup("0{ENTER}", true), LookupResult::End);
    EXPECT_EQ(lookup("5{ENTER}", true), LookupResult::Found);
    EXPECT_EQ(current_code(), 5);
}

// Another program appended an item without touching our index files: the
// code lookup must not answer "not found" (the code could be registered a
// second time) but report the stale index and how to repair it.
TEST_F(Lookup, AnItemAddedWithoutTheIndexesIsReportedWithTheReindexAdvice) {
    {
        auto foreign = xbase::Table::open(xbase::default_env(), f.file("ESTOQUE.DBF"));
        ASSERT_TRUE(foreign);
        (*foreign)->new_record();
        ASSERT_TRUE((*foreign)->set_decimal(kEcodi, Decimal::of(7)));
        ASSERT_TRUE((*foreign)->set_text(kEnome, "ITEM DE OUTRO PROGRAMA"));
        ASSERT_TRUE((*foreign)->write());
    }
    std::ostringstream screens;
    run = make_run(f.dir(), "7{ENTER}{ENTER}", {}, &screens);
    run->tela().activate(run->janelas.telapadrao);
    t = open_stock(*run);
    EXPECT_THROW(lookup_code_or_name(*run, *t), ProgramEnd);
    EXPECT_NE(screens.str().find("Erro: Arquivo defeituoso: "), std::string::npos) << screens.str();
    EXPECT_NE(screens.str().find("INDECODI.ZIX defeituoso ou desatualizado"), std::string::npos)
        << screens.str();
    EXPECT_NE(screens.str().find("execute a Reindexação de Arquivos"), std::string::npos)
        << screens.str();
}

TEST_F(Lookup, PromptsOfTheCodeAndTheNameFields) {
    EXPECT_EQ(lookup(""), std::nullopt);
    EXPECT_EQ(row(2), " Codigo ........      0");
    EXPECT_EQ(row(3), " ou tecle <enter> p/ busca por Nome");
    EXPECT_EQ(lookup("{ENTER}"), std::nullopt);
    EXPECT_EQ(row(2).substr(0, 17), " Nome do produto ");
    EXPECT_EQ(row(2).substr(32), " (ou qualquer conteudo)");
    EXPECT_EQ(row(3), "");
    // a blank name ends the lookup
    EXPECT_EQ(lookup("{ENTER}{ENTER}"), LookupResult::End);
}

TEST_F(Lookup, NamePartMatchesUpperCasedNamesWithoutFoldingAccents) {
    struct Case {
        const char* typed;
        std::vector<int> codes;
    } cases[] = {
        {"cafe", {2, 3, 4}},     // upper and mixed case; not "Café", not the deleted one
        {" cafe", {4}},          // a leading blank must stand before the text
        {"caf\xe9", {1}},        // accented text finds the accented name ("é" upper-cased)
        {"TORRADO   ", {1}},     // trailing blanks do not count
        {"ITALIANA", {3}},       // anywhere in the name
        {"7891234567895", {2}},  // a bar code read at the name field
        {"12345670", {3}},       // EAN-8
        {"789123456789", {}},    // 12 digits that are no item's bar code
        {"XYZ", {}},
    };
    lookup("");
    ItemNames kept;      // the copy the run keeps, over every case in turn
    ItemNames split(1);  // the same read by several readers, a few records each
    const char* const how[] = {"plain pass", "kept copy", "kept copy read in parts"};
    for (const Case& c : cases) {
        for (int way = 0; way < 3; ++way) {
            const std::string prepared = prepare_name_text(c.typed);
            auto rows = way == 0   ? find_by_name(*t, prepared, true)
                        : way == 1 ? kept.find(*t, prepared, true)
                                   : split.find(*t, prepared, true);
            ASSERT_TRUE(rows) << rows.status().to_string();
            std::vector<int> got;
            for (const PickRow& p : *rows) {
                ASSERT_TRUE(t->go_to(p.recno));
                got.push_back(static_cast<int>(t->get_decimal(kEcodi).whole()));
            }
            EXPECT_EQ(got, c.codes) << c.typed << " (" << how[way] << ")";
        }
    }
}

// The copy of the names a run keeps between lookups: whatever another
// workstation changes shows at the next lookup, and each row is the record as
// it is now (the plain pass over the table is the reference).
TEST_F(Lookup, AnotherWorkstationsChangesShowAtTheNextLookupByName) {
    lookup("");
    auto other = make_run(f.dir(), "");
    const auto& set = index_set_maintenance();
    auto b = open_table(*other, kEstoque, std::vector<std::string>(set.begin(), set.end()),
                        OpenSpec{xbase::OpenMode::Shared, false});  // reaches deleted items too
    ASSERT_TRUE(b);
    auto edit = [&](int code, auto change) {
        ASSERT_TRUE(go_code(*b, code));
        ASSERT_TRUE(change(*b));
        ASSERT_TRUE(b->write());
    };
    struct Step {
        const char* what;
        std::function<void()> change;
        const char* typed;
        std::vector<int> codes;
    } steps[] = {
        {"none yet", [] {}, "cafe", {2, 3, 4}},
        {"a name changed to match",
         [&] { edit(5, [](xbase::Table& x) { return x.set_text(kEnome, "BISCOITO DE CAFE"); }); },
         "cafe",
         {2, 3, 4, 5}},
        {"an item added",
         [&] {
             b->new_record();
             ASSERT_TRUE(b->set_decimal(kEcodi, Decimal::of(7)));
             ASSERT_TRUE(b->set_text(kEnome, "CAFE COM LEITE"));
             ASSERT_TRUE(b->write());
         },
         "cafe",
         {2, 3, 4, 5, 7}},
        {"an item deleted",
         [&] {
             ASSERT_TRUE(go_code(*b, 2));
             ASSERT_TRUE(b->set_deleted(true));
         },
         "cafe",
         {3, 4, 5, 7}},
        {"an item restored",
         [&] {
             ASSERT_TRUE(go_code(*b, 6));
             ASSERT_TRUE(b->set_deleted(false));
         },
         "cafe",
         {3, 4, 5, 6, 7}},
        {"a name changed not to match",
         [&] { edit(3, [](xbase::Table& x) { return x.set_text(kEnome, "CHALEIRA"); }); },
         "cafe",
         {4, 5, 6, 7}},
        {"a price and a supplier changed",
         [&] {
             edit(4, [](xbase::Table& x) {
                 base::Status s = x.set_decimal(kEprve, D("99,9"));
                 return s ? x.set_text(kEforn, "OUTRO FORNECEDOR") : s;
             });
         },
         "cafe",
         {4, 5, 6, 7}},
        {"a bar code given",
         [&] { edit(5, [](xbase::Table& x) { return x.set_text(kEcodb, "7890000000017"); }); },
         "7890000000017",
         {5}},
    };
    ItemNames kept;      // read at the first step, then checked at each
    ItemNames split(1);  // the same read by several readers
    for (const Step& st : steps) {
        st.change();
        const std::string prepared = prepare_name_text(st.typed);
        auto rows = kept.find(*t, prepared, true);
        auto plain = find_by_name(*t, prepared, true);
        auto parts = split.find(*t, prepared, true);
        ASSERT_TRUE(rows && plain && parts) << st.what;
        ASSERT_EQ(parts->size(), rows->size()) << st.what;
        for (size_t i = 0; i < rows->size(); ++i)
            EXPECT_EQ((*parts)[i].text, (*rows)[i].text) << st.what << " (read in parts)";
        std::vector<int> got;
        for (const PickRow& p : *rows) got.push_back(std::stoi(p.text.substr(0, 6)));
        EXPECT_EQ(got, st.codes) << st.what;
        ASSERT_EQ(rows->size(), plain->size()) << st.what;
        for (size_t i = 0; i < rows->size(); ++i) {
            EXPECT_EQ((*rows)[i].recno, (*plain)[i].recno) << st.what;
            EXPECT_EQ((*rows)[i].text, (*plain)[i].text) << st.what;
        }
    }
    // what the last lookups showed of item 4 is the record as changed
    EXPECT_EQ(find_by_name(*t, "PO DE CAFE", true)->at(0).text,
              "     4  PO DE CAFE                      OUTRO FORNECEDO      99,90");
}

// The copy is read from INDENOME's and INDECODB's leaves when they stand for
// the table, but no index is believed: a name changed by a program that
// keeps no indexes is never listed under its old name (each hit is checked
// on its record), and a damaged index leaves the copy to the table.
TEST_F(Lookup, TheNameCopyBelievesNoIndexOverTheTable) {
    lookup("");
    {
        auto foreign = xbase::Table::open(xbase::default_env(), f.file("ESTOQUE.DBF"));
        ASSERT_TRUE(foreign);
        ASSERT_TRUE((*foreign)->go_to(1));  // item 4, "PO DE CAFE"
        ASSERT_TRUE((*foreign)->set_text(kEnome, "CHA MATE"));
        ASSERT_TRUE((*foreign)->write());
    }
    auto codes = [&](ItemNames& names, const char* typed) {
        auto rows = names.find(*t, prepare_name_text(typed), true);
        EXPECT_TRUE(rows) << rows.status().to_string();
        std::vector<int> got;
        if (rows)
            for (const PickRow& p : *rows) got.push_back(std::stoi(p.text.substr(0, 6)));
        return got;
    };
    ItemNames stale;  // INDENOME still names record 1 "PO DE CAFE"
    EXPECT_EQ(codes(stale, "cafe"), (std::vector<int>{2, 3}));
    // the copy came from the index: the new name shows after a reindex
    EXPECT_EQ(codes(stale, "cha mate"), (std::vector<int>{}));

    {  // every page of INDENOME with a byte off, and the root page a header
       // slot carries (its slot's checksum made good again)
        const std::string ix = f.file("INDENOME.ZIX");
        std::fstream io(ix, std::ios::in | std::ios::out | std::ios::binary);
        ASSERT_TRUE(io);
        const auto size = static_cast<std::streamoff>(std::filesystem::file_size(ix));
        for (std::streamoff at = 8192 + 100; at < size; at += 4096) {
            io.seekg(at);
            char c = 0;
            io.get(c);
            io.seekp(at);
            io.put(static_cast<char>(c ^ 0x55));
        }
        for (std::streamoff at : {std::streamoff{0}, std::streamoff{xbase::ixf::kSlotSize}}) {
            std::string slot(xbase::ixf::kSlotSize, '\0');
            io.seekg(at);
            io.read(slot.data(), static_cast<std::streamsize>(slot.size()));
            auto h = xbase::ixf::decode_header(slot, ix, static_cast<uint64_t>(at));
            if (!h || h->root_bytes.empty()) continue;
            h->root_bytes.back() ^= 0x55;
            const std::string bytes = xbase::ixf::encode_header(*h);
            io.seekp(at);
            io.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        }
    }
    ItemNames damaged;  // read from the table instead
    EXPECT_EQ(codes(damaged, "cafe"), (std::vector<int>{2, 3}));
    EXPECT_EQ(codes(damaged, "cha mate"), (std::vector<int>{4}));
    EXPECT_EQ(codes(damaged, "7891234567895"), (std::vector<int>{2}));
}

// The program's lookup keeps its copy in the run: a rename at another
// workstation between two lookups of one run shows in the second.
TEST_F(Lookup, TheRunsLookupSeesARenameBetweenTwoLookups) {
    run = make_run(f.dir(), "{ENTER}biscoito{ENTER}{ESC}{ENTER}biscoito{ENTER}{ESC}");
    run->tela().activate(run->janelas.telapadrao);
    t = open_stock(*run);
    EXPECT_EQ(lookup_code_or_name(*run, *t), LookupResult::Found);
    EXPECT_EQ(current_code(), 5);
    ASSERT_TRUE(run->item.nomes_itens);
    {
        auto other = make_run(f.dir(), "");
        auto b = open_stock(*other);
        ASSERT_TRUE(go_code(*b, 1));
        ASSERT_TRUE(b->set_text(kEnome, "BISCOITO DE POLVILHO"));
        ASSERT_TRUE(b->write());
    }
    EXPECT_EQ(lookup_code_or_name(*run, *t), LookupResult::Found);
    EXPECT_EQ(current_code(), 1);  // the first row, in code order
}

TEST_F(Lookup, PickRowsByTheWidthsWithAndWithoutThePrice) {
    lookup("");
    ASSERT_TRUE(go_code(*t, 3));
    EXPECT_EQ(pick_row_text(*t, true),
              "     3  Cafeteira Italiana              " + std::string(15, ' ') + "    1234,50");
    EXPECT_EQ(pick_row_text(*t, true).size(), 66u);
    ASSERT_TRUE(go_code(*t, 4));
    EXPECT_EQ(pick_row_text(*t, false), "     4  PO DE CAFE                      TORREFACAO BRAS");
    EXPECT_EQ(pick_row_text(*t, false).size(), 55u);
}

TEST_F(Lookup, PickListChoosesTheHighlightedRow) {
    EXPECT_EQ(lookup("{ENTER}cafe{ENTER}"), std::nullopt);
    EXPECT_EQ(row(4), " Selecione abaixo o item desejado e tecle <Esc>");
    EXPECT_EQ(row(6), " Codigo  Produto                         Fornecedor        Pr.Venda");
    EXPECT_EQ(row(7).substr(0, 21), "      2  CAFE SOLUVEL");
    EXPECT_EQ(row(9).substr(0, 19), "      4  PO DE CAFE");
    EXPECT_EQ(row(10), "");
    EXPECT_EQ(lookup("{ENTER}cafe{ENTER}{DOWN}{DOWN}{ESC}"), LookupResult::Found);
    EXPECT_EQ(current_code(), 4);
    EXPECT_EQ(run->tela().text_at(4), "");  // cleared below the title
}

TEST_F(Lookup, NotFoundByNameAndTheItemWording) {
    EXPECT_EQ(lookup("{ENTER}xyz{ENTER}{ENTER}"), LookupResult::NotFound);
    EXPECT_EQ(row(5), " Produto nao encontrado");
    EXPECT_EQ(row(6), "  Tecle <enter>");
    run = make_run(f.dir(), "{ENTER}xyz{ENTER}");
    run->profile.usaproditem = "I";
    run->tela().activate(run->janelas.telapadrao);
    t = open_stock(*run);
    EXPECT_THROW(lookup_code_or_name(*run, *t), screen::InputEnded);
    EXPECT_EQ(row(2).substr(0, 17), " Nome do item    ");
    EXPECT_EQ(row(5), "  Item nao encontrado");
}

TEST_F(Lookup, ReceitasModeHasNoPriceColumn) {
    run = make_run(f.dir(), "{ENTER}cafe{ENTER}");
    run->profile.usoprincipal = "Receitas";
    run->tela().activate(run->janelas.telapadrao);
    t = open_stock(*run);
    EXPECT_THROW(lookup_code_or_name(*run, *t), screen::InputEnded);
    EXPECT_EQ(row(6), " Codigo  Produto                         Fornecedor");
    EXPECT_EQ(row(9), "      4  PO DE CAFE                      TORREFACAO BRAS");
}

TEST(LookupList, FortyMatchesScrollFifteenRowsInCodeOrder) {
    TestFolder f;
    std::vector<TestItem> items;
    for (int code = 40; code >= 1; --code) {  // stored in reverse: the list sorts them
        char name[16];
        std::snprintf(name, sizeof name, "CAIXA %02d", code);
        items.emplace_back(code, name);
    }
    put_items(f.dir(), items);
    auto run = make_run(f.dir(), "{ENTER}caixa{ENTER}");
    run->tela().activate(run->janelas.telapadrao);
    auto t = open_stock(*run);
    EXPECT_THROW(lookup_code_or_name(*run, *t), screen::InputEnded);
    auto& h = headless(*run);
    for (int i = 0; i < 15; ++i) {
        char want[32];
        std::snprintf(want, sizeof want, "%7d  CAIXA %02d", i + 1, i + 1);
        EXPECT_EQ(h.row(7 + i).substr(0, 17), want) << i;
    }
    EXPECT_EQ(h.row(22), "");
    // the first row is highlighted
    EXPECT_NE(h.attr(7, 1), h.attr(8, 1));

    run = make_run(f.dir(), "{ENTER}caixa{ENTER}{PGDN}{DOWN}{ESC}");
    run->tela().activate(run->janelas.telapadrao);
    t = open_stock(*run);
    EXPECT_EQ(lookup_code_or_name(*run, *t), LookupResult::Found);
    EXPECT_EQ(t->get_decimal(kEcodi), Decimal::of(17));
}

}  // namespace
