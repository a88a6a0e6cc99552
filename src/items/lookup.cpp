#include "items/lookup.h"

#include <string.h>

#include <algorithm>
#include <cstring>
#include <thread>
#include <tuple>

#include "base/cp1252.h"
#include "items/estoque.h"
#include "run/tables.h"
#include "telas/telas.h"
#include "xbase/index_file.h"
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

namespace {

// What the search asks of one record's bytes (deletion flag at byte 0).
struct NameQuery {
    std::string_view prepared;
    bool barcode;
    bool hide;
    const xbase::Field& nome;
    const xbase::Field& codb;
    const UpperTable& upper;
    bool matches(std::string_view rec) const {
        if (hide && rec[0] == '*') return false;
        if (contains_upper(rec.substr(nome.offset, nome.length), prepared, upper)) return true;
        return barcode && base::rtrim(rec.substr(codb.offset, codb.length)) == prepared;
    }
};

void sort_rows(std::vector<PickRow>& rows) {
    std::stable_sort(rows.begin(), rows.end(),
                     [](const PickRow& a, const PickRow& b) { return a.text < b.text; });
}

}  // namespace

// The search goes through the table store's record iteration, which reads
// the file in large blocks instead of moving record by record. It sees what
// an unlocked read of the table sees, as moving through it would.
base::Result<std::vector<PickRow>> find_by_name(xbase::Table& t, std::string_view prepared,
                                                bool with_price) {
    std::vector<PickRow> rows;
    const UpperTable upper;
    const xbase::Fields& fields = t.fields();
    const NameQuery q{prepared,         looks_like_barcode(prepared),
                      t.hide_deleted(), fields[kEnome],
                      fields[kEcodb],   upper};
    const size_t rl = t.header().record_length;
    Status s = t.for_each_block([&](uint32_t first, std::string_view block) {
        const size_t n = block.size() / rl;
        for (size_t i = 0; i < n; ++i) {
            std::string_view rec = block.substr(i * rl, rl);
            if (q.matches(rec))
                rows.push_back(PickRow{first + static_cast<uint32_t>(i),
                                       row_of_record(rec, fields, with_price)});
        }
        return Status::ok();
    });
    if (!s) return s;
    sort_rows(rows);
    return rows;
}

namespace {

// The attached index whose file is `name` + kIndexExt, as an index file.
xbase::IndexFile* attached(const xbase::Table& t, const std::string& name) {
    const std::string tail = "/" + name + kIndexExt;
    for (int i = 1; i <= t.index_count(); ++i) {
        const std::string& p = t.index(i)->path();
        if (p.size() >= tail.size() && p.compare(p.size() - tail.size(), tail.size(), tail) == 0)
            return dynamic_cast<xbase::IndexFile*>(t.index(i));
    }
    return nullptr;
}

}  // namespace

base::Result<std::optional<ItemNames::Stamp>> ItemNames::stamp_of(xbase::Table& t) {
    xbase::IndexFile* nome = attached(t, "INDENOME");
    xbase::IndexFile* codb = attached(t, "INDECODB");
    if (!nome || !codb) return std::optional<Stamp>();
    Stamp st;
    st.path = t.path();
    // The count first: it also opens the file the path names now when
    // another workstation replaced the one held.
    auto records = t.record_count();
    if (!records) return records.status();
    st.records = *records;
    xbase::Env& env = t.env();
    for (auto [ix, id, counter] : {std::tuple{nome, &st.nome, &st.nome_counter},
                                   std::tuple{codb, &st.codb, &st.codb_counter}}) {
        auto c = ix->counter();
        if (!c) return c.status();
        *counter = *c;
        auto f = env.file_id(ix->path());
        if (!f) return f.status();
        *id = *f;
    }
    auto f = env.file_id(t.path());
    if (!f) return f.status();
    st.table = *f;
    return std::optional<Stamp>(std::move(st));
}

