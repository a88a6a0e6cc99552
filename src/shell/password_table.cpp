#include "shell/password_table.h"

#include "base/cp1252.h"
#include "run/tables.h"
#include "shell/password_hash.h"
#include "shell/senhas.h"

namespace est {

namespace {
xbase::Fields make_fields() {
    xbase::Fields f;
    for (int i = 1; i <= 10; ++i) f.push_back(xbase::field("SA" + std::to_string(i), 'N', 8));
    f.push_back(xbase::field("SAHASH", 'C', 128));
    return f;
}
}  // namespace

const xbase::Fields& password_table_fields() {
    static const xbase::Fields kFields = make_fields();
    return kFields;
}

std::optional<std::string> read_alternative_password(Run& r, int n) {
    auto t = open_table(r, kPasswordTable);
    if (!t) return std::nullopt;
    if (!r.attempt("GO " + std::to_string(n) + " NEWPWEST", [&] { return t->go_to(n); }))
        return std::nullopt;
    std::string hash(base::alltrim(t->get_text("SAHASH")));
    if (!hash.empty()) return hash;
    std::array<long long, 10> sa{};
    for (int i = 0; i < 10; ++i) sa[i] = t->get_int(i);
    auto old = decode_factored(sa, r.fator_base);
    if (!old || old->empty()) return " ";
    return *old;
}

bool write_alternative_password(Run& r, int n, const std::string& hash) {
    auto t = open_table(r, kPasswordTable);
    if (!t) return false;
    return r.attempt("REPLACE NEWPWEST", [&]() -> base::Status {
        if (auto s = t->go_to(n); !s) return s;
        for (int i = 0; i < 10; ++i)
            if (auto s = t->set_int(i, 0); !s) return s;
        if (auto s = t->set_text("SAHASH", hash); !s) return s;
        return t->write();
    });
}

}  // namespace est
