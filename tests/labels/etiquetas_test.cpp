// The label queue and ETIQUETAS on a working folder made by the
// initialiser, driven through a headless terminal. Printed sheets go to the
// folder's file printer and are read back: rows of TEMPETCB, bar codes by
// zbarimg, words by pdftotext.
#include "labels/etiquetas.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/cp1252.h"
#include "items/composcb.h"
#include "labels/label_tables.h"
#include "labels/pickers.h"
#include "print/barras.h"
#include "print/label_engine.h"
#include "print/layout.h"
#include "print_probe.h"
#include "run/tables.h"
#include "run_fixture.h"
#include "xbase/table.h"

using namespace est;
using est::testing::make_run;
using est::testing::screen_text;
using est::testing::TestFolder;
namespace fs = std::filesystem;

namespace {

// Puts item `code` into the work variables, with its internal bar code.
void set_item(Run& r, int code, const std::string& name, const char* sale,
              const char* cost = "1.00") {
    r.item.yecodi = base::Decimal::of(code);
    r.item.yenome = name;
    r.item.yeunid = "UN";
    r.item.yeprve = *base::Decimal::parse(sale, '.');
    r.item.yeprco = *base::Decimal::parse(cost, '.');
    // The bar code is composed from the code stored above, so this line has to come after yecodi
    // is set. Code 42 gives 5000000042005: the digits 500000004200 weigh 5 + 4 + 3 x 2 = 15, and 5
    // more reach 20. Tests that need another bar code, or none, overwrite yecodb after this call,
    // and then append to the queue.
    r.item.yecodb = COMPOSCB(r.item.yecodi).value();
}

// Builds the text a scan of the item's label is expected to give, symbology name first. It
// composes the code just as set_item does, so code 42 is looked for as EAN-13:5000000042005.
std::string ean(int code) {
    return "EAN-13:" + COMPOSCB(base::Decimal::of(code)).value();
}

// One row of a queue or of TEMPETCB as text. rows_of trims the name and the bar pattern on the
// right but leaves the code, price and bar code padded to their field widths, so expected values
// for those three must carry their blanks.
struct Row {
    std::string xcodig, xnomep, xprecv, xcodbr, wwbarras;
    bool blank() const {
        return base::alltrim(xcodig + xnomep + xprecv + xcodbr + wwbarras).empty();
    }
};

// Reads the whole table in record order. A table that does not open is recorded as a test failure
// and gives an empty list. EXPECT is used because ASSERT needs a function that returns void, so
// callers index the result after checking its size, or through at().
std::vector<Row> rows_of(const std::string& path) {
    auto t = xbase::Table::open(xbase::default_env(), path);
    EXPECT_TRUE(t) << t.status().to_string();
    std::vector<Row> out;
    if (!t) return out;
    EXPECT_TRUE((*t)->go_top());
    while (!(*t)->eof()) {
        out.push_back({(*t)->get_text("XCODIG"), std::string(base::rtrim((*t)->get_text("XNOMEP"))),
                       (*t)->get_text("XPRECV"), (*t)->get_text("XCODBR"),
                       std::string(base::rtrim((*t)->get_text("WWBARRAS")))});
        // The step to the next record is what ends the loop at eof; its result is checked so that
        // a read error shows up as a failure too.
        EXPECT_TRUE((*t)->skip());
    }
    return out;
}

// The screen cell of a control of a form, as the form runner centres it.
std::string click_on(const screen::Form& f, const std::string& id, const char* what = "CLICK") {
    // A wrong id leaves c null: the failure names the id and the empty string adds no key to the
    // script, so the test goes on without the click.
    const screen::Control* c = nullptr;
    for (const auto& x : f.controls)
        if (x.id == id) c = &x;
    EXPECT_NE(c, nullptr) << id;
    if (!c) return {};
    // Half of the rows the form leaves free is the margin above it, then one more, then the
    // control's own row. A form ten rows shorter than the screen with a control in row 3 gives 5 +
    // 1 + 3 = 9. The column gets a further 1, which puts the pointer inside the control and not on
    // its first cell.
    int row = (est::kScreenRows - f.rows) / 2 + 1 + c->row;
    int col = (est::kScreenCols - f.cols) / 2 + 1 + c->col + 1;
    return "{" + std::string(what) + " " + std::to_string(row) + "," + std::to_string(col) + "}";
}

// Keys choosing a type in opcetiq4: the options are focused in their order
// from the first, so the nth is n-1 Downs and Enter.
std::string type_keys(char type) {
    // The string lists the types in the order of the form's options: S is at 0 and needs Enter
    // alone, P is at 4 and needs four Downs first. The type must be one of these six, since find
    // gives a huge number for another letter and the loop counts up to it.
    std::string k;
    for (size_t i = 0; i < std::string("SAJ7P8").find(type); ++i) k += "{DOWN}";
    return k + "{ENTER}";
}

// From the preview: print on the first printer, then close.
const char* kPrintAndClose = "I{ENTER}{ESC}";

// A run with a queue of `codes` (one row each), ETIQUETAS run on it and the
// queue deleted. False when the key script was used up first.
struct Printing {
    // The folder is declared first, so it is destroyed last and outlives the run that works in it.
    TestFolder f;
    std::unique_ptr<Run> run;
    std::ostringstream dumps;
    std::string queue_file;

