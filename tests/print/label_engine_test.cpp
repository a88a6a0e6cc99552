// The label layout engine: positions in fill order, blank rows, what the
// caller's values switch on and off, encoders, the picture, the preview.
#include "print/label_engine.h"

#include <gtest/gtest.h>

#include "base/cp1252.h"
#include "print/barras.h"
#include "print/layouts.h"
#include "print/preview.h"
#include "print_probe.h"

using namespace print;

namespace {

Layout grid_layout(FillOrder order) {
    auto r = parse_layout(std::string(R"(layout T
page 100 50
label 40 20
grid 2 2
first 5 4
pitch 45 21
order )") + (order == FillOrder::Across ? "across" : "down") +
                          R"(
text xnomep 2 1 8 20 2
price xprecv right 8 10
bars wwbarras 2 13 0.3 5
)");
    EXPECT_TRUE(r) << r.status().to_string();
    return r.value();
}

LabelRow item(const std::string& name, const std::string& price = "   12.50") {
    return LabelRow::of("   123", name, "UN", price, "5000000123001", "FfFfffFFfF");
}

LabelRow blank() {
    return LabelRow::of("      ", std::string(40, ' '), "", "", "", "");
}

// Top-left corner (mm) of the first text run on each page.
std::vector<std::pair<double, double>> name_corners(const Document& d, size_t page) {
    std::vector<std::pair<double, double>> out;
    for (const TextRun& t : d.pages[page].text)
        if (t.text.rfind("R$", 0) != 0) out.emplace_back(pt_to_mm(t.x), pt_to_mm(t.y));
    return out;
}

}  // namespace

TEST(LabelEngine, FillsPositionsInTheLayoutsOrderPageAfterPage) {
    for (FillOrder order : {FillOrder::Across, FillOrder::Down}) {
        Layout L = grid_layout(order);
        std::vector<LabelRow> rows;
        for (int i = 1; i <= 5; ++i) rows.push_back(item("ITEM " + std::to_string(i)));
        auto d = run_layout(L, rows, {});
        ASSERT_TRUE(d) << d.status().to_string();
        ASSERT_EQ(d->pages.size(), 2u);
        EXPECT_TRUE(d->labels);
        EXPECT_NEAR(pt_to_mm(d->paper.width_pt), 100, 1e-9);
        EXPECT_EQ(d->pages[0].guides.size(), 4u);
        auto c = name_corners(d.value(), 0);
        ASSERT_EQ(c.size(), 4u);
        // Position 2 is to the right of 1 (across) or below it (down).
        double x2 = order == FillOrder::Across ? 50 : 5, y2 = order == FillOrder::Across ? 4 : 25;
        EXPECT_NEAR(c[0].first, 5 + 2, 1e-9);
        EXPECT_NEAR(c[0].second, 4 + 1, 1e-9);
        EXPECT_NEAR(c[1].first, x2 + 2, 1e-9);
        EXPECT_NEAR(c[1].second, y2 + 1, 1e-9);
        EXPECT_NEAR(c[3].first, 50 + 2, 1e-9);
        EXPECT_NEAR(c[3].second, 25 + 1, 1e-9);
        auto c2 = name_corners(d.value(), 1);
        ASSERT_EQ(c2.size(), 1u);
        EXPECT_NEAR(c2[0].first, 7, 1e-9);
        EXPECT_EQ(d->pages[1].text[0].text, "ITEM 5");
    }
}

TEST(LabelEngine, BlankRowsKeepTheirPositionsEmpty) {
    Layout L = grid_layout(FillOrder::Across);
    auto d = run_layout(L, {blank(), blank(), blank(), item("FOURTH")}, {});
    ASSERT_TRUE(d);
    ASSERT_EQ(d->pages.size(), 1u);
    const Page& p = d->pages[0];
    ASSERT_EQ(p.text.size(), 2u);  // name and price of the one real row
    EXPECT_EQ(p.text[0].text, "FOURTH");
    EXPECT_NEAR(pt_to_mm(p.text[0].x), 50 + 2, 1e-9);
    EXPECT_NEAR(pt_to_mm(p.text[0].y), 25 + 1, 1e-9);
    EXPECT_EQ(p.bars.size(), 1u);

    // Only blank rows: the sheet's page, with nothing on it.
    auto none = run_layout(L, {blank()}, {});
    ASSERT_TRUE(none);
    ASSERT_EQ(none->pages.size(), 1u);
    EXPECT_TRUE(none->pages[0].empty());
    // No rows: no pages.
    EXPECT_TRUE(run_layout(L, std::vector<LabelRow>{}, {})->pages.empty());
}

