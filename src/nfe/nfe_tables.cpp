/*
 * Describes the layouts of the three tables kept for goods received by invoice and opens them,
 * creating a table's file on first use. A binding gives open_nfe_table the name to find, the
 * fields to create and the layout to compare with an existing file. The caller gets an open shared
 * table or null, with errors already passed through the run's attempt.
 */
#include "nfe/nfe_tables.h"

#include <cstdio>

#include "run/tables.h"

namespace est {

// Built on the first call and kept for the program's life, so the reference may be held. PCPRO's
// 60 characters and PFATR's 4 decimals are the limits save_pairings cuts and rounds to.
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

// A field changed here no longer matches the files already on disk, which open_nfe_table then
// refuses.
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

std::unique_ptr<xbase::Table> open_nfe_table(Run& r, const bind::Binding& b) {
    std::unique_ptr<xbase::Table> t;
    r.attempt("USE " + b.table(), [&]() -> base::Status {
        const std::string path = r.file(b.table()).string();
        if (!r.env->exists(path)) {
            auto made = xbase::Table::create(*r.env, path, b.fields(), table_options(r));
            // Made meanwhile by another workstation: open that one.
            if (!made && made.status().code() != base::Code::InvalidArgument) return made.status();
        }
        auto opened = xbase::Table::open(*r.env, path, table_options(r, {xbase::OpenMode::Shared, false}));
        if (!opened) return opened.status();
        // Compared on every open, so code using the binding's fields does not run on a file of
        // another layout.
        if (!b.is_layout_of(**opened))
            return base::Status::error(base::Code::Corruption, "open", path, 0,
                                       "not a table of goods received");
        t = std::move(opened).value();
        return base::Status::ok();
    });
    // Null after a failed attempt; the attempt's own result is dropped because callers test the
    // pointer.
    return t;
}

std::string nfe_journal_word(uint32_t n) {
    // 42 gives NFE0000042. A number above seven digits widens the word; the largest, ten digits,
    // makes 13 characters and still fits with the terminator.
    char b[16];
    std::snprintf(b, sizeof b, "NFE%07u", n);
    return b;
}

}  // namespace est