    Printing() = default;
    // May be called again on the same object: the new run replaces the old one but keeps the
    // folder and the collected screens. Tests use that to build a form from a run without keys,
    // work out where to click, and start again with the real script. The default "N" answers the
    // price question beforehand; a blank makes ETIQUETAS ask it.
    void start(const std::string& keys, const std::string& opprveneti = "N") {
        run = make_run(f.dir(), keys, {}, &dumps);
        run->retry_ms = 0;
        run->settings.opprveneti = opprveneti;
    }
    bool print(const std::vector<int>& codes) {
        auto q = LabelQueue::create(*run);
        EXPECT_NE(q, nullptr);
        if (!q) return false;
        // The path is kept because tests check after the removal that the file is gone.
        queue_file = f.file(q->file());
        for (int c : codes) {
            // The code also makes the name, and the sale price is 12.34 for each item, which the
            // sheet tests look for as 12,34 in the printed words.
            set_item(*run, c, "PRODUTO " + std::to_string(c), "12.34");
            EXPECT_EQ(q->append(*run, 1), 1);
        }
        bool done = true;
        try {
            ETIQUETAS(*run);
        } catch (const screen::InputEnded&) {
            // Running out of keys is an outcome to report, not an error: the queue is still
            // removed below and the caller gets false. Another exception, such as ProgramEnd, goes
            // on to the test.
            done = false;
        }
        q->remove(*run);
        return done;
    }
    std::vector<std::string> printed() const {
        std::vector<std::string> out;
        for (auto& e : fs::directory_iterator(f.dir() / "impressos"))
            out.push_back(e.path().string());
        // A directory is listed in no fixed order, so the paths are sorted to make the result
        // repeatable.
        std::sort(out.begin(), out.end());
        return out;
    }
    // Searches the screens collected since the object was made, over several prints if there were
    // several. A test that asks about the last print alone has to clear dumps before it.
    bool shown(const std::string& utf8) const {
        return dumps.str().find(utf8) != std::string::npos;
    }
};

}  // namespace

// ---- the queue ------------------------------------------------------------------------

TEST(LabelQueue, LabelsForAQuantityAreItsWholeUnits) {
    // The fraction is dropped, not rounded, so 0.999 gives no label and 2.5 gives two. A negative
    // stock quantity gives 0 and not a negative count.
    struct Case {
        const char* q;
        int64_t n;
    } cases[] = {{"2.5", 2}, {"3", 3},    {"0.999", 0},  {"0", 0},
                 {"-4", 0},  {"-0.5", 0}, {"9999", 9999}};
    for (const Case& c : cases) EXPECT_EQ(labels_for(*base::Decimal::parse(c.q, '.')), c.n) << c.q;
}

TEST(LabelQueue, RowsCarryTheItemAndTheQueueIsDeletedAtTheEnd) {
    TestFolder f(false);
    auto run = make_run(f.dir(), "");
    auto a = LabelQueue::create(*run);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(run->labels.arquivo17, a->name());
    // Made while the first queue still exists, so the two names have to differ for both files to
    // stand in the folder together.
    auto b = LabelQueue::create(*run);  // another workstation's queue
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a->name(), b->name());
    EXPECT_TRUE(fs::exists(f.file(a->file())));
    EXPECT_EQ(a->name().size(), 8u);

    set_item(*run, 42, "ARROZ", "12.34", "7.5");
    EXPECT_EQ(a->append(*run, 2), 2);
    // Six digits fill the code field, so this row shows the code without the leading blanks that
    // 42 gets.
    set_item(*run, 999999, "FEIJAO", "0.99");
    run->item.yecodb = "";  // an item without a bar code
    EXPECT_EQ(a->append(*run, 1), 1);
    set_item(*run, 7, "SAL", "1.00");
    EXPECT_EQ(a->append(*run, 1, LabelBars::None), 1);
    // Zero labels add no row, which leaves the count at 2 + 1 + 1 = 4.
    EXPECT_EQ(a->append(*run, 0), 0);
    EXPECT_EQ(a->count(), 4);

    auto rows = rows_of(f.file(a->file()));
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].xcodig, "    42");
    EXPECT_EQ(rows[0].xnomep, "ARROZ");
    EXPECT_EQ(rows[0].xprecv, "    12.34");
    EXPECT_EQ(rows[0].xcodbr, "5000000042005");
    EXPECT_EQ(rows[0].wwbarras, print::BarraEAN13("5000000042005"));
    // Two labels of one item are two equal rows; there is no quantity field in the row.
    EXPECT_EQ(rows[1].wwbarras, rows[0].wwbarras);
    EXPECT_EQ(rows[2].xcodig, "999999");
    EXPECT_EQ(rows[2].xcodbr, std::string(13, ' '));
    EXPECT_EQ(rows[2].wwbarras, "");  // not the pattern of thirteen zeros
    EXPECT_EQ(rows[3].wwbarras, "");
    // LabelBars::None leaves out the pattern but still stores the digits, so the print can work
    // out the symbol from them later.
    EXPECT_EQ(rows[3].xcodbr, "5000000007004");

    std::string file_a = f.file(a->file());
    a->remove(*run);
    EXPECT_FALSE(fs::exists(file_a));
    EXPECT_EQ(a->append(*run, 1), 0);  // a removed queue takes no rows
    std::string file_b = f.file(b->file());
    b.reset();  // the destructor deletes too
    EXPECT_FALSE(fs::exists(file_b));
}

TEST(LabelQueue, ReceitasRowsCarryThePurchasePrice) {
    // The second argument makes a Receitas folder. There the price field takes yeprco, so the item
    // gets two different prices and the row must show 7.50, right-aligned in nine places, and not
    // 12.34.
    TestFolder f(false, true);
    auto run = make_run(f.dir(), "");
    auto q = LabelQueue::create(*run);
    ASSERT_NE(q, nullptr);
    set_item(*run, 5, "FARINHA", "12.34", "7.50");
    ASSERT_EQ(q->append(*run, 1), 1);
    EXPECT_EQ(rows_of(f.file(q->file())).at(0).xprecv, "     7.50");
}

