#include "reports/pagina.h"

#include <algorithm>

#include "base/cp1252.h"
#include "output/output.h"
#include "telas/telas.h"

namespace est {

namespace {

using base::Decimal;

std::string fit_right(std::string text, int width) {
    if (static_cast<int>(text.size()) > width) return std::string(static_cast<size_t>(width), '*');
    return base::pad_left(text, static_cast<size_t>(width));
}

std::string fmt(const Decimal& v, int decimals, bool thousands, int width) {
    return fit_right(v.format(decimals, ',', thousands ? '.' : '\0'), width);
}

}  // namespace

int form_width(Form f) {
    switch (f) {
        case Form::Price:
            return 9;
        case Form::Value:
            return 12;
        case Form::Percent:
            return 6;
        case Form::UnitPrice:
            return 11;
        case Form::ShortDate:
            return 8;
        case Form::LongDate:
            return 10;
        default:
            return 0;
    }
}

std::string fmt_whole(const Decimal& v, int width) {
    return fmt(v, 0, false, width);
}
std::string fmt_price(const Decimal& v) {
    return fmt(v, 2, true, 9);
}
std::string fmt_value(const Decimal& v) {
    return fmt(v, 2, true, 12);
}
std::string fmt_percent(const Decimal& v) {
    return fmt(v, 2, false, 6);
}
std::string fmt_unit_price(const Decimal& v) {
    return fmt(v, 4, true, 11);
}

std::string format_value(const CellValue& value, Form form, int width) {
    if (const auto* d = std::get_if<base::Date>(&value))
        return form == Form::LongDate ? d->dmy() : d->dmy2();
    if (const auto* t = std::get_if<std::string>(&value)) {
        std::string s = base::pad_right(*t, static_cast<size_t>(width));
        return width > 0 ? s.substr(0, static_cast<size_t>(width)) : *t;
    }
    const Decimal& v = std::get<Decimal>(value);
    switch (form) {
        case Form::Price:
            return fmt_price(v);
        case Form::Value:
            return fmt_value(v);
        case Form::Percent:
            return fmt_percent(v);
        case Form::UnitPrice:
            return fmt_unit_price(v);
        default:
            return fmt_whole(v, width);
    }
}

int page_rows(const PageSpec& p, const print::Paper& paper) {
    if (paper.same_size(print::a4())) return p.base_rows + p.a4_addition;
    return p.base_rows;
}

std::optional<print::PrinterInfo> confirm_and_choose_printer(Run& r, int row, int col) {
    screen::Screen& s = r.tela();
    const std::string a = s.ask_repeat(row, col, "Tecle I para imprimir, C para cancelar ", "IC");
    if (a != "I") return std::nullopt;
    return output::choose_printer(s, *r.printers);
}

int ask_copies(Run& r, int row, int col) {
    int64_t n = 0;
    r.tela().get(screen::whole_get(row, col, n, 2).says("Quantas listas deseja "));
    return static_cast<int>(std::clamp<int64_t>(n, 0, 99));
}

std::string ask_highlighted(Run& r, int row, const std::vector<QuestionPart>& question,
                            const std::string& allowed, int col) {
    screen::Screen& s = r.tela();
    for (;;) {
        s.clear_line(row);
        int c = col;
        for (const QuestionPart& q : question) {
            s.say(row, c, q.text, q.highlighted ? screen::Tone::Highlight : screen::Tone::Normal);
            c += static_cast<int>(q.text.size());
        }
        std::string a = " ";
        s.get(screen::char_get(row, c, a));
        if (a.empty()) a = " ";
        if (allowed.find(a[0]) != std::string::npos) return a;
    }
}

std::array<std::string, 3> ask_footnotes(Run& r, int row, int col) {
    std::array<std::string, 3> lines{std::string(50, ' '), std::string(50, ' '),
                                     std::string(50, ' ')};
    screen::Screen& s = r.tela();
    s.say(row, col, "Opcional - Observacoes para o rodape das listas:");
    std::vector<screen::Get> gets;
    for (int i = 0; i < 3; ++i) gets.push_back(screen::text_get(row + 1 + i, col, lines[i], 50));
    s.read(gets);
    return lines;
}

ReportPrinter::ReportPrinter(Run& run, std::string title, PageSpec page,
                             std::vector<Column> columns, print::PrinterInfo printer)
    : run_(run),
      title_(std::move(title)),
      page_(page),
      columns_(std::move(columns)),
      printer_(std::move(printer)),
      rows_(page_rows(page_, printer_.paper)),
      placement_(place()),
      out_(printer_.paper, placement_) {}

print::GridPlacement ReportPrinter::place() const {
    const double body = page_.a4_body_font > 0 && printer_.paper.same_size(print::a4())
                            ? page_.a4_body_font
                            : page_.body_font;
    int columns = page_.ink_columns;
    if (columns == 0) {
        for (const Column& c : columns_) {
            int w = std::max(c.width, form_width(c.form));
            w = std::max(
                {w, static_cast<int>(c.title.size()), static_cast<int>(c.title_above.size())});
            columns = std::max(columns, c.col + w);
        }
    }
    constexpr int kHeadingColumns = 91;  // "Pag. " at 83 and its 3 digits at 88
    const double right =
        std::max(columns * print::kColumnEm * body, kHeadingColumns * print::kColumnEm * 10.0);
    const double top = page_.ink_top_row * page_.row_em * page_.ink_top_size;
    // the last row's top, and its glyphs' full height under it
    const double tail = print::kRowEm * body;
    const double bottom = (rows_ + page_.rows_below - 1) * page_.row_em * body + tail;
    return print::place_grid(printer_.paper, printer_.margins,
                             print::Rect{0, top, right, bottom - top}, page_.row_em, tail);
}

void ReportPrinter::begin_copy() {
    out_ = print::Printout(printer_.paper, placement_);
    page_number_ = 0;
    row_ = 0;
}

void ReportPrinter::heading_rows() {
    if (page_number_ > 0) out_.eject();
    ++page_number_;
    out_.set_size(10);
    out_.say(2, POSITIT10(run_.profile.empresa), run_.profile.empresa);
    out_.say(4, 83, "Pag. ");
    out_.say(4, 88, fmt_whole(Decimal::of(page_number_), 3));
    out_.say(5, POSITIT10(title_), title_);
    if (!base::rtrim(run_.selection.xqualforne).empty())
        out_.say(6, 10,
                 "Fornecedor: " + base::pad_right(run_.selection.xqualforne, 18).substr(0, 18));
    out_.say(6, 62, "Data de emissao: ");
    out_.say(6, 79, run_.selection.xqualdatahoje.dmy());
}

void ReportPrinter::page_top() {
    if (page_number_ > 0) out_.eject();
    ++page_number_;
    out_.set_size(10);
    out_.say(2, POSITIT10(run_.profile.empresa), run_.profile.empresa);
    out_.say(4, 83, "Pag. ");
    out_.say(4, 88, fmt_whole(Decimal::of(page_number_), 3));
    out_.say(5, POSITIT10(title_), title_);
}

void ReportPrinter::column_titles() {
    out_.set_size(page_.body_font);
    // The upper row first for every column: printing on a row above the last
    // printed one would start a new page.
    for (const Column& c : columns_)
        if (!c.title_above.empty()) out_.say(page_.title_row - 1, c.col, c.title_above);
    for (const Column& c : columns_)
        if (!c.title.empty()) out_.say(page_.title_row, c.col, c.title);
}

void ReportPrinter::heading() {
    heading_rows();
    column_titles();
    row_ = page_.first_item_row;
}

void ReportPrinter::item_line(const xbase::Table& item) {
    // Where a field runs on into the next column (the stock report's
    // 18-character supplier at 73 meets the price at 88), the fields share
    // the cells as a line printer's overprint did: the later field's glyphs
    // take their cells, its blanks leave the earlier field's glyphs there.
    // Each cell still ends up with one glyph at most: the earlier field is
    // cut where the later one's first glyph stands, and the later one gives
    // up its leading blanks over the earlier one's text.
    std::vector<std::string> texts(columns_.size());
    std::vector<int> starts(columns_.size());
    for (size_t i = 0; i < columns_.size(); ++i) {
        const Column& c = columns_[i];
        starts[i] = c.col;
        if (c.value) texts[i] = format_value(c.value(run_, item), c.form, c.width);
    }
    for (size_t i = 0; i < columns_.size(); ++i) {
        if (!columns_[i].value) continue;
        for (size_t j = 0; j < columns_.size(); ++j) {
            const int next = columns_[j].col;
            const int end = starts[i] + static_cast<int>(texts[i].size());
            if (j == i || !columns_[j].value || next <= starts[i] || next >= end) continue;
            const size_t ink = texts[j].find_first_not_of(' ');
            if (ink == std::string::npos) continue;
            const int first_glyph = next + static_cast<int>(ink);
            if (first_glyph < end) texts[i].resize(static_cast<size_t>(first_glyph - starts[i]));
        }
    }
    for (size_t j = 0; j < columns_.size(); ++j) {
        if (!columns_[j].value) continue;
        for (size_t i = 0; i < columns_.size(); ++i) {
            const int end = starts[i] + static_cast<int>(texts[i].size());
            if (i == j || !columns_[i].value || starts[i] >= starts[j] || end <= starts[j])
                continue;
            const size_t drop = std::min(texts[j].size(), static_cast<size_t>(end - starts[j]));
            texts[j].erase(0, drop);
            starts[j] += static_cast<int>(drop);
        }
    }
    for (size_t i = 0; i < columns_.size(); ++i)
        if (columns_[i].value && !texts[i].empty()) out_.say(row_, starts[i], texts[i]);
}

void ReportPrinter::say_at(int row, int col, std::string_view text) {
    out_.say(row, col, text);
}

bool ReportPrinter::next_row(int rows) {
    row_ += rows;
    if (row_ < rows_ - page_.full_before) return false;
    if (on_full) on_full(*this);
    row_ = 3;
    return true;
}

void ReportPrinter::footnotes(const std::array<std::string, 3>& lines, int first_row) {
    for (int i = 0; i < 3; ++i) {
        const std::string& l = lines[static_cast<size_t>(i)];
        // A blank line still holds its row: it is printed as blanks.
        out_.say(first_row + i, 10, l.empty() ? std::string(1, ' ') : l);
    }
}

bool ReportPrinter::end_copy() {
    if (!printed()) return true;
    std::string job;
    const bool ok =
        run_.print_document(out_.document(), printer_.name, printer_.copies,
                            job_title.empty() ? est::job_title(title_) : job_title, &job);
    if (ok && !job.empty()) jobs_.push_back(job);
    return ok;
}

std::string job_title(std::string_view title) {
    std::string t(base::alltrim(title));
    if (t.size() >= 2 && t.compare(0, 2, "* ") == 0) t.erase(0, 2);
    if (t.size() >= 2 && t.compare(t.size() - 2, 2, " *") == 0) t.erase(t.size() - 2);
    static const char* const kSmall[] = {"DE", "DA", "DO",   "DAS", "DOS",
                                         "E",  "EM", "PARA", "P/",  "C/"};
    std::string out, word;
    bool first = true;
    auto flush = [&] {
        if (word.empty()) return;
        bool small = false;
        for (const char* s : kSmall) small = small || word == s;
        std::string w = word;
        for (size_t i = (!small || first) ? 1 : 0; i < w.size(); ++i)
            if (w[i] >= 'A' && w[i] <= 'Z') w[i] = static_cast<char>(w[i] - 'A' + 'a');
        out += w;
        word.clear();
        first = false;
    };
    for (char c : base::alltrim(t)) {
        if (c == ' ') {
            flush();
            out += ' ';
        } else {
            word += c;
        }
    }
    flush();
    return out;
}

void announce_jobs(Run& r, const std::string& printer, const std::vector<std::string>& jobs,
                   int row) {
    if (jobs.empty()) return;
    std::string text = (jobs.size() == 1 ? "Impresso em " : "Impressos em ") +
                       base::from_utf8(printer) + ": " + jobs.front();
    if (jobs.size() > 1) text += " ... " + jobs.back();
    screen::Screen& s = r.tela();
    const size_t width = static_cast<size_t>(std::max(s.cols() - 2, 10));
    if (text.size() > width) text.resize(width);
    s.clear_line(row);
    s.timed_notice(row, 1, text, 6000);
}

Column selected_price_column(const Run& r, int col) {
    const bool venda = r.selection.xqualpreco == "Venda";
    return {col, venda ? " PR.VENDA" : "PR.COMPRA", Form::Price, 0,
            [venda](const Run& x, const xbase::Table&) {
                return venda ? x.item.yeprve : x.item.yeprco;
            }};
}

}  // namespace est
