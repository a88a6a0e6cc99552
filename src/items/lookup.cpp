#include "items/lookup.h"

#include <algorithm>

#include "base/cp1252.h"
#include "items/estoque.h"
#include "run/tables.h"
#include "telas/telas.h"
#include "xbase/io.h"

namespace est {

namespace {

using base::Decimal;
using base::Status;

constexpr int kPromptRow = 2, kPromptCol = 1;
constexpr int kMessageRow = 5;
constexpr int kHeadingRow = 4, kTitlesRow = 6, kListTop = 7, kListLeft = 1;
constexpr int kListHeight = 15, kListWidth = 70;

// Upper case of every Windows-1252 byte, as a table (the name search runs
// over every item).
struct UpperTable {
    unsigned char map[256];
    UpperTable() {
        for (int c = 0; c < 256; ++c)
            map[c] = static_cast<unsigned char>(base::upper_1252(static_cast<char>(c)));
    }
};

bool contains_upper(std::string_view name, std::string_view needle, const UpperTable& up) {
    const size_t n = name.size(), k = needle.size();
    if (k == 0) return true;
    if (k > n) return false;
    const unsigned char first = static_cast<unsigned char>(needle[0]);
    for (size_t i = 0; i + k <= n; ++i) {
        if (up.map[static_cast<unsigned char>(name[i])] != first) continue;
        size_t j = 1;
        while (j < k && up.map[static_cast<unsigned char>(name[i + j])] ==
                            static_cast<unsigned char>(needle[j]))
            ++j;
        if (j == k) return true;
    }
    return false;
}

void not_found(Run& r, std::string_view message, std::string_view pause_text) {
    screen::Screen& s = r.tela();
    s.say(kMessageRow, kPromptCol, message, screen::Tone::Highlight);
    s.pause(kMessageRow + 1, kPromptCol, pause_text);
}

// Finds `code` on the controlling index (INDECODI); true when found.
bool seek_code(Run& r, xbase::Table& t, const Decimal& code, bool* found) {
    *found = false;
    return r.attempt("SEEK ESTOQUE", [&]() -> Status {
        auto f = seek_number(t, code);
        if (!f) return f.status();
        *found = *f;
        return Status::ok();
    });
}

LookupResult by_code(Run& r, xbase::Table& t, const Decimal& code) {
    bool found = false;
    if (!seek_code(r, t, code, &found) || !found) {
        not_found(r, "Codigo nao encontrado", screen::kTecleEnter);
        return LookupResult::NotFound;
    }
    return LookupResult::Found;
}

}  // namespace

std::string prepare_name_text(std::string_view typed) {
    return base::upper_1252(base::rtrim(typed));
}

bool name_contains(std::string_view name, std::string_view prepared) {
    static const UpperTable kUpper;  // immutable after first use
    return contains_upper(name, prepared, kUpper);
}

bool looks_like_barcode(std::string_view p) {
    if (p.size() != 8 && p.size() != 12 && p.size() != 13) return false;
    return std::all_of(p.begin(), p.end(), [](char c) { return c >= '0' && c <= '9'; });
}

namespace {

// The pick-list row from a record's bytes (deletion flag at byte 0).
std::string row_of_record(std::string_view rec, const xbase::Fields& f, bool with_price) {
    auto field = [&](int i) {
        const xbase::Field& d = f[static_cast<size_t>(i)];
        return rec.substr(d.offset, d.length);
    };
    auto number = [&](int i) { return Decimal::parse_field(field(i)).value_or(Decimal()); };
    std::string row = base::pad_left(number(kEcodi).rounded(0).format(0, ',', 0), 6);
    row += "  " + base::pad_right(field(kEnome).substr(0, 30), 30);
    row += "  " + base::pad_right(field(kEforn).substr(0, 15), 15);
    if (with_price) row += " " + base::pad_left(number(kEprve).format(2, ',', 0), 10).substr(0, 10);
    return row;
}

}  // namespace

std::string pick_row_text(const xbase::Table& t, bool with_price) {
    return row_of_record(t.record(), t.fields(), with_price);
}

// The search goes through the table store's record iteration, which reads
// the file in large blocks instead of moving record by record: a pick list
// over a million items must come in a blink. It sees what an unlocked read
// of the table sees, as moving through it would.
base::Result<std::vector<PickRow>> find_by_name(xbase::Table& t, std::string_view prepared,
                                                bool with_price) {
    std::vector<PickRow> rows;
    const bool barcode = looks_like_barcode(prepared);
    const UpperTable upper;
    const xbase::Fields& fields = t.fields();
    const xbase::Field& nome = fields[kEnome];
    const xbase::Field& codb = fields[kEcodb];
    const bool hide = t.hide_deleted();
    const size_t rl = t.header().record_length;
    Status s = t.for_each_block([&](uint32_t first, std::string_view block) {
        const size_t n = block.size() / rl;
        for (size_t i = 0; i < n; ++i) {
            std::string_view rec = block.substr(i * rl, rl);
            if (hide && rec[0] == '*') continue;
            bool hit = contains_upper(rec.substr(nome.offset, nome.length), prepared, upper);
            if (!hit && barcode)
                hit = base::rtrim(rec.substr(codb.offset, codb.length)) == prepared;
            if (hit)
                rows.push_back(PickRow{first + static_cast<uint32_t>(i),
                                       row_of_record(rec, fields, with_price)});
        }
        return Status::ok();
    });
    if (!s) return s;
    std::stable_sort(rows.begin(), rows.end(),
                     [](const PickRow& a, const PickRow& b) { return a.text < b.text; });
    return rows;
}

LookupResult lookup_code_or_name(Run& r, xbase::Table& t) {
    screen::Screen& s = r.tela();
    const bool produto = r.usaproditem == "P";
    Decimal code;
    s.say(kPromptRow + 1, kPromptCol, "ou tecle <enter> p/ busca por Nome");
    s.get(screen::number_get(kPromptRow, kPromptCol, code, 6, 0).says("Codigo ........ "));
    s.clear_line(kPromptRow + 1);
    if (!code.is_zero()) return by_code(r, t, code);

    s.clear_line(kPromptRow);
    std::string typed(15, ' ');
    const std::string label = produto ? "Nome do produto " : "Nome do item    ";
    s.say(kPromptRow, kPromptCol + static_cast<int>(label.size()) + 16, "(ou qualquer conteudo)");
    s.get(screen::text_get(kPromptRow, kPromptCol, typed, 15).says(label));
    if (base::alltrim(typed).empty()) return LookupResult::End;

    const std::string prepared = prepare_name_text(typed);
    const bool with_price = !r.receitas_mode();
    std::vector<PickRow> rows;
    bool ok = r.attempt("LOCATE ESTOQUE", [&]() -> Status {
        auto found = find_by_name(t, prepared, with_price);
        if (!found) return found.status();
        rows = std::move(found).value();
        return Status::ok();
    });
    if (!ok) return LookupResult::NotFound;
    if (rows.empty()) {
        not_found(r, produto ? "Produto nao encontrado" : " Item nao encontrado  ",
                  " Tecle <enter> ");
        return LookupResult::NotFound;
    }

    s.say(kHeadingRow, kListLeft, "Selecione abaixo o item desejado e tecle <Esc>",
          screen::Tone::Highlight);
    s.say(kTitlesRow, kListLeft, "Codigo");
    s.say(kTitlesRow, kListLeft + 8, produto ? "Produto" : "Item   ");
    s.say(kTitlesRow, kListLeft + 40, "Fornecedor");
    if (with_price) s.say(kTitlesRow, kListLeft + 58, "Pr.Venda");
    std::vector<std::string> texts;
    texts.reserve(rows.size());
    for (const PickRow& p : rows) texts.push_back(p.text);
    int chosen = s.pick_list(kListTop, kListLeft, kListHeight, kListWidth, texts);
    s.clear_rows(kPromptRow, s.rows() - 1);
    const uint32_t recno = rows[static_cast<size_t>(std::max(chosen, 0))].recno;
    if (!r.attempt("GO ESTOQUE", [&] { return t.go_to(recno); })) return LookupResult::NotFound;
    return LookupResult::Found;
}

LookupResult lookup_code(Run& r, xbase::Table& t, const CodeLookupOptions& o) {
    screen::Screen& s = r.tela();
    Decimal code;
    const std::string label = "Codigo ........ ";
    if (!o.hint.empty()) s.say(kPromptRow, kPromptCol + static_cast<int>(label.size()) + 7, o.hint);
    if (o.after_prompt) o.after_prompt();
    s.get(screen::number_get(kPromptRow, kPromptCol, code, 6, 0).says(label));
    if (code.is_zero()) return LookupResult::End;
    return by_code(r, t, code);
}

}  // namespace est