TEST(LabelQueue, TheQueueHasTheTemplatesStructure) {
    TestFolder f(false);
    auto run = make_run(f.dir(), "");
    auto q = LabelQueue::create(*run);
    ASSERT_NE(q, nullptr);
    auto t = xbase::Table::open(xbase::default_env(), f.file(q->file()));
    ASSERT_TRUE(t);
    auto n = (*t)->record_count();
    ASSERT_TRUE(n);
    // The structure is compared on a queue without rows, field by field in order, by name and
    // length. The size check before the loop keeps the index within both lists.
    EXPECT_EQ(*n, 0u);
    const xbase::Fields& want = label_row_fields();
    ASSERT_EQ((*t)->fields().size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ((*t)->fields()[i].name, want[i].name);
        EXPECT_EQ((*t)->fields()[i].length, want[i].length);
    }
}

TEST(LabelQueue, AMissingTemplateGoesToTheErrorHandler) {
    TestFolder f(false);
    fs::remove(f.file(kTempetiq));
    auto run = make_run(f.dir(), "{ENTER}");
    // Both endings are accepted: the handler may end the program after the Enter, or wait for more
    // keys than the script has. What must not happen is that create returns to its caller.
    try {
        auto q = LabelQueue::create(*run);
        ADD_FAILURE() << "the handler should have ended the run";
    } catch (const ProgramEnd&) {
    } catch (const screen::InputEnded&) {
    }
    EXPECT_NE(screen_text(*run).find("Arquivo inexistente"), std::string::npos)
        << screen_text(*run);
    // No queue was made, so the work variable must not name one.
    EXPECT_TRUE(run->labels.arquivo17.empty());
}

TEST(LabelQueue, ANameHeldByAFileOrALinkIsPassedOverAndLeftAlone) {
    pprobe::TempDir dir;
    const std::string victim = dir.file("victim.txt");
    pprobe::write_file(victim, "precious");
    fs::create_symlink(victim, dir.path() / "ETLINK00.DBF");
    // A check that follows links reports this name as free, and a create through the link would
    // make the file "nowhere". The test therefore looks for that file afterwards.
    fs::create_symlink(dir.path() / "nowhere", dir.path() / "ETDANG00.DBF");  // dangling
    pprobe::write_file(dir.file("ETFILE00.DBF"), "other");
    std::vector<std::string> names{"ETLINK00", "ETDANG00", "ETFILE00", "ETFREE00"};
    size_t next = 0;
    std::string taken;
    // The name source is passed in, so the order of candidates is fixed here: three taken names,
    // then a free one. A fifth request would throw from at(). The name finally used comes back in
    // taken.
    base::Status s = make_queue_file(
        xbase::default_env(), dir.path(), label_row_fields(), *base::Date::parse_iso("2026-12-22"),
        [&] { return names.at(next++); }, taken);
    ASSERT_TRUE(s) << s.to_string();
    EXPECT_EQ(taken, "ETFREE00");
    EXPECT_EQ(pprobe::read_file(victim), "precious");
    EXPECT_FALSE(fs::exists(dir.path() / "nowhere"));
    EXPECT_EQ(pprobe::read_file(dir.file("ETFILE00.DBF")), "other");
    EXPECT_TRUE(fs::is_symlink(dir.path() / "ETLINK00.DBF"));
    auto t = xbase::Table::open(xbase::default_env(), dir.file("ETFREE00.DBF"));
    ASSERT_TRUE(t) << t.status().to_string();
    EXPECT_EQ((*t)->fields().size(), label_row_fields().size());

    // every name taken: a failure, not a table written over another file
    next = 0;
    names = {"ETFILE00"};
    // This source gives the same taken name for as long as it is asked, so the call must give up
    // after a finite number of tries and return a failed status.
    s = make_queue_file(
        xbase::default_env(), dir.path(), label_row_fields(), *base::Date::parse_iso("2026-12-22"),
        [&] { return names.at(0); }, taken);
    EXPECT_FALSE(s);
    EXPECT_EQ(pprobe::read_file(dir.file("ETFILE00.DBF")), "other");
}

