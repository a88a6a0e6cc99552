#include "output/output.h"

#include <algorithm>
#include <memory>

#include "base/cp1252.h"
#include "print/pdf.h"

namespace output {

using screen::Attr;
using screen::Cell;
using screen::Color;
using screen::Glyph;
using screen::KeyKind;

namespace {

// A preview page as the printer gets it, for a driver that draws pictures:
// the part of the paper under the grid's visible cells, drawn by the print
// layer when the driver shows it, at the size it shows it (the window's
// resolution; only the page on screen is ever drawn). One scale both ways,
// so the print keeps its proportions; where the box's proportions differ
// from the cells', a little more of the paper shows on one side. The
// picture keeps a copy of its page: the screen may still show it after the
// preview has returned.
class PagePicture final : public screen::PictureSource {
  public:
    PagePicture(const print::Document& doc, double x_pt, double y_pt, double w_pt, double h_pt)
        : page_(doc), x_pt_(x_pt), y_pt_(y_pt), w_pt_(w_pt), h_pt_(h_pt) {}

    screen::Raster draw(int width, int height) const override {
        if (!(w_pt_ > 0 && h_pt_ > 0)) return {};
        const double scale = std::min(width / w_pt_, height / h_pt_);
        auto r = print::render_page_raster(page_, 0, x_pt_, y_pt_, scale, width, height);
        if (!r) return {};  // the cells' grid stays
        return screen::Raster{r->width, r->height, std::move(r->pixels)};
    }