TEST(LabelEngine, TextWrapsCutsAndAligns) {
    Layout L = grid_layout(FillOrder::Across);
    auto d =
        run_layout(L, {item(base::W("PÃO DE QUEIJO MINEIRO TRADICIONAL 1KG   "), "1234.5")}, {});
    ASSERT_TRUE(d);
    const Page& p = d->pages[0];
    ASSERT_EQ(p.text.size(), 3u);
    // 20 characters a line, broken between words; what the two lines cannot
    // hold is cut
    EXPECT_EQ(p.text[0].text, base::W("PÃO DE QUEIJO"));
    EXPECT_EQ(p.text[1].text, "MINEIRO TRADICIONAL");
    EXPECT_NEAR(p.text[1].y - p.text[0].y, 8 * 1.1328125, 1e-9);
    EXPECT_EQ(p.text[2].text, "R$ 1.234,50");
    // Right-aligned: 2 mm from the label's right edge.
    double width_mm = pt_to_mm(11 * 0.6 * 10);
    EXPECT_NEAR(pt_to_mm(p.text[2].x) + width_mm, 5 + 40 - 2, 1e-9);
}

// Words that fit the line are never cut; a word longer than the line is.
TEST(LabelEngine, LinesBreakBetweenWords) {
    Layout L = grid_layout(FillOrder::Across);
    struct Case {
        const char* name;
        std::vector<std::string> lines;
    } cases[] = {
        {"FARINHA DE TRIGO FAMILIA PREMIUM", {"FARINHA DE TRIGO", "FAMILIA PREMIUM"}},
        {"ABCDEFGHIJKLMNOPQRSTUVWXY Z", {"ABCDEFGHIJKLMNOPQRST", "UVWXY Z"}},  // a word too long
        {"ABCDEFGHIJKLMNOPQRST UVW", {"ABCDEFGHIJKLMNOPQRST", "UVW"}},         // exactly 20
        {"CAFE", {"CAFE"}},
    };
    for (const Case& c : cases) {
        auto d = run_layout(L, {item(c.name)}, {});
        ASSERT_TRUE(d);
        std::vector<std::string> got;
        for (const TextRun& t : d->pages[0].text)
            if (t.text.rfind("R$", 0) != 0) got.push_back(t.text);
        EXPECT_EQ(got, c.lines) << c.name;
    }
}

TEST(LabelEngine, TheCallersValuesSwitchPriceAndBars) {
    Layout L = grid_layout(FillOrder::Across);
    LabelValues v;
    v.imprprven = "N";
    v.querbarras = "Nao";
    auto d = run_layout(L, {item("A")}, v);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->pages[0].text.size(), 1u);
    EXPECT_TRUE(d->pages[0].bars.empty());
    v.imprprven = "s";
    v.querbarras = "SIM";
    d = run_layout(L, {item("A")}, v);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->pages[0].text.size(), 2u);
    ASSERT_EQ(d->pages[0].bars.size(), 1u);
    EXPECT_EQ(d->pages[0].bars[0].pattern, "FfFfffFFfF");
    EXPECT_NEAR(pt_to_mm(d->pages[0].bars[0].module), 0.3, 1e-12);
    // A row without a bar pattern (the stock count's) gets no bars.
    LabelRow r = item("B");
    r.fields.back().second = std::string(95, ' ');
    d = run_layout(L, {r}, v);
    ASSERT_TRUE(d);
    EXPECT_TRUE(d->pages[0].bars.empty());
}