// A queue left by a killed run is removed when the next queue is made, once
// it is old and no workstation holds it, whatever state it was left in
// (whole, torn in its header, 0 bytes); a queue in use and one just made
// stay, and a link under a queue's name never takes what it names along.
TEST(LabelQueue, QueuesLeftByKilledRunsAreRemovedWhenNobodyHoldsThem) {
    TestFolder f(false);
    auto run = make_run(f.dir(), "");
    // Three whole queues that differ in one condition each: 01 will be old and free, 02 old but
    // held open, 03 free but new. A removal that looked at age alone would take 02, and one that
    // looked at use alone would take 03.
    for (const char* n : {"ETAAAA01", "ETAAAA02", "ETAAAA03"}) {
        std::string taken;
        ASSERT_TRUE(make_queue_file(
            xbase::default_env(), f.dir(), label_row_fields(), *base::Date::parse_iso("2026-12-22"),
            [&] { return std::string(n); }, taken));
    }
    // Three bytes are fewer than a DBF header needs, so this file cannot be opened as a table. It
    // has to be recognised as a leftover by its name, its age and nobody holding it.
    pprobe::write_file(f.file("ETAAAA04.DBF"), std::string("\x03\x7e\x0c", 3));  // torn header
    pprobe::write_file(f.file("ETAAAA05.DBF"), "");                            // killed at once
    pprobe::write_file(f.file("keep.txt"), "a file of the shop");
    fs::create_symlink(f.file("keep.txt"), f.file("ETAAAA06.DBF"));
    // Stays open until the end of the test, so the table is in use while create clears the folder.
    auto held = xbase::Table::open(xbase::default_env(), f.file("ETAAAA02.DBF"));
    ASSERT_TRUE(held);
    // Twenty minutes back counts as old. ETAAAA03 is left out of the loop and keeps the time of
    // its making.
    const auto old = fs::file_time_type::clock::now() - std::chrono::minutes(20);
    for (const char* n : {"ETAAAA01.DBF", "ETAAAA02.DBF", "ETAAAA04.DBF", "ETAAAA05.DBF"})
        fs::last_write_time(f.file(n), old);
    // Setting the time through the link would change its target anyway, so the target is aged
    // directly. The link then looks like an old queue to code that follows it, which is the case
    // that could harm keep.txt.
    fs::last_write_time(f.file("keep.txt"), old);
    auto q = LabelQueue::create(*run);
    ASSERT_NE(q, nullptr);
    EXPECT_FALSE(fs::exists(f.file("ETAAAA01.DBF")));  // old and free: left by a killed run
    EXPECT_TRUE(fs::exists(f.file("ETAAAA02.DBF")));   // held by a workstation
    EXPECT_TRUE(fs::exists(f.file("ETAAAA03.DBF")));   // just made
    EXPECT_FALSE(fs::exists(f.file("ETAAAA04.DBF")));  // torn
    EXPECT_FALSE(fs::exists(f.file("ETAAAA05.DBF")));  // 0 bytes
    // a link under a queue's name may go, what it names stays as it was
    EXPECT_EQ(pprobe::read_file(f.file("keep.txt")), "a file of the shop");
    EXPECT_TRUE(fs::exists(f.file(q->file())));
}

// ---- ETIQUETAS ---------------------------------------------------------------------------

TEST(Etiquetas, TypePFromPosition65PutsSixtyFourBlankRowsAhead) {
    Printing p;
    p.start("");
    // The position form is built from a run without keys, just to learn where button p65 lies; the
    // second start below gives the real script.
    screen::Form pos = etiptset_form(*p.run);
    p.start(type_keys('P') + click_on(pos, "p65") + kPrintAndClose);
    ASSERT_TRUE(p.print({1, 123, 4711}));
    EXPECT_EQ(p.run->labels.qualetiq, "P");
    EXPECT_EQ(p.run->labels.posprimetiq, 65);
    EXPECT_EQ(p.run->labels.etiqext, "Etiqueta adesiva em formulario avulso c/ Cod.Barras");
    auto cb = rows_of(p.f.file(kTempetcb));
    // Starting at position 65 needs 65 - 1 = 64 blank rows, and the three labels make 67. The
    // first label is therefore at index 64.
    ASSERT_EQ(cb.size(), 67u);
    for (int i = 0; i < 64; ++i) EXPECT_TRUE(cb[static_cast<size_t>(i)].blank()) << i;
    EXPECT_EQ(cb[64].xcodig, "     1");
    EXPECT_EQ(cb[66].xcodig, "  4711");
    EXPECT_TRUE(rows_of(p.f.file(kTempnulo)).empty());
    EXPECT_FALSE(fs::exists(p.queue_file));

    // The sheet: position 65 (the last) on page 1, the others on page 2;
    // every other position of page 1 is empty.
    auto files = p.printed();
    ASSERT_EQ(files.size(), 1u);
    // Page 1 has 65 positions, so rows 66 and 67 go over to page 2. This also shows that the blank
    // rows print no bars.
    EXPECT_EQ(pprobe::scan_page(files[0], 1, 300), std::vector<std::string>{ean(1)});
    std::vector<std::string> page2{ean(123), ean(4711)};
    std::sort(page2.begin(), page2.end());
    EXPECT_EQ(pprobe::scan_page(files[0], 2, 300), page2);
    // Position 65 is column 5 of row 13 on the stock's catalogue geometry
    // (first label at 4.7, 10.7 mm, pitch 40.6 x 21.2 mm): 167.1, 265.1 mm.
    const double last_x = 4.7 + 4 * 40.6, last_y = 10.7 + 12 * 21.2;
    // PDF places are in points, 72 to the inch of 25.4 mm. The label's corner at 167.1, 265.1 mm
    // becomes about 473.7, 751.5 points, and a word may start up to one point before it.
    const double pt = 72.0 / 25.4;
    int words = 0;
    for (const pprobe::Word& w : pprobe::pdf_words(files[0])) {
        if (w.page != 1) continue;
        ++words;
        EXPECT_GE(w.x_min, last_x * pt - 1) << w.text;
        EXPECT_GE(w.y_min, last_y * pt - 1) << w.text;
    }
    // Without this the loop would pass on a page with no words at all.
    EXPECT_GT(words, 0);
}

TEST(Etiquetas, FirstPositionOnePutsNoBlankRows) {
    Printing p;
    // The second Enter takes the focused position and Esc closes the preview. One less than
    // position 1 is 0, so no blank row is put ahead.
    p.start(type_keys('8') + "{ENTER}" + "{ESC}");  // position 1 has the focus
    ASSERT_TRUE(p.print({5}));
    EXPECT_EQ(p.run->labels.posprimetiq, 1);
    auto cb = rows_of(p.f.file(kTempetcb));
    ASSERT_EQ(cb.size(), 1u);
    EXPECT_EQ(cb[0].xcodig, "     5");
    EXPECT_TRUE(p.printed().empty());  // closed without printing
}

