// Blank registration form: blocks of underlined places, two to a page, with
// cut marks under the first block of each page.
#include "reports/formcest.h"

#include <gtest/gtest.h>

#include "report_fixture.h"
#include "shell/functions.h"

using namespace est;
using namespace est::testing;

namespace {

using Cells = std::vector<PrintedCell>;

const std::string kItem =
    "Item: _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ ";
const std::string kNomeResumido =
    "Nome Resumido: _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ ";
const std::string kObservacoes =
    "Observacoes: _________________________________________________________________";

// A block whose title stands on `title`: the lines of the form, two rows
// apart, and the cut marks two rows under the last line when `cut`.
// `measures` is the weight/volume line's pieces (empty: no such line).
Cells block(int page, int title, bool fator, const Cells& measures, bool cut) {
    Cells c = {{page, title, 30, 11, "* CADASTRO DE ITEM *"},
               {page, title + 3, 1, 11,
                "Codigo:  _ _ _ _ _ _                    Cod.Barras:  _ _ _ _ _ _ _ _ _ _ _ _ _"},
               {page, title + 5, 1, 11, kItem},
               {page, title + 7, 1, 11, "Unidade: _ _ _ _ _ _ _ _ _ _ _ _"},
               {page, title + 9, 1, 11, "Grupo:   _ _ _ _ _ "}};
    if (fator) c.push_back({page, title + 9, 42, 11, "Fator de divisao: _ _ _ _  "});
    int row = title + 11;
    for (const PrintedCell& m : measures) c.push_back({page, row, m.column, 11, m.text});
    if (!measures.empty()) row += 2;
    const std::vector<std::vector<std::pair<int, std::string>>> rest = {
        {{1, "Fornecedor: _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _    ( _ _ _ _ )"}},
        {{1, "Ref.forn.: _ _ _ _ _ _ _ _ _ _ _ _ _ "}},
        {{1, "Preco compra: ______________"},
         {32, "% lucro:________"},
         {51, "Preco venda: ______________"}},
        {{1, "Data ult. preco: ___/___/_____"}, {49, "Data ult. preco: ___/___/_____"}},
        {{1, "% max. desconto: _ _ _ , _ _"}},
        {{1, kNomeResumido}},
        {{1, "Sit.Tributaria: _ _ _"},
         {26, "Aliq.ICMS (%): _ _ , _ "},
         {51, "Reducao ICMS (%): _ _ , _ _"}},
        {{1, kObservacoes}},
        {{1, "Quantidade:  _ _ _ _      Estoque Minimo:  _ _ _ _ "}}};
    for (const auto& line : rest) {
        for (const auto& [col, text] : line) c.push_back({page, row, col, 11, text});
        row += 2;
    }
    if (cut) {
        c.push_back({page, row, 1, 11, "_"});
        c.push_back({page, row, 85, 11, "_"});
    }
    return c;
}

Cells join(std::initializer_list<Cells> parts) {
    Cells out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

const Cells kBoth = {{0, 0, 1, 11, "Peso:  _ _ _ _ _ , _ _ _  kg "},
                     {0, 0, 44, 11, "Volume: _ _ _ , _ _ _  litros"}};

class BlankForm : public ::testing::Test {
  protected:
    void print(const std::string& paper, const std::string& keys,
               const std::function<void(est::Run&)>& settings = {}) {
        grid_printer_on(f, paper);
        auto run = make_run(f.dir(), keys);
        if (settings) settings(*run);
        formcest(*run);
        screen = screen_text(*run);
    }
    TestFolder f;
    std::string screen;
};

}  // namespace

TEST_F(BlankForm, IsTheMenusFunction) {
    EXPECT_EQ(find_function("formcest"), &formcest);
}

TEST_F(BlankForm, OneFormIsOneBlockWithItsCutMarks) {
    // the demo settings: division factor in use, weight and volume not
    print("Letter", "1{ENTER}I{ENTER}");
    EXPECT_NE(screen.find("* EMISSAO DE FORMULARIO PARA CADASTRAMENTO DE ITEM *"),
              std::string::npos);
    auto jobs = printed_jobs(f);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].back().page, 1);
    // rows 3 to 30, the cut marks on row 32
    EXPECT_EQ(jobs[0], block(1, 3, true, {}, true));
}

TEST_F(BlankForm, TwoFormsToAPageOnEitherPaper) {
    struct Case {
        const char* paper;
        int second_title;  // Letter: 3 rows back up after the cut marks; A4: 1 row
    } cases[] = {{"Letter", 33}, {"A4", 35}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.paper);
        print(c.paper, "3{ENTER}I{ENTER}");
        auto jobs = printed_jobs(f);
        ASSERT_EQ(jobs.size(), 1u);
        EXPECT_EQ(jobs[0],
                  join({block(1, 3, true, {}, true), block(1, c.second_title, true, {}, false),
                        block(2, 3, true, {}, true)}));
        for (const auto& e : std::filesystem::directory_iterator(f.file("impressos")))
            std::filesystem::remove(e.path());
    }
}

TEST_F(BlankForm, WeightAndVolumeShareALineAndTheOtherSettingsDropTheirPlaces) {
    print("Letter", "1{ENTER}I{ENTER}", [](est::Run& r) {
        r.settings.usaefatd = "N";
        r.settings.usaepeso = "S";
        r.settings.usaevolu = "N";
    });
    auto jobs = printed_jobs(f);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0], block(1, 3, false, {{0, 0, 1, 11, "Peso:  _ _ _ _ _ , _ _ _  kg "}}, true));
}

TEST_F(BlankForm, WithWeightAndVolumeStillTwoFormsToAPage) {
    // The rows are lines of 11 points: the second block, two rows taller with
    // the weight and volume line, ends on row 64 (Letter) or 66 (A4) at
    // 18 + 65 x 11 = 733 points or 755, on the sheet and inside its margins.
    struct Case {
        const char* paper;
        int second_title;
    } cases[] = {{"Letter", 35}, {"A4", 37}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.paper);
        for (const auto& e : std::filesystem::directory_iterator(f.file("impressos")))
            std::filesystem::remove(e.path());
        print(c.paper, "3{ENTER}I{ENTER}",
              [](est::Run& r) { r.settings.usaepeso = r.settings.usaevolu = "S"; });
        auto jobs = printed_jobs(f);
        ASSERT_EQ(jobs.size(), 1u);
        // rows 3 to 32, the cut marks on row 34
        EXPECT_EQ(jobs[0], join({block(1, 3, true, kBoth, true),
                                 block(1, c.second_title, true, kBoth, false),
                                 block(2, 3, true, kBoth, true)}));
    }
}

TEST_F(BlankForm, NothingPrintsWithoutFormsOrWhenCancelled) {
    for (const char* keys : {"0{ENTER}", "2{ENTER}C", "2{ENTER}I{ESC}"}) {
        SCOPED_TRACE(keys);
        print("Letter", keys);
        EXPECT_TRUE(printed_jobs(f).empty());
    }
}
