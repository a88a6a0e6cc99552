/*
 * Keeps the program's preferences in the first record of one table and lets the user edit and
 * print them. confiest loads that record into r.settings on every call, and goes on to the three
 * screens only when querconfig asks for it. The screens change r.settings directly; the record is
 * written once, after the last of them. load and save share one binding between field names and
 * settings members. The printed copy is first built as a list of placed lines and then sent to the
 * chosen printer.
 */
#include "shell/confiest.h"

#include <cerrno>
#include <filesystem>

#include "base/cp1252.h"
#include "output/output.h"
#include "print/printout.h"
#include "run/files.h"
#include "run/tables.h"
#include "telas/telas.h"

namespace est {

namespace {

using screen::Tone;
namespace fs = std::filesystem;

// Reads the first record into r.settings and then repairs values the rest of the code cannot use.
// If the table cannot be positioned, the settings stay as they were.
void load(Run& r, xbase::Table& t) {
    if (!r.attempt("GO TOP CONFIEST", [&] { return t.go_top(); })) return;
    confiest_binding().read(r, t, confiest_binding().locate(t));
    // Two decimals is what the WALLUC field holds.
    r.settings.alertalucro = r.settings.alertalucro.rounded(2);
    // A stored 7 becomes 0. The value ends up as the number of decimals in the quantity mask, and
    // screen2 accepts only 0 to 3.
    if (r.settings.qtcasasdec < 0 || r.settings.qtcasasdec > 3) r.settings.qtcasasdec = 0;
    // A blank or foreign character in the record becomes the comma, so the code that follows finds
    // one of the two separators.
    if (r.settings.separadeci != "," && r.settings.separadeci != ".") r.settings.separadeci = ",";
    // Comes last because it copies qtcasasdec, which has just been corrected.
    compute_picnumero(r);
}

// Goes to the first record, fills its fields from r.settings and then writes it, stopping at the
// first step that fails. The move to the top matters: the fields are set on whatever record is
// current.
bool save(Run& r, xbase::Table& t) {
    return r.attempt("REPLACE CONFIEST", [&]() -> base::Status {
        if (auto s = t.go_top(); !s) return s;
        if (auto s = confiest_binding().write(r, t, confiest_binding().locate(t)); !s) return s;
        return t.write();
    });
}

// A hint "Aceita: ..." with its key letters (the capitals and digits that
// may be typed) highlighted.
void say_hint(screen::Screen& t, int row, int col, const std::string& hint) {
    // The hint is drawn whole first; the key letters are then drawn over it, one cell at a time.
    t.say(row, col, hint);
    // Starting after the prefix keeps the capital of "Aceita" plain. In "Aceita: S-N" the prefix
    // takes 8 characters, so S at index 8 and N at index 10 are highlighted. Lower-case words such
    // as "em branco" are passed over.
    const std::size_t from = std::string("Aceita: ").size();
    for (std::size_t i = from; i < hint.size(); ++i) {
        char c = hint[i];
        if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
            t.say(row, col + static_cast<int>(i), std::string(1, c), Tone::Highlight);
    }
}

// A one-character answer that shows its current value, with a hint beside
// it and a refusal message; the line is redrawn with the answer highlighted.
void ask_choice(Run& r, int row, const std::string& label, std::string& var,
                const std::string& allowed, const std::string& hint, const std::string& refusal,
                int hint_row = -1) {
    screen::Screen& t = r.tela();
    // The answer follows the label, which starts in column 3: a label of 37 characters puts the
    // answer in column 40 and a hint beside it in column 43. The length counts bytes, so a label
    // must already be Windows-1252, one byte per cell.
    int col = 3 + static_cast<int>(label.size());
    // A negative hint_row keeps the hint on the question's own line. Labels too long for that pass
    // a row, and the hint then starts at column 3 of it.
    int hr = hint_row < 0 ? row : hint_row;
    int hc = hint_row < 0 ? col + 3 : 3;
    say_hint(t, hr, hc, hint);
    // The edit works on a copy padded to one character, so the check can read its first character
    // even when the setting is empty. The setting itself changes only after the field is left;
    // input that ends in the middle leaves it alone. A blank passes only if `allowed` contains a
    // space.
    std::string v = base::pad_right(var, 1);
    t.get(screen::char_get(row, 3, v).says(label).check(
        [&] { return allowed.find(base::pad_right(v, 1)[0]) != std::string::npos; }, refusal));
    var = base::pad_right(v, 1);
    // Removes the field and the hint before the line is drawn again in its final form.
    t.clear_line(row);
    if (hint_row >= 0) t.clear_line(hint_row);
    t.say(row, 3, label);
    t.say(row, col, var, Tone::Highlight);
}

void screen1(Run& r) {
    screen::Screen& t = r.tela();
    t.clear();
    const std::string title = "* CONFIGURACOES / PREFERENCIAS *";
    t.say(1, POSITIT(title), title, Tone::Highlight);
    t.say(3, 3, "DEFINICAO DE SEPARADOR DE CASAS DECIMAIS PARA ENTRADA DE DADOS");
    t.say(4, 3, "(Cadastramento, Atualizacao, etc) - escolha: ");
    const std::string comma = "uso de , (virgula) para separacao de casas decimais (ex.: 123,45) ";
    const std::string point = "uso de . ( ponto ) para separacao de casas decimais (ex.: 123.45) ";
    t.say(5, 6, comma);
    t.say(6, 6, point);
    // Both explanations have the same length, so the comma's serves to place "atual" after either
    // of them.
    t.say(r.settings.separadeci == "." ? 6 : 5, 6 + static_cast<int>(comma.size()), "atual",
          Tone::Highlight);
    t.say(8, 3, "Obs.: nas outras telas nao usadas para entrada de dados e nos relatorios ");
    t.say(9, 3, "      impressos, o separador decimal sera sempre a virgula.              ");
    // A separate copy, so that a wrong key never reaches the settings: the loop asks again until
    // it holds one of the two separators.
    std::string sep = r.settings.separadeci;
    do {
        t.say(11, 3, "Escolha , ou . ");
        // Drawn over the prompt's own characters: the text starts in column 3, which puts its
        // comma in column 11 and its point in column 16.
        t.say(11, 11, ",", Tone::Highlight);
        t.say(11, 16, ".", Tone::Highlight);
        t.get(screen::char_get(11, 18, sep));
    } while (sep != "," && sep != ".");
    r.settings.separadeci = sep;
    t.clear_rows(3, 11);
    t.say(3, 3, "DEFINICAO DE SEPARADOR DE CASAS DECIMAIS PARA ENTRADA DE DADOS");
    t.say(4, 3, "(Cadastramento, Atualizacao, etc) : ");
    t.say(4, 39, r.settings.separadeci, Tone::Highlight);

    static const char* const kFactorNote[] = {
        "Obs.: Fator p/ divisao serve para encontrar o preco unitario de produto, sem  ",
        "      interferencia no calculo de suas unidades de medida (peso, volume, etc).",
        "      Exemplos:                                                                  ",
        "      Se digitar no campo Unidade: CAIXA 20 PCT (Caixa com 20 pacotes), entao o  ",
        "      Fator p/ divisao deve ser 20, para se ter informado o preco DE CADA PACOTE.",
        "      No caso, o Preco unitario do pacote sera o Preco de Compra da Caixa com 20 ",
        "      pacotes dividido por 20 (Fator p/ divisao).                                ",
        "      Mas se for digitado no campo Unidade: PACOTE 500G, entao o Fator p/ divisao",
        "      deve ser 1.                                                                ",
    };
    // Each label is paired with a pointer to the setting it changes, so one loop asks all five and
    // ask_choice writes straight into r.settings.
    struct Q {
        const char* label;
        std::string Run::Settings::*var;
    } qs[] = {{"Usa campo  Fator para divisao        ", &Run::Settings::usaefatd},
              {"Usa campo  Peso em quilos            ", &Run::Settings::usaepeso},
              {"Usa campo  Volume em litros          ", &Run::Settings::usaevolu},
              {"Usa campo  Comprimento em metros     ", &Run::Settings::usaecomp},
              {"Usa campo  Area em metros quadrados  ", &Run::Settings::usaearea}};
    // The five questions take rows 7, 9, 11, 13 and 15, which leaves row 17 for the profit alert.
    // The note about the division factor fills rows 18 to 26 and is shown only during the first
    // question.
    int row = 7;
    bool first = true;
    for (const Q& q : qs) {
        if (first) {
            for (int i = 0; i < 9; ++i) t.say(18 + i, 3, kFactorNote[i]);
        }
        ask_choice(r, row, q.label, r.settings.*q.var, "SN", "Aceita: S-N", "Digite S ou N");
        if (first) t.clear_rows(18, 26);
        first = false;
        row += 2;
    }
    if (!r.receitas_mode()) {
        const std::string label = "Alerta % de lucro menor que          ";
        // A copy is edited because a negative answer is dropped: the old value then stays and is
        // what the line shows when redrawn.
        base::Decimal v = r.settings.alertalucro;
        t.get(screen::number_get(row, 3, v, 4, 2).says(label));
        // The 7 is the field's width: four digits, the separator and two decimals. The percent
        // sign goes one column beyond it.
        int after = 3 + static_cast<int>(label.size()) + 7;
        t.say(row, after + 1, "%");
        if (v.sign() >= 0) r.settings.alertalucro = v;
        t.clear_line(row);
        t.say(row, 3, label);
        // Redrawn where the field stood, right-aligned in its width.
        t.say(row, 3 + static_cast<int>(label.size()),
              screen::format_number(r.settings.alertalucro, screen::Mask::number(4, 2)),
              Tone::Highlight);
        t.say(row, after + 1, "%");
    }
    t.pause(row + 3, 3);
}

// The picture named in the settings, found in the working folder (name case
// ignored, since users type capitals and files may be in lower case).
std::optional<fs::path> find_picture(const Run& r, const std::string& name) {
    // Typing "logo" looks for "LOGO.JPG", and each file name is put in capitals for the
    // comparison. If two files differ only in case, whichever the folder lists first is taken.
    std::string want = base::upper_ascii(name + ".JPG");
    // With an error code, a folder that cannot be opened yields no entries, so the answer is "not
    // found" instead of an exception.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(r.dir, ec))
        if (e.is_regular_file(ec) && base::upper_ascii(e.path().filename().string()) == want)
            return e.path();
    return std::nullopt;
}

// Copies the picture over LOGOEMPR.JPG: written beside under a name made
// exclusively and renamed, so a crash never leaves half a logo and a link
// planted in the folder is never written through.
bool copy_logo(const Run& r, const fs::path& from) {
    fs::path to = r.file(kLogo);
    std::error_code ec;
    // The user may name the logo file itself. It is then already in place, which counts as success
    // without rewriting it.
    if (fs::equivalent(from, to, ec)) return true;
    auto in = r.env->open(from.string(), {});
    if (!in) return false;
    auto size = (*in)->size();
    if (!size) return false;
    std::string bytes(static_cast<size_t>(*size), '\0');
    size_t got = 0;
    if (!(*in)->read_at(0, bytes.data(), bytes.size(), &got)) return false;
    // The read may return fewer bytes than the size promised; cutting the buffer keeps the zero
    // bytes at its end out of the logo.
    bytes.resize(got);
    return static_cast<bool>(replace_file(*r.env, to.string(), bytes));
}

void screen2(Run& r) {
    screen::Screen& t = r.tela();
    t.clear();
    const std::string title = "* CONFIGURACOES / PREFERENCIAS *";
    t.say(1, POSITIT(title), title, Tone::Highlight);
    t.say(3, 3, "Quantidade de casas decimais para Quantidade em estoque, ");
    // Edited as one character of text, so that the check can insist on a single digit.
    std::string dec = std::to_string(r.settings.qtcasasdec);
    const std::string l2 = "Estoque Minimo, Entradas, Saidas e Contagem  ";
    say_hint(t, 4, 3 + static_cast<int>(l2.size()) + 3, "Aceita: 0, 1, 2 ou 3");
    t.get(screen::text_get(4, 3, dec, 1)
              .says(l2)
              .check([&] { return dec.size() == 1 && dec[0] >= '0' && dec[0] <= '3'; },
                     "Digite 0, 1, 2 ou 3"));
    // The check has let through only one digit from 0 to 3, so the subtraction gives its value:
    // '2' becomes 2. The mask is recomputed at once to follow it.
    r.settings.qtcasasdec = dec[0] - '0';
    compute_picnumero(r);
    t.clear_line(4);
    t.say(4, 3, "Estoque Minimo, Entradas, Saidas e Contagem: ");
    // Column 48 is where the field stood: column 3 plus the 45 characters of the label, which has
    // the same length with its colon.
    t.say(4, 48, dec, Tone::Highlight);

    const bool rec = r.receitas_mode();
    const std::string lp =
        rec ? "Imprime Preco de Compra nas etiquetas " : "Imprime Preco de Venda nas etiquetas ";
    t.say(8, 3, "(deixe em branco se deseja optar por ocasiao da impressao)");
    // The space in " SN" is what lets this answer stay blank, unlike the other choices.
    ask_choice(r, 7, lp, r.settings.opprveneti, " SN", "Aceita: em branco, S-N",
               "Digite S, N ou deixe em branco");
    // ask_choice has already redrawn row 7, but with the label that lacks the colon; both rows are
    // cleared for the final wording.
    t.clear_line(7);
    t.clear_line(8);
    std::string lp2 =
        rec ? "Imprime Preco de Compra nas etiquetas: " : "Imprime Preco de Venda nas etiquetas: ";
    t.say(7, 3, lp2);
    t.say(7, 3 + static_cast<int>(lp2.size()), r.settings.opprveneti, Tone::Highlight);
    t.say(8, 3, "(se estiver em branco sera apresentado um quadro para se fazer a opcao");
    t.say(9, 3, " quando for imprimir etiquetas)");

    t.say(12, 3, "Nome da figura a ser impressa nas etiquetas jato de tinta ou laser:");
    t.say(14, 3, "A figura escolhida deve ter 600 pixels de largura x 200 pixels de altura");
    // Padded to the field's width so that the trimmed stored name and the text from the field
    // compare equal: "LOGO" becomes "LOGO" and four spaces.
    const std::string before = base::pad_right(r.settings.etiqfigura, 8);
    std::string name = before;
    // Ends in two ways: the name is unchanged, so no file is touched, or the new picture passed
    // the name check, was found and was copied over the logo. After a failure the old name is back
    // in the field, and Enter alone then leaves the loop.
    for (;;) {
        t.say(13, 12, ".JPG");
        t.get(screen::text_get(13, 3, name, 8, true));
        std::string trimmed(base::alltrim(name));
        if (base::pad_right(name, 8) == before) break;
        if (safe_picture_name(trimmed)) {
            if (auto p = find_picture(r, trimmed)) {
                if (copy_logo(r, *p)) {
                    t.say(16, 3,
                          "A alteracao na etiqueta somente tera efeito apos reentrada no programa "
                          "de Estoque",
                          Tone::Highlight);
                    break;
                }
            }
        }
        name = before;  // a missing (or unusable) picture brings the old name back, silently
    }
    r.settings.etiqfigura = std::string(base::alltrim(name));
    // Fourteen blanks from column 3 cover the eight-character field and the ".JPG" drawn at column
    // 12, so nothing of them shows beside a shorter name.
    t.say(13, 3, std::string(14, ' '));
    t.say(13, 3, r.settings.etiqfigura + ".JPG", Tone::Highlight);
    t.pause(18, 3);
}

void screen3(Run& r) {
    screen::Screen& t = r.tela();
    t.clear();
    const std::string title = "* CONFIGURACOES / PREFERENCIAS *";
    t.say(1, POSITIT(title), title, Tone::Highlight);
    // The last two questions move down when the recalculation block is shown: they start at row 12
    // instead of row 3, and the pause line moves with them.
    int row = 3;
    if (r.receitas_mode()) {
        t.say(3, 3,
              "Caso o arquivo Estoque seja alterado, por motivo de cadastramento de novo item,");
        t.say(4, 3,
              "atualizacao ou registro de Entrada/Saida de item, ao sair do sistema Estoque:");
        t.say(5, 3, "E - Executar imediatamente o recalculo das Receitas");
        t.say(6, 3, "P - Perguntar se deseja executar o recalculo das Receitas");
        t.say(7, 3,
              "N - Nao fazer o recalculo das Receitas (podera ser feito depois no sistema de "
              "Receitas)");
        // With an empty label the answer stands in column 3 and its hint in column 6.
        ask_choice(r, 9, "", r.settings.recalcreceita, "EPN", "Aceita: E-P-N", "Digite E, P ou N");
        const char* text = r.settings.recalcreceita == "E"
                               ? "Executar imediatamente o recalculo das Receitas"
                           : r.settings.recalcreceita == "P"
                               ? "Perguntar se deseja executar o recalculo das Receitas"
                               : "Nao fazer o recalculo das Receitas (podera ser feito "
                                 "depois no sistema de Receitas)";
        // Replaces the bare letter that ask_choice left on the line with the sentence it stands
        // for.
        t.clear_line(9);
        t.say(9, 3, text, Tone::Highlight);
        row = 12;
    }
    ask_choice(r, row, "Usa campos de dados de tributacao    ", r.settings.usatributacao, "SN",
               "Aceita: S-N", "Digite S ou N");
    // The hint gets the row below because the label is so long. base::W matters for the position
    // as well: the four accented letters take two bytes each in UTF-8, which would push the answer
    // four columns to the right.
    ask_choice(r, row + 3,
               base::W("Alerta para remanejamento de Entradas e Saídas do mês na mudança de mês "),
               r.settings.alertaremanej, "SN", "Aceita: S-N", "Digite S ou N", row + 4);
    t.pause(row + 7, 3);
}

}  // namespace

// Fields are found by name: an older folder's record may hold them elsewhere.
const bind::Binding& confiest_binding() {
    using bind::Form;
    // Each row ties a field (name, type, width, decimals) to the setting it holds. load and save
    // both walk this list, so a field added here is read and written without further code.
    static const bind::Binding k(  // immutable after first use
        kConfiest,
        {
            {"WIMPRE", 'C', 1, 0, bind::settings<&Run::Settings::impressora>},
            {"WPAPEL", 'C', 1, 0, bind::settings<&Run::Settings::papel>},
            {"WSEPAR", 'C', 1, 0, bind::settings<&Run::Settings::separadeci>},
            {"WEFATD", 'C', 1, 0, bind::settings<&Run::Settings::usaefatd>},
            {"WEPESO", 'C', 1, 0, bind::settings<&Run::Settings::usaepeso>},
            {"WEVOLU", 'C', 1, 0, bind::settings<&Run::Settings::usaevolu>},
            {"WECOMP", 'C', 1, 0, bind::settings<&Run::Settings::usaecomp>},
            {"WEAREA", 'C', 1, 0, bind::settings<&Run::Settings::usaearea>},
            {"WALLUC", 'N', 7, 2, bind::settings<&Run::Settings::alertalucro>},
            {"WQTDEC", 'N', 1, 0, bind::settings<&Run::Settings::qtcasasdec>},
            {"WPRVET", 'C', 1, 0, bind::settings<&Run::Settings::opprveneti>},
            {"WINORE", 'C', 1, 0, bind::settings<&Run::Settings::itermnorrev>},
            {"WETFIG", 'C', 8, 0, bind::settings<&Run::Settings::etiqfigura>, Form::Trimmed},
            {"WRECRC", 'C', 1, 0, bind::settings<&Run::Settings::recalcreceita>},
            {"WTRIBU", 'C', 1, 0, bind::settings<&Run::Settings::usatributacao>},
            {"WALREM", 'C', 1, 0, bind::settings<&Run::Settings::alertaremanej>},
        });
    return k;
}

// Taken from the binding, so the table's field list and the mapping to the settings cannot drift
// apart.
const xbase::Fields& confiest_fields() {
    return confiest_binding().fields();
}

// Has to run after each change of qtcasasdec, since the mask keeps its own copy. With 2 decimals
// chosen, quantities get six integer digits and two decimals.
void compute_picnumero(Run& r) {
    r.settings.picnumero.int_digits = 6;
    r.settings.picnumero.decimals = r.settings.qtcasasdec;
}

// Accepts one to eight plain letters, digits, "_" or "-"; eight is the width of the WETFIG field.
// "LOGO-1" passes, while a dot, a slash, a space or an accented letter is refused, so the name
// cannot lead out of the working folder.
bool safe_picture_name(const std::string& s) {
    if (s.empty() || s.size() > 8) return false;
    for (char c : s)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              c == '_' || c == '-'))
            return false;
    return true;
}

