// The IBPT's tax-rate file (IBPTAX.CSV), read into rows of IMPOSTO.
//
// File facts (the tables as the IBPT publishes them, and as spreadsheets
// save them again):
// - Windows-1252 bytes, read as they are. 0x85 (an ellipsis in
//   Windows-1252, a line break in some Unicode readings) is an ordinary byte.
// - One record per line; a line ends at LF, and a CR just before the LF is
//   dropped, so CR LF and LF files read alike. Empty lines (and a DOS end
//   mark 0x1A) after the last record are not records.
// - 13 fields separated by ';': codigo ex tipo descricao nacionalfederal
//   importadosfederal estadual municipal vigenciainicio vigenciafim chave
//   versao fonte. Fields after the 13th are ignored (a spreadsheet that ends
//   each line with ';' adds one); fields missing at the end of a line are
//   empty (a missing rate is 0); such lines are counted. A field that starts with '"' runs to
//   the next '"' that is not doubled ("" is one quote); what follows the
//   closing quote up to the ';' is kept. A quote never spans lines.
// - The four rates use a point as the decimal separator ("13.45"), whatever
//   the run's decimal comma.
// - The first line is a heading (its codigo is not a number): it becomes a
//   row as it stands, its rates 0, and no item code matches it.
// - A line that is empty in the middle of the file stops the read.
//
// A line that breaks these rules stops the read: the file's line number and
// the reason come back, and no row of the file is used.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/decimal.h"

namespace est {

inline constexpr size_t kIbptaxColumns = 13;
// The rate columns (nacionalfederal ... municipal), 0-based.
inline constexpr size_t kFirstRateColumn = 4, kRateColumns = 4;
// The file's own column names, as its heading gives them (for messages).
extern const std::array<const char*, kIbptaxColumns> kIbptaxColumnNames;

struct IbptaxRow {
    std::array<std::string, kIbptaxColumns> fields;  // bytes as read (quotes removed)
    std::array<base::Decimal, kRateColumns> rates;   // 0 for the heading
    bool heading = false;
};

struct IbptaxRead {
    std::vector<IbptaxRow> rows;
    size_t bad_line = 0;       // 1-based line that stopped the read; 0 when every line was good
    std::string reason;        // Windows-1252, for the user: what is wrong with that line
    size_t longer_lines = 0;   // lines with fields after the 13th (ignored)
    size_t shorter_lines = 0;  // lines with fewer than 13 fields (the rest empty)
    bool ok() const { return bad_line == 0; }
};

// Reads the whole file's text. Rates must be numbers that fit N6.2 (at
// most 999.99; blank reads as 0), and codes at most 9 characters.
IbptaxRead read_ibptax(std::string_view text);

}  // namespace est