TEST(Etiquetas, ContinuousTypesShowNoPickerAndPutNoBlankRows) {
    struct Case {
        char type;
        const char* querbarras;
        const char* etiqext;
    } cases[] = {{'S', "Nao", "Etiqueta adesiva"},
                 {'A', "Sim", "Etiqueta adesiva c/ Cod.Barras"},
                 {'7', "Sim", "Etiqueta adesiva termica c/ Cod.Barras"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        Printing p;
        // The script has no key for a position or for the price. Had either been asked, the
        // preview keys would have gone there instead.
        p.start(type_keys(c.type) + kPrintAndClose);
        ASSERT_TRUE(p.print({42, 43, 44}));
        EXPECT_EQ(p.run->labels.qualetiq, std::string(1, c.type));
        EXPECT_EQ(p.run->labels.querbarras, c.querbarras);
        EXPECT_EQ(p.run->labels.etiqext, c.etiqext);
        EXPECT_EQ(p.run->labels.imprprven, "N");  // the setting answered: no question
        EXPECT_FALSE(p.shown("Clique na posição"));
        EXPECT_FALSE(p.shown("Deseja imprimir"));
        auto cb = rows_of(p.f.file(kTempetcb));
        ASSERT_EQ(cb.size(), 3u);
        EXPECT_EQ(cb[0].xcodig, "    42");
        // one page per row of two labels
        auto files = p.printed();
        ASSERT_EQ(files.size(), 1u);
        // Type S prints no bars, so its page must scan as empty; the other two carry 42 and 43 on
        // page 1 and 44 alone on page 2.
        if (c.type == 'S') {
            EXPECT_TRUE(pprobe::scan_page(files[0], 1, 300).empty());
        } else {
            std::vector<std::string> page1{ean(42), ean(43)};
            std::sort(page1.begin(), page1.end());
            EXPECT_EQ(pprobe::scan_page(files[0], 1, 300), page1);
            EXPECT_EQ(pprobe::scan_page(files[0], 2, 300), std::vector<std::string>{ean(44)});
        }
        // no price on the labels (imprprven "N")
        for (const pprobe::Word& w : pprobe::pdf_words(files[0])) EXPECT_NE(w.text, "R$");
    }
}

// Labels queued by a stock count carry no bar pattern in the queue; the
// print judges their codes, not the empty pattern: a right code gets its
// symbol and no warning, a wrong one is still named.
TEST(Etiquetas, CountLabelsGetTheirCodesSymbolAndOnlyAWrongCodeIsWarnedOf) {
    for (const bool wrong : {false, true}) {
        SCOPED_TRACE(wrong ? "a wrong check digit too" : "right codes only");
        Printing p;
        // The extra Enter is for the warning about a wrong code, which comes before the preview.
        p.start(type_keys('A') + "{ENTER}" + kPrintAndClose);
        // The queue is filled by hand and not through print(), as these rows need their own bar
        // codes and no stored pattern.
        auto q = LabelQueue::create(*p.run);
        ASSERT_NE(q, nullptr);
        std::vector<const char*> codes = {"7895746604406", "96385074"};
        if (wrong) codes.push_back("7895746604407");
        for (size_t i = 0; i < codes.size(); ++i) {
            set_item(*p.run, 60 + static_cast<int>(i), "PRODUTO", "1.00");
            p.run->item.yecodb = codes[i];
            ASSERT_EQ(q->append(*p.run, 1, LabelBars::None), 1);
        }
        for (const auto& row : rows_of(p.f.file(q->file()))) EXPECT_EQ(row.wwbarras, "");
        ASSERT_NO_THROW(ETIQUETAS(*p.run));
        q->remove(*p.run);
        EXPECT_EQ(p.shown("Codigo de barras invalido"), wrong);
        if (wrong) {
            EXPECT_TRUE(p.shown("o primeiro 7895746604407"));
        }
        auto files = p.printed();
        ASSERT_EQ(files.size(), 1u);
        std::vector<std::string> page1 = pprobe::scan_page(files[0], 1, 300);
        std::sort(page1.begin(), page1.end());
        // Labels lie two to a page, so the two right codes fill page 1 in both rounds and the
        // wrong one, when present, falls on page 2. The expected list is the same for both.
        EXPECT_EQ(page1, (std::vector<std::string>{"EAN-13:7895746604406", "EAN-8:96385074"}));
    }
}

// A label carries the symbol of the item's own code: EAN-8 for an EAN-8
// code, the EAN-13 of a UPC-A code with its leading 0; a code whose check
// digit is wrong gets no bars, and the user is told before printing.
TEST(Etiquetas, EanEightAndUpcCodesGetTheirOwnSymbolsAndAWrongCheckDigitNone) {
    Printing p;
    p.start(type_keys('A') + "{ENTER}" + kPrintAndClose);
    auto q = LabelQueue::create(*p.run);
    ASSERT_NE(q, nullptr);
    // the standards' examples: EAN-8 9638507-4, UPC-A 03600029145-2
    const char* codes[] = {"96385074", "036000291452", "5000000001003", "96385075"};
    for (int i = 0; i < 4; ++i) {
        set_item(*p.run, 50 + i, "PRODUTO", "1.00");
        p.run->item.yecodb = codes[i];
        ASSERT_EQ(q->append(*p.run, 1), 1);
    }
    auto rows = rows_of(p.f.file(q->file()));
    ASSERT_EQ(rows.size(), 4u);
    // The pattern has one character per module: EAN-8 has 3 + 28 + 5 + 28 + 3 = 67, and EAN-13 has
    // 3 + 42 + 5 + 42 + 3 = 95. The UPC-A code takes the longer form because it is drawn as an
    // EAN-13.
    EXPECT_EQ(rows[0].wwbarras.size(), 67u);
    EXPECT_EQ(rows[1].wwbarras.size(), 95u);
    EXPECT_EQ(rows[2].wwbarras, "");  // wrong check digit (the right one is 2)
    EXPECT_EQ(rows[3].wwbarras, "");
    ASSERT_NO_THROW(ETIQUETAS(*p.run));
    q->remove(*p.run);
    EXPECT_TRUE(p.shown("Codigo de barras invalido")) << p.dumps.str().substr(0, 3000);
    auto files = p.printed();
    ASSERT_EQ(files.size(), 1u);
    std::vector<std::string> page1 = pprobe::scan_page(files[0], 1, 300);
    std::sort(page1.begin(), page1.end());
    EXPECT_EQ(page1, (std::vector<std::string>{"EAN-13:0036000291452", "EAN-8:96385074"}));
    // The third and fourth labels, both with a wrong check digit, make up page 2, so nothing may
    // scan there.
    EXPECT_TRUE(pprobe::scan_page(files[0], 2, 300).empty());
}

TEST(Etiquetas, SheetTypesJAnd8PrintScannableSheetsWithThePrice) {
    struct Case {
        char type;
        const char* pos_id;
        int pos;
    } cases[] = {{'J', "p16", 16}, {'8', "p30", 30}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        Printing p;
        p.start("");
        screen::Form pos = c.type == 'J' ? etijtset_form(*p.run) : etif5160_form(*p.run);
        // The blank setting makes ETIQUETAS ask about the price, and the "s" between the click and
        // the preview keys answers it.
        p.start(type_keys(c.type) + click_on(pos, c.pos_id) + "s" + kPrintAndClose, " ");
        ASSERT_TRUE(p.print({7, 8}));
        EXPECT_EQ(p.run->labels.posprimetiq, c.pos);
        EXPECT_EQ(p.run->labels.imprprven, "S");
        // One less than the position plus the two labels: 17 rows for J at 16 and 31 for 8 at 30.
        // Both positions are the last of their sheet, so item 8 lands on page 2.
        EXPECT_EQ(rows_of(p.f.file(kTempetcb)).size(), static_cast<size_t>(c.pos - 1 + 2));
        auto files = p.printed();
        ASSERT_EQ(files.size(), 1u);
        EXPECT_EQ(pprobe::scan_page(files[0], 1, 300), std::vector<std::string>{ean(7)});
        EXPECT_EQ(pprobe::scan_page(files[0], 2, 300), std::vector<std::string>{ean(8)});
        bool price = false;
        for (const pprobe::Word& w : pprobe::pdf_words(files[0])) price |= w.text == "12,34";
        EXPECT_TRUE(price);
    }
}

TEST(Etiquetas, CancelPrintsNothingAsksNothingAndKeepsThePreviousPrint) {
    Printing p;
    // One script serves both prints on the same run: the first takes the type and one Esc, and the
    // second Esc is left for the type picker of the next call.
    p.start(type_keys('A') + "{ESC}" + "{ESC}");  // a print closed at the preview, then Cancelar
    ASSERT_TRUE(p.print({11, 12}));
    auto before = rows_of(p.f.file(kTempetcb));
    ASSERT_EQ(before.size(), 2u);
    std::string ext = p.run->labels.etiqext;
    // Clears the screens of the first print, so that the check for the price question below
    // concerns the cancelled one.
    p.dumps.str("");
    ASSERT_TRUE(p.print({13}));
    EXPECT_EQ(p.run->labels.qualetiq, "0");
    EXPECT_EQ(p.run->labels.etiqext, ext);
    auto after = rows_of(p.f.file(kTempetcb));
    // TEMPETCB still holds items 11 and 12: a cancel must come before the table is emptied, or the
    // last print would be lost.
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[1].xcodig, "    12");
    EXPECT_FALSE(p.shown("Deseja imprimir"));
    EXPECT_TRUE(p.printed().empty());
}