namespace {

// What a run of consecutive records gives the copy: their names one after
// another (each with its 0 byte), where each begins (from 0, within this
// run), and their bar codes.
struct NamesPart {
    std::string names;
    std::vector<uint32_t> starts;
    std::vector<ItemNames::BarCode> codes;
    Status status;
};

// Appends the `block`'s records (numbers from `first` on) to `part`.
Status add_records(const UpperTable& upper, const xbase::Field& nome, const xbase::Field& codb,
                   size_t rl, uint32_t first, std::string_view block, NamesPart& part,
                   const std::string& path) {
    const size_t n = block.size() / rl;
    for (size_t i = 0; i < n; ++i) {
        std::string_view rec = block.substr(i * rl, rl);
        std::string_view name = base::rtrim(rec.substr(nome.offset, nome.length));
        const size_t at = part.names.size();
        if (at + name.size() + 1 > UINT32_MAX)
            return Status::error(base::Code::NotSupported, "name copy", path, 0,
                                 "too many names to keep");
        part.starts.push_back(static_cast<uint32_t>(at));
        part.names.resize(at + name.size() + 1);
        char* out = part.names.data() + at;
        for (char c : name) *out++ = static_cast<char>(upper.map[uint8_t(c)]);
        *out = '\0';
        std::string_view code = base::rtrim(rec.substr(codb.offset, codb.length));
        if (looks_like_barcode(code)) {
            ItemNames::BarCode b{
                {}, static_cast<uint8_t>(code.size()), first + static_cast<uint32_t>(i)};
            std::copy(code.begin(), code.end(), b.digits);
            part.codes.push_back(b);
        }
    }
    return Status::ok();
}

// Appends to `out` the upper case of `key` without its trailing blanks, and
// a 0 byte. Eight bytes that are all ASCII are upper-cased at once (a-z less
// 32: the byte plus 0x1F reaches 0x80 from 'a' on, plus 0x05 from past 'z',
// with no carry between bytes below 0x80); any other byte goes through the
// table.
void append_upper_trimmed(std::string& out, std::string_view key, const UpperTable& up) {
    size_t n = key.size();
    while (n >= 8 && std::memcmp(key.data() + n - 8, "        ", 8) == 0) n -= 8;
    while (n > 0 && key[n - 1] == ' ') --n;
    const size_t at = out.size();
    out.resize(at + n + 1);
    char* o = out.data() + at;
    constexpr uint64_t kHigh = 0x8080808080808080ull;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, key.data() + i, 8);
        if (w & kHigh) {
            for (size_t j = i; j < i + 8; ++j) o[j] = static_cast<char>(up.map[uint8_t(key[j])]);
            continue;
        }
        const uint64_t lower = (w + 0x1F1F1F1F1F1F1F1Full) & ~(w + 0x0505050505050505ull) & kHigh;
        w ^= lower >> 2;
        std::memcpy(o + i, &w, 8);
    }
    for (; i < n; ++i) o[i] = static_cast<char>(up.map[uint8_t(key[i])]);
    o[n] = '\0';
}

// Reading a large table is bounded by copying it out of the page cache, and
// that copy runs on as many cores as read at once; a small table is read by
// one reader before threads would have started.
constexpr unsigned kMostReaders = 8;

}  // namespace

// INDENOME holds every record's name as stored, with its record number, in
// about a tenth of the table's bytes, and INDECODB every bar code: when
// both index the plain fields and hold one entry for each record the stamp
// counts, the copy is read from their leaves. A hit is still read again
// from its record and checked there, so an index that names a record
// wrongly never lists it; an index that does not pass (damaged, of another
// key, of another record count, a record twice) leaves the copy to the
// table.
bool ItemNames::load_from_indexes(xbase::Table& t, uint32_t records) {
    xbase::IndexFile* nome_ix = attached(t, "INDENOME");
    xbase::IndexFile* codb_ix = attached(t, "INDECODB");
    const xbase::Field& nome = t.fields()[kEnome];
    const xbase::Field& codb = t.fields()[kEcodb];
    if (!nome_ix || !codb_ix || nome_ix->expression() != "ENOME" ||
        codb_ix->expression() != "ECODB" || nome_ix->key_length() != nome.length ||
        codb_ix->key_length() != codb.length)
        return false;
    const UpperTable upper;
    bool names_ok = true;
    auto read_names = [&] {
        std::vector<bool> seen(static_cast<size_t>(records) + 1, false);
        starts_.reserve(static_cast<size_t>(records) + 1);
        recnos_.reserve(records);
        auto n = nome_ix->scan([&](std::string_view key, uint32_t recno) {
            if (!names_ok) return;
            if (recno == 0 || recno > records || seen[recno] ||
                names_.size() + key.size() + 1 > UINT32_MAX) {
                names_ok = false;
                return;
            }
            seen[recno] = true;
            starts_.push_back(static_cast<uint32_t>(names_.size()));
            recnos_.push_back(recno);
            append_upper_trimmed(names_, key, upper);
        });
        names_ok = names_ok && n && *n == records;
    };
    bool codes_ok = true;
    auto read_codes = [&] {
        std::vector<bool> seen(static_cast<size_t>(records) + 1, false);
        auto n = codb_ix->scan([&](std::string_view key, uint32_t recno) {
            if (!codes_ok) return;
            if (recno == 0 || recno > records || seen[recno]) {
                codes_ok = false;
                return;
            }
            seen[recno] = true;
            std::string_view code = base::rtrim(key);
            if (looks_like_barcode(code)) {
                ItemNames::BarCode b{{}, static_cast<uint8_t>(code.size()), recno};
                std::copy(code.begin(), code.end(), b.digits);
                codes_.push_back(b);
            }
        });
        codes_ok = codes_ok && n && *n == records;
    };
    // Two files, two readers, when the table is large enough for threads.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    if (cores >= 2 && records >= 2 * std::max(1u, records_per_reader_)) {
        std::thread codes(read_codes);
        read_names();
        codes.join();
    } else {
        read_names();
        read_codes();
    }
    if (names_ok && codes_ok) {
        // The memory stays for the next reading (fresh memory costs more to
        // fill than the copy takes to make).
        starts_.push_back(static_cast<uint32_t>(names_.size()));
        return true;
    }
    names_.clear();
    starts_.clear();
    recnos_.clear();
    codes_.clear();
    return false;
}

