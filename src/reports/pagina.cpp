#include "reports/pagina.h"

#include <algorithm>

#include "base/cp1252.h"
#include "telas/telas.h"

namespace est {

namespace {

using base::Decimal;

// A value as a spreadsheet cell of its column: a code is its digits as
// text, a number or date itself, text as text.
print::SheetValue sheet_value(const CellValue& v, Form form) {
    if (const auto* d = std::get_if<Decimal>(&v)) {
        if (form == Form::Code) return d->format(0, ',', '\0');
        return *d;
    }
    if (const auto* date = std::get_if<base::Date>(&v)) return *date;
    return std::get<std::string>(v);
}

// The same into `to`, text into the string it holds (item after item, the
// row's cells keep their storage).
void set_sheet_value(print::SheetValue& to, const CellValue& v, Form form) {
    const auto* text = std::get_if<std::string>(&v);
    auto* held = std::get_if<std::string>(&to);
    if (text != nullptr && held != nullptr)
        held->assign(*text);
    else
        to = sheet_value(v, form);
}

}  // namespace

ReportPrinter::ReportPrinter(Run& run, std::string title, PageSpec page,
                             std::vector<Column> columns, print::PrinterInfo printer, bool preview)
    : run_(run),
      title_(std::move(title)),
      page_(page),
      columns_(std::move(columns)),
      printer_(std::move(printer)),
      rows_(page_rows(page_, printer_.paper)),
      placement_(grid_placement()),
      out_(printer_.paper, placement_),
      // A report without columns (the blank forms) is pages and no table:
      // a spreadsheet printer takes it as PDF.
      sheet_mode_(!preview && print::is_sheet(printer_.format) && !columns_.empty()) {}

ReportPrinter::~ReportPrinter() = default;

void ReportPrinter::set_sheet_heading(std::string note, base::Date issued) {
    sheet_note_ = std::move(note);
    sheet_issued_ = issued;
    sheet_heading_set_ = true;
}

bool ReportPrinter::ready() const {
    return !gave_up_;
}

print::GridPlacement ReportPrinter::grid_placement() const {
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
    if (!keep_) out_.set_sink(to_ != nullptr ? to_ : &sink_);
    job_.reset();
    abandoned_ = false;
    page_number_ = 0;
    row_ = 0;
    started_ = false;
    if (!sheet_mode_) return;
    print::SheetSpec spec;
    spec.title = title_;
    spec.job_title = base::to_utf8(job_title.empty() ? est::job_title(title_) : job_title);
    spec.company = run_.profile.empresa;
    spec.issued = run_.selection.xqualdatahoje;
    if (!base::rtrim(run_.selection.xqualforne).empty())
        spec.note = "Fornecedor: " + std::string(base::rtrim(run_.selection.xqualforne));
    if (sheet_heading_set_) {
        spec.note = sheet_note_;
        spec.issued = sheet_issued_;
    }
    spec.columns = sheet_columns(columns_);
    sheet_.reset();
    gave_up_ = !run_.attempt("IMPRIMIR " + base::from_utf8(printer_.name), [&]() -> base::Status {
        auto job = run_.printers->open_sheet(printer_.name, spec);
        if (!job) return job.status();
        sheet_ = std::move(job).value();
        return base::Status::ok();
    });
}

void ReportPrinter::to_printer(print::Page page) {
    if (abandoned_) return;
    if (!job_) {
        print::PrintOptions options;
        options.copies = printer_.copies;
        options.title = base::to_utf8(job_title.empty() ? est::job_title(title_) : job_title);
        options.date = run_.clock->today().iso();
        abandoned_ = !run_.attempt("IMPRIMIR " + base::from_utf8(printer_.name), [&] {
            auto job = run_.printers->start(printer_.name, out_.document(), options);
            if (!job) return job.status();
            job_ = std::move(job).value();
            return base::Status::ok();
        });
        if (abandoned_) return;
    }
    job_->page(std::move(page));
}

void ReportPrinter::heading_rows() {
    started_ = true;
    if (!pages()) {
        ++page_number_;
        return;
    }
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
    started_ = true;
    if (!pages()) {
        ++page_number_;
        return;
    }
    if (page_number_ > 0) out_.eject();
    ++page_number_;
    out_.set_size(10);
    out_.say(2, POSITIT10(run_.profile.empresa), run_.profile.empresa);
    out_.say(4, 83, "Pag. ");
    out_.say(4, 88, fmt_whole(Decimal::of(page_number_), 3));
    out_.say(5, POSITIT10(title_), title_);
}

void ReportPrinter::column_titles() {
    if (!pages()) return;
    out_.set_size(page_.body_font);
    // The upper row first for every column: printing on a row above the last
    // printed one would start a new page.
    for (const Column& c : columns_)
        if (!c.title_above.empty()) out_.say(page_.title_row - 1, c.col, c.title_above);
    for (const Column& c : columns_)
        if (!c.title.empty()) out_.say(page_.title_row, c.col, c.title);
}

// The titles come second because they switch from the heading's 10 points to the body font, which
// the items then use.
void ReportPrinter::heading() {
    heading_rows();
    column_titles();
    row_ = page_.first_item_row;
}

Row ReportPrinter::row_of(const xbase::Table& item) const {
    Row row;
    row.reserve(columns_.size());
    for (const Column& c : columns_)
        row.push_back(c.value ? c.value(run_, item) : CellValue(std::string()));
    return row;
}

void ReportPrinter::item_line(const xbase::Table& item) {
    if (sheet_mode_ || lay_out) return ReportPrinter::item(row_of(item));
    Row row = row_of(item);
    place_taking(row);
}

void ReportPrinter::item(const Row& values) {
    started_ = true;
    if (sheet_mode_) {
        if (!sheet_) return;
        sheet_row_.resize(std::min(values.size(), columns_.size()));
        for (size_t i = 0; i < sheet_row_.size(); ++i)
            set_sheet_value(sheet_row_[i], values[i], columns_[i].form);
        sheet_->row(sheet_row_);
        return;
    }
    if (lay_out) return lay_out(*this, values);
    place(values);
}

void ReportPrinter::place(const Row& values) {
    std::vector<std::string> texts(columns_.size());
    for (size_t i = 0; i < columns_.size(); ++i) {
        const Column& c = columns_[i];
        if (c.value && i < values.size()) texts[i] = format_value(values[i], c.form, c.width);
    }
    lay_down(texts);
}

void ReportPrinter::place_taking(Row& values) {
    std::vector<std::string> texts(columns_.size());
    for (size_t i = 0; i < columns_.size(); ++i) {
        const Column& c = columns_[i];
        if (!c.value || i >= values.size()) continue;
        auto* t = std::get_if<std::string>(&values[i]);
        if (t != nullptr && c.form == Form::Text && c.width > 0 &&
            t->size() == static_cast<size_t>(c.width))
            texts[i] = std::move(*t);  // what format_value would make of it
        else
            texts[i] = format_value(values[i], c.form, c.width);
    }
    lay_down(texts);
}

void ReportPrinter::lay_down(std::vector<std::string>& texts) {
    // Where a field runs on into the next column (the stock report's
    // 18-character supplier at 73 meets the price at 88), the fields share
    // the cells as a line printer's overprint did: the later field's glyphs
    // take their cells, its blanks leave the earlier field's glyphs there.
    // Each cell still ends up with one glyph at most: the earlier field is
    // cut where the later one's first glyph stands (the later one's blanks
    // over it print nothing).
    const size_t n = columns_.size();
    // Where each field's first glyph stands (-1: blanks only, or no value).
    std::vector<int> first_glyph(n, -1);
    for (size_t i = 0; i < n; ++i) {
        if (!columns_[i].value) continue;
        const size_t ink = texts[i].find_first_not_of(' ');
        if (ink != std::string::npos) first_glyph[i] = columns_[i].col + static_cast<int>(ink);
    }
    for (size_t i = 0; i < n; ++i) {
        if (!columns_[i].value) continue;
        const int start = columns_[i].col;
        for (size_t j = 0; j < n; ++j) {
            const int next = columns_[j].col;
            const int end = start + static_cast<int>(texts[i].size());
            if (j == i || !columns_[j].value || next <= start || next >= end) continue;
            if (first_glyph[j] < 0 || first_glyph[j] >= end) continue;
            texts[i].resize(static_cast<size_t>(first_glyph[j] - start));
            // a field cut before its first glyph is blanks only now
            if (first_glyph[i] >= first_glyph[j]) first_glyph[i] = -1;
        }
    }
    for (size_t i = 0; i < n; ++i)
        if (columns_[i].value && !texts[i].empty())
            out_.say(row_, columns_[i].col, std::move(texts[i]));
}

void ReportPrinter::summary_line(const std::vector<SummaryCell>& cells) {
    started_ = true;
    if (pages()) {
        for (const SummaryCell& c : cells)
            out_.say(row_, c.col, format_value(c.value, c.form, c.width));
        return;
    }
    if (!sheet_) return;
    // The cells of a column: one number or date stays itself; anything
    // else is the printed texts joined by a blank.
    std::vector<print::SheetCell> out;
    for (size_t col = 0; col < columns_.size(); ++col) {
        std::vector<const SummaryCell*> here;
        for (const SummaryCell& c : cells)
            if (c.column == static_cast<int>(col)) here.push_back(&c);
        if (here.empty()) continue;
        print::SheetCell sc;
        sc.column = col;
        if (here.size() == 1 && !std::holds_alternative<std::string>(here[0]->value)) {
            sc.value = sheet_value(here[0]->value, here[0]->form);
            sc.sum = here[0]->sum;
        } else {
            std::string text;
            for (const SummaryCell* c : here) {
                std::string t(base::rtrim(format_value(c->value, c->form, c->width)));
                const size_t lead = t.find_first_not_of(' ');
                if (lead == std::string::npos) continue;
                if (!text.empty()) text += ' ';
                text += t.substr(lead);
            }
            sc.value = text;
        }
        out.push_back(std::move(sc));
    }
    sheet_->summary(out);
}

void ReportPrinter::say_at(int row, int col, std::string_view text) {
    if (pages()) out_.say(row, col, text);
}

void ReportPrinter::set_font(double points) {
    out_.set_size(points);
}

bool ReportPrinter::next_row(int rows) {
    row_ += rows;
    // For a 60-row page that is full 4 rows before its end, the limit is row 56: from 55 an
    // advance of 2 gives 57 and closes the page.
    if (row_ < rows_ - page_.full_before) return false;
    // The hook runs while row_ still holds the position on the full page. The 3 set afterwards
    // marks a page that is closed and whose successor has no heading yet.
    if (on_full) on_full(*this);
    row_ = 3;
    return true;
}

void ReportPrinter::footnotes(const std::array<std::string, 3>& lines, int first_row) {
    if (!pages()) {
        if (sheet_) sheet_->footer({lines.begin(), lines.end()});
        return;
    }
    for (int i = 0; i < 3; ++i) {
        const std::string& l = lines[static_cast<size_t>(i)];
        // A blank line still holds its row: it is printed as blanks.
        out_.say(first_row + i, 10, l.empty() ? std::string(1, ' ') : l);
    }
}

bool ReportPrinter::end_copy() {
    if (sheet_mode_) {
        // A spreadsheet is written even when no item passed: its title row
        // alone says so. A failure while it streamed cannot be retried
        // without running the report again: the handler is told once.
        if (!sheet_) return false;
        std::unique_ptr<print::SheetJob> job = std::move(sheet_);
        base::Status st = job->finish();
        if (st) return true;
        run_.report(st, "IMPRIMIR " + base::from_utf8(printer_.name));
        return false;
    }
    if (!printed()) return true;
    if (keep_) return true;
    out_.flush();
    if (to_ != nullptr) return true;
    if (abandoned_ || !job_) return false;
    bool ok =
        run_.attempt("IMPRIMIR " + base::from_utf8(printer_.name), [&] { return job_->finish(); });
    if (ok) {
        const std::string job = base::from_utf8(job_->name());
        if (!job.empty()) jobs_.push_back(job);
    }
    job_.reset();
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

}  // namespace est