TEST(Etiquetas, ThePriceQuestionRepeatsUntilSOrN) {
    struct Case {
        bool receitas;
        const char* keys;
        const char* answer;
        const char* question;
    } cases[] = {
        {false, "x1n", "N", "Deseja imprimir Preco de Venda nas etiquetas (S/N) "},
        {false, "{ESC}{ENTER}s", "S", "Deseja imprimir Preco de Venda nas etiquetas (S/N) "},
        {true, "qS", "S", "Deseja imprimir Preco de Compra nas etiquetas (S/N) "}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        TestFolder f(true, c.receitas);
        std::ostringstream dumps;
        auto run = make_run(f.dir(), type_keys('S') + c.keys + "{ESC}", {}, &dumps);
        // A blank setting leaves the question open. The "?" put in the answer below is neither S
        // nor N, so the value checked at the end must come from the keys, where a small letter is
        // stored as a capital.
        run->settings.opprveneti = " ";
        run->labels.imprprven = "?";
        auto q = LabelQueue::create(*run);
        ASSERT_NE(q, nullptr);
        set_item(*run, 3, "X", "1.00");
        ASSERT_EQ(q->append(*run, 1), 1);
        ETIQUETAS(*run);
        EXPECT_EQ(run->labels.imprprven, c.answer);
        std::string d = dumps.str();
        EXPECT_NE(d.find("Opcao para impressao de etiquetas"), std::string::npos);
        EXPECT_NE(d.find(c.question), std::string::npos);
    }
}

TEST(Etiquetas, APrintTableInUseGoesToTheFileInUsePath) {
    Printing p;
    p.start(type_keys('S'));
    // another workstation is printing: it holds TEMPETCB open
    auto other = xbase::Table::open(xbase::default_env(), p.f.file(kTempetcb));
    ASSERT_TRUE(other);
    // The script ends after the type is chosen, so the run stops for want of keys in the error
    // path and print gives false.
    EXPECT_FALSE(p.print({1}));
    EXPECT_TRUE(p.shown("Arquivo aberto por outro processo")) << p.dumps.str().substr(0, 4000);
    EXPECT_EQ(p.run->state.contaerro, 1);
}

