/*
 * Shows the main menu and runs what the user picks. main_menu lays out a form from menu_entries(),
 * with one button for each entry, and stays in run_form until the form closes. A press hides the
 * menu and goes through run_menu_entry, which checks the password gate and finds the function,
 * then through run_system_function, which turns a numeric overflow into a reported error. The menu
 * is shown again afterwards.
 */
#include "shell/menu.h"

#include <stdexcept>

#include "base/cp1252.h"
#include "shell/functions.h"
#include "shell/senhas.h"

namespace est {

namespace {

using screen::Attr;
using screen::Color;
using screen::Control;

constexpr int kFormRows = 46, kFormCols = 124;
const Attr kButton{Color::Black, Color::White};
const Attr kHover{Color::Black, Color::Yellow};

void not_built(Run& r) {
    screen::Screen& t = r.tela();
    t.message_box(base::W("Função"), kNotBuilt);
}

}  // namespace

// Gate 0 means no password. The gate comes before the lookup, so a refused user is not told
// whether the function exists.
void run_menu_entry(Run& r, const MenuEntry& e) {
    if (e.gate != 0 && !password_gate(r, e.gate)) return;
    SystemFunction f = find_function(e.function);
    if (!f) {
        not_built(r);
        return;
    }
    run_system_function(r, f, e.function);
    // Data-entry functions switch the decimal separator; every other screen
    // keeps the comma.
    r.tela().set_entry_decimal(',');
}

void run_system_function(Run& r, SystemFunction f, const std::string& name) {
    screen::Screen& t = r.tela();
    const screen::WindowId under = t.active();
    try {
        f(r);
    } catch (const std::overflow_error&) {
        while (t.active() != under && t.active() != -1) t.deactivate();
        (void)r.report(base::Status::error(base::Code::Overflow, "calculate"), name);
    }
}

void main_menu(Run& r) {
    r.state.contaerro = 0;
    screen::Form form;
    form.title = "zoze1vod";
    form.rows = kFormRows;
    form.cols = kFormCols;
    form.colors.button = kButton;
    form.arrows_on_screen = true;
    auto centred = [](const std::string& s) {
        // A 24-character text starts at column 50, (124 - 24) / 2; one too long for the form
        // starts at column 1.
        int c = (kFormCols - static_cast<int>(s.size())) / 2;
        return c < 1 ? 1 : c;
    };
    auto label = [](int row, int col, const std::string& text) {
        return Control::label(row, col, text, static_cast<int>(text.size()));
    };
    form.controls.push_back(label(1, centred(r.ident.sistema), r.ident.sistema));
    form.controls.push_back(label(2, centred(r.profile.empresa), r.profile.empresa));

    // Three groups side by side; the buttons outside the groups below the second.
    struct Column {
        const char* group;
        int col, width, button_rows;
    } columns[] = {{"Manutenção de Arquivos", 2, 38, 3},
                   {"Verificação de dados", 42, 38, 3},
                   {"Relatórios", 82, 38, 3}};
    int next_row[3] = {5, 5, 5};
    for (const Column& c : columns) {
        int count = 0;
        for (const MenuEntry& e : menu_entries())
            if (std::string(e.group) == c.group) ++count;
        // Three rows a button plus two for the frame: four entries give a height of 14. Group
        // names are compared before conversion, so they must equal those in menu_entries()
        // exactly, or the entry lands among the loose buttons.
        form.controls.push_back(
            Control::group(4, c.col, count * c.button_rows + 2, c.width, base::W(c.group)));
    }
    // Gives row 14. Two buttons in the second group make a frame over rows 4 to 11; the 2 is fixed
    // here and must follow that group's size.
    int loose_row = 5 + 2 * 3 + 3;
    int index = 0;
    for (const MenuEntry& e : menu_entries()) {
        int col, row, width, rows = 3;
        int g = -1;
        for (int i = 0; i < 3; ++i)
            if (std::string(e.group) == columns[i].group) g = i;
        if (g >= 0) {
            col = columns[g].col + 2;
            width = columns[g].width - 4;
            row = next_row[g];
            next_row[g] += 3;
        } else {
            col = 42;
            width = 38;
            row = loose_row;
            // The indexest button fills two rows and its note the next two, so the following
            // button starts five rows down.
            loose_row += std::string(e.function) == "indexest" ? 5 : 3;
        }
        Control b = Control::button(e.function, row, col, rows - 1, width, base::W(e.caption));
        b.hover_colors = kHover;
        // The handler keeps this pointer, so the entries must outlive the form.
        const MenuEntry* entry = &e;
        b.on_press = [&r, entry](screen::FormContext& ctx) {
            ctx.hide();
            run_menu_entry(r, *entry);
            ctx.show();
        };
        form.controls.push_back(std::move(b));
        if (std::string(e.function) == "indexest")
            form.controls.push_back(Control::label(
                row + 2, col, base::W("Use após queda de energia, desligamento acidental, etc"),
                width, 2));
        ++index;
    }
    Control sair = Control::button("sair", kFormRows - 6, kFormCols - 24, 2, 18, "Sair");
    sair.cancel = true;
    sair.hover_colors = kHover;
    sair.on_press = [](screen::FormContext& ctx) { ctx.close(0); };
    form.controls.push_back(std::move(sair));
    form.controls.push_back(label(kFormRows - 3, 2, base::W("<F9>: Suporte técnico")));
    form.controls.push_back(Control::picture(kFormRows - 9, 2, 5, 16, "ESTOQUEG.ICO"));
    Control logo = Control::picture(kFormRows - 9, 20, 5, 30, "LOGOFABR.JPG");
    std::string site = r.support.sitesuporte;
    logo.on_press = [site](screen::FormContext& ctx) { ctx.screen().open_url(site); };
    form.controls.push_back(std::move(logo));
    r.tela().run_form(form);
}

}  // namespace est