// Builds the page as text with row and column and prints nothing itself. The rows are fixed, apart
// from the last two settings, which depend on the recipes mode.
std::vector<PrintLine> settings_printout(const Run& r) {
    std::vector<PrintLine> L;
    auto at = [&](int row, int col, std::string text) { L.push_back({row, col, std::move(text)}); };
    const std::string title = "* CONFIGURACOES / PREFERENCIAS *";
    at(2, POSITIT(title), title);
    base::DateTime now = r.clock->now();
    at(4, 5, now.date.dmy());
    at(4, 17, now.hhmm() + "h");
    at(4, 70, r.profile.siglaemp);
    at(7, 0, "DEFINICAO DE SEPARADOR DE CASAS DECIMAIS PARA ENTRADA DE DADOS");
    at(8, 0, "(Cadastramento, Atualizacao, etc) : ");
    at(9, 0, "Separador decimal = " + r.settings.separadeci);
    const std::pair<const char*, const std::string*> uses[] = {
        {"Usa campo  Fator para divisao        ", &r.settings.usaefatd},
        {"Usa campo  Peso em quilos            ", &r.settings.usaepeso},
        {"Usa campo  Volume em litros          ", &r.settings.usaevolu},
        {"Usa campo  Comprimento em metros     ", &r.settings.usaecomp},
        {"Usa campo  Area em metros quadrados  ", &r.settings.usaearea}};
    // Rows 12, 14, 16, 18 and 20, ending just above the profit alert at row 22.
    int row = 12;
    for (auto& u : uses) {
        at(row, 0, std::string(u.first) + *u.second);
        row += 2;
    }
    at(22, 0, "Alerta % de lucro menor que          ");
    // Padded on the left to seven characters so the last digit falls in column 48 whatever the
    // size: a value of five characters gets two spaces in front.
    at(22, 42, base::pad_left(r.settings.alertalucro.format(2), 7));
    at(22, 50, "%");
    at(25, 0, "Quantidade de casas decimais para Quantidade em estoque, ");
    at(26, 0, "Estoque Minimo, Entradas, Saidas e Contagem:  ");
    at(26, 51, std::to_string(r.settings.qtcasasdec));
    at(29, 0,
       std::string(r.receitas_mode() ? "Imprime Preco de Compra nas etiquetas:  "
                                     : "Imprime Preco de Venda nas etiquetas:  ") +
           r.settings.opprveneti);
    at(32, 0, "Nome da figura a ser impressa nas etiquetas jato de tinta ou laser: ");
    at(33, 0, std::string(base::alltrim(r.settings.etiqfigura)) + ".JPG");
    // Row of the next setting: 36, or 41 when the recalculation text occupies rows 36 to 38. The
    // last one follows three rows below, at 39 or 44.
    int next = 36;
    if (r.receitas_mode()) {
        at(36, 0,
           "Caso o arquivo Estoque seja alterado, por motivo de cadastramento de novo item,");
        at(37, 0, "atualizacao ou registro de Entrada/Saida de item, ao sair do sistema Estoque:");
        at(38, 0,
           r.settings.recalcreceita == "E" ? "Executar imediatamente o recalculo das Receitas"
           : r.settings.recalcreceita == "P"
               ? "Perguntar se deseja executar o recalculo das Receitas"
               : "Nao fazer o recalculo das Receitas (podera ser feito depois "
                 "no sistema de Receitas)");
        next = 41;
    }
    at(next, 0, "Usa campos de dados de tributacao    ");
    at(next, 44, r.settings.usatributacao);
    at(next + 3, 0,
       base::W("Alerta para remanejamento de Entradas e Saídas do mês na mudança de mês "));
    at(next + 3, 78, r.settings.alertaremanej);
    return L;
}

