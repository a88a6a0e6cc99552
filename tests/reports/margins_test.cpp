// Every report's ink inside the printer's margins: each report printed as
// PDF on Letter and on A4 by the file printer (which has no margins of its
// own, so the standard 4,2 mm hold), rendered by pdftoppm, and the box of
// its ink on every page, and the box of every word, compared with the
// printable area. Full pages: long
// names, suppliers and prices, bar codes, footnotes, every column used.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "items/composcb.h"
#include "print/page.h"
#include "print_probe.h"
#include "report_journey.h"
#include "reports/formcest.h"
#include "reports/formuest.h"
#include "reports/lisprest.h"
#include "reports/rel01est.h"
#include "reports/relesest.h"
#include "reports/relexest.h"
#include "reports/relfoest.h"
#include "reports/relmiest.h"
#include "reports/relqtest.h"

using namespace est;
using namespace est::testing;

namespace {

// A page and a half of every report: items with every field at its widest.
std::vector<Item> wide_items() {
    std::vector<Item> items;
    for (int i = 1; i <= 130; ++i) {
        Item it(900000 + i, "FARINHA DE TRIGO ESPECIAL TIPO 1 PACOTE " + std::to_string(i % 10));
        it.unid("FARDO 10X1KG")
            .forn("DISTRIBUIDORA UNIA")
            .compra("12345.67", "20261115")
            .venda("23456.78", "20261201")
            .qtde("-999")
            .set(kEemin, "9999")
            .set(kEent0, "9999")
            .set(kEsai0, "9999")
            .set(kEreff, "REF-123456789")
            .set(kEcodb, *COMPOSCB(base::Decimal::of(i)));
        if (i % 4 == 0) it.excluido();
        items.push_back(it);
    }
    return items;
}

struct Case {
    const char* name;
    std::function<void(Run&)> fn;
    std::string keys;
    // a word the first page prints on its lowest row (the last footnote):
    // a row set beyond the sheet would be missing from it, ink and text
    const char* lowest = "";
};

}  // namespace

class Margins : public ReportJourney {};

TEST_F(Margins, EveryReportsInkStaysInsideThePrintableArea) {
    put_stock(f.dir(), wide_items());
    f.use_grid_printer();
    const std::string all = selection_keys({});
    const std::string notes = "PRIMEIRA NOTA DO RODAPE{ENTER}{ENTER}ULTIMA NOTA DO RODAPE{ENTER}";
    const Case cases[] = {
        {"rel01est", rel01est, all + "{ENTER}{ENTER}I{ENTER}"},
        {"lisprest", lisprest, all + "1N1{ENTER}C" + notes + "NI{ENTER}", "ULTIMA"},
        {"relesest", relesest, all + "I{ENTER}"},
        {"relmiest", relmiest, all + "I{ENTER}"},
        {"relqtest", relqtest, all + "1{ENTER}" + notes + "I{ENTER}", "ULTIMA"},
        {"relexest", relexest, all + "I{ENTER}"},
        {"formuest", formuest, all + "SNI{ENTER}"},
        {"formcest", formcest, "3{ENTER}I{ENTER}"},
        {"relfoest", relfoest,
         "1{ENTER}999999"
         "22122026I{ENTER}"},
    };
    const double m = print::mm_to_pt(print::kStandardMarginMm);
    constexpr double kPixel = 0.5;  // 144 dpi: an edge pixel's part
    for (const char* paper : {"Letter", "A4"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " on " + paper);
            ProfileLoad l = load_profile(f.file(kProfileFile));
            ASSERT_TRUE(l.profile);
            l.profile->printers.at(0).format = "pdf";
            l.profile->printers.at(0).paper = paper;
            ASSERT_EQ(save_profile(f.file(kProfileFile), *l.profile), "");
            forget_jobs();
            dumps.str("");
            run = make_run(f.dir(), c.keys, {}, &dumps);
            run->settings.usaepeso = run->settings.usaevolu = "S";
            run->profile.empresa = "PADARIA E CONFEITARIA BOA VISTA DO SUL LTDA";
            try {
                c.fn(*run);
            } catch (const screen::InputEnded&) {
            }
            std::vector<std::string> pdfs;
            for (const auto& e : std::filesystem::directory_iterator(f.file("impressos")))
                if (e.path().extension() == ".pdf") pdfs.push_back(e.path().string());
            ASSERT_EQ(pdfs.size(), 1u) << dumps.str();
            const auto boxes = pprobe::ink_boxes(pdfs[0], 144);
            ASSERT_GE(boxes.size(), 1u);
            // Text set beyond the sheet leaves no ink on it: the words'
            // boxes (pdftotext's, from the font's ascent and descent) say
            // where the text stands.
            const auto words = pprobe::pdf_words(pdfs[0]);
            if (*c.lowest) {
                EXPECT_TRUE(std::any_of(words.begin(), words.end(), [&](const pprobe::Word& w) {
                    return w.page == 1 && w.text == c.lowest;
                })) << c.lowest;
            }
            for (const pprobe::Word& w : words) {
                const pprobe::InkBox& b = boxes.at(static_cast<size_t>(w.page - 1));
                EXPECT_GE(w.x_min, m - kPixel) << w.text;
                EXPECT_GE(w.y_min, m - kPixel) << w.text;
                EXPECT_LE(w.x_max, b.width_pt - m + kPixel) << w.text;
                EXPECT_LE(w.y_max, b.height_pt - m + kPixel) << w.text;
            }
            for (const pprobe::InkBox& b : boxes) {
                SCOPED_TRACE("page " + std::to_string(b.page));
                ASSERT_TRUE(b.ink);
                EXPECT_GE(b.x_min, m - kPixel);
                EXPECT_GE(b.y_min, m - kPixel);
                EXPECT_LE(b.x_max, b.width_pt - m + kPixel);
                EXPECT_LE(b.y_max, b.height_pt - m + kPixel);
            }
        }
    }
}