Status ItemNames::load(xbase::Table& t, uint32_t records) {
    loaded_ = false;
    names_.clear();
    starts_.clear();
    recnos_.clear();
    codes_.clear();
    if (load_from_indexes(t, records)) {
        loaded_ = true;
        return Status::ok();
    }
    const UpperTable upper;
    const xbase::Field& nome = t.fields()[kEnome];
    const xbase::Field& codb = t.fields()[kEcodb];
    const size_t rl = t.header().record_length;
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const unsigned readers =
        std::min({kMostReaders, cores, std::max(1u, records / std::max(1u, records_per_reader_))});
    // Each reader takes a run of the records counted in the stamp (one
    // appended since shows at the next lookup, the stamp having moved),
    // reading them in place by number: reads at an offset, without the
    // table's position, may run side by side.
    std::vector<NamesPart> parts(readers);
    constexpr size_t kChunkBytes = 1 << 20;
    const uint32_t per_chunk = std::max<uint32_t>(1, static_cast<uint32_t>(kChunkBytes / rl));
    auto read_run = [&](unsigned k) {
        const uint32_t from = 1 + static_cast<uint32_t>(uint64_t(records) * k / readers);
        const uint32_t to = static_cast<uint32_t>(uint64_t(records) * (k + 1) / readers);
        NamesPart& p = parts[k];
        // At most a full-width name and its 0 byte a record.
        p.names.reserve(static_cast<size_t>(to - from + 1) * (nome.length + 1));
        p.starts.reserve(static_cast<size_t>(to - from + 1));
        std::string buf;
        for (uint32_t first = from; first <= to && p.status; first += per_chunk) {
            const uint32_t n = std::min(per_chunk, to - first + 1);
            p.status = t.read_records(first, n, buf);
            if (p.status && buf.size() < static_cast<size_t>(n) * rl)
                p.status = Status::error(
                    base::Code::Corruption, "read", t.path(), 0,
                    "record " + std::to_string(first + buf.size() / rl) + " is cut short");
            if (p.status) p.status = add_records(upper, nome, codb, rl, first, buf, p, t.path());
        }
    };
    if (readers == 1) {
        read_run(0);
    } else {
        std::vector<std::thread> threads;
        for (unsigned k = 0; k < readers; ++k) threads.emplace_back(read_run, k);
        for (std::thread& th : threads) th.join();
    }
    size_t total = 0, count = 0, coded = 0;
    for (const NamesPart& p : parts) {
        if (!p.status) return p.status;
        total += p.names.size();
        count += p.starts.size();
        coded += p.codes.size();
    }
    if (total > UINT32_MAX)
        return Status::error(base::Code::NotSupported, "name copy", t.path(), 0,
                             "too many names to keep");
    if (readers == 1) {
        names_ = std::move(parts[0].names);
        starts_ = std::move(parts[0].starts);
        codes_ = std::move(parts[0].codes);
    } else {
        names_.reserve(total);
        starts_.reserve(count + 1);
        codes_.reserve(coded);
        for (const NamesPart& p : parts) {
            const uint32_t base_at = static_cast<uint32_t>(names_.size());
            names_ += p.names;
            for (uint32_t at : p.starts) starts_.push_back(base_at + at);
            codes_.insert(codes_.end(), p.codes.begin(), p.codes.end());
        }
    }
    starts_.push_back(static_cast<uint32_t>(names_.size()));
    names_.shrink_to_fit();  // names are mostly far shorter than the field
    recnos_.resize(starts_.size() - 1);
    for (size_t i = 0; i < recnos_.size(); ++i) recnos_[i] = static_cast<uint32_t>(i + 1);
    loaded_ = true;
    return Status::ok();
}

