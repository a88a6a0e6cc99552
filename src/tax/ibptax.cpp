#include "tax/ibptax.h"

#include <algorithm>
#include <cctype>

#include "base/cp1252.h"
#include "xbase/csv.h"

namespace est {

const std::array<const char*, kIbptaxColumns> kIbptaxColumnNames = {"codigo",
                                                                    "ex",
                                                                    "tipo",
                                                                    "descricao",
                                                                    "nacionalfederal",
                                                                    "importadosfederal",
                                                                    "estadual",
                                                                    "municipal",
                                                                    "vigenciainicio",
                                                                    "vigenciafim",
                                                                    "chave",
                                                                    "versao",
                                                                    "fonte"};

namespace {

// Equals the width of GCODNCM, the index key, so a longer code is refused here instead of reaching
// the table.
constexpr size_t kCodeWidth = 9;
// N6.2: "999.99" is the widest value the field holds.
const base::Decimal kRateLimit = base::Decimal::of(1000);

bool all_digits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

// A value as the user may see it in a message: cut, with its quotes.
std::string shown(std::string_view v) {
    constexpr size_t kMax = 20;
    std::string s(v.substr(0, kMax));
    return "\"" + s + (v.size() > kMax ? "...\"" : "\"");
}

}  // namespace

IbptaxRead read_ibptax(std::string_view text) {
    IbptaxRead out;
    // Lines after the last record that hold nothing (or only the DOS end
    // mark) are not records.
    size_t end = text.size();
    while (end > 0 && (text[end - 1] == '\n' || text[end - 1] == '\r' || text[end - 1] == 0x1A))
        --end;
    std::string_view body = text.substr(0, end);
    std::vector<std::string> fields;
    // A row per line: reserved at once, the rows are never moved.
    out.rows.reserve(static_cast<size_t>(std::count(body.begin(), body.end(), '\n')) + 1);
    size_t pos = 0, number = 0;
    auto fail = [&](std::string reason) {
        out.rows.clear();
        out.bad_line = number;
        out.reason = std::move(reason);
        return out;
    };
    if (body.empty()) {
        number = 1;
        return fail("o arquivo esta vazio");
    }
    while (pos < body.size()) {
        size_t lf = body.find('\n', pos);
        size_t stop = lf == std::string_view::npos ? body.size() : lf;
        std::string_view line = body.substr(pos, stop - pos);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        pos = lf == std::string_view::npos ? body.size() : lf + 1;
        ++number;
        size_t open_field = 0;
        xbase::split_csv_line(line, &fields, &open_field);
        if (open_field != std::string_view::npos)
            return fail("aspas abertas e nao fechadas no campo " +
                        std::string(kIbptaxColumnNames[std::min(open_field, kIbptaxColumns - 1)]));
        // Fields beyond the table's last are ignored (a spreadsheet that
        // ends each line with ';' adds an empty one); fields missing at the
        // end are empty, their rates 0. A line with nothing at all is no
        // record of the table.
        if (line.empty()) return fail("linha vazia no meio do arquivo");
        if (fields.size() > kIbptaxColumns) {
            ++out.longer_lines;
            fields.resize(kIbptaxColumns);
        } else if (fields.size() < kIbptaxColumns) {
            ++out.shorter_lines;
            fields.resize(kIbptaxColumns);
        }
        IbptaxRow& row = out.rows.emplace_back();
        row.heading = number == 1 && !all_digits(base::alltrim(fields[0]));
        if (!row.heading && fields[0].size() > kCodeWidth)
            return fail("codigo com mais de 9 caracteres: " + shown(fields[0]));
        for (size_t k = 0; k < kRateColumns && !row.heading; ++k) {
            const std::string& v = fields[kFirstRateColumn + k];
            auto d = base::Decimal::parse_field(v);
            if (!d)
                return fail(std::string("aliquota que nao e numero no campo ") +
                            kIbptaxColumnNames[kFirstRateColumn + k] + ": " + shown(v));
            base::Decimal r = d->rounded(2);
            if (r.abs() >= kRateLimit || (r.sign() < 0 && r.abs() >= base::Decimal::of(100)))
                return fail(std::string("aliquota grande demais no campo ") +
                            kIbptaxColumnNames[kFirstRateColumn + k] + ": " + shown(v));
            row.rates[k] = r;
        }
        for (size_t k = 0; k < kIbptaxColumns; ++k) row.fields[k] = std::move(fields[k]);
    }
    return out;
}

}  // namespace est
