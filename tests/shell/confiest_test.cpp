// The settings screens, their refusals, the save and the printout.
#include "shell/confiest.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "print/page.h"
#include "run/tables.h"
#include "run_fixture.h"

using namespace est;
using est::testing::make_run;
using est::testing::screen_text;
using est::testing::TestFolder;
namespace fs = std::filesystem;

namespace {
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}
}  // namespace

TEST(Confiest, ScreensRefuseWhatIsNotAllowedAndSaveTheAnswers) {
    TestFolder f;
    f.use_grid_printer();
    { std::ofstream(f.file("NOVA.JPG"), std::ios::binary) << "\xFF\xD8 fake picture"; }
    std::string keys =
        "."  // separator
        "XS"
        "N"
        "N"
        "N"
        "N"        // factor: X refused, then S; weight, volume, length, area
        "15,50"    // profit alert (the field ends at its last decimal)
        "{ENTER}"  // pause
        "4"
        "2"  // decimals: 4 refused, then 2
        "X"
        " "                                // label price: X refused, then a blank
        "FALTA{DEL}{DEL}{DEL}{ENTER}"      // a picture that is not there: the old name comes back
        "NOVA{DEL}{DEL}{DEL}{DEL}{ENTER}"  // one that is: copied over LOGOEMPR.JPG
        "{ENTER}"                          // pause
        "S"
        "N"
        "{ENTER}"   // tax fields, rollover alert, pause
        "I"         // print
        "{ENTER}";  // the first printer
    std::ostringstream dumps;
    auto r = make_run(f.dir(), keys, {}, &dumps);
    r->settings.querconfig = "Sim";
    try {
        confiest(*r);
    } catch (const screen::InputEnded&) {
        FAIL() << "the script ran out:\n" << screen_text(*r);
    }
    std::string all = dumps.str();
    EXPECT_NE(all.find("Digite S ou N"), std::string::npos);
    EXPECT_NE(all.find("Digite 0, 1, 2 ou 3"), std::string::npos);
    EXPECT_NE(all.find("Digite S, N ou deixe em branco"), std::string::npos);
    EXPECT_NE(
        all.find(
            "A alteracao na etiqueta somente tera efeito apos reentrada no programa de Estoque"),
        std::string::npos);
    EXPECT_EQ(read_file(f.file("LOGOEMPR.JPG")), "\xFF\xD8 fake picture");

    // what was saved is what the next load sees
    auto again = make_run(f.dir(), "");
    EXPECT_EQ(again->settings.separadeci, ".");
    EXPECT_EQ(again->settings.usaefatd, "S");
    EXPECT_EQ(again->settings.usaepeso, "N");
    EXPECT_EQ(again->settings.alertalucro, *base::Decimal::parse("15,50"));
    EXPECT_EQ(again->settings.qtcasasdec, 2);
    EXPECT_EQ(again->settings.picnumero.decimals, 2);
    EXPECT_EQ(again->settings.opprveneti, " ");
    EXPECT_EQ(again->settings.etiqfigura, "NOVA");
    EXPECT_EQ(again->settings.usatributacao, "S");
    EXPECT_EQ(again->settings.alertaremanej, "N");

    // the printout: one grid dump in the file printer's folder
    std::vector<fs::path> jobs;
    for (auto& e : fs::directory_iterator(f.dir() / "impressos")) jobs.push_back(e.path());
    ASSERT_EQ(jobs.size(), 1u);
    std::string grid = read_file(jobs[0]);
    for (const PrintLine& l : settings_printout(*again)) {
        std::string needle =
            "\"row\":" + std::to_string(l.row) + ",\"column\":" + std::to_string(l.col);
        EXPECT_NE(grid.find(needle), std::string::npos) << l.text;
    }
}

TEST(Confiest, PrintoutLinesFollowTheTable) {
    TestFolder f;
    auto r = make_run(f.dir(), "");
    r->settings.separadeci = ",";
    r->settings.alertalucro = *base::Decimal::parse("15,5");
    r->settings.qtcasasdec = 3;
    r->settings.opprveneti = "S";
    r->settings.etiqfigura = "LOGO";
    r->settings.usatributacao = "N";
    r->settings.alertaremanej = "S";
    std::map<int, std::vector<std::pair<int, std::string>>> rows;
    for (const PrintLine& l : settings_printout(*r)) rows[l.row].push_back({l.col, l.text});
    EXPECT_EQ(rows[2][0].second, "* CONFIGURACOES / PREFERENCIAS *");
    EXPECT_EQ(rows[2][0].first, 24);
    EXPECT_EQ(rows[4][0], (std::pair<int, std::string>{5, "22/12/2026"}));
    EXPECT_EQ(rows[4][1], (std::pair<int, std::string>{17, "09:00h"}));
    EXPECT_EQ(rows[4][2].first, 70);
    EXPECT_EQ(rows[9][0].second, "Separador decimal = ,");
    EXPECT_EQ(rows[22][1], (std::pair<int, std::string>{42, "  15,50"}));
    EXPECT_EQ(rows[22][2], (std::pair<int, std::string>{50, "%"}));
    EXPECT_EQ(rows[26][1], (std::pair<int, std::string>{51, "3"}));
    EXPECT_EQ(rows[29][0].second, "Imprime Preco de Venda nas etiquetas:  S");
    EXPECT_EQ(rows[33][0].second, "LOGO.JPG");
    EXPECT_EQ(rows[36][1], (std::pair<int, std::string>{44, "N"}));
    EXPECT_EQ(rows[39][1], (std::pair<int, std::string>{78, "S"}));
    r->profile.usoprincipal = "Receitas";
    r->settings.recalcreceita = "P";
    std::map<int, std::string> rec;
    for (const PrintLine& l : settings_printout(*r)) rec[l.row] += l.text;
    EXPECT_EQ(rec[38], "Perguntar se deseja executar o recalculo das Receitas");
    EXPECT_EQ(rec[29], "Imprime Preco de Compra nas etiquetas:  S");
    EXPECT_NE(rec[41].find("tributacao"), std::string::npos);
    EXPECT_NE(rec[22].find("15,50"), std::string::npos);  // printed in every mode
}

