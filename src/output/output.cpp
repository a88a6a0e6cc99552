#include "output/output.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "base/cp1252.h"
#include "print/pdf.h"

namespace output {

using screen::Attr;
using screen::Cell;
using screen::Color;
using screen::Glyph;
using screen::KeyKind;

namespace {

// The preview's page images, one PNG a page in a folder of their own made
// for the preview and removed with it. A driver that draws pictures shows
// them over the character grid; a page whose image cannot be made keeps the
// grid alone.
class PageImages {
  public:
    explicit PageImages(const print::Document& doc) : doc_(doc) {}
    ~PageImages() {
        std::error_code ec;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    }
    // The image file of page `index`, made the first time; "" when none.
    std::string page(size_t index) {
        if (index >= doc_.pages.size() || failed_) return {};
        if (made_.size() < doc_.pages.size()) made_.resize(doc_.pages.size());
        if (!made_[index].empty()) return made_[index];
        if (dir_.empty()) {
            std::string tpl =
                (std::filesystem::temp_directory_path() / "zzpreview_XXXXXX").string();
            if (::mkdtemp(tpl.data()) == nullptr) {
                failed_ = true;
                return {};
            }
            dir_ = tpl;
        }
        // 1.5 pixels a point: an A4 page is 893 x 1263 pixels, more than a
        // window shows of it.
        auto png = print::render_page_png(doc_, index, 1.5);
        if (!png) return {};
        std::string path = (dir_ / ("page" + std::to_string(index + 1) + ".png")).string();
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << png.value();
        out.close();
        if (!out) return {};
        made_[index] = path;
        return path;
    }

  private:
    const print::Document& doc_;
    std::filesystem::path dir_;
    std::vector<std::string> made_;
    bool failed_ = false;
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
    std::vector<print::PrinterInfo> list = printers.list();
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
    form.rows = static_cast<int>(list.size()) + (dialog ? 1 : 0) + 6;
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
        auto b = screen::Control::button("p" + std::to_string(i), row++, 2, 1, 62, caption);
        b.on_press = [i](screen::FormContext& ctx) { ctx.close(static_cast<int>(i)); };
        form.controls.push_back(std::move(b));
    }
    if (dialog && system_default.empty()) add_system();
    if (list.empty() && !dialog)
        form.controls.push_back(screen::Control::label(row++, 2, "Nenhuma impressora instalada."));
    auto cancel = screen::Control::button("cancelar", form.rows - 2, 2, 1, 12, "Cancelar");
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
            if (!found || found->kind != print::PrinterKind::Cups) continue;
            print::PrinterInfo p = std::move(found).value();
            p.copies = std::max(1, answer->copies);
            return p;
        }
        if (chosen < 0 || chosen >= static_cast<int>(list.size())) return std::nullopt;
        return list[static_cast<size_t>(chosen)];
    }
}

bool preview(screen::Screen& s, const print::Document& doc, const print::Printers& printers,
             const std::function<bool(const print::PrinterInfo&)>& print_on) {
    print::Preview pv = print::build_preview(doc);
    if (pv.pages.empty()) return false;
    size_t page = 0;
    int top = 0, left = 0;
    bool printed = false;
    PageImages images(doc);
    for (;;) {
        const print::PreviewPage& p = pv.pages[page];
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
        if (std::string file = images.page(page); !file.empty())
            s.picture(0, 0, view_rows, view_cols, base::from_utf8(file));
        std::string status = "Pagina " + std::to_string(page + 1) + " de " +
                             std::to_string(pv.pages.size()) +
                             "   <PgUp>/<PgDn> paginas, setas movem, <I> imprime, <Esc> fecha";
        s.say(s.rows() - 1, 0, status, screen::Tone::Highlight);
        screen::Key k = s.wait_key();
        switch (k.kind) {
            case KeyKind::Esc:
                return printed;
            case KeyKind::PgDn:
                if (page + 1 < pv.pages.size()) ++page, top = 0;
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
