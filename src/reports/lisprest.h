// The price list `lisprest`: the items of the report selection with one
// price (purchase or sale) or two sale prices (cash and credit), optionally
// raised or lowered by a list percentage, split by group, with per-measure
// and per-unit prices for wholesale installations.
//
// Page layout of its own (not the standard heading):
//   header (first page of each copy, when asked): company row 2, title row
//   4, "Ref." code row 5 (list percentage not 0), supplier and date row 6;
//   page-number line on row 7 of a first page with header, row 1 without,
//   row 4 of every later page; column titles two rows below it, first item
//   two rows below the titles; footnote lines on the page's last three rows
//   (58-60 on Letter, 64-66 on A4). A later page begins by printing its
//   page-number line above the footnotes of the page before.
#pragma once

#include <array>
#include <string>

#include "base/date.h"
#include "base/decimal.h"
#include "print/printout.h"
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

// ---- one copy of the list -------------------------------------------------

// The answers of one run.
struct PriceListAnswers {
    base::Decimal pct;         // list percentage on the sale price
    int prices = 1;            // 1 or 2
    base::Decimal second_pct;  // credit surcharge ("V") or cash discount ("P")
    bool by_group = false;
    int copies = 1;
    bool header = false;
    std::array<std::string, 3> footnotes;  // 50 characters each
    bool commission = false;               // "% COM.VEND." instead of the bar code
    bool purchase = false;                 // one price: the purchase price ("Compra")
};

// What the header shows besides the company name.
struct PriceListHeading {
    std::string empresa;
    std::string fornecedor;  // 18 characters; blank: no supplier line
    base::Date emissao;
};

// Page rows of the list (the body row at which the footnotes stand) and its
// font for a paper: 60 rows at 10 points on Letter, 66 at 11 on A4; any
// other paper 60 rows in the starting font (font 0, 10 points).
// The grid's top margin: the usual 18 points where rows 0 to `rows` fit
// below it, else what centres them on the sheet. 67 rows at 11 points take
// 834.9 of A4's 841.9 points, so the A4 list starts 3.5 points from the
// edge; row 0 stays empty, so its text still keeps some 16 points clear of
// both edges, and the last footnote line is not lost below the paper.
struct PriceListPage {
    int rows = 60;
    double font = 0;
    double margin_top = 18;
};
PriceListPage price_list_page(const print::Paper& paper);

// One copy: the items come one by one through the item work variables
// (LEREGESTOQ); finish() after the last one.
class PriceListCopy {
  public:
    // `out` is made with price_list_page()'s margin for its paper.
    PriceListCopy(const Run& run, const PriceListAnswers& answers, const PriceListHeading& heading,
                  print::Printout& out);
    // The item now in the work variables.
    void item();
    // The footnotes of the last page, unless they closed it already.
    void finish();
    bool printed() const { return printed_; }

  private:
    void header();
    void page_number_line();
    void one_price_item();
    void two_price_item();
    void footnotes();

    const Run& r_;
    const PriceListAnswers& a_;
    const PriceListHeading& h_;
    print::Printout& out_;
    PriceListPage page_;
    int row_ = 0;  // the body row
    int page_number_ = 0;
    bool header_done_ = false;
    bool number_due_ = true;
    bool printed_ = false;
    bool have_group_ = false;
    std::string group_;
};

}  // namespace est