// ---- the pickers ---------------------------------------------------------------------

TEST(Pickers, TypePickerOpensWithNothingSelectedAndEachOptionSetsItsType) {
    TestFolder f(false);
    auto probe = make_run(f.dir(), "");
    screen::Form form = opcetiq4_form(*probe);
    EXPECT_EQ(form.title, base::W("Opções de Etiqueta"));
    int options = 0;
    for (const auto& c : form.controls)
        if (c.kind == screen::ControlKind::Option) {
            ++options;
            EXPECT_FALSE(c.selected) << c.caption;
        }
    EXPECT_EQ(options, 6);
    struct Case {
        const char* id;
        const char* qualetiq;
        const char* caption;
    } cases[] = {
        {"opS", "S", "Sem Cód.Barras"},
        {"opA", "A", "Com Cod.Barras"},
        {"opJ", "J",
         "Etiqueta em formulário tam. Carta, 45 x 64mm, 4 carreiras, p/ impressora Laser ou Jato "
         "de tinta, com Cod.Barras"},
        {"op7", "7",
         "Etiqueta adesiva em formulário contínuo/bobina (térmica,etc),        50 x 25mm, 2 "
         "carreiras, com Cód.Barras"},
        {"opP", "P",
         "Etiqueta adesiva em formulário tam. A4, 38 x 21mm, 5 carreiras,   p/ impressora Laser "
         "ou Jato de tinta, com Cod.Barras"},
        {"op8", "8",
         "Etiqueta adesiva em formulário tam. Carta,  66.7 x 25.4mm,        3 carreiras, p/ "
         "impressora Laser ou Jato de tinta, com Cod.Barras"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(form.find(c.id)->caption, base::W(c.caption));
        // The single click has to choose the option and close the form. There is no key after it,
        // so a form that stayed open would throw InputEnded and fail the test.
        auto run = make_run(f.dir(), click_on(form, c.id));
        run->labels.qualetiq = "?";
        opcetiq4(*run);
        EXPECT_EQ(run->labels.qualetiq, c.qualetiq);
    }
    // the screen at opening: heading, prompt, no option marked
    auto run = make_run(f.dir(), "");
    // Without keys the picker draws itself and then throws at its first wait, which leaves the
    // opening screen to be read.
    EXPECT_THROW(opcetiq4(*run), screen::InputEnded);
    std::string s = screen_text(*run);
    EXPECT_NE(s.find("Impressão de Etiquetas de itens de Estoque"), std::string::npos) << s;
    EXPECT_NE(s.find("Selecione o tipo de etiqueta desejado:"), std::string::npos);
    EXPECT_NE(s.find("Etiqueta adesiva em formulário contínuo 70 x 23mm, 2 carreiras, p/ "
                     "impressora matricial"),
              std::string::npos);
    EXPECT_EQ(s.find("(\u2022)"), std::string::npos);
    EXPECT_NE(s.find("( ) Sem Cód.Barras"), std::string::npos);
}

TEST(Pickers, CancelarSetsZeroAndKeepsTheDescription) {
    TestFolder f(false);
    for (std::string keys : {"{ESC}", ""}) {
        auto probe = make_run(f.dir(), "");
        // The empty string stands for the second way to cancel; its click can be worked out only
        // once a form exists, so it is filled in here.
        if (keys.empty()) keys = click_on(opcetiq4_form(*probe), "cancelar");
        auto run = make_run(f.dir(), keys);
        run->labels.qualetiq = "P";
        run->labels.etiqext = "antes";
        opcetiq4(*run);
        EXPECT_EQ(run->labels.qualetiq, "0");
        EXPECT_EQ(run->labels.etiqext, "antes");
    }
}

TEST(Pickers, PicturesShowWhereTheirFilesAreAndGridsWhereTheyAreMissing) {
    TestFolder f(false);
    // The content is no real picture: the form goes by the file being there. The stream is a
    // temporary and closes at the end of this statement, before the form is built.
    std::ofstream(f.file("modetpt.jpg")) << "x";
    auto run = make_run(f.dir(), "");
    screen::Form form = opcetiq4_form(*run);
    bool picture = false, grid65 = false, grid8 = false;
    for (const auto& c : form.controls) {
        if (c.kind == screen::ControlKind::Picture && c.caption == "modetpt.jpg") picture = true;
        // The other types have no picture file in the folder, so a control for one of them would
        // be a mistake.
        if (c.kind == screen::ControlKind::Picture) {
            EXPECT_EQ(c.caption, "modetpt.jpg");
        }
        if (c.kind == screen::ControlKind::Label && c.caption == "[====] [====] [====]")
            grid8 = true;
        if (c.kind == screen::ControlKind::Label && c.caption == "[] [] [] [] []") grid65 = true;
    }
    EXPECT_TRUE(picture);
    EXPECT_TRUE(grid8);
    EXPECT_FALSE(grid65);  // P has its picture
}

TEST(Pickers, PositionPickersSetTheClickedPositionUpToTheLast) {
    TestFolder f(false);
    struct Case {
        screen::Form (*form)(est::Run&);
        void (*picker)(est::Run&);
        int across, down;
        bool row_numbers;
    } cases[] = {{etijtset_form, etijtset, 4, 4, false},
                 {etiptset_form, etiptset, 5, 13, true},
                 {etif5160_form, etif5160, 3, 10, true}};
    for (const Case& c : cases) {
        auto probe = make_run(f.dir(), "");
        screen::Form form = c.form(*probe);
        SCOPED_TRACE(form.title);
        EXPECT_EQ(form.title, "Posicao da primeira etiqueta no formulario");
        const int n = c.across * c.down;
        // The first position, the first of the second row and the last: 1, 5 and 16 on the 4 x 4
        // sheet. Zero is set before each click because it is no position, so the value read
        // afterwards comes from the picker.
        for (int pos : {1, c.across + 1, n}) {
            auto run = make_run(f.dir(), click_on(form, "p" + std::to_string(pos)));
            run->labels.posprimetiq = 0;
            c.picker(*run);
            EXPECT_EQ(run->labels.posprimetiq, pos);
        }
        EXPECT_EQ(form.find("p" + std::to_string(n + 1)), nullptr);
        // position 2 stands right of 1, position across+1 below 1
        EXPECT_EQ(form.find("p2")->row, form.find("p1")->row);
        EXPECT_GT(form.find("p" + std::to_string(c.across + 1))->row, form.find("p1")->row);
        for (int i = 1; i <= n; ++i) EXPECT_EQ(form.find("p" + std::to_string(i))->caption, "");
        // no cancel: Esc does nothing
        auto run = make_run(f.dir(), "{ESC}");
        // A form that took Esc as a cancel would return here. The exception shows it was still
        // waiting when the script ended.
        EXPECT_THROW(c.picker(*run), screen::InputEnded);
        std::string s = screen_text(*run);
        EXPECT_NE(s.find("Clique na posição da primeira etiqueta a ser impressa no formulário"),
                  std::string::npos);
        if (c.row_numbers) {
            EXPECT_NE(s.find(base::pad_left(std::to_string(c.down), 2)), std::string::npos);
        }
    }
}

// Up and Down move to the position above and below, as on the sheet; Left
// and Right to the neighbours in the row.
TEST(Pickers, UpAndDownMoveByTheSheetsRows) {
    TestFolder f(false);
    // The focus starts on position 1, and a step down adds the number of labels across: on the
    // sheet of five, two Downs go 1, 6, 11. Enter takes the focused position.
    struct Case {
        void (*picker)(est::Run&);
        const char* keys;
        int position;
    } cases[] = {
        {etijtset, "{DOWN}{ENTER}", 5},                      // 4 across
        {etijtset, "{DOWN}{DOWN}{RIGHT}{UP}{ENTER}", 6},     // 1, 5, 9, 10, 6
        {etiptset, "{DOWN}{DOWN}{ENTER}", 11},               // 5 across
        {etif5160, "{RIGHT}{DOWN}{DOWN}{DOWN}{ENTER}", 11},  // 3 across: 2, 5, 8, 11
        {etijtset, "{UP}{ENTER}", 1},                        // nothing above the first row
    };
    for (const Case& c : cases) {
        auto run = make_run(f.dir(), c.keys);
        run->labels.posprimetiq = 0;
        c.picker(*run);
        EXPECT_EQ(run->labels.posprimetiq, c.position) << c.keys;
    }
}

TEST(Pickers, Etif5160HighlightsFromTheHoveredPositionToThirty) {
    TestFolder f(false);
    auto probe = make_run(f.dir(), "");
    screen::Form form = etif5160_form(*probe);
    // Uses the same arithmetic as click_on, so the colour is read from the very cell the pointer
    // is sent to.
    auto cell = [&](int pos) {
        const screen::Control* c = form.find("p" + std::to_string(pos));
        return std::pair{(est::kScreenRows - form.rows) / 2 + 1 + c->row,
                         (est::kScreenCols - form.cols) / 2 + 1 + c->col + 1};
    };
    // Gives the first yellow position and how many are yellow; 0 and 0 mean none. Together they
    // prove an unbroken run: with 17 first and 14 yellow, the positions 17 to 30 must be yellow
    // without a gap.
    auto yellow_from = [&](est::Run& run) {
        int first = 0, count = 0;
        for (int pos = 1; pos <= 30; ++pos) {
            auto [r, c] = cell(pos);
            if (est::testing::headless(run).attr(r, c).bg == screen::Color::Yellow) {
                if (!first) first = pos;
                ++count;
            }
        }
        return std::pair{first, count};
    };
    for (int pos : {1, 17, 30}) {
        SCOPED_TRACE(pos);
        auto run = make_run(f.dir(), click_on(form, "p" + std::to_string(pos), "HOVER"));
        // The script ends with the pointer still over the button, so the exception leaves the
        // highlighted screen to be examined.
        EXPECT_THROW(etif5160(*run), screen::InputEnded);
        EXPECT_EQ(yellow_from(*run), std::pair(pos, 31 - pos));
    }
    // leaving the button puts every button back
    auto run = make_run(f.dir(), click_on(form, "p5", "HOVER") + "{HOVER 0,0}");
    EXPECT_THROW(etif5160(*run), screen::InputEnded);
    EXPECT_EQ(yellow_from(*run), std::pair(0, 0));
}
// The option captions are drawn exactly, their runs of blanks included.
TEST(Pickers, TypePickerCaptionsKeepTheirRunsOfBlanks) {
    TestFolder f(false);
    auto run = make_run(f.dir(), "");
    EXPECT_THROW(opcetiq4(*run), screen::InputEnded);
    std::string s = screen_text(*run);
    // Each piece spans a run of two or more blanks, so a drawing that joined blanks or broke the
    // caption at that place would not contain it.
    for (const char* run_of_blanks :
         {"(térmica,etc),        50 x 25mm", "5 carreiras,   p/ impressora",
          "Carta,  66.7 x 25.4mm,        3 carreiras"})
        EXPECT_NE(s.find(run_of_blanks), std::string::npos) << run_of_blanks << "\n" << s;
}