void print_settings(Run& r) {
    auto chosen = output::choose_printer(r.tela(), *r.printers);
    // No printer chosen means the user gave up, and nothing is printed.
    if (!chosen) return;
    print::Printout out(chosen->paper);
    out.set_size(10);
    for (const PrintLine& l : settings_printout(r)) out.say(l.row, l.col, l.text);
    r.print_document(out.document(), chosen->name, chosen->copies, nullptr, "Configuracoes");
}

// Also serves callers that only need the settings loaded: unless querconfig is "Sim" it returns
// right after load, without touching the screen.
void confiest(Run& r) {
    auto t = open_table(r, kConfiest);
    if (!t) return;
    load(r, *t);
    if (r.settings.querconfig != "Sim") return;
    screen::Screen& s = r.tela();
    s.activate(r.janelas.telapadrao);
    screen1(r);
    screen2(r);
    screen3(r);
    // The only write to the table, after all three screens. If input ends during one of them, the
    // exception passes through here and the record keeps its old values, though a logo already
    // copied by screen2 stays replaced.
    save(r, *t);
    compute_picnumero(r);
    s.clear();
    const std::string title = "* IMPRESSAO DAS CONFIGURACOES / PREFERENCIAS *";
    s.say(1, POSITIT(title), title, Tone::Highlight);
    std::string a;
    // Asks until the answer is "I" or blank. Trimming turns a field left blank into an empty
    // string, which is how Enter alone ends the loop.
    do {
        a.clear();
        s.get(screen::char_get(5, 3, a).says("Tecle <I> p/ Imprimir,  <enter> p/ retornar "));
        a = std::string(base::alltrim(a));
    } while (a != "I" && !a.empty());
    if (a == "I") print_settings(r);
    s.deactivate(r.janelas.telapadrao);
}

}  // namespace est
