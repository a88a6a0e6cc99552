// The printer choice and the preview, on a headless screen.
#include "output/output.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "base/clock.h"
#include "base/cp1252.h"
#include "print/printout.h"
#include "scratch_dir.h"
#include "screen/headless.h"

namespace fs = std::filesystem;

namespace {

// A headless screen, a fixed clock and two file printers for one test, driven by a key script.
// Members are destroyed in reverse order, so the screen goes before the terminal and clock it was
// built on; dir must likewise stay below scratch, which supplies its path.
struct Rig {
    std::unique_ptr<base::Clock> clock =
        base::make_fixed_clock(*base::DateTime::parse_iso("2026-12-22T09:00"));
    // A plain pointer to the terminal that owned keeps alive, for reading rows and pictures.
    screen::HeadlessTerminal* term = nullptr;
    std::unique_ptr<screen::HeadlessTerminal> owned;
    std::unique_ptr<screen::Screen> screen;
    zz_test::ScratchDir scratch{"zz_output_"};
    fs::path dir = scratch.path();
    std::unique_ptr<print::Printers> printers;

    explicit Rig(const std::string& keys) {
        owned = std::make_unique<screen::HeadlessTerminal>(*screen::parse_key_script(keys));
        term = owned.get();
        screen = std::make_unique<screen::Screen>(*term, *clock, 55, 161);
        auto w = screen->define({"main", 55, 161, false, "", screen::blue_colors()});
        screen->activate(w);
        fs::create_directories(dir);
        std::vector<print::FilePrinter> files(2);
        files[0].name = "Laser";
        files[0].folder = (dir / "laser").string();
        files[0].format = print::JobFormat::Grid;
        files[1].name = "Arquivo";
        files[1].folder = (dir / "arquivo").string();
        files[1].format = print::JobFormat::Grid;
        // The default is deliberately the second entry, so a list that merely kept the given order
        // would put Laser first and fail the choice test.
        files[1].is_default = true;
        // The last argument leaves the system's printers out, so the choices do not depend on the
        // machine the tests run on.
        printers = std::make_unique<print::Printers>(
            files, std::map<std::string, print::LabelOffset>{}, false);
    }
    std::string screen_text() const {
        std::string s;
        for (int r = 0; r < 55; ++r) s += term->row(r) + "\n";
        return s;
    }
};

// eject ends the first page, so the second text lands at the same position of a new page, and the
// page shown can be told from its text alone.
print::Document two_pages() {
    print::Printout p(print::a4());
    p.say(0, 0, "PRIMEIRA PAGINA");
    p.eject();
    p.say(0, 0, "SEGUNDA PAGINA");
    return p.take();
}

}  // namespace

TEST(Output, PrinterChoiceListsTheDefaultFirstAndEscCancels) {
    Rig r("{ENTER}");
    auto chosen = output::choose_printer(*r.screen, *r.printers);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->name, "Arquivo");  // the default, first and focused
    // One step down from the focused default reaches Laser, the first printer given but second in
    // the list.
    Rig down("{DOWN}{ENTER}");
    EXPECT_EQ(output::choose_printer(*down.screen, *down.printers)->name, "Laser");
    Rig esc("{ESC}");
    EXPECT_FALSE(output::choose_printer(*esc.screen, *esc.printers));
}

