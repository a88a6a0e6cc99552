#include "labels/pickers.h"

#include <algorithm>
#include <filesystem>

#include "base/cp1252.h"
#include "labels/label_stocks.h"

namespace est {

namespace {

using base::W;
using screen::Attr;
using screen::Color;
using screen::Control;
using screen::Form;
using screen::FormContext;

// The picture of a stock, or, when its file is missing, the stock's grid of
// labels drawn in text ("[] [] []" rows, "..." when there are more rows
// than the box holds).
void add_stock_picture(Form& f, const Run& run, int row, int col, int rows, int cols,
                       const std::string& file, int across, int down) {
    std::error_code ec;
    if (std::filesystem::exists(run.file(file), ec)) {
        f.controls.push_back(Control::picture(row, col, rows, cols, file));
        return;
    }
    std::string cell = across <= 3 ? "[====]" : "[]";
    std::string line;
    for (int i = 0; i < across; ++i) line += (i ? " " : "") + cell;
    int shown = std::min(down, rows - 1);
    for (int r = 0; r < shown; ++r) f.controls.push_back(Control::label(row + r, col, line, cols));
    if (down > shown) f.controls.push_back(Control::label(row + shown, col, " ...", cols));
}

const char* const kPositionPrompt =
    "Clique na posição da primeira etiqueta a ser impressa no formulário";
const char* const kPositionTitle = "Posicao da primeira etiqueta no formulario";

// A position picker: a button for each label of the sheet stock `picker`
// serves, across x down as its layout's grid, numbered in fill order (across
// a row first, as the sheet layouts fill), each `bw` wide and `bh` tall at a
// pitch of `pc` columns and `pr` rows; row numbers beside the rows when
// asked.
Form position_form(Run& run, PositionPicker picker, int bw, int bh, int pc, int pr,
                   bool row_numbers) {
    const LabelStock& stock = stock_of_picker(picker);
    const int across = stock.across, down = stock.down;
    Form f;
    f.title = kPositionTitle;
    f.arrows_by_row = true;  // Up and Down go to the row above and below, as on the sheet
    std::string prompt = W(kPositionPrompt);
    const int left = row_numbers ? 5 : 3;
    const int grid_cols = (across - 1) * pc + bw;
    f.cols = std::max(static_cast<int>(prompt.size()) + 6, left + grid_cols + 5);
    const int top = 3;
    f.rows = top + (down - 1) * pr + bh + 4;
    const int x0 = std::max(left, (f.cols - 2 - grid_cols) / 2);
    f.controls.push_back(Control::label(1, 2, prompt));
    for (int r = 0; r < down; ++r) {
        if (row_numbers)
            f.controls.push_back(Control::label(top + r * pr + (bh - 1) / 2, x0 - 4,
                                                base::pad_left(std::to_string(r + 1), 2)));
        for (int c = 0; c < across; ++c) {
            int n = r * across + c + 1;
            Control b =
                Control::button("p" + std::to_string(n), top + r * pr, x0 + c * pc, bh, bw, "");
            b.on_press = [&run, n](FormContext& ctx) {
                run.labels.posprimetiq = n;
                ctx.close(n);
            };
            f.controls.push_back(std::move(b));
        }
    }
    return f;
}

}  // namespace

Form opcetiq4_form(Run& run) {
    Form f;
    f.title = W("Opções de Etiqueta");
    f.rows = 38;
    f.cols = 112;
    std::string heading = W("Impressão de Etiquetas de itens de Estoque");
    f.controls.push_back(
        Control::label(0, (f.cols - 2 - static_cast<int>(heading.size())) / 2, heading));
    f.controls.push_back(Control::label(2, 2, "Selecione o tipo de etiqueta desejado:"));
    f.controls.push_back(Control::label(
        4, 22,
        W("Etiqueta adesiva em formulário contínuo 70 x 23mm, 2 carreiras, p/ impressora "
          "matricial")));
    // rows of each option: its picture box starts one row above it
    const int option_row[] = {6, 10, 15, 20, 25, 30};
    const auto stocks = label_stocks();
    for (size_t i = 0; i < stocks.size() && i < std::size(option_row); ++i) {
        const LabelStock& s = stocks[i];
        int r = option_row[i];
        add_stock_picture(f, run, r - 1, 2, 4, 18, s.picture, s.across, s.down);
        bool short_caption = i < 2;
        Control o =
            Control::option(std::string("op") + s.qualetiq, r, short_caption ? 24 : 22,
                            short_caption ? 1 : 3, short_caption ? 40 : 86, W(s.caption), 1);
        std::string q = s.qualetiq, ext = s.etiqext;
        o.on_press = [&run, q, ext](FormContext& ctx) {
            run.labels.qualetiq = q;
            run.labels.etiqext = ext;
            ctx.close(1);
        };
        f.controls.push_back(std::move(o));
    }
    Control cancel = Control::button("cancelar", 34, 22, 1, 14, "Cancelar");
    cancel.cancel = true;
    cancel.on_press = [&run](FormContext& ctx) {
        run.labels.qualetiq = "0";
        ctx.close(0);
    };
    f.controls.push_back(std::move(cancel));
    return f;
}

Form etijtset_form(Run& run) {
    return position_form(run, PositionPicker::Etijtset, 12, 3, 14, 4, false);
}

Form etiptset_form(Run& run) {
    return position_form(run, PositionPicker::Etiptset, 10, 1, 12, 2, true);
}

Form etif5160_form(Run& run) {
    Form f = position_form(run, PositionPicker::Etif5160, 16, 1, 19, 2, true);
    // While the pointer rests on position N, N to the last turn yellow: the
    // positions that will receive labels. Leaving a button clears them all.
    const int last = stock_of_picker(PositionPicker::Etif5160).positions();
    const Attr yellow{Color::Black, Color::Yellow};
    for (int n = 1; n <= last; ++n) {
        Control* b = f.find("p" + std::to_string(n));
        b->on_enter = [n, last, yellow](FormContext& ctx) {
            for (int m = 1; m <= last; ++m)
                ctx.form().find("p" + std::to_string(m))->colors =
                    m >= n ? std::optional<Attr>(yellow) : std::nullopt;
        };
        b->on_leave = [last](FormContext& ctx) {
            for (int m = 1; m <= last; ++m)
                ctx.form().find("p" + std::to_string(m))->colors.reset();
        };
    }
    return f;
}

void opcetiq4(Run& run) {
    Form f = opcetiq4_form(run);
    run.tela().run_form(f);
}

void etijtset(Run& run) {
    Form f = etijtset_form(run);
    run.tela().run_form(f);
}

void etiptset(Run& run) {
    Form f = etiptset_form(run);
    run.tela().run_form(f);
}

void etif5160(Run& run) {
    Form f = etif5160_form(run);
    run.tela().run_form(f);
}

}  // namespace est
