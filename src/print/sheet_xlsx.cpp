// The .xlsx writer of spreadsheet jobs, on libxlsxwriter.
//
// libxlsxwriter opens the file by name when the workbook is closed; it is
// given the job's temporary (created exclusively by open_job) as
// /proc/self/fd/N, so it writes into that very file and never follows a
// name someone could have replaced. In constant-memory mode each row is
// flushed to a temporary file (in the printer's folder: the same disk as
// the job) when the next row begins, so rows go strictly top to bottom.
// Column widths and the auto filter are settings of the sheet, written when
// the workbook closes, so they are set last, from the widths seen. The
// cells are written on a thread of the job's own, fed with batches of rows
// (at most a few thousand rows wait), while the report reads its next items;
// the workbook is closed (and compressed) on the caller's thread once that
// thread has written the last of them.
#include <xlsxwriter.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/cp1252.h"
#include "print/job_file.h"
#include "print/sheet.h"

namespace print {

namespace {

// Widths in characters: the widest cell of a column plus a margin, within
// these bounds.
constexpr double kMinWidth = 4;
constexpr double kMaxWidth = 60;
// A page header or footer holds at most 255 characters.
constexpr size_t kHeaderMax = 255;
// A sheet name has at most 31 characters.
constexpr size_t kSheetNameMax = 31;

std::string column_letters(size_t col) {
    std::string s;
    for (size_t n = col + 1; n > 0; n = (n - 1) / 26) s.insert(s.begin(), char('A' + (n - 1) % 26));
    return s;
}

// The nearest double: the units and the power of ten are exact doubles
// (below 2^53), and one IEEE division rounds their quotient correctly.
double to_double(const base::Decimal& d) {
    static constexpr double kPow10[] = {1,    1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8, 1e9,
                                        1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18};
    const int scale = d.scale();
    const int64_t units = d.scaled_units(scale);
    if (scale >= 0 && scale <= 18 && units > -(int64_t(1) << 53) && units < (int64_t(1) << 53))
        return static_cast<double>(units) / kPow10[scale];
    return std::strtod(d.str().c_str(), nullptr);
}

// The characters of `d` shown with `places` decimals (and thousands
// separators): the column width it needs.
size_t shown_chars(const base::Decimal& d, int places, bool thousands) {
    int64_t whole = d.whole();
    size_t digits = 1;
    for (int64_t w = whole < 0 ? -whole : whole; w >= 10; w /= 10) ++digits;
    size_t n = digits + (d.sign() < 0 ? 1 : 0) + (places > 0 ? static_cast<size_t>(places) + 1 : 0);
    if (thousands) n += (digits - 1) / 3;
    return n;
}

// Header and footer text: '&' starts a code there, so it is doubled.
std::string header_text(std::string_view utf8) {
    std::string s;
    for (char c : utf8) {
        s.push_back(c);
        if (c == '&') s.push_back('&');
    }
    return s;
}

// `s` cut to at most `max` bytes, never inside a UTF-8 character or
// between the two characters of "&&".
std::string cut_header(std::string s, size_t max) {
    if (s.size() <= max) return s;
    size_t n = max;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    size_t amps = 0;
    while (amps < n && s[n - 1 - amps] == '&') ++amps;
    if (amps % 2 == 1) --n;
    s.resize(n);
    return s;
}

// The report's title without its stars, without the characters a sheet
// name may not hold ([ ] : * ? / \), cut to leave room for " (n)".
std::string sheet_base_name(const std::string& title) {
    std::string s;
    for (char c : title) {
        if (std::string_view("[]:*?/\\'").find(c) != std::string_view::npos) continue;
        if (c == ' ' && (s.empty() || s.back() == ' ')) continue;
        s.push_back(c);
    }
    while (!s.empty() && s.back() == ' ') s.pop_back();
    if (s.empty()) s = "Planilha";
    if (s.size() > kSheetNameMax - 5) s.resize(kSheetNameMax - 5);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

class XlsxJob : public SheetJob {
  public:
    XlsxJob(JobFile job, const SheetSpec& spec) : job_(std::move(job)), spec_(spec) {
        widths_.assign(spec_.columns.size(), kMinWidth);
        base_name_ = sheet_base_name(sheet_title(spec_.title));
        const std::string file = "/proc/self/fd/" + std::to_string(job_.fd);
        lxw_workbook_options o{};
        o.constant_memory = LXW_TRUE;
        // libxlsxwriter's own temporaries go into the folder this job opened,
        // by its descriptor: no link put in its place is followed.
        tmpdir_ = "/proc/self/fd/" + std::to_string(job_.dir);
        o.tmpdir = tmpdir_.data();
        wb_ = workbook_new_opt(file.c_str(), &o);
        if (wb_ == nullptr) {
            fail("workbook_new", LXW_ERROR_MEMORY_MALLOC_FAILED);
            return;
        }
        title_fmt_ = workbook_add_format(wb_);
        format_set_bold(title_fmt_);
        format_set_bottom(title_fmt_, LXW_BORDER_THIN);
        // One format per number format: libxlsxwriter keeps the style index
        // only in the first of several equal formats and looks the others up
        // by a hash of all their properties in every cell they are given.
        for (const SheetColumn& c : spec_.columns) {
            if (c.kind == SheetKind::Number) {
                std::string nf = c.thousands ? "#,##0" : "0";
                if (c.decimals > 0) nf += "." + std::string(static_cast<size_t>(c.decimals), '0');
                formats_.push_back(num_format(nf));
            } else if (c.kind == SheetKind::Date) {
                formats_.push_back(num_format(c.short_date ? "dd/mm/yy" : "dd/mm/yyyy"));
            } else {
                formats_.push_back(nullptr);  // text: the default style
            }
        }
        // A number or date in a column of another kind keeps its own look.
        number_fmt_ = num_format("#,##0.00");
        date_fmt_ = num_format("dd/mm/yyyy");
        std::string title = sheet_title(spec_.title), company = sheet_text(spec_.company);
        props_title_ = title;
        props_company_ = company;
        lxw_doc_properties props{};
        props.title = props_title_.data();
        props.company = props_company_.data();
        workbook_set_properties(wb_, &props);
        // A header holds at most 255 characters: the note goes first, then
        // the company is cut.
        const std::string right =
            spec_.issued.empty() ? "" : "&RData de emissao: " + spec_.issued.dmy();
        const std::string centre = "&C" + header_text(title);
        std::string left = "&L" + header_text(company);
        if (!spec_.note.empty()) left += "\n" + header_text(sheet_text(spec_.note));
        if (left.size() + centre.size() + right.size() > kHeaderMax)
            left = "&L" + header_text(company);
        header_ = left + centre + right;
        if (header_.size() > kHeaderMax) header_ = cut_header(centre, kHeaderMax);
        new_sheet();
        if (wb_ != nullptr) writer_ = std::thread([this] { write_batches(); });
    }

    ~XlsxJob() override {
        stop_writer();
        if (wb_ != nullptr) {
            // Given up before finish: the workbook's memory and temporary
            // files go, the job's temporary with it.
            lxw_workbook_free(wb_);
            wb_ = nullptr;
        }
        discard_job(job_);
    }

    // The rows go to the writer thread in batches, so that the report reads
    // its next items while the sheet's XML of the last ones is written. A
    // batch holds its rows' cells flat, their text in one buffer, and goes
    // back to the report's side once written: handing a row over allocates
    // nothing.
    void row(const std::vector<SheetValue>& values) override {
        if (summary_handed_) return;
        const size_t n = spec_.columns.size();
        for (size_t c = 0; c < n; ++c) {
            Cell& cell = batch_.cells.emplace_back();
            if (c >= values.size()) continue;
            const SheetValue& v = values[c];
            if (const auto* t = std::get_if<std::string>(&v)) {
                cell.kind = Cell::Text;
                cell.at = batch_.text.size();
                cell.size = t->size();
                batch_.text += *t;
            } else if (const auto* d = std::get_if<base::Decimal>(&v)) {
                cell.kind = Cell::Number;
                cell.number = *d;
            } else if (const auto* date = std::get_if<base::Date>(&v)) {
                cell.kind = Cell::Date;
                cell.date = *date;
            }
        }
        ++batch_.rows;
        ++handed_rows_;
        if (batch_.rows >= kBatchRows) hand_over();
    }

    void summary(const std::vector<SheetCell>& cells) override {
        summary_handed_ = true;
        batch_.summaries.push_back(cells);
        hand_over();
    }

  private:
    static constexpr size_t kBatchRows = 1024;
    static constexpr size_t kBatchesQueued = 4;

    // A cell of an item row on its way to the writer.
    struct Cell {
        enum Kind : uint8_t { Blank, Text, Number, Date } kind = Blank;
        size_t at = 0, size = 0;  // Text: its bytes in Batch::text (Windows-1252)
        base::Decimal number;
        base::Date date;
    };
    // Item rows (a cell per column each) and then the lines below the items.
    struct Batch {
        std::vector<Cell> cells;
        std::string text;
        size_t rows = 0;
        std::vector<std::vector<SheetCell>> summaries;
        bool empty() const { return rows == 0 && summaries.empty(); }
        void clear() {
            cells.clear();
            text.clear();
            rows = 0;
            summaries.clear();
        }
    };

    void hand_over() {
        if (!writer_.joinable()) {
            batch_.clear();  // no workbook: the job fails at finish, its rows go nowhere
            return;
        }
        if (batch_.empty()) return;
        std::unique_lock<std::mutex> lock(mu_);
        room_.wait(lock, [&] { return queue_.size() < kBatchesQueued; });
        queue_.push_back(std::move(batch_));
        batch_.clear();
        if (!spare_.empty()) {
            batch_ = std::move(spare_.back());
            spare_.pop_back();
        }
        ready_.notify_one();
    }

    void stop_writer() {
        if (!writer_.joinable()) return;
        hand_over();
        {
            std::lock_guard<std::mutex> lock(mu_);
            closing_ = true;
        }
        ready_.notify_one();
        writer_.join();
    }

    void write_batches() {
        Batch b;
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(mu_);
                if (b.cells.capacity() > 0) {
                    b.clear();
                    spare_.push_back(std::move(b));
                }
                b = Batch();
                ready_.wait(lock, [&] { return !queue_.empty() || closing_; });
                if (queue_.empty()) return;
                b = std::move(queue_.front());
                queue_.pop_front();
                room_.notify_one();
            }
            const size_t n = spec_.columns.size();
            for (size_t r = 0; r < b.rows; ++r) do_row(b.cells.data() + r * n, b.text);
            for (const std::vector<SheetCell>& cells : b.summaries) do_summary(cells);
        }
    }