// A spreadsheet printer is listed beside the others, saying what it writes,
// and chosen like them.
TEST(Output, PrinterChoiceListsSpreadsheetPrinters) {
    // This test marks no default, so the printers keep the order given and two steps down from
    // Laser reach Texto.
    Rig r("{DOWN}{DOWN}{ENTER}");
    std::vector<print::FilePrinter> files(3);
    files[0].name = "Laser";
    files[1].name = "Planilha";
    files[1].format = print::JobFormat::Xlsx;
    files[2].name = "Texto";
    files[2].format = print::JobFormat::Csv;
    for (auto& f : files) f.folder = (r.dir / f.name).string();
    // Replaces the printers the Rig built; its screen and key script stay in use.
    r.printers = std::make_unique<print::Printers>(
        files, std::map<std::string, print::LabelOffset>{}, false);
    auto chosen = output::choose_printer(*r.screen, *r.printers);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->name, "Texto");
    EXPECT_EQ(chosen->format, print::JobFormat::Csv);
    const std::string shown = r.screen_text();
    EXPECT_NE(shown.find("Planilha - planilha (.xlsx)"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Texto - planilha (.csv)"), std::string::npos) << shown;
}

TEST(Output, PreviewPagesThroughAndPrintsOnTheChosenPrinter) {
    // The script ends inside the preview, so InputEnded is expected below and page 2 stays on the
    // screen to be read. print_on is not reached in this part.
    Rig r("{PGDN}");
    print::Document doc = two_pages();
    std::string printed_on;
    auto print_on = [&](const print::PrinterInfo& chosen) {
        printed_on = chosen.name;
        return r.printers->print(chosen.name, doc).is_ok();
    };
    try {
        output::preview(*r.screen, doc, *r.printers, print_on);
    } catch (const screen::InputEnded&) {
    }
    EXPECT_NE(r.screen_text().find("SEGUNDA PAGINA"), std::string::npos);
    EXPECT_NE(r.screen_text().find("Pagina 2 de 2"), std::string::npos);

    Rig p("{PGDN}{PGUP}I{ENTER}{ESC}");
    bool printed =
        output::preview(*p.screen, doc, *p.printers, [&](const print::PrinterInfo& chosen) {
            printed_on = chosen.name;
            return p.printers->print(chosen.name, doc).is_ok();
        });
    EXPECT_TRUE(printed);
    EXPECT_EQ(printed_on, "Arquivo");
    // One print job makes one file, so a count of 1 also catches a document printed twice. The
    // default's folder is separate from Laser's.
    EXPECT_EQ(std::distance(fs::directory_iterator(p.dir / "arquivo"), fs::directory_iterator{}),
              1);
    // Leaving without printing must return false, which is how a caller tells the two endings
    // apart.
    Rig none("{ESC}");
    EXPECT_FALSE(output::preview(*none.screen, doc, *none.printers, print_on));
}

TEST(Output, ATerminalThatDrawsNoPicturesGetsThePreviewAsItsGridAlone) {
    // No page is drawn for a driver that would only show the placeholder.
    Rig r("");
    // With no keys the preview draws once and then ends by InputEnded, so what is checked is its
    // first picture of page 1.
    try {
        output::preview(*r.screen, two_pages(), *r.printers,
                        [](const print::PrinterInfo&) { return false; });
    } catch (const screen::InputEnded&) {
    }
    EXPECT_NE(r.screen_text().find("PRIMEIRA PAGINA"), std::string::npos);
    EXPECT_TRUE(r.term->screen().pictures().empty());
}

TEST(Output, PrinterChoiceShowsCancelarInsideItsFrameAndAClickOnItCancels) {
    // The script runs out while the pop-up waits: the screen is as shown.
    Rig shown("");
    EXPECT_THROW(output::choose_printer(*shown.screen, *shown.printers), screen::InputEnded);
    int row = -1, col = -1;
    // Stops at the first row holding the word; row stays -1 if there is none, which the assertion
    // after the loop reports together with the screen.
    for (int r = 0; r < 55 && row < 0; ++r) {
        const std::string line = shown.term->row(r);
        if (auto at = line.find("Cancelar"); at != std::string::npos) {
            row = r;
            // find counts bytes of UTF-8, where a frame sign such as "│" takes three but fills one
            // column. Converting the text before the word to one byte per character turns its size
            // into the screen column the click needs.
            col = static_cast<int>(base::from_utf8(line.substr(0, at)).size());
        }
    }
    ASSERT_GE(row, 0) << shown.screen_text();
    // the frame's sides on the button's row, its bottom edge on the next
    const std::string line = shown.term->row(row);
    const size_t at = line.find("Cancelar");
    // rfind looks from the word to the left and find to the right, so both sides of the frame must
    // enclose it on the same row.
    EXPECT_NE(line.rfind("│", at), std::string::npos) << shown.screen_text();
    EXPECT_NE(line.find("│", at), std::string::npos) << shown.screen_text();
    EXPECT_NE(shown.term->row(row + 1).find("┘"), std::string::npos) << shown.screen_text();
    // Two columns past the start falls inside the word, so the click lands on the button's text
    // and not on its edge.
    Rig click("{CLICK " + std::to_string(row) + "," + std::to_string(col + 2) + "}");
    EXPECT_FALSE(output::choose_printer(*click.screen, *click.printers));
}

// With no print system answering at the start only the file printers are
// offered, and the choice says why the system's printers are missing.
TEST(Output, PrinterChoiceSaysWhenTheSystemsPrintersCannotBeListed) {
    zz_test::ScratchDir nowhere("zz_no_cups_");
    ::setenv("CUPS_SERVER", (nowhere.path() / "sock").c_str(), 1);  // no scheduler there
    Rig r("{ENTER}");
    print::FilePrinter file;
    file.name = "Arquivo";
    file.folder = (r.dir / "arquivo").string();
    print::Printers with_system({file}, {}, true);
    // The Rig lends only its screen and keys here; the choice is made from with_system, not from
    // the Rig's own printers.
    auto chosen = output::choose_printer(*r.screen, with_system);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->name, "Arquivo");
    const std::string shown = r.screen_text();
    EXPECT_NE(shown.find("Arquivo (padrao)"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Não foi possível listar as impressoras do sistema."), std::string::npos)
        << shown;
    // a printer system that is not asked for says nothing
    Rig quiet("{ENTER}");
    ASSERT_TRUE(output::choose_printer(*quiet.screen, *quiet.printers));
    EXPECT_EQ(quiet.screen_text().find("impressoras do sistema"), std::string::npos);
}
