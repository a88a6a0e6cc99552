// The price list `lisprest`: the items of the report selection with one
// price (purchase or sale) or two sale prices (cash and credit), optionally
// raised or lowered by a list percentage, split by group, with per-measure
// and per-unit prices in wholesale installations; copies each their own
// print job, three footnote lines at the foot of every page.
//
// Page layout of its own (not the standard heading):
//   header (first page of each copy, when asked), in 10 points on Letter
//   and 11 on A4: company row 2, title row 4, "Ref." code row 5 (list
//   percentage not 0), supplier and date row 6; the page-number line on row
//   7 of a first page with header, row 1 without, row 4 of every later page;
//   column titles two rows below it, the first item two rows below them;
//   footnote lines on the page's last three rows (58-60 on Letter, 64-66 on
//   A4). A page is full once the body row reaches 4 rows before its last; a
//   later page begins by itself when its page-number line is printed above
//   the footnotes of the page before.
#pragma once

#include <array>
#include <string>

#include "base/decimal.h"
#include "reports/pagina.h"
#include "reports/relatorio.h"
#include "run/run.h"

namespace est {

// The menu function.
void lisprest(Run& run);

// ---- price arithmetic (exact decimals, half away from zero) -----------------

// The sale price raised (pct > 0) or lowered (pct < 0) by the list
// percentage: sale x (100 + pct) / 100 rounded to 2 decimals; the sale price
// as it is when pct is 0.
base::Decimal list_sale_price(const base::Decimal& sale, const base::Decimal& pct);
// The second price of a two-price list from the list sale price: with cash
// sale prices (`usaprvenda` "V") the credit price, list x (100 + pct) / 100;
// with credit sale prices ("P") the cash price, list x (100 - pct) / 100;
// rounded to 2 decimals.
base::Decimal other_price(const base::Decimal& list_price, const base::Decimal& pct,
                          bool cash_sale_prices);
// The coded reference of a list percentage printed after "Ref.": "YAX"
// (raise) or "YDX" (cut), the whole part of |pct|, "P" and its hundredths
// as two digits: 12,5 -> "YAX12P50", -7,05 -> "YDX7P05". Empty for 0.
std::string ref_code(const base::Decimal& pct);

// ---- the pages ----------------------------------------------------------------

// The list's page-table row: 60 body rows, 66 on A4, full 4 rows before
// the end. On A4 the grid starts higher than the usual 18 points: rows 0 to
// 66 of 11 points take 834,9 of the sheet's 841,9 points, so they are
// centred on it (3,5 points); row 0 stays empty, so the text keeps some 16
// points clear of both edges and the last footnote line stays on the paper.
PageSpec lisprest_page();

// The answers of one run.
struct PriceListAnswers {
    base::Decimal pct;         // list percentage on the sale price
    int prices = 1;            // 1 or 2
    base::Decimal second_pct;  // credit surcharge ("V") or cash discount ("P")
    bool by_group = false;
    bool header = false;
    std::array<std::string, 3> footnotes{std::string(50, ' '), std::string(50, ' '),
                                         std::string(50, ' ')};
    bool commission = false;  // "% COM.VEND." instead of the bar code
};

// The list's columns and its hooks on the report module's printer, one copy
// at a time: the items come through the item work variables (LEREGESTOQ).
//
// The columns, in order: the group (a list by group: a column, so that the
// rows stay sortable; the page prints it as a heading where it changes),
// code, name, bar code or commission percentage (one price) and the price,
// or the cash and credit prices (two prices), the unit, and in wholesale
// installations the measure and its price, the dividing factor and the
// price of one (one price) or the two prices of one (two prices). A value
// the page leaves out is an empty text.
class PriceListPages {
  public:
    explicit PriceListPages(const PriceListAnswers& answers) : a_(answers) {}
    // The columns for the run's profile and selection and the answers.
    std::vector<Column> columns(const Run& run);
    // A new copy: header not printed yet, no current group.
    void begin_copy();
    // When a page is due: the header on the copy's first page, then the
    // page-number line and the column titles.
    void heading(ReportPrinter& pr);
    // An item line on the page: the group heading when the group changes,
    // the item's lines, and the page-full rule (footnotes through on_full).
    void lay_out(ReportPrinter& pr, const Row& row);
    // The footnote lines on the page's last three rows.
    void footnotes(ReportPrinter& pr);
    // After the last item: the footnotes, unless they closed the page.
    void after_last(ReportPrinter& pr);

  private:
    void header(ReportPrinter& pr);
    void one_price_item(ReportPrinter& pr, const Row& row);
    void two_price_item(ReportPrinter& pr, const Row& row);

    // Where each value stands in a row (-1: no such column).
    struct Places {
        int group = -1, code = -1, name = -1, third = -1, price = -1, second = -1, unit = -1,
            measure = -1, measure_price = -1, factor = -1, unit_price = -1, unit_second = -1;
    };
    using Getter = CellValue (*)(const Run&, const PriceListAnswers&);
    std::vector<Getter> getters_;  // the columns' values, in column order
    Places at_;

    const PriceListAnswers& a_;
    bool header_done_ = false;
    bool have_group_ = false;
    std::string group_;
};

// The price list as an item report: its screens, questions and page hooks
// over `answers` and `pages`, which must outlive it.
ItemReport price_list_report(PriceListAnswers& answers, PriceListPages& pages);

}  // namespace est