    void do_row(const Cell* cells, std::string_view text) {
        if (!ok() || summary_started_) return;
        if (next_row_ >= kSheetRows) new_sheet();
        if (!ok()) return;
        for (size_t c = 0; c < spec_.columns.size(); ++c) {
            const Cell& cell = cells[c];
            switch (cell.kind) {
                case Cell::Blank:
                    break;
                case Cell::Text:
                    write_text(next_row_, c, text.substr(cell.at, cell.size));
                    break;
                case Cell::Number:
                    write_number(next_row_, c, cell.number);
                    break;
                case Cell::Date:
                    write_date(next_row_, c, cell.date);
                    break;
            }
        }
        ++rows_;
        ++sheet_rows_.back();
        ++next_row_;
    }

    void do_summary(const std::vector<SheetCell>& cells) {
        if (!ok()) return;
        if (!summary_started_) {
            // The filter now, while the last item row is the sheet's last
            // row: constant-memory mode takes no setting of a row above the
            // one being written.
            settle(ws_, sheet_rows_.back());
            summary_started_ = true;
            ++next_row_;  // one blank row between the items and their totals
        }
        if (next_row_ >= kSheetRows) new_sheet();
        if (!ok()) return;
        for (const SheetCell& cell : cells) {
            if (cell.column >= spec_.columns.size()) continue;
            if (cell.sum && rows_ > 0 && std::holds_alternative<base::Decimal>(cell.value)) {
                const std::string formula = sum_formula(cell.column);
                const base::Decimal& v = std::get<base::Decimal>(cell.value);
                check("write_formula", worksheet_write_formula_num(
                                           ws_, next_row_, static_cast<lxw_col_t>(cell.column),
                                           formula.c_str(), formats_[cell.column], to_double(v)));
                widen(cell.column, shown_chars(v, spec_.columns[cell.column].decimals,
                                               spec_.columns[cell.column].thousands));
            } else {
                write(next_row_, cell.column, cell.value);
            }
        }
        ++next_row_;
    }

