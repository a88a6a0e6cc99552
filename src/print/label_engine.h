// The label layout engine: runs a layout over label rows and gives the
// pages to preview and print.
//
// Rows fill the positions of the layout in its fill order, page after page;
// a blank row (every field blank) takes its position and prints nothing, so
// the used positions of a part-used sheet stay untouched. What the caller
// hands over besides the rows:
//   querbarras  "Sim": draw the bar codes; anything else leaves them out
//   imprprven   "S": print the price elements; anything else leaves them out
//   etiqext     the description of the stock; a layout may print it as the
//               field "etiqext"
//   picture     the company picture (LOGOEMPR.JPG), or none
//   encoders    name -> function(text) -> bar pattern, for "bars
//               name(field)"; the text is the field without surrounding
//               blanks, an empty pattern draws nothing
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/status.h"
#include "print/layout.h"
#include "print/page.h"

namespace print {

// One row of the label table: field name (any case) and the field's text as
// stored (Windows-1252, numbers as their field text).
struct LabelRow {
    std::vector<std::pair<std::string, std::string>> fields;

    // The label queue's fields.
    static LabelRow of(std::string xcodig, std::string xnomep, std::string xunida,
                       std::string xprecv, std::string xcodbr, std::string wwbarras);
    // A row's field, nullptr when the row has none of that name.
    const std::string* get(std::string_view name) const;
    bool blank() const;
};

using Encoder = std::function<std::string(std::string_view text)>;
using Encoders = std::map<std::string, Encoder>;

struct LabelValues {
    std::string querbarras = "Sim";
    std::string imprprven = "S";
    std::string etiqext;
    std::shared_ptr<const Jpeg> picture;
    Encoders encoders;  // names in lower case
};

// Gives the next row: true with `row` filled, false at the end, or a failed
// status (a table read error), which ends the run with that status.
using RowSource = std::function<base::Result<bool>(LabelRow& row)>;

base::Result<Document> run_layout(const Layout& layout, const RowSource& rows,
                                  const LabelValues& values);
base::Result<Document> run_layout(const Layout& layout, const std::vector<LabelRow>& rows,
                                  const LabelValues& values);

// The page (0-based) and the top-left corner (mm) of the label at position
// `index` (0-based, in fill order, counting on across pages).
struct LabelPlace {
    int page = 0;
    double x = 0, y = 0;
};
LabelPlace label_place(const Layout& layout, int index);

// Reads a JPEG file (LOGOEMPR.JPG). NotFound when missing, Corruption when
// it is not a JPEG.
base::Result<std::shared_ptr<const Jpeg>> load_jpeg(const std::string& path);

// Money as labels print it: "R$ " and the value with a decimal comma and
// thousands points, "R$ 1.234,56".
std::string price_text(std::string_view field_text, bool& ok);

}  // namespace print
