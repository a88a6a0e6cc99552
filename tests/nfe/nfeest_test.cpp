// The goods-received screen on a headless terminal: the folder listed with
// each file's state, an invoice previewed, a line skipped, the invoice
// booked with its labels question and receipt, and the list showing it
// booked; Esc at the preview writes nothing.
#include "nfe/nfeest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "item_fixture.h"
#include "items/verifest.h"
#include "journal_check.h"
#include "labels/label_tables.h"
#include "nfe/tabelas/nfe_tables.h"
#include "nfe_maker.h"
#include "nfe_samples.h"
#include "run_fixture.h"

namespace est {
namespace {

using testing::MakerLine;
using testing::MakerNfe;
using testing::TestFolder;
using testing::TestItem;

// The stream is a temporary that closes at the end of the statement, so the file is complete on
// disk before anything reads it.
void write(const std::filesystem::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
}

// Two lines with different fates: the coffee carries the bar code of the item Folder stores, so it
// finds its item, while the gift keeps the maker's "SEM GTIN", one unit at 1.00, and finds none.
// Tests choose what happens to the second.
MakerNfe invoice() {
    MakerNfe n;
    n.nnf = "777";
    MakerLine cafe;
    cafe.cprod = "C-500";
    cafe.cean = "7891000315507";
    cafe.qcom = "5.0000";
    cafe.vuncom = "9.00";
    n.lines.push_back(cafe);
    MakerLine brinde;
    brinde.cprod = "BRINDE";
    brinde.xprod = "CANETA BRINDE";
    n.lines.push_back(brinde);
    return n;
}

// A shop with one item, 12 in stock, and an NFE folder whose names sort in the order the scripts
// count on: 1 is the good invoice, 2 the consumer receipt, 3 the altered one. A new file sorting
// before these would shift the numbers typed in the tests. The upper-case .XML must be listed and
// the .txt must not.
struct Folder {
    TestFolder f;
    Folder() {
        testing::put_items(
            f.dir(),
            {TestItem(7, "CAFE TORRADO").bar("7891000315507").prices("8", "25", "10").qtde("12")});
        std::filesystem::create_directory(f.dir() / "NFE");
        write(f.dir() / "NFE" / "a_nota.xml", testing::make_nfe(invoice()));
        write(f.dir() / "NFE" / "b_cupom.XML", testing::nfe_sample("nfce.xml"));
        MakerNfe tampered = invoice();
        tampered.nnf = "778";
        std::string t = testing::make_nfe(tampered);
        // Edited after make_nfe has signed it, so the signature no longer fits. Its own number,
        // 778, keeps it from being taken for the invoice of file 1 once that one is booked.
        t.replace(t.find("<qCom>5.0000</qCom>"), 19, "<qCom>9.0000</qCom>");
        write(f.dir() / "NFE" / "c_alterada.xml", t);
        write(f.dir() / "NFE" / "leiame.txt", "nada");
    }
};

std::unique_ptr<Run> station(const Folder& d, const std::string& keys, std::ostream* dumps) {
    auto r = testing::make_run(d.f.dir(), keys, {}, dumps);
    // The same digits as the maker's dest_cnpj, written with a prefix and punctuation. With
    // another CNPJ the invoices would be refused for their recipient.
    r->profile.cnpjuridica = "CNPJ 44.555.666/0001-72";
    r->settings.qtcasasdec = 3;
    r->settings.picnumero.decimals = 3;
    return r;
}

// Each script must end by leaving the screen, as 0{ENTER} does in the list. If the screen asks for
// more keys than the script holds, InputEnded becomes a test failure showing where it was waiting.
void go(Run& r) {
    try {
        nfeest(r);
    } catch (const screen::InputEnded&) {
        ADD_FAILURE() << "the keys ran out\n" << testing::screen_text(r);
    }
}

TEST(Nfeest, ListsPreviewsAndBooksOnce) {
    Folder d;
    std::ostringstream dumps;
    // File 1; line 2 skipped; booked, no labels, no receipt; then file 1 again
    // (booked: shown so), file 3 (altered), leave.
    d.f.use_grid_printer();
    // After R the three letters answer, in order, the booking, the labels and the receipt. Here
    // they are S, N, S, so the receipt looked for further down is printed.
    auto r = station(d, "1{ENTER}2{ENTER}IR{ENTER}SNS{ENTER}1{ENTER}{ENTER}3{ENTER}{ENTER}0{ENTER}",
                     &dumps);
    go(*r);
    // The dumps gather the screens shown during the run, so a state that later screens replaced,
    // such as NOVA before the booking, can still be found.
    const std::string s = dumps.str();
    if (getenv("NFE_DUMP")) std::ofstream("/tmp/nfe_dump.txt") << s;
    EXPECT_NE(s.find("* ENTRADA DE MERCADORIAS POR NF-E *"), std::string::npos);
    EXPECT_NE(s.find("a_nota.xml"), std::string::npos);
    EXPECT_EQ(s.find("leiame.txt"), std::string::npos);
    EXPECT_NE(s.find("NOVA: NF-e 777"), std::string::npos) << s.substr(0, 4000);
    EXPECT_NE(s.find("RECUSADA: é uma NFC-e (modelo 65)"), std::string::npos);
    EXPECT_NE(s.find("assinatura conferida; certificado não verificado"), std::string::npos);
    EXPECT_NE(s.find("SEM ITEM"), std::string::npos);
    EXPECT_NE(s.find("IGNORADA"), std::string::npos);
    EXPECT_NE(s.find("NF-e REGISTRADA: 1 itens"), std::string::npos);
    EXPECT_NE(s.find("REGISTRADA em 22/12/2026 09:00"), std::string::npos);
    EXPECT_NE(s.find("RECUSADA: o arquivo foi alterado depois de assinado"), std::string::npos);
    auto items = testing::xbase_dump(d.f.file(kEstoque));
    // 12 in stock plus the 5 of the invoice. The skipped gift adds nothing, and the cost goes from
    // 8 to the invoice's 9.00.
    EXPECT_EQ(items.at(0).at("EQTDE"), "17.000");
    EXPECT_EQ(items.at(0).at("EPRCO"), "9.00");
    EXPECT_EQ(testing::journal_disagreement(d.f.dir().string(), {{1, testing::D("12")}}), "");
    // The receipt, printed on the folder's file printer.
    std::string printed;
    // The name of the printed file is not assumed: all files of the folder are joined, in whatever
    // order the iterator gives, and only searched for fragments.
    for (auto& e : std::filesystem::directory_iterator(d.f.dir() / "impressos")) {
        std::ifstream in(e.path(), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        printed += ss.str();
    }
    EXPECT_NE(printed.find("COMPROVANTE DE ENTRADA DE MERCADORIAS POR NF-E"), std::string::npos);
    EXPECT_NE(printed.find("CAFE TORRADO"), std::string::npos);
    EXPECT_NE(printed.find("ignorada"), std::string::npos);
    EXPECT_NE(printed.find("Registrada em 22/12/2026 09:00"), std::string::npos)
        << printed.substr(0, 3000);
    // The item's history names the invoice of the entry.
    auto view = testing::make_run(d.f.dir(), "7{ENTER}H");
    // A fresh Run on the same folder reads what was booked. Its script stops on purpose at the
    // history, so InputEnded is the expected end and leaves that page on the screen for
    // screen_text.
    EXPECT_THROW(verifest(*view), screen::InputEnded);
    const std::string hist = testing::screen_text(*view);
    EXPECT_NE(hist.find("NF-E"), std::string::npos) << hist;
    EXPECT_NE(hist.find("NF-e 777 FORNECEDOR DE TESTE LTDA"), std::string::npos) << hist;
    // The skip is remembered for this supplier.
    auto pares = testing::xbase_dump(d.f.file(kNfeprod));
    // One row only: the coffee, found by its bar code, leaves none. Code 0 in PCODI stands for a
    // skipped line.
    ASSERT_EQ(pares.size(), 1u);
    EXPECT_EQ(testing::dumped_text(pares[0], "PCPRO"), "BRINDE");
    EXPECT_EQ(pares[0].at("PCODI"), "0");
}

TEST(Nfeest, EscAtThePreviewWritesNothing) {
    Folder d;
    std::ostringstream dumps;
    auto r = station(d, "1{ENTER}2{ENTER}I{ESC}0{ENTER}", &dumps);
    go(*r);
    EXPECT_EQ(testing::xbase_dump(d.f.file(kEstoque)).at(0).at("EQTDE"), "12.000");
    // A table that was never created and one that is empty both count as nothing written.
    // Existence is tested first so that xbase_dump is not called on an absent file.
    EXPECT_FALSE(std::filesystem::exists(d.f.file(kNfenota)) &&
                 !testing::xbase_dump(d.f.file(kNfenota)).empty());
    EXPECT_TRUE(!std::filesystem::exists(d.f.file(kNfeprod)) ||
                testing::xbase_dump(d.f.file(kNfeprod)).empty());
}

}  // namespace
}  // namespace est

namespace est {
namespace {

// A line without an item: picked by the lookup with a factor, or
// registered as a new item from the line; either is remembered.
TEST(Nfeest, ALineIsPickedOrRegisteredAndRemembered) {
    {
        // Each block has its own Folder; otherwise the pairing remembered by the first would
        // already settle the gift line in the second.
        Folder d;
        std::ostringstream dumps;
        auto r = station(d, "1{ENTER}2{ENTER}C7{ENTER}2{ENTER}R{ENTER}SNN{ENTER}0{ENTER}", &dumps);
        go(*r);
        // The gift line is tied to item 7 with factor 2, so its 1 unit enters as 2: 12 + 5 + 2 =
        // 19.
        EXPECT_EQ(testing::xbase_dump(d.f.file(kEstoque)).at(0).at("EQTDE"), "19.000")
            << dumps.str().substr(dumps.str().size() > 6000 ? dumps.str().size() - 6000 : 0);
        auto pares = testing::xbase_dump(d.f.file(kNfeprod));
        ASSERT_EQ(pares.size(), 1u);
        EXPECT_EQ(testing::dumped_text(pares[0], "PCPRO"), "BRINDE");
        EXPECT_EQ(pares[0].at("PCODI"), "7");
        EXPECT_EQ(pares[0].at("PFATR"), "2.0000");
    }
    {
        Folder d;
        std::ostringstream dumps;
        std::string card;
        // The Enters accept the new item's form as filled from the invoice line, and the S that
        // follows confirms it. The count must fit the number of stops in the form: one more or
        // fewer puts the rest of the script out of step.
        for (int i = 0; i < 24; ++i) card += "{ENTER}";
        auto r = station(
            d, "1{ENTER}2{ENTER}N720{ENTER}" + card + "S" + "R{ENTER}SNN{ENTER}0{ENTER}", &dumps);
        go(*r);
        if (getenv("NFE_DUMP")) std::ofstream("/tmp/nfe_dump2.txt") << dumps.str();
        auto items = testing::xbase_dump(d.f.file(kEstoque));
        ASSERT_EQ(items.size(), 2u);
        EXPECT_EQ(items[1].at("ECODI"), "720");
        EXPECT_EQ(testing::dumped_text(items[1], "ENOME"), "CANETA BRINDE");
        // Quantity and cost are the maker's defaults for the line, 1.0000 at 1.00, taken over by
        // the new item.
        EXPECT_EQ(items[1].at("EQTDE"), "1.000");
        EXPECT_EQ(items[1].at("EPRCO"), "1.00");
        auto pares = testing::xbase_dump(d.f.file(kNfeprod));
        ASSERT_EQ(pares.size(), 1u);
        EXPECT_EQ(pares[0].at("PCODI"), "720");
    }
}

}  // namespace
}  // namespace est

namespace est {
namespace {

// The labels, asked once for the invoice: one for every whole unit of each
// item booked, with its new sale price, printed when the function ends.
TEST(Nfeest, LabelsForEveryWholeUnitBooked) {
    Folder d;
    d.f.use_grid_printer();
    std::ostringstream dumps;
    // The gift line is left without an item, and the second S asks for the labels. The keys after
    // 0{ENTER} serve the label printing, which starts only when the list is left.
    auto r = station(d, "1{ENTER}R{ENTER}SSN{ENTER}0{ENTER}{ENTER}I{ENTER}{ESC}", &dumps);
    r->settings.opprveneti = "S";
    go(*r);
    EXPECT_NE(dumps.str().find("Confirme:  Imprime as etiquetas desta NF-e (S/N)"),
              std::string::npos);
    auto t = xbase::Table::open(xbase::default_env(), d.f.file(kTempetcb));
    ASSERT_TRUE(t.is_ok());
    // Five whole units of coffee give five labels; the gift, without an item, gives none.
    EXPECT_EQ(*(*t)->record_count(), 5u);
    ASSERT_TRUE((*t)->go_top());
    EXPECT_EQ((*t)->get_text("XCODIG"), "     7");
    // The item's old sale price was 10, so 11.25 also shows that the label is made from the price
    // after the booking.
    EXPECT_EQ((*t)->get_decimal("XPRECV"), testing::D("11,25"));  // 9,00 + 25 %
    EXPECT_FALSE(std::filesystem::is_empty(d.f.dir() / "impressos"));
}

}  // namespace
}  // namespace est