  public:
    void footer(const std::vector<std::string>& lines) override {
        std::string text;
        for (const std::string& l : lines) {
            std::string t = sheet_text(l);
            if (t.empty()) continue;
            if (!text.empty()) text += "\n";
            text += header_text(t);
        }
        footer_ = text.empty() ? std::string() : "&L" + text;
        footer_ = cut_header(footer_, kHeaderMax);
    }

    uint64_t rows() const override { return handed_rows_; }

    base::Status finish(std::string* path) override {
        stop_writer();
        if (wb_ == nullptr) return error_;
        if (ok()) {
            if (!summary_started_) settle(ws_, sheet_rows_.back());
            // Widths are column settings, free of the row order: the widest
            // cell of every sheet counts for all of them.
            for (lxw_worksheet* ws : sheets_) {
                widths(ws);
                set_footer(ws);
            }
        }
        lxw_error e = workbook_close(wb_);
        wb_ = nullptr;
        if (e != LXW_NO_ERROR) fail("workbook_close", e);
        if (!ok()) {
            discard_job(job_);
            return error_;
        }
        return publish_job(job_, ".xlsx", path);
    }

  private:
    bool ok() const { return error_.is_ok(); }

    lxw_format* num_format(const std::string& nf) {
        for (const auto& [text, f] : num_formats_)
            if (text == nf) return f;
        lxw_format* f = workbook_add_format(wb_);
        format_set_num_format(f, nf.c_str());
        num_formats_.emplace_back(nf, f);
        return f;
    }