TEST(Confiest, PictureNamesThatCouldLeaveTheFolderAreRefused) {
    for (const char* bad : {"../X", "A/B", "A.B", "", "NOVE1234X", "A B"})
        EXPECT_FALSE(safe_picture_name(bad)) << bad;
    for (const char* good : {"LOGO", "LOGO_2", "A-1", "12345678"})
        EXPECT_TRUE(safe_picture_name(good));
}

// The hints beside the answers show their key letters highlighted: the
// highlighted cells of each hint spell exactly the answers it accepts.
TEST(Confiest, HintsHighlightTheirKeyLetters) {
    struct Case {
        const char* keys;  // up to the question whose hint is checked
        const char* hint;
        const char* keys_lit;
    };
    const Case cases[] = {
        {".", "Aceita: S-N", "SN"},
        {".SNNNN15,50{ENTER}", "Aceita: 0, 1, 2 ou 3", "0123"},
        {".SNNNN15,50{ENTER}2", "Aceita: em branco, S-N", "SN"},
    };
    TestFolder f;
    for (const Case& c : cases) {
        auto r = make_run(f.dir(), c.keys);
        r->settings.querconfig = "Sim";
        EXPECT_THROW(confiest(*r), screen::InputEnded);
        auto& h = est::testing::headless(*r);
        bool found = false;
        for (int row = 0; row < 30 && !found; ++row) {
            std::string line = h.row(row);
            auto col = line.find(c.hint);
            if (col == std::string::npos) continue;
            found = true;
            auto plain = h.attr(row, static_cast<int>(col));  // the "A" of "Aceita"
            std::string lit;
            for (std::size_t i = 0; i < std::string(c.hint).size(); ++i)
                if (h.attr(row, static_cast<int>(col + i)) != plain) lit += c.hint[i];
            EXPECT_EQ(lit, c.keys_lit) << c.hint;
        }
        EXPECT_TRUE(found) << c.hint << "\n" << screen_text(*r);
    }
}

// The profit alert stands right-aligned in its field's 7 columns, before the
// answer and after it.
TEST(Confiest, ProfitAlertStaysRightAligned) {
    TestFolder f;
    const std::string label = "Alerta % de lucro menor que          ";
    // the demo's 20,00 as the field shows it; 5,50 after it was typed
    const std::pair<const char*, const char*> cases[] = {{".SNNNN", "  20,00"},
                                                         {".SNNNN5,50", "   5,50"}};
    for (const auto& [keys, shown] : cases) {
        auto r = make_run(f.dir(), keys);
        r->settings.querconfig = "Sim";
        EXPECT_THROW(confiest(*r), screen::InputEnded);
        EXPECT_NE(screen_text(*r).find(label + shown), std::string::npos) << keys << "\n"
                                                                          << screen_text(*r);
    }
}

// The picture copy writes no file through a link: neither one planted at the
// name the copy used to write to, nor LOGOEMPR.JPG itself made a link; the
// files they point to stay as they were.
TEST(Confiest, PictureCopyWritesThroughNoLink) {
    TestFolder f;
    fs::path outside = f.dir().string() + "_outside";
    fs::create_directories(outside);
    { std::ofstream(outside / "victim1") << "keep 1"; }
    { std::ofstream(outside / "victim2") << "keep 2"; }
    { std::ofstream(f.file("NOVA.JPG"), std::ios::binary) << "\xFF\xD8 new picture"; }
    fs::create_symlink(outside / "victim1",
                       f.file("LOGOEMPR.JPG.tmp" + std::to_string(::getpid())));
    fs::remove(f.file("LOGOEMPR.JPG"));
    fs::create_symlink(outside / "victim2", f.file("LOGOEMPR.JPG"));
    auto r = make_run(f.dir(), ".SNNNN15,50{ENTER}2 NOVA{DEL}{DEL}{DEL}{DEL}{ENTER}");
    r->settings.querconfig = "Sim";
    EXPECT_THROW(confiest(*r), screen::InputEnded);
    EXPECT_EQ(read_file(outside / "victim1"), "keep 1");
    EXPECT_EQ(read_file(outside / "victim2"), "keep 2");
    EXPECT_FALSE(fs::is_symlink(f.file("LOGOEMPR.JPG")));
    EXPECT_EQ(read_file(f.file("LOGOEMPR.JPG")), "\xFF\xD8 new picture");
    fs::remove_all(outside);
}

// A new working folder has the picture the settings name: LOGOEMPR.JPG, a
// JPEG of the size the settings screen asks for.
TEST(Confiest, ANewFolderHasThePictureTheSettingsName) {
    TestFolder f;
    auto r = make_run(f.dir(), "");
    EXPECT_EQ(r->settings.etiqfigura, "LOGOEMPR");
    print::Jpeg j;
    ASSERT_TRUE(print::read_jpeg_header(read_file(f.file("LOGOEMPR.JPG")), j));
    EXPECT_EQ(j.width_px, 600);
    EXPECT_EQ(j.height_px, 200);
}
