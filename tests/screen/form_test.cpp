// Dialog forms driven by keys, clicks and the pointer (hover).
#include <gtest/gtest.h>

#include "base/cp1252.h"
#include "kit_fixture.h"

namespace screen {
namespace {

using testing::Kit;

// Serves both as the hover colour given to the buttons and as the value the tests compare cells
// with, so the two cannot drift apart.
const Attr kYellow{Color::Black, Color::Yellow};

// A small menu: two buttons that highlight under the pointer, a logo that
// opens a web address, and "Sair" chosen by Esc.
Form menu_form() {
    Form f;
    f.title = "zoze1vod";
    f.rows = 12;
    f.cols = 50;
    f.controls.push_back(Control::label(0, 2, "SISTEMA"));
    f.controls.push_back(Control::group(1, 1, 6, 46, "Relatorios"));
    // Places the buttons at columns 3 and 23, each 3 rows by 16 columns, so they cover rows 2 to 4
    // and columns 3 to 18 and 23 to 38. The click and hover cells in the tests below depend on
    // these numbers.
    for (int i = 0; i < 2; ++i) {
        Control b = Control::button("b" + std::to_string(i + 1), 2, 3 + 20 * i, 3, 16,
                                    i == 0 ? "Cadastrar item de Estoque" : "Atualizar dados");
        b.hover_colors = kYellow;
        // The handler runs long after the loop has ended, so it captures its own copy of the
        // result, 1 or 2, by value.
        int result = i + 1;
        b.on_press = [result](FormContext& ctx) { ctx.close(result); };
        f.controls.push_back(b);
    }
    Control logo = Control::picture(8, 2, 3, 12, "logo.jpg");
    // This handler does not close the form, so a script can click the logo and still go on to
    // press a button.
    logo.on_press = [](FormContext& ctx) { ctx.screen().open_url("https://www.example.com"); };
    f.controls.push_back(logo);
    Control sair = Control::button("sair", 9, 20, 1, 8, "Sair");
    // There is no on_press here, so choosing this control ends run_form with the control's own
    // index, which the tests look up with index_of.
    sair.cancel = true;
    f.controls.push_back(sair);
    return f;
}

// Screen cell of a form's control cell: the form is centred, inside its frame.
std::string at(const Form& f, int r, int c) {
    // For the 12 x 50 menu on the 55 x 161 screen this gives row (55-12)/2+1 = 22 and column
    // (161-50)/2+1 = 56 for control cell 0,0. The added 1 steps over the frame.
    int row = (testing::kRows - f.rows) / 2 + 1 + r, col = (testing::kCols - f.cols) / 2 + 1 + c;
    return std::to_string(row) + "," + std::to_string(col);
}
// Repeats the arithmetic of at(), because that one returns script text and this one needs numbers.
// Change both together.
Attr attr_at(const Kit& k, const Form& f, int r, int c) {
    return k.term.attr((testing::kRows - f.rows) / 2 + 1 + r,
                       (testing::kCols - f.cols) / 2 + 1 + c);
}

TEST(Form, KeysMoveAndPress) {
    Form f = menu_form();
    // The focus starts on b1, so one Tab reaches b2 and Enter closes the form with 2.
    Kit k("{TAB}{ENTER}");
    EXPECT_EQ(k.screen.run_form(f), 2);
    std::string first = k.screens().at(0);
    EXPECT_NE(first.find("Cadastrar item"), std::string::npos);  // wrapped over the button's rows
    EXPECT_NE(first.find("de Estoque"), std::string::npos);
    EXPECT_EQ(first.find("zoze1vod"), std::string::npos);  // no title bar
    EXPECT_EQ(k.screen.active(), k.main);
}

TEST(Form, EscChoosesTheCancelControl) {
    Form f = menu_form();
    // Esc comes after a move, which shows that it goes to the cancel control and not to whichever
    // control has the focus.
    Kit k("{RIGHT}{ESC}");
    EXPECT_EQ(k.screen.run_form(f), f.index_of("sair"));
    Form g = menu_form();
    // A handler on the cancel control takes over the result: run_form returns its 99 instead of
    // the control's index.
    g.find("sair")->on_press = [](FormContext& ctx) { ctx.close(99); };
    Kit m("{ESC}");
    EXPECT_EQ(m.screen.run_form(g), 99);
}

TEST(Form, ClickPressesAndPictureOpensTheAddress) {
    Form f = menu_form();
    // Cell 9,2 lies in the logo (rows 8 to 10, columns 2 to 13) and opens the address. The form
    // stays up, so the second click, inside b1, can end it with 1.
    Kit k("{CLICK " + at(f, 9, 2) + "}{CLICK " + at(f, 3, 5) + "}");
    EXPECT_EQ(k.screen.run_form(f), 1);
    ASSERT_EQ(k.term.opened_urls().size(), 1u);
    EXPECT_EQ(k.term.opened_urls()[0], "https://www.example.com");
}

TEST(Form, HoverHighlightsAndLeaveRestores) {
    Form f = menu_form();
    Kit k("{HOVER " + at(f, 3, 25) + "}");
    // A hover does not close the form, so the run ends when the script is used up. The terminal
    // still holds the last picture, and the colours are read from that.
    k.until_script_ends([&] { k.screen.run_form(f); });
    EXPECT_EQ(attr_at(k, f, 3, 25), kYellow);
    EXPECT_EQ(attr_at(k, f, 2, 23), kYellow);  // the whole button
    EXPECT_NE(attr_at(k, f, 3, 5), kYellow);

    Form g = menu_form();
    int enters = 0, leaves = 0;
    g.find("b2")->on_enter = [&](FormContext&) { ++enters; };
    g.find("b2")->on_leave = [&](FormContext&) { ++leaves; };
    // The first two cells are both inside b2 and the third is on the top row, outside it, which
    // gives one enter and one leave.
    Kit m("{HOVER " + at(g, 3, 25) + "}{HOVER " + at(g, 3, 26) + "}{HOVER " + at(g, 0, 40) + "}");
    m.until_script_ends([&] { m.screen.run_form(g); });
    EXPECT_EQ(enters, 1);  // moving inside the button is no new enter
    EXPECT_EQ(leaves, 1);
    EXPECT_EQ(attr_at(m, g, 3, 25), FormColors{}.button);
}

// The 30-position sheet picker: the pointer on position N turns N to 30 yellow.
Form position_picker() {
    Form f;
    f.rows = 16;
    f.cols = 40;
    f.controls.push_back(Control::label(
        0, 1, base::W("Clique na posição da primeira etiqueta a ser impressa no formulário"), 38,
        2));
    for (int n = 1; n <= 30; ++n) {
        // Lays out 30 buttons in 10 rows of 3. For n = 14, r = 3 + 13/3 = 7 and c = 6 + (13%3)*10
        // = 16. The checks below repeat this formula, so a change of layout must be made there
        // too.
        int r = 3 + (n - 1) / 3, c = 6 + ((n - 1) % 3) * 10;
        Control b = Control::button("p" + std::to_string(n), r, c, 1, 8, "");
        b.on_press = [n](FormContext& ctx) { ctx.close(n); };
        // Looks the buttons up by id in the form that is running, so the handler needs no pointer
        // to a control kept from the time the form was built.
        b.on_enter = [n](FormContext& ctx) {
            for (int j = n; j <= 30; ++j)
                ctx.form().find("p" + std::to_string(j))->colors = kYellow;
        };
        // Clears all 30 overrides without knowing which button was left. For a direct move between
        // buttons this works only if the leave runs before the next enter; otherwise it would wipe
        // the new yellow.
        b.on_leave = [](FormContext& ctx) {
            for (int j = 1; j <= 30; ++j) ctx.form().find("p" + std::to_string(j))->colors.reset();
        };
        f.controls.push_back(b);
    }
    // Row numbers 1 to 10 stand on rows 3 to 12, beside the button rows.
    for (int r = 1; r <= 10; ++r) f.controls.push_back(Control::label(2 + r, 2, std::to_string(r)));
    return f;
}

// Samples one cell of each button, one column in from its left edge, and counts the yellow ones.
int yellow_buttons(const Kit& k, const Form& f) {
    int n = 0;
    for (int p = 1; p <= 30; ++p) {
        int r = 3 + (p - 1) / 3, c = 6 + ((p - 1) % 3) * 10;
        if (attr_at(k, f, r, c + 1) == kYellow) ++n;
    }
    return n;
}

TEST(Form, PositionPickerHoverAndClick) {
    struct Case {
        int hover;
        int yellow;
    };
    // Position N should colour 30 - N + 1 buttons: 30 for the first, 1 for the last and 17 for
    // position 14.
    for (Case c : {Case{1, 30}, Case{30, 1}, Case{14, 17}}) {
        Form f = position_picker();
        int r = 3 + (c.hover - 1) / 3, col = 6 + ((c.hover - 1) % 3) * 10 + 3;
        Kit k("{HOVER " + at(f, r, col) + "}");
        k.until_script_ends([&] { k.screen.run_form(f); });
        EXPECT_EQ(yellow_buttons(k, f), c.yellow) << c.hover;
    }
    Form f = position_picker();
    // Cell 4,17 is button 5 and 0,0 is outside the buttons. The click on 5,18 is in the third row,
    // second column: (5-3)*3 + 2 = 8.
    Kit k("{HOVER " + at(f, 4, 17) + "}{HOVER " + at(f, 0, 0) + "}{ESC}{CLICK " + at(f, 5, 18) +
          "}");
    EXPECT_EQ(k.screen.run_form(f), 8);  // no cancel control: Esc does nothing
    EXPECT_EQ(k.term.keys_left(), 0u);
}

TEST(Form, OptionsByClickAndBySpace) {
    auto make = [] {
        Form f;
        f.rows = 10;
        f.cols = 60;
        const char* types = "SAJ";
        for (int i = 0; i < 3; ++i) {
            Control o = Control::option(
                std::string(1, types[i]), 1 + 2 * i, 2, 2, 50,
                i == 2 ? "Etiqueta em formulário tam. Carta, 45 x 64mm, 4 carreiras" : "Opcao");
            char t = types[i];
            // The form's result is the letter's character code, so callers compare it with 'S',
            // 'A' or 'J', and with '0' for cancel.
            o.on_press = [t](FormContext& ctx) { ctx.close(t); };
            f.controls.push_back(o);
        }
        Control cancel = Control::button("cancelar", 8, 20, 1, 12, "Cancelar");
        cancel.cancel = true;
        cancel.on_press = [](FormContext& ctx) { ctx.close('0'); };
        f.controls.push_back(cancel);
        return f;
    };
    Form f = make();
    // Row 5 is the first row of the third option, and column 30 falls within its 50 columns, so a
    // click on the text counts as well as one on the mark.
    Kit k("{CLICK " + at(f, 5, 30) + "}");
    EXPECT_EQ(k.screen.run_form(f), 'J');
    // run_form works on the caller's form, so the choice can still be read from it after the form
    // has closed.
    EXPECT_TRUE(f.find("J")->selected);
    EXPECT_FALSE(f.find("S")->selected);
    Form g = make();
    // Down moves from the first option to the second and the trailing space chooses it.
    Kit m("{DOWN} ");
    EXPECT_EQ(m.screen.run_form(g), 'A');
    EXPECT_NE(m.screens().at(0).find("( ) Opcao"), std::string::npos);  // none chosen at the start
    Form h = make();
    Kit e("{ESC}");
    EXPECT_EQ(e.screen.run_form(h), '0');
}

// A selection form: a drop-down enables the supplier field, fields take
// text and a date, leaving the field can recolour it, Executar reads it all.
TEST(Form, DropDownFieldsAndDates) {
    Form f;
    f.rows = 14;
    f.cols = 70;
    f.controls.push_back(Control::label(1, 2, "Listagem desejada - selecione:"));
    f.controls.push_back(Control::drop_down("listagem", 1, 34, 16, {"Geral", "de Fornecedor"}));
    Control lab = Control::label(3, 2, "Escreva o nome do Fornecedor desejado ");
    // The label needs an id only because the drop-down's handler has to find it.
    lab.id = "forn_label";
    lab.enabled = false;
    f.controls.push_back(lab);
    Control forn = Control::text_field("forn", 3, 41, 18, true);
    forn.enabled = false;
    // Runs when the field is left and finds the typed text already stored in upper case: "xacme"
    // matches the "X" looked for here.
    forn.on_exit = [](FormContext& ctx) {
        Control& c = *ctx.form().find("forn");
        if (c.text.find("X") != std::string::npos) c.colors = Attr{Color::Black, Color::LightRed};
    };
    f.controls.push_back(forn);
    // Runs when an entry is picked from the list. Choices count from 0, so 1 is "de Fornecedor";
    // the field and its label are switched together.
    f.find("listagem")->on_press = [](FormContext& ctx) {
        bool on = ctx.form().find("listagem")->choice == 1;
        ctx.form().find("forn")->enabled = on;
        ctx.form().find("forn_label")->enabled = on;
    };
    Control hoje = Control::date_field("hoje", 5, 41);
    hoje.date = *base::Date::parse_iso("2024-07-15");
    f.controls.push_back(hoje);
    Control exec = Control::button("executar", 10, 10, 1, 12, "Executar");
    exec.on_press = [](FormContext& ctx) { ctx.close(1); };
    f.controls.push_back(exec);

    // Enter opens the list, Down and Enter pick the second entry, and Tab can then reach the
    // supplier field just enabled. 3102 is no real day, so the next Tab does not leave the date.
    // Home and 01082024 correct it, the eighth digit moves on to Executar, and the last Enter
    // presses that.
    Kit k("{ENTER}{DOWN}{ENTER}{TAB}xacme{TAB}3102{TAB}{HOME}01082024{ENTER}");
    EXPECT_EQ(k.screen.run_form(f), 1);
    EXPECT_EQ(f.find("listagem")->choice, 1);
    EXPECT_EQ(f.find("forn")->text, "XACME" + std::string(13, ' '));
    EXPECT_EQ(f.find("forn")->colors, (Attr{Color::Black, Color::LightRed}));
    EXPECT_EQ(f.find("hoje")->date, *base::Date::parse_iso("2024-08-01"));
    // The list opened under the drop-down with "Geral" chosen.
    EXPECT_NE(k.screens().at(1).find("de Fornecedor"), std::string::npos);
}

TEST(Form, DisabledControlsAreSkipped) {
    Form f;
    f.rows = 6;
    f.cols = 40;
    Control a = Control::button("a", 1, 2, 1, 8, "A");
    a.enabled = false;
    a.on_press = [](FormContext& ctx) { ctx.close(1); };
    Control b = Control::button("b", 1, 12, 1, 8, "B");
    b.on_press = [](FormContext& ctx) { ctx.close(2); };
    f.controls = {a, b};
    // A click on the disabled button must do nothing; if it worked, the result would be 1. Enter
    // then presses b, which has the focus because a is passed over.
    Kit k("{CLICK " + at(f, 1, 3) + "}{ENTER}");
    EXPECT_EQ(k.screen.run_form(f), 2);
}

TEST(Form, F9RunsDuringAForm) {
    Form f = menu_form();
    Kit k("{F9}{ENTER}");
    int runs = 0;
    k.screen.bind(KeyKind::F9, [&] { ++runs; });
    EXPECT_EQ(k.screen.run_form(f), 1);
    EXPECT_EQ(runs, 1);
}

TEST(Form, HandlerHidesTheFormWhileAFunctionRuns) {
    Form f = menu_form();
    // One key for each wait: Enter presses b1, Enter ends the pause inside its handler, and Esc
    // leaves the form shown again. That makes the three dumps checked below.
    Kit k("{ENTER}{ENTER}{ESC}");
    k.screen.deactivate(k.main);
    f.find("b1")->on_press = [&](FormContext& ctx) {
        // The form is hidden before the main window comes up and shown again only after that
        // window is deactivated, so the second dump holds the function's screen without the form.
        ctx.hide();
        ctx.screen().activate(k.main);
        ctx.screen().clear();
        ctx.screen().say(0, 0, "* CADASTRAMENTO DE ESTOQUE *");
        ctx.screen().pause(2, 0);
        ctx.screen().deactivate(k.main);
        ctx.show();
    };
    EXPECT_EQ(k.screen.run_form(f), f.index_of("sair"));
    auto screens = k.screens();
    ASSERT_EQ(screens.size(), 3u);
    EXPECT_NE(screens[1].find("|* CADASTRAMENTO DE ESTOQUE *"), std::string::npos);
    EXPECT_EQ(screens[1].find("Cadastrar item"), std::string::npos);
    EXPECT_NE(screens[2].find("Cadastrar item"), std::string::npos);
}

TEST(Form, WrapText) {
    using base::W;
    // "Relatório de" fills the 12 columns exactly, so the accented letter must count as one
    // position.
    EXPECT_EQ(wrap_text(W("Imprimir Relatório de Entradas e Saídas"), 12),
              (std::vector<std::string>{"Imprimir", W("Relatório de"), "Entradas e", W("Saídas")}));
    // A word longer than the width is cut into pieces of that width.
    EXPECT_EQ(wrap_text("abcdefghij", 4), (std::vector<std::string>{"abcd", "efgh", "ij"}));
    // An empty text gives one empty line, not an empty list.
    EXPECT_EQ(wrap_text("", 4), (std::vector<std::string>{""}));
    // a text that fits keeps its blanks (spaced capitals)
    EXPECT_EQ(wrap_text("B O A    V I S T A", 20),
              (std::vector<std::string>{"B O A    V I S T A"}));
    // a wrapped text keeps its runs of blanks inside lines; a break drops them
    EXPECT_EQ(wrap_text("ab,   cd ef gh", 8), (std::vector<std::string>{"ab,   cd", "ef gh"}));
    EXPECT_EQ(wrap_text("abc      def", 6), (std::vector<std::string>{"abc", "def"}));
}

}  // namespace
}  // namespace screen