TEST(LabelEngine, EncodersOverFieldsAndTheirFaults) {
    auto L = parse_layout(R"(layout E
page 60 30
label 60 30
grid 1 1
first 0 0
bars twice(xcodig) center 2 0.5 10
text etiqext 1 20 8
)");
    ASSERT_TRUE(L) << L.status().to_string();
    LabelValues v;
    v.etiqext = "Etiqueta adesiva";
    std::string seen;
    v.encoders["twice"] = [&](std::string_view t) {
        seen = std::string(t);
        return std::string("FfFF");
    };
    auto d = run_layout(L.value(), {item("X")}, v);
    ASSERT_TRUE(d) << d.status().to_string();
    EXPECT_EQ(seen, "123") << "the encoder gets the field without blanks";
    ASSERT_EQ(d->pages[0].bars.size(), 1u);
    // 4 modules of 0.5 mm, centred on 60 mm.
    EXPECT_NEAR(pt_to_mm(d->pages[0].bars[0].x), (60 - 2) / 2, 1e-9);
    EXPECT_EQ(d->pages[0].text[0].text, "Etiqueta adesiva");

    v.encoders["twice"] = [](std::string_view) { return std::string("FfQ"); };
    EXPECT_EQ(run_layout(L.value(), {item("X")}, v).status().code(), base::Code::Corruption);
    v.encoders["twice"] = [](std::string_view) { return std::string(); };
    d = run_layout(L.value(), {item("X")}, v);
    ASSERT_TRUE(d);
    EXPECT_TRUE(d->pages[0].bars.empty()) << "an empty pattern draws nothing";
    v.encoders.clear();
    EXPECT_EQ(run_layout(L.value(), {item("X")}, v).status().code(), base::Code::NotSupported);
    // Not asked for bar codes: the missing encoder does not matter.
    v.querbarras = "Nao";
    EXPECT_TRUE(run_layout(L.value(), {item("X")}, v));
}

TEST(LabelEngine, RowFaultsEndTheRun) {
    Layout L = grid_layout(FillOrder::Across);
    LabelRow no_name;
    no_name.fields = {{"XCODIG", "1"}};
    auto r = run_layout(L, {no_name}, {});
    EXPECT_EQ(r.status().code(), base::Code::InvalidArgument);
    EXPECT_NE(r.status().detail().find("xnomep"), std::string::npos);
    EXPECT_EQ(run_layout(L, {item("A", "12,50")}, {}).status().code(), base::Code::Corruption);
    // A table read error from the row source is handed back as it is.
    auto failing = [](LabelRow&) -> base::Result<bool> {
        return base::Status::error(base::Code::IOError, "read TEMPETCB");
    };
    EXPECT_EQ(run_layout(L, failing, {}).status().code(), base::Code::IOError);
}

TEST(LabelEngine, ThePictureIsFittedInItsBox) {
    auto L = parse_layout(
        "layout P\npage 50 20\nlabel 50 20\ngrid 1 1\nfirst 0 0\n"
        "picture 2 2 30 6\n");
    ASSERT_TRUE(L);
    std::string jpeg = pprobe::tiny_jpeg();  // 600 x 200
    pprobe::TempDir t;
    pprobe::write_file(t.file("LOGOEMPR.JPG"), jpeg);
    auto pic = load_jpeg(t.file("LOGOEMPR.JPG"));
    ASSERT_TRUE(pic) << pic.status().to_string();
    EXPECT_EQ(pic.value()->name, "LOGOEMPR.JPG");
    LabelValues v;
    v.picture = pic.value();
    auto d = run_layout(L.value(), {item("A")}, v);
    ASSERT_TRUE(d);
    ASSERT_EQ(d->pages[0].images.size(), 1u);
    const Image& im = d->pages[0].images[0];
    EXPECT_NEAR(pt_to_mm(im.h), 6, 1e-9);
    EXPECT_NEAR(pt_to_mm(im.w), 18, 1e-9);
    EXPECT_NEAR(pt_to_mm(im.x), 2 + 6, 1e-9);  // centred in the 30 mm box
    // Without a picture the label prints without it.
    EXPECT_TRUE(run_layout(L.value(), {item("A")}, {})->pages[0].images.empty());

    EXPECT_EQ(load_jpeg(t.file("NADA.JPG")).status().code(), base::Code::NotFound);
    pprobe::write_file(t.file("BAD.JPG"), "not a picture");
    EXPECT_EQ(load_jpeg(t.file("BAD.JPG")).status().code(), base::Code::Corruption);
}