    void fail(const char* op, lxw_error e) {
        if (!ok()) return;
        error_ = base::Status::error(base::Code::IOError, std::string("xlsx ") + op,
                                     job_.tmp_shown(), 0, lxw_strerror(e));
    }
    void check(const char* op, lxw_error e) {
        if (e != LXW_NO_ERROR) fail(op, e);
    }

    void new_sheet() {
        if (!sheets_.empty() && !summary_started_) settle(ws_, sheet_rows_.back());
        std::string name = base_name_;
        if (!sheets_.empty()) name += " (" + std::to_string(sheets_.size() + 1) + ")";
        ws_ = workbook_add_worksheet(wb_, name.c_str());
        if (ws_ == nullptr) return fail("add_worksheet", LXW_ERROR_MEMORY_MALLOC_FAILED);
        sheets_.push_back(ws_);
        names_.push_back(name);
        sheet_rows_.push_back(0);
        check("set_header", worksheet_set_header(ws_, header_.c_str()));
        worksheet_freeze_panes(ws_, 1, 0);
        worksheet_set_landscape(ws_);
        check("repeat_rows", worksheet_repeat_rows(ws_, 0, 0));
        for (size_t c = 0; c < spec_.columns.size(); ++c) {
            const std::string t = sheet_title(spec_.columns[c].title);
            check("write_string",
                  worksheet_write_string(ws_, 0, static_cast<lxw_col_t>(c), t.c_str(), title_fmt_));
            widen(c, base::from_utf8(t).size());
        }
        next_row_ = 1;
    }

    // The auto filter over the title row and the item rows of a sheet.
    void settle(lxw_worksheet* ws, uint32_t data_rows) {
        if (!spec_.columns.empty())
            check("autofilter",
                  worksheet_autofilter(ws, 0, 0, data_rows,
                                       static_cast<lxw_col_t>(spec_.columns.size() - 1)));
    }

    void widths(lxw_worksheet* ws) {
        for (size_t c = 0; c < widths_.size(); ++c)
            check("set_column",
                  worksheet_set_column(ws, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c),
                                       widths_[c], nullptr));
    }

    void set_footer(lxw_worksheet* ws) {
        if (!footer_.empty()) check("set_footer", worksheet_set_footer(ws, footer_.c_str()));
    }

