/*
 * Builds column descriptions for reports and translates such descriptions into typed spreadsheet
 * columns. The builders store a small function in each column, which fetches the value from
 * whatever Run and table it is handed when called, so nothing is read while the columns are being
 * built. The translation looks only at positions, titles and forms, and gives one spreadsheet
 * column per report column in the same order, so an index means the same column in both.
 */
#include "reports/colunas.h"

#include "base/cp1252.h"
#include "items/estoque.h"

namespace est {

std::vector<print::SheetColumn> sheet_columns(const std::vector<Column>& columns) {
    std::vector<print::SheetColumn> out;
    for (size_t i = 0; i < columns.size(); ++i) {
        const Column& c = columns[i];
        // The title printed above this column, or above one to its left
        // whose text reaches over this column's start.
        std::string above = c.title_above;
        // A column's own upper title wins; otherwise the first match in vector order ends the
        // search. "MES  0" at column 60 covers 60 to 65, so a title starting at 64 takes it and
        // one at 66 does not. Trailing blanks are trimmed so that padding does not extend the
        // reach.
        for (size_t j = 0; above.empty() && j < columns.size(); ++j) {
            const Column& o = columns[j];
            if (j != i && !o.title_above.empty() && o.col < c.col &&
                o.col + static_cast<int>(base::rtrim(o.title_above).size()) > c.col)
                above = o.title_above;
        }
        print::SheetColumn sc;
        sc.title = above.empty() ? c.title : above + " " + c.title;
        switch (c.form) {
            case Form::Whole:
                sc.kind = print::SheetKind::Number;
                break;
            case Form::Price:
            case Form::Value:
                sc.kind = print::SheetKind::Number;
                sc.decimals = 2;
                sc.thousands = true;
                break;
            case Form::Percent:
                sc.kind = print::SheetKind::Number;
                sc.decimals = 2;
                break;
            case Form::UnitPrice:
                sc.kind = print::SheetKind::Number;
                sc.decimals = 4;
                sc.thousands = true;
                break;
            case Form::ShortDate:
                sc.kind = print::SheetKind::Date;
                sc.short_date = true;
                break;
            case Form::LongDate:
                sc.kind = print::SheetKind::Date;
                break;
            // These keep the default kind, so codes are not marked as numbers although their cells
            // hold a Decimal.
            case Form::Text:
            case Form::Code:
            case Form::Leader:
                break;
        }
        out.push_back(std::move(sc));
    }
    return out;
}

std::vector<Column> code_name_unit(int code_col, int name_col, int unit_col, ItemFrom from,
                                   std::vector<Column> rest) {
    std::vector<Column> out;
    if (from == ItemFrom::WorkVariables) {
        out = {{code_col, "CODIGO", Form::Code, 6,
                [](const Run& x, const xbase::Table&) { return x.item.yecodi; }},
               {name_col, "PRODUTO", Form::Text, 40,
                [](const Run& x, const xbase::Table&) { return x.item.yenome; }},
               {unit_col, "UNIDADE", Form::Text, 12,
                [](const Run& x, const xbase::Table&) { return x.item.yeunid; }}};
    } else {
        out = {{code_col, "CODIGO", Form::Code, 6,
                [](const Run&, const xbase::Table& t) { return t.get_decimal(kEcodi); }},
               {name_col, "PRODUTO", Form::Text, 40,
                [](const Run&, const xbase::Table& t) { return t.get_text(kEnome); }},
               {unit_col, "UNIDADE", Form::Text, 12,
                [](const Run&, const xbase::Table& t) { return t.get_text(kEunid); }}};
    }
    // `rest` was taken by value, so its columns can be moved out without touching the caller's.
    for (Column& c : rest) out.push_back(std::move(c));
    return out;
}

Column selected_price_column(const Run& r, int col) {
    // The choice is captured by value below: title and price stay in step even if the selection
    // changes after the column is built.
    const bool venda = r.selection.xqualpreco == "Venda";
    return {col, venda ? " PR.VENDA" : "PR.COMPRA", Form::Price, 0,
            [venda](const Run& x, const xbase::Table&) {
                return venda ? x.item.yeprve : x.item.yeprco;
            }};
}

}  // namespace est
