/*
 * Builds the item list of a demo shop or bakery from fixed tables of base goods, name variants and
 * suppliers. demo_items picks one table, walks it good by good and variant by variant, and fills
 * each item from a seeded generator carried through the whole run. Because all items share that
 * generator, the draws must keep their order and number: one more or one fewer changes what comes
 * after it. Texts are converted to Windows-1252 before names are cut to field width. pack_measure
 * reads the weight or volume out of a purchase unit, and demo_items calls it for bakery goods.
 */
#include "items/demo_items.h"

#include <cstdint>
#include <optional>

#include "base/cp1252.h"
#include "print/barras.h"

namespace est {

namespace {

// Small deterministic generator (the demo must be the same on every machine).
struct Rng {
    uint64_t s;
    uint32_t next() {
        // Unsigned 64-bit arithmetic wraps by definition, so the overflow of the product is wanted
        // and gives the same sequence on each platform.
        s = s * 6364136223846793005ULL + 1442695040888963407ULL;
        // The low bits of such a generator repeat in short cycles, so the top 31 bits are used.
        return static_cast<uint32_t>(s >> 33);
    }
    // Both ends are included: range(0, 9) has ten outcomes, so a test for < 3 holds in about three
    // draws of ten. hi must not be below lo; with hi = lo - 1 the modulus would be zero.
    int range(int lo, int hi) {
        return lo + static_cast<int>(next() % static_cast<uint32_t>(hi - lo + 1));
    }
};

// One base good, the source of up to eight items. group and ncm are copied without conversion, so
// they must stay plain ASCII.
struct Base {
    const char* name;
    const char* group;
    const char* unit;
    int factor;
    int cents_lo, cents_hi;  // purchase price range
    const char* ncm;
};

constexpr Base kShop[] = {
    {"Arroz Agulhinha Tipo 1", "MERC", "FARDO 10X1KG", 10, 3200, 4800, "10063021"},
    {"Feijão Carioca", "MERC", "PACOTE 1KG", 1, 550, 900, "07133319"},
    {"Açúcar Cristal", "MERC", "PACOTE 5KG", 1, 1400, 2100, "17019900"},
    {"Café Torrado e Moído", "MERC", "PACOTE 500G", 1, 1200, 2200, "09012100"},
    {"Óleo de Soja", "MERC", "CAIXA 20 UN", 20, 12000, 16000, "15079011"},
    {"Macarrão Espaguete", "MERC", "PACOTE 500G", 1, 300, 600, "19021900"},
    {"Farinha de Mandioca", "MERC", "PACOTE 1KG", 1, 500, 850, "11062000"},
    {"Leite Integral UHT", "LATIC", "CAIXA 12 L", 12, 4200, 6000, "04012010"},
    {"Manteiga com Sal", "LATIC", "POTE 200G", 1, 800, 1300, "04051000"},
    {"Queijo Muçarela Fatiado", "LATIC", "PACOTE 150G", 1, 700, 1200, "04061010"},
    {"Iogurte Natural", "LATIC", "POTE 170G", 1, 250, 450, "04032000"},
    {"Refrigerante Guaraná", "BEBID", "FARDO 6X2L", 6, 2400, 3600, "22021000"},
    {"Água Mineral sem Gás", "BEBID", "FARDO 12X500ML", 12, 900, 1500, "22011000"},
    {"Suco de Laranja Integral", "BEBID", "GARRAFA 1L", 1, 700, 1100, "20091200"},
    {"Cerveja Pilsen Lata", "BEBID", "FARDO 12X350ML", 12, 3000, 4500, "22030000"},
    {"Sabão em Pó", "LIMPZ", "CAIXA 1KG", 1, 900, 1600, "34022000"},
    {"Detergente Líquido Neutro", "LIMPZ", "CAIXA 24 UN", 24, 3600, 5000, "34022000"},
    {"Água Sanitária", "LIMPZ", "GALÃO 5L", 1, 1000, 1600, "28289011"},
    {"Esponja Dupla Face", "LIMPZ", "PACOTE 4 UN", 4, 350, 700, "39241000"},
    {"Papel Higiênico Folha Dupla", "HIGIE", "FARDO 12 ROLOS", 12, 1500, 2600, "48181000"},
    {"Sabonete Glicerinado", "HIGIE", "CAIXA 12 UN", 12, 1800, 3000, "34011190"},
    {"Creme Dental com Flúor", "HIGIE", "CAIXA 12 UN", 12, 2400, 4000, "33061000"},
    {"Xampu Anticaspa", "HIGIE", "FRASCO 400ML", 1, 1100, 1900, "33051000"},
    {"Pão de Forma Integral", "PADAR", "PACOTE 500G", 1, 600, 950, "19059010"},
    {"Biscoito Maisena", "PADAR", "PACOTE 200G", 1, 300, 550, "19053100"},
    {"Chocolate ao Leite", "DOCES", "CAIXA 20 UN", 20, 3000, 4800, "18063210"},
    {"Goiabada Cascão", "DOCES", "LATA 600G", 1, 700, 1200, "20079990"},
    {"Doce de Leite Pastoso", "DOCES", "POTE 400G", 1, 650, 1100, "19019020"},
    {"Linguiça Calabresa", "FRIOS", "PACOTE 1KG", 1, 1700, 2600, "16010000"},
    {"Presunto Cozido Fatiado", "FRIOS", "PACOTE 200G", 1, 600, 1000, "16024100"},
    {"Lâmpada LED 9W", "UTILI", "CAIXA 10 UN", 10, 5000, 8000, "85395200"},
    {"Pilha Alcalina AA", "UTILI", "CARTELA 4 UN", 4, 900, 1500, "85061010"},
    {"Fósforo Longo", "UTILI", "PACOTE 10 CX", 10, 400, 700, "36050000"},
    {"Vela Branca nº 7", "UTILI", "PACOTE 8 UN", 8, 500, 900, "34060000"},
    {"Ração para Cães Adultos", "PET", "SACO 15KG", 1, 9000, 14000, "23091000"},
};

// The wording of the units counts here, since pack_measure takes weight and volume from it: "BALDE
// 1,5KG" gives 1,5 kg, while "PACOTE 100 UN" gives neither.
constexpr Base kBakery[] = {
    {"Farinha de Trigo Especial", "FARIN", "SACO 25KG", 1, 7000, 9500, "11010010"},
    {"Farinha de Trigo Integral", "FARIN", "SACO 5KG", 1, 2200, 3000, "11010010"},
    {"Fubá Mimoso", "FARIN", "PACOTE 1KG", 1, 350, 600, "11022000"},
    {"Amido de Milho", "FARIN", "CAIXA 1KG", 1, 900, 1400, "11081200"},
    {"Açúcar Refinado", "ACUCA", "FARDO 10X1KG", 10, 3500, 5000, "17019900"},
    {"Açúcar de Confeiteiro", "ACUCA", "PACOTE 1KG", 1, 700, 1100, "17019900"},
    {"Ovos Brancos Grandes", "OVOS", "CAIXA 30 DZ", 30, 15000, 21000, "04072100"},
    {"Leite Integral", "LATIC", "CAIXA 12 L", 12, 4200, 6000, "04012010"},
    {"Manteiga sem Sal", "LATIC", "BLOCO 5KG", 1, 12000, 17000, "04051000"},
    {"Creme de Leite Fresco", "LATIC", "CAIXA 1L", 1, 1800, 2600, "04015010"},
    {"Requeijão Cremoso", "LATIC", "BALDE 1,5KG", 1, 2500, 3800, "04069090"},
    {"Fermento Biológico Seco", "FERME", "PACOTE 500G", 1, 1400, 2200, "21021090"},
    {"Fermento Químico em Pó", "FERME", "LATA 1KG", 1, 1500, 2400, "21023000"},
    {"Chocolate em Pó 50%", "CHOCO", "PACOTE 1KG", 1, 2500, 3900, "18061000"},
    {"Chocolate Meio Amargo", "CHOCO", "BARRA 2,1KG", 1, 6000, 9000, "18062000"},
    {"Coco Ralado Úmido", "FRUTA", "PACOTE 1KG", 1, 2000, 3200, "08011100"},
    {"Uva Passa sem Semente", "FRUTA", "PACOTE 1KG", 1, 2200, 3400, "08062000"},
    {"Castanha-do-Pará", "FRUTA", "PACOTE 1KG", 1, 6000, 9000, "08012200"},
    {"Sal Refinado", "TEMPE", "FARDO 10X1KG", 10, 1500, 2500, "25010020"},
    {"Óleo de Girassol", "OLEOS", "CAIXA 20X900ML", 20, 16000, 22000, "15121911"},
    {"Gordura Vegetal", "OLEOS", "BALDE 15KG", 1, 15000, 21000, "15162000"},
    {"Essência de Baunilha", "ESSEN", "FRASCO 1L", 1, 2500, 4000, "33021000"},
    {"Queijo Parmesão Ralado", "LATIC", "PACOTE 1KG", 1, 4500, 7000, "04062000"},
    {"Presunto Cozido", "FRIOS", "PECA 3,5KG", 1, 7000, 10500, "16024100"},
    {"Embalagem para Bolo", "EMBAL", "PACOTE 100 UN", 100, 6000, 9000, "48191000"},
};

// Each fits the 18 characters of the supplier field whole: reports print it
// in full, and a name cut mid-word reads like another supplier.
constexpr const char* kSuppliers[] = {
    "Atacadão Paulista", "Distribuidora Sul", "Comercial S. Jorge", "Casa Três Irmãos",
    "Martins & Filhos",  "Laticínios Serra",  "Bebidas Ipiranga",   "Higiene Total Ltda",
};
// The bakery takes the first four entries and the shop all eight, so the order counts and the list
// must not get shorter than that.
constexpr const char* kVariants[] = {"",      "Tradicional", "Premium", "Econômico",
                                     "Light", "Orgânico",    "Família", "Zero"};
}  // namespace

// Tests what follows each number in the text. A match replaces the earlier result, which is how
// the last measure wins; a number without a known unit leaves the result as it was. In "CAIXA
// 20X900ML" the count is 20 and the amount 900, so the total is 18000 and the unit ML makes it
// 18000 / 1000 = 18 litres.
PackMeasure pack_measure(std::string_view unit) {
    // The last "<count>X<amount><unit>" or "<amount><unit>" of the text, the
    // amount with a decimal comma, the unit KG, G, L or ML (a blank may stand
    // before the unit).
    PackMeasure out;
    size_t i = 0;
    while (i < unit.size()) {
        if (unit[i] < '0' || unit[i] > '9') {
            ++i;
            continue;
        }
        // Moves `at` past the run of digits and commas, so the scan goes on behind the number even
        // when it does not parse.
        auto number = [&](size_t& at) {
            size_t from = at;
            while (at < unit.size() && ((unit[at] >= '0' && unit[at] <= '9') || unit[at] == ','))
                ++at;
            return base::Decimal::parse(unit.substr(from, at - from), ',');
        };
        auto count = number(i);
        std::optional<base::Decimal> amount = count;
        base::Decimal times = base::Decimal::of(1);
        // An X directly after the number makes it a count and the next number the amount.
        // Otherwise the count stays 1: "SACO 25KG" is 1 times 25.
        if (i < unit.size() && unit[i] == 'X' && count) {
            ++i;
            times = *count;
            amount = number(i);
        }
        // u looks ahead past one blank, as in "12 L", while i stays behind the number for the next
        // round of the scan.
        size_t u = i;
        if (u < unit.size() && unit[u] == ' ') ++u;
        std::string_view rest = unit.substr(u);
        // The unit must end at a blank or at the end of the text, so a word that merely begins
        // with G or L is not taken for grams or litres.
        auto is = [&](std::string_view w) {
            return rest.substr(0, w.size()) == w &&
                   (rest.size() == w.size() || rest[w.size()] == ' ');
        };
        // i already stands past the digits read, so going on here cannot loop for ever.
        if (!amount) continue;
        const base::Decimal total = times * *amount;
        const base::Decimal thousand = base::Decimal::of(1000);
        // Each match sets one measure and clears the other, so kg and litres are not both filled.
        if (is("KG"))
            out = {total, {}};
        else if (is("G"))
            out = {*base::Decimal::divide(total, thousand, 3), {}};
        else if (is("L"))
            out = {{}, total};
        else if (is("ML"))
            out = {{}, *base::Decimal::divide(total, thousand, 3)};
    }
    return out;
}

// `today` affects the purchase and sale dates and nothing else.
std::vector<DemoItem> demo_items(bool bakery, base::Date today) {
    Rng rng{bakery ? 20240731u : 19950101u};
    const Base* bases = bakery ? kBakery : kShop;
    size_t nbases = bakery ? std::size(kBakery) : std::size(kShop);
    // Sets the upper limit of the list: 35 shop goods times 8 are 280 items, 25 bakery goods times
    // 4 are 100, less the variants skipped below.
    int variants = bakery ? 4 : 8;
    std::vector<DemoItem> out;
    int code = 1;
    for (size_t b = 0; b < nbases; ++b) {
        for (int v = 0; v < variants; ++v) {
            const Base& base = bases[b];
            // v > 0 is tested first, so the plain good is kept without using up a draw. The skip
            // comes before code++, so the codes run from 1 without gaps.
            if (v > 0 && rng.range(0, 9) < 3) continue;  // not every variant exists
            DemoItem it;
            it.code = code++;
            std::string name = base.name;
            if (*kVariants[v]) name += std::string(" ") + kVariants[v];
            // Converted before cutting: Windows-1252 has one byte per character, so 40 counts
            // characters and no accent is cut in half. The limits 40 and 25 are the widths of
            // ENOME and ENOMR in ESTOQUE.
            it.name = base::W(name).substr(0, 40);
            it.short_name = it.name.substr(0, 25);
            it.unit = base::W(base.unit);
            it.group = base.group;
            it.factor = base.factor;
            it.ncm = base.ncm;
            it.supplier = base::W(kSuppliers[rng.range(0, std::size(kSuppliers) - 1)]);
            it.supplier_ref = "REF" + std::to_string(rng.range(10000, 99999));
            // About two items in ten keep an empty bar code. For the others the lower limits
            // 100000 and 100 keep both numbers at full width, so 3 + 6 + 3 digits make the twelve
            // the check digit is computed from.
            if (rng.range(0, 9) < 8) {
                std::string twelve = "789" + std::to_string(rng.range(100000, 999999)) +
                                     std::to_string(rng.range(100, 999));
                it.barcode = twelve + static_cast<char>('0' + print::ean_check_digit(twelve));
            }
            int cents = rng.range(base.cents_lo, base.cents_hi);
            it.purchase = base::Decimal::units(cents, 2);
            if (!bakery) {
                // A whole percentage from 15 to 80. The sale price is rounded once, at the end:
                // 5,55 at 33 % adds 1,8315, and 7,3815 becomes 7,38.
                it.profit_pct = base::Decimal::units(rng.range(15, 80) * 100, 2);
                it.sale = (it.purchase + *base::Decimal::divide(it.purchase * it.profit_pct,
                                                                base::Decimal::of(100), 4))
                              .rounded(2);
            }
            if (bakery) {
                // Ingredients carry the weight or volume of what their purchase
                // price buys, as the unit says, so recipe costs come out per kg
                // or litre.
                PackMeasure m = pack_measure(base.unit);
                it.weight_kg = m.kg;
                it.volume_l = m.litres;
            }
            // Between 3 and 120 days back, so no price is dated today or later.
            it.purchase_date = today.plus_days(-rng.range(3, 120));
            if (!bakery) it.sale_date = it.purchase_date;
            it.quantity = base::Decimal::of(rng.range(0, 60));
            it.minimum = base::Decimal::of(rng.range(2, 12));
            it.entries0 = base::Decimal::of(rng.range(0, 20));
            it.exits0 = base::Decimal::of(rng.range(0, 20));
            it.entries1 = base::Decimal::of(rng.range(0, 30));
            it.exits1 = base::Decimal::of(rng.range(0, 30));
            out.push_back(std::move(it));
        }
    }
    return out;
}

}  // namespace est
