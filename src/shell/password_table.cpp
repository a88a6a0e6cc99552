/*
 * Reads and writes the alternative passwords, using the entry number as the record number. Both
 * functions open the table for the single call and move through it inside attempt, so a failure
 * reaches the caller as nothing or false. A hash in SAHASH takes precedence over the SA fields,
 * which are decoded only when it is blank.
 */
#include "shell/password_table.h"

#include "base/cp1252.h"
#include "run/tables.h"
#include "shell/password_hash.h"
#include "shell/senhas.h"

namespace est {

// SA1 .. SA10 are read and written by position, SAHASH by name.
const bind::Binding& password_table_binding() {
    static const bind::Binding k(kPasswordTable, {
                                                     {"SA1", 'N', 8},
                                                     {"SA2", 'N', 8},
                                                     {"SA3", 'N', 8},
                                                     {"SA4", 'N', 8},
                                                     {"SA5", 'N', 8},
                                                     {"SA6", 'N', 8},
                                                     {"SA7", 'N', 8},
                                                     {"SA8", 'N', 8},
                                                     {"SA9", 'N', 8},
                                                     {"SA10", 'N', 8},
                                                     {"SAHASH", 'C', 128},
                                                 });
    return k;
}

const xbase::Fields& password_table_fields() {
    return password_table_binding().fields();
}

std::optional<std::string> read_alternative_password(Run& r, int n) {
    auto t = open_table(r, kPasswordTable);
    if (!t) return std::nullopt;
    if (!r.attempt("GO " + std::to_string(n) + " NEWPWEST", [&] { return t->go_to(n); }))
        return std::nullopt;
    std::string hash(base::alltrim(t->get_text("SAHASH")));
    if (!hash.empty()) return hash;
    std::array<long long, 10> sa{};
    // Position 0 is SA1, so the order of the binding must follow the positions from which
    // decode_factored derives its factors.
    for (int i = 0; i < 10; ++i) sa[i] = t->get_int(i);
    // Ten zeros decode to an empty text, which is returned as " " so that it differs from a failed
    // read.
    auto old = decode_factored(sa, r.passwords.fator_base);
    if (!old || old->empty()) return " ";
    return *old;
}

bool write_alternative_password(Run& r, int n, const std::string& hash) {
    auto t = open_table(r, kPasswordTable);
    if (!t) return false;
    return r.attempt("REPLACE NEWPWEST", [&]() -> base::Status {
        // The first failing step returns its status, so write() runs only after all fields were
        // set.
        if (auto s = t->go_to(n); !s) return s;
        for (int i = 0; i < 10; ++i)
            if (auto s = t->set_int(i, 0); !s) return s;
        if (auto s = t->set_text("SAHASH", hash); !s) return s;
        return t->write();
    });
}

}  // namespace est