    void widen(size_t col, size_t chars) {
        if (col >= widths_.size()) return;
        widths_[col] = std::clamp(static_cast<double>(chars) + 2, widths_[col], kMaxWidth);
    }

    void write(uint32_t row, size_t col, const SheetValue& v) {
        if (const auto* t = std::get_if<std::string>(&v))
            write_text(row, col, *t);
        else if (const auto* d = std::get_if<base::Decimal>(&v))
            write_number(row, col, *d);
        else if (const auto* date = std::get_if<base::Date>(&v))
            write_date(row, col, *date);
    }

    void write_text(uint32_t row, size_t col, std::string_view cp1252) {
        sheet_text_to(utf8_, cp1252);
        if (utf8_.empty()) return;
        check("write_string", worksheet_write_string(ws_, row, static_cast<lxw_col_t>(col),
                                                     utf8_.c_str(), nullptr));
        widen(col, base::rtrim(cp1252).size());
    }

    void write_number(uint32_t row, size_t col, const base::Decimal& d) {
        const SheetColumn& sc = spec_.columns[col];
        lxw_format* f = sc.kind == SheetKind::Number ? formats_[col] : number_fmt_;
        check("write_number",
              worksheet_write_number(ws_, row, static_cast<lxw_col_t>(col), to_double(d), f));
        const int places = sc.kind == SheetKind::Number ? sc.decimals : 2;
        widen(col, shown_chars(d, places, sc.kind == SheetKind::Number && sc.thousands));
    }

    void write_date(uint32_t row, size_t col, base::Date date) {
        if (date.empty()) return;
        const SheetColumn& sc = spec_.columns[col];
        lxw_datetime dt{date.year(), date.month(), date.day(), 0, 0, 0};
        lxw_format* f = sc.kind == SheetKind::Date ? formats_[col] : date_fmt_;
        check("write_datetime",
              worksheet_write_datetime(ws_, row, static_cast<lxw_col_t>(col), &dt, f));
        widen(col, sc.short_date ? 8 : 10);
    }

    // SUM over the column's item cells of every sheet.
    std::string sum_formula(size_t col) const {
        const std::string letters = column_letters(col);
        std::string f = "SUM(";
        bool first = true;
        for (size_t s = 0; s < sheets_.size(); ++s) {
            if (sheet_rows_[s] == 0) continue;
            if (!first) f += ",";
            first = false;
            if (sheets_.size() > 1) f += "'" + names_[s] + "'!";
            f += letters + "2:" + letters + std::to_string(sheet_rows_[s] + 1);
        }
        return f + ")";
    }

    JobFile job_;
    SheetSpec spec_;
    std::string tmpdir_, props_title_, props_company_, header_, footer_, base_name_;
    lxw_workbook* wb_ = nullptr;
    lxw_worksheet* ws_ = nullptr;
    std::vector<lxw_worksheet*> sheets_;
    std::vector<std::string> names_;
    std::vector<uint32_t> sheet_rows_;  // item rows of each sheet
    lxw_format* title_fmt_ = nullptr;
    lxw_format* number_fmt_ = nullptr;
    lxw_format* date_fmt_ = nullptr;
    std::vector<lxw_format*> formats_;  // by column
    std::vector<std::pair<std::string, lxw_format*>> num_formats_;
    std::vector<double> widths_;
    std::string utf8_;  // a text cell as written (writer thread)
    uint32_t next_row_ = 0;
    uint64_t rows_ = 0;  // written (writer thread)
    bool summary_started_ = false;
    base::Status error_;
    // The hand-over to the writer thread. Everything above is the writer's
    // while it runs; the caller's side keeps the batch it fills.
    Batch batch_;
    uint64_t handed_rows_ = 0;
    bool summary_handed_ = false;
    std::mutex mu_;
    std::condition_variable ready_, room_;
    std::deque<Batch> queue_;
    std::vector<Batch> spare_;  // written batches, for the report's side to fill again
    bool closing_ = false;
    std::thread writer_;
};

}  // namespace

std::unique_ptr<SheetJob> make_xlsx_job(JobFile job, const SheetSpec& spec) {
    return std::make_unique<XlsxJob>(std::move(job), spec);
}

}  // namespace print