  private:
    print::Document page_;
    double x_pt_, y_pt_, w_pt_, h_pt_;
};

const Attr kPaper{Color::Black, Color::White};
const Attr kInk{Color::White, Color::Black};        // a cell mostly covered by bars
const Attr kShade{Color::Black, Color::LightGrey};  // partly covered, or picture shading
}  // namespace

Cell preview_cell(char32_t c) {
    Cell cell;
    cell.attr = kPaper;
    switch (c) {
        case U'\u2588':
            cell.attr = kInk;
            return cell;  // full block
        case U'\u258C':
        case U'\u2590':
        case U'\u2580':
        case U'\u2584':
        case U'\u2591':
        case U'\u2592':
        case U'\u2593':
            cell.attr = kShade;
            return cell;
        case U'\u2500':
            cell.glyph = Glyph::HLine;
            return cell;
        case U'\u2502':
            cell.glyph = Glyph::VLine;
            return cell;
        case U'\u250C':
            cell.glyph = Glyph::TopLeft;
            return cell;
        case U'\u2510':
            cell.glyph = Glyph::TopRight;
            return cell;
        case U'\u2514':
            cell.glyph = Glyph::BottomLeft;
            return cell;
        case U'\u2518':
            cell.glyph = Glyph::BottomRight;
            return cell;
        default:
            break;
    }
    int b = base::byte_of(c);
    cell.ch = b < 0 ? '?' : static_cast<char>(b);
    return cell;
}

std::optional<print::PrinterInfo> choose_printer(screen::Screen& s,
                                                 const print::Printers& printers) {
    bool system_listed = true;
    std::vector<print::PrinterInfo> list = printers.list(&system_listed);
    // With the desktop's print dialog the spooler's printers are chosen
    // there; the pop-up keeps the file printers and one entry for the dialog,
    // first when the default printer is the spooler's.
    const bool dialog = s.terminal().has_printer_dialog() &&
                        std::any_of(list.begin(), list.end(), [](const auto& p) {
                            return p.kind == print::PrinterKind::Cups;
                        });
    std::string system_default;
    if (dialog) {
        for (const auto& p : list)
            if (p.kind == print::PrinterKind::Cups && p.is_default) system_default = p.name;
        std::erase_if(list, [](const auto& p) { return p.kind == print::PrinterKind::Cups; });
    }
    std::stable_partition(list.begin(), list.end(), [](const auto& p) { return p.is_default; });
    const size_t most = dialog ? 14 : 15;
    if (list.size() > most) list.resize(most);
    constexpr int kSystem = -2;
    screen::Form form;
    form.title = "Impressoras";
    form.cols = 66;
    form.controls.push_back(screen::Control::label(1, 2, "Escolha a impressora:"));
    int row = 3;
    auto add_system = [&] {
        std::string caption = "Impressoras do sistema...";
        if (!system_default.empty()) caption += " (padrao)";
        auto b = screen::Control::button("sistema", row++, 2, 1, 62, caption);
        b.on_press = [](screen::FormContext& ctx) { ctx.close(kSystem); };
        form.controls.push_back(std::move(b));
    };
    if (dialog && !system_default.empty()) add_system();
    for (size_t i = 0; i < list.size(); ++i) {
        std::string caption = base::from_utf8(list[i].name);
        if (list[i].is_default && system_default.empty()) caption += " (padrao)";
        if (!list[i].ready) caption += " - parada";
        if (list[i].format == print::JobFormat::Xlsx) caption += " - planilha (.xlsx)";
        if (list[i].format == print::JobFormat::Csv) caption += " - planilha (.csv)";
        auto b = screen::Control::button("p" + std::to_string(i), row++, 2, 1, 62, caption);
        b.on_press = [i](screen::FormContext& ctx) { ctx.close(static_cast<int>(i)); };
        form.controls.push_back(std::move(b));
    }
    if (dialog && system_default.empty()) add_system();
    // Only the file printers are offered when the print system does not
    // answer: the user is told why the others are missing.
    if (!system_listed)
        form.controls.push_back(screen::Control::label(
            row++, 2, base::W("Não foi possível listar as impressoras do sistema.")));
    else if (list.empty() && !dialog)
        form.controls.push_back(screen::Control::label(row++, 2, "Nenhuma impressora instalada."));
    // Cancelar one blank row under the list, and the pop-up's frame (a row
    // on each side of its text area) under Cancelar.
    const int cancel_row = row + 1;
    form.rows = cancel_row + 1 + 2;
    auto cancel = screen::Control::button("cancelar", cancel_row, 2, 1, 12, "Cancelar");
    cancel.cancel = true;
    cancel.on_press = [](screen::FormContext& ctx) { ctx.close(-1); };
    form.controls.push_back(std::move(cancel));
    for (;;) {
        int chosen = s.run_form(form);
        if (chosen == kSystem) {
            auto answer = s.terminal().printer_dialog(system_default);
            if (!answer) continue;  // cancelled: back to the list
            // The spooler's own record of the printer: its paper and state.
            auto found = printers.find(answer->printer);
            if (!found && found.status().code() == base::Code::PrinterNotReady) {
                // The print system stopped while the dialog was open.
                s.message_box("Impressoras", base::W("Não foi possível alcançar a impressora ") +
                                                 base::from_utf8(answer->printer) +
                                                 base::W(": o sistema de impressão não responde."));
                continue;
            }
            if (!found || found->kind != print::PrinterKind::Cups) continue;
            print::PrinterInfo p = std::move(found).value();
            p.copies = std::max(1, answer->copies);
            return p;
        }
        if (chosen < 0 || chosen >= static_cast<int>(list.size())) return std::nullopt;
        return list[static_cast<size_t>(chosen)];
    }
}

std::optional<print::PrinterInfo> confirm_and_choose_printer(screen::Screen& s,
                                                             const print::Printers& printers,
                                                             int row, int col) {
    const std::string a = s.ask_repeat(row, col, "Tecle I para imprimir, C para cancelar ", "IC");
    if (a != "I") return std::nullopt;
    return choose_printer(s, printers);
}

bool preview(screen::Screen& s, const print::Document& doc, const print::Printers& printers,
             const std::function<bool(const print::PrinterInfo&)>& print_on) {
    return preview(s, print::DocumentPages(doc), printers, print_on);
}

bool preview(screen::Screen& s, const print::PageSource& source, const print::Printers& printers,
             const std::function<bool(const print::PrinterInfo&)>& print_on) {
    const size_t pages = source.page_count();
    if (pages == 0) return false;
    // Only the page on screen is held, with its grid: paging reads and
    // builds the next one. `doc` is the document of that one page.
    print::Document doc = source.header();
    size_t page = 0, built = 0;
    auto load = [&](size_t index) {
        doc.pages.clear();
        auto got = source.page(index);
        // A page that cannot be read back shows blank rather than end the preview.
        doc.pages.push_back(got ? std::move(got).value() : print::Page());
        return print::preview_page(doc, 0);
    };
    print::PreviewPage p = load(0);
    int top = 0, left = 0;
    bool printed = false;
    const bool pictures = s.terminal().draws_pictures();
    // The picture on screen and where it was cut from: a key that moves
    // nothing (a cancelled printer choice) shows the same picture again.
    std::shared_ptr<const PagePicture> shown;
    size_t shown_page = 0;
    int shown_top = -1, shown_left = -1;
    for (;;) {
        if (built != page) p = load(page), built = page;
        s.clear();
        int view_rows = s.rows() - 2, view_cols = s.cols();
        for (int r = 0; r < view_rows && top + r < p.rows; ++r)
            for (int c = 0; c < view_cols && left + c < p.columns; ++c) {
                Cell cell = preview_cell(p.at(top + r, left + c));
                char ch = cell.ch;
                switch (cell.glyph) {
                    case Glyph::HLine:
                        ch = '-';
                        break;
                    case Glyph::VLine:
                        ch = '|';
                        break;
                    case Glyph::None:
                        break;
                    default:
                        ch = '+';
                        break;
                }
                s.say(r, c, std::string(1, ch), cell.attr);
            }
        // The cells under the paper show the printed page where the driver
        // draws pictures; the grid stays under it, and is what the others show.
        const int pic_rows = std::min(view_rows, p.rows - top);
        const int pic_cols = std::min(view_cols, p.columns - left);
        if (pictures && pic_rows > 0 && pic_cols > 0) {
            if (!shown || shown_page != page || shown_top != top || shown_left != left) {
                shown = std::make_shared<const PagePicture>(
                    doc, p.x_pt + left * p.cell_w_pt, p.y_pt + top * p.cell_h_pt,
                    pic_cols * p.cell_w_pt, pic_rows * p.cell_h_pt);
                shown_page = page, shown_top = top, shown_left = left;
            }
            s.picture(0, 0, pic_rows, pic_cols, shown);
        }
        std::string status = "Pagina " + std::to_string(page + 1) + " de " + std::to_string(pages) +
                             "   <PgUp>/<PgDn> paginas, setas movem, <I> imprime, <Esc> fecha";
        s.say(s.rows() - 1, 0, status, screen::Tone::Highlight);
        screen::Key k = s.wait_key();
        switch (k.kind) {
            case KeyKind::Esc:
                return printed;
            case KeyKind::PgDn:
                if (page + 1 < pages) ++page, top = 0;
                break;
            case KeyKind::PgUp:
                if (page > 0) --page, top = 0;
                break;
            case KeyKind::Down:
                top = std::min(top + 1, std::max(0, p.rows - view_rows));
                break;
            case KeyKind::Up:
                top = std::max(0, top - 1);
                break;
            case KeyKind::Right:
                left = std::min(left + 8, std::max(0, p.columns - view_cols));
                break;
            case KeyKind::Left:
                left = std::max(0, left - 8);
                break;
            case KeyKind::Char:
                if (k.ch == 'I' || k.ch == 'i') {
                    if (auto chosen = choose_printer(s, printers))
                        printed = print_on(*chosen) || printed;
                }
                break;
            default:
                break;
        }
    }
}

}  // namespace output