TEST(LabelEngine, PreviewShowsBoxesTextAndBars) {
    Layout L = grid_layout(FillOrder::Across);
    LabelRow r = item("PAO");
    r.fields.back().second =
        "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFfffffffffffffffffffFFFFFFFFFFFFFFFFFFFF";
    auto d = run_layout(L, {blank(), r}, {});
    ASSERT_TRUE(d);
    Preview pv = build_preview(d.value());
    ASSERT_TRUE(pv.labels);
    ASSERT_EQ(pv.pages.size(), 1u);
    const PreviewPage& p = pv.pages[0];
    EXPECT_EQ(p.columns, 50);  // 100 mm at 2 mm a cell
    EXPECT_EQ(p.rows, 13);     // 50 mm at 4 mm
    // Label 1 (blank) at columns 3-22, label 2 at 25-44; row 1 is their top edge.
    // Each label's area maps onto the cells inside its outline; the blank
    // first label stays empty.
    EXPECT_EQ(p.line(1), "   ┌──────────────────┐  ┌──────────────────┐");
    EXPECT_EQ(p.line(2), "   │                  │  │PAO               │");
    EXPECT_EQ(p.line(3), "   │                  │  │▌█████▌ ▌R$ 12,50 │");
    EXPECT_EQ(p.line(5), "   └──────────────────┘  └──────────────────┘");
    EXPECT_EQ(p.line(7), "   │                  │  │                  │");
}

TEST(LabelEngine, PreviewKeepsCloseLabelLinesOnRowsOfTheirOwn) {
    // The continuous 70 x 23 mm form prints name and code lines about 3.6 mm
    // apart, closer than a preview row: they must not overwrite each other.
    std::optional<Layout> L;
    for (const auto& [name, text] : standard_layouts())
        if (name == "TEMPETAD") {
            auto parsed = parse_layout(text);
            ASSERT_TRUE(parsed) << parsed.status().to_string();
            L = parsed.value();
        }
    ASSERT_TRUE(L);
    LabelValues v;
    v.querbarras = "Nao";
    auto d =
        run_layout(*L, {LabelRow::of("   900", "Biscoito teste qa", "PCT", "    2.50", "", "")}, v);
    ASSERT_TRUE(d);
    Preview pv = build_preview(d.value());
    std::string all;
    for (int r = 0; r < pv.pages[0].rows; ++r) all += pv.pages[0].line(r) + "\n";
    EXPECT_NE(all.find("Biscoito teste qa"), std::string::npos) << all;
    EXPECT_NE(all.find("900"), std::string::npos) << all;
}

// On every standard stock a label with every field at its widest keeps the
// whole unit ("FARDO 10X1KG" cut to "FARDO" reads as another pack size) and
// no two texts on one spot.
TEST(LabelEngine, EveryStockPrintsTheWholeUnitWithNoTextOverAnother) {
    const std::string unit = "FARDO 10X1KG";
    const LabelRow row = LabelRow::of("999999", "FARINHA DE TRIGO ESPECIAL TIPO 1 PACOTE 5", unit,
                                      "12345.67", "7895746604406", BarraEAN13("7895746604406"));
    for (const auto& [name, text] : standard_layouts()) {
        SCOPED_TRACE(name);
        auto layout = parse_layout(text);
        ASSERT_TRUE(layout) << layout.status().to_string();
        auto doc = run_layout(*layout, std::vector<LabelRow>{row}, LabelValues{});
        ASSERT_TRUE(doc) << doc.status().to_string();
        ASSERT_FALSE(doc->pages.empty());
        const auto& runs = doc->pages[0].text;
        // the unit's lines, joined, are the whole unit
        std::string shown;
        for (const TextRun& t : runs)
            if (unit.find(t.text) != std::string::npos &&
                t.text.find_first_of("FK") != std::string::npos)
                shown += (shown.empty() ? "" : " ") + t.text;
        EXPECT_EQ(shown, unit);
        for (size_t i = 0; i < runs.size(); ++i)
            for (size_t j = i + 1; j < runs.size(); ++j) {
                const TextRun &a = runs[i], &b = runs[j];
                const double aw = a.text.size() * kColumnEm * a.size,
                             bw = b.text.size() * kColumnEm * b.size;
                const bool apart = a.x + aw <= b.x + 0.01 || b.x + bw <= a.x + 0.01 ||
                                   a.y + kRowEm * a.size <= b.y + 0.01 ||
                                   b.y + kRowEm * b.size <= a.y + 0.01;
                EXPECT_TRUE(apart) << "\"" << a.text << "\" and \"" << b.text << "\"";
            }
    }
}