base::Result<std::vector<PickRow>> ItemNames::find(xbase::Table& t, std::string_view prepared,
                                                   bool with_price) {
    // The copy separates names by a 0 byte, which typed text never holds.
    if (prepared.find('\0') != std::string_view::npos) return find_by_name(t, prepared, with_price);
    // Stamped before the copy is read: a change committed while it is read
    // moves what the next lookup finds, so the copy is read again then.
    auto stamp = stamp_of(t);
    if (!stamp) return stamp.status();
    if (!*stamp) return find_by_name(t, prepared, with_price);
    if (!loaded_ || !(**stamp == stamp_)) {
        if (Status s = load(t, (*stamp)->records); !s) return s;
        stamp_ = std::move(**stamp);
    }

    // The records whose copied name holds the text (one hit a name: the
    // search goes on at the next one), then in record order.
    std::vector<uint32_t> hits;
    const uint32_t count = static_cast<uint32_t>(starts_.size() - 1);
    if (prepared.empty()) {
        hits.resize(count);
        for (uint32_t i = 0; i < count; ++i) hits[i] = i + 1;
    } else {
        const char* base = names_.data();
        size_t pos = 0;
        auto from = starts_.begin();
        while (pos < names_.size()) {
            const void* m =
                ::memmem(base + pos, names_.size() - pos, prepared.data(), prepared.size());
            if (!m) break;
            const size_t at = static_cast<size_t>(static_cast<const char*>(m) - base);
            from = std::upper_bound(from, starts_.end(), at) - 1;
            const size_t slot = static_cast<size_t>(from - starts_.begin());
            hits.push_back(recnos_[slot]);
            pos = starts_[slot + 1];
            ++from;
        }
    }
    if (looks_like_barcode(prepared))
        for (const BarCode& b : codes_)
            if (b.text() == prepared) hits.push_back(b.recno);
    std::sort(hits.begin(), hits.end());
    hits.erase(std::unique(hits.begin(), hits.end()), hits.end());

    // Each hit read again in place, nearby ones in one read.
    constexpr size_t kSpanBytes = 64 << 10;
    const UpperTable upper;
    const xbase::Fields& fields = t.fields();
    const NameQuery q{prepared,         looks_like_barcode(prepared),
                      t.hide_deleted(), fields[kEnome],
                      fields[kEcodb],   upper};
    const size_t rl = t.header().record_length;
    std::vector<PickRow> rows;
    std::string buf;
    for (size_t i = 0; i < hits.size();) {
        size_t j = i;
        while (j + 1 < hits.size() && (hits[j + 1] - hits[i] + 1) * rl <= kSpanBytes) ++j;
        const uint32_t first = hits[i];
        if (Status s = t.read_records(first, hits[j] - first + 1, buf); !s) return s;
        for (; i <= j; ++i) {
            const size_t off = static_cast<size_t>(hits[i] - first) * rl;
            if (off + rl > buf.size()) continue;  // no longer in the file
            std::string_view rec(buf.data() + off, rl);
            if (q.matches(rec))
                rows.push_back(PickRow{hits[i], row_of_record(rec, fields, with_price)});
        }
    }
    sort_rows(rows);
    return rows;
}

LookupResult lookup_code_or_name(Run& r, xbase::Table& t) {
    screen::Screen& s = r.tela();
    const bool produto = r.profile.usaproditem == "P";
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
        if (!r.item.nomes_itens) r.item.nomes_itens = std::make_shared<ItemNames>();
        auto found = r.item.nomes_itens->find(t, prepared, with_price);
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
