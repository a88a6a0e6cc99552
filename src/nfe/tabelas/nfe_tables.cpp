/*
 * Gives the field layouts of the three DBF tables and opens them, making a missing one on the way.
 * A layout serves twice: its fields create the table, and is_layout_of checks what was opened. The
 * word written into the movement journal and the lookup from that word back to an invoice are
 * inverses, tied together by the NFENOTA record number.
 */
#include "nfe/tabelas/nfe_tables.h"

#include <cstdio>

#include "base/cp1252.h"
#include "run/tables.h"
#include "xbase/io.h"

namespace est {

// Fields are addressed by position through the nfeprod enum of the header, so the order here and
// there must change together. The static is built on the first call and shared afterwards.
const bind::Binding& nfeprod_binding() {
    static const bind::Binding k(kNfeprod, {
                                               {"PEMIT", 'C', 14},
                                               {"PCPRO", 'C', 60},
                                               {"PCODI", 'N', 6},
                                               {"PFATR", 'N', 12, 4},
                                               {"PDATA", 'T', 8},
                                           });
    return k;
}

const bind::Binding& nfenota_binding() {
    static const bind::Binding k(kNfenota, {
                                               {"NCHAV", 'C', 44},
                                               {"NEMIT", 'C', 14},
                                               {"NNOME", 'C', 60},
                                               {"NSERI", 'C', 3},
                                               {"NNUME", 'C', 9},
                                               {"NDEMI", 'D', 8},
                                               {"NVNF", 'N', 15, 2},
                                               {"NDATA", 'T', 8},
                                               {"NESTA", 'C', 20},
                                               {"NLINH", 'N', 4},
                                               {"NITEN", 'N', 4},
                                               {"NSITU", 'C', 1},
                                           });
    return k;
}

// LNOTA and LREGI hold record numbers; ten digits fit the largest 32-bit value, 4294967295.
const bind::Binding& nfelinha_binding() {
    static const bind::Binding k(kNfelinha, {
                                                {"LNOTA", 'N', 10},
                                                {"LREGI", 'N', 10},
                                                {"LCODI", 'N', 6},
                                                {"LQTDE", 'N', 13, 3},
                                                {"LPRCO", 'N', 9, 2},
                                                {"LDTCO", 'D', 8},
                                                {"LVEND", 'C', 1},
                                                {"LSITU", 'C', 1},
                                            });
    return k;
}

// The result is assigned only after the layout check, so a failure at an earlier step leaves it
// null.
std::unique_ptr<xbase::Table> open_nfe_table(Run& r, const bind::Binding& b) {
    std::unique_ptr<xbase::Table> t;
    r.attempt("USE " + b.table(), [&]() -> base::Status {
        const std::string path = r.file(b.table()).string();
        if (!r.env->exists(path)) {
            // Workstations may find it missing at once: each makes it under
            // a name of its own and puts it in place only when none is there
            // yet, so one already holding rows is never replaced. The name is
            // the table store's (reserved by an exclusive create), so what a
            // killed run leaves there is known as temporary: never taken for
            // data by a backup, removed with the table's other leftovers.
            auto reserved = xbase::create_beside(*r.env, path);
            if (!reserved) return reserved.status();
            const std::string tmp = reserved->path;
            // The reserved handle is closed before the table is created at the same path; the file
            // itself stays and keeps the name taken.
            reserved->file.reset();
            auto made = xbase::Table::create(*r.env, tmp, b.fields(), table_options(r), true);
            if (!made) {
                (void)r.env->remove(tmp);
                return made.status();
            }
            // Closes the new table, so that the rename below works on a finished file that this
            // process no longer holds open.
            made->reset();
            base::Status s = r.env->rename_new(tmp, path);
            // Busy with the file now present means another workstation put its table there first.
            // That counts as success: our copy is removed and theirs is opened below.
            if (s.code() == base::Code::Busy && r.env->exists(path)) s = base::Status::ok();
            (void)r.env->remove(tmp);
            if (!s) return s;
        }
        auto opened =
            xbase::Table::open(*r.env, path, table_options(r, {xbase::OpenMode::Shared, false}));
        if (!opened) return opened.status();
        // A table just made by another workstation goes through this check too, not only old
        // files.
        if (!b.is_layout_of(**opened))
            return base::Status::error(base::Code::Corruption, "open", path, 0,
                                       "not a table of goods received");
        t = std::move(opened).value();
        return base::Status::ok();
    });
    return t;
}

// Pads with zeros to seven digits: record 42 gives "NFE0000042". The buffer holds even a ten-digit
// number.
std::string nfe_journal_word(uint32_t n) {
    char b[16];
    std::snprintf(b, sizeof b, "NFE%07u", n);
    return b;
}

// Reads without the error handler and without creating the table: a failure here just gives "", so
// a history listing is not interrupted by it.
std::string nfe_document_of(Run& r, std::string_view funcao) {
    if (funcao.size() != 10 || funcao.substr(0, 3) != "NFE") return "";
    uint32_t n = 0;
    for (char c : funcao.substr(3)) {
        if (c < '0' || c > '9') return "";
        // Seven digits reach at most 9999999, so the sum cannot overflow 32 bits.
        n = n * 10 + static_cast<uint32_t>(c - '0');
    }
    // Record numbers start at 1, so a word of zeros names no invoice.
    if (n == 0 || !r.env->exists(r.file(kNfenota).string())) return "";
    auto opened = xbase::Table::open(*r.env, r.file(kNfenota).string(),
                                     table_options(r, {xbase::OpenMode::Shared, false}));
    if (!opened || !nfenota_binding().is_layout_of(**opened)) return "";
    xbase::Table& t = **opened;
    // The recno test makes sure the table really stands on record n before its fields are read.
    if (!t.go_to(n) || t.recno() != n) return "";
    // Character fields come padded with blanks to their width, hence the trimming before the parts
    // are joined.
    return "NF-e " + std::string(base::rtrim(t.get_text(nfenota::kNnume))) + " " +
           std::string(base::rtrim(t.get_text(nfenota::kNnome)));
}

}  // namespace est
