/*
 * Checks a table file together with its memo file and indexes, and collects what it finds in a
 * CheckReport as faults, warnings and notes. check_table does the work in one pass: header, record
 * count, end of file, memo file, every field of every record, then each index entry by entry.
 * check_table_files turns plain paths into ExpectedIndex entries for check_table_indexes, which
 * opens the indexes and passes the usable ones to check_table. A table that cannot be opened or
 * read comes back as an error status, while damage inside it becomes a line of the report.
 */
#include "xbase/check.h"

#include <algorithm>
#include <cctype>

#include "xbase/dbf_format.h"
#include "xbase/index_file.h"
#include "xbase/memo.h"
#include "xbase/mensagens.h"

namespace xbase {

using base::Result;

namespace {

// Caps the faults listed through Reporter and, separately, the overflow warnings.
constexpr size_t kMaxListed = 50;
constexpr size_t kChunk = 1 << 20;

// Keeps the first kMaxListed faults and only counts the rest: 60 faults leave 50 listed and `more`
// at 10. The count reaches the report only when check_table copies it into `unlisted` at its end.
// It holds a reference, so the report must outlive it.
struct Reporter {
    CheckReport& r;
    size_t more = 0;
    void fault(std::string s) {
        if (r.faults.size() < kMaxListed)
            r.faults.push_back(std::move(s));
        else
            ++more;
    }
};

// Makes raw field or key bytes fit for a message: a zero byte becomes \x00 and an accented letter
// its hex code. The byte is made unsigned first, as a negative char would print with extra F
// digits.
std::string printable(std::string_view b) {
    std::string s;
    for (char c : b) {
        auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u < 0x7F) {
            s.push_back(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", u);
            s += buf;
        }
    }
    return s;
}

// Empty when the bytes are valid for the field.
std::string field_fault(const TableHeader& h, const Field& f, std::string_view b) {
    switch (f.type) {
        case 'N':
        case 'F':
            // All zero bytes get a message of their own, ahead of the general one for bytes that
            // are not a number.
            if (!b.empty() && b.find_first_not_of('\0') == std::string_view::npos)
                return msg::bytes_nulos();
            if (!decode_number(b)) return msg::nao_numero();
            return {};
        case 'D': {
            // Blanks and eight zeros both stand for an empty date and are accepted.
            if (is_blank(b) || b == "00000000") return {};
            if (!base::Date::parse_dbf(b) || decode_date(b).empty()) return msg::nao_data();
            return {};
        }
        case 'L':
            if (std::string_view("TtYyFfNn? ").find(b[0]) == std::string_view::npos)
                return msg::nao_logico();
            return {};
        case 'T': {
            // The field's 8 bytes are a Julian day number and the milliseconds since midnight,
            // both little-endian; two zeros mean empty. The accepted days run from 1721426
            // (0001-01-01) to 5373484 (9999-12-31), and the milliseconds stay below one day's
            // 86400000.
            int64_t jdn = static_cast<int32_t>(le32(b.data()));
            int64_t ms = static_cast<int32_t>(le32(b.data() + 4));
            if (jdn == 0 && ms == 0) return {};
            if (jdn < 1721426 || jdn > 5373484 || ms < 0 || ms >= 86400000)
                return msg::nao_data_hora();
            return {};
        }
        default:
            // Outside the later variant a memo field holds its block number as text, so digits,
            // blanks and zero bytes are valid. The remaining types are accepted unchecked.
            if (is_memo_type(f.type, h.later_variant()) && !h.later_variant()) {
                for (char c : b)
                    if (!((c >= '0' && c <= '9') || c == ' ' || c == '\0'))
                        return msg::nao_bloco_memo();
            }
            return {};
    }
}

// The memo that field `fd` of record `recno` points to, read whole.
void check_memo(Reporter& rep, MemoFile& memo, const TableHeader& h, const Field& fd,
                std::string_view b, uint32_t recno) {
    const uint32_t block = decode_memo_block(b, h.later_variant());
    // Block 0 means the record has no memo, so there is nothing to read.
    if (block == 0) return;
    auto m = memo.read(block);
    if (m) return;
    rep.fault(msg::memo_do_registro(recno, fd.name, h.record_offset(recno) + fd.offset, block,
                                    memo.path()));
}

}  // namespace

std::string CheckReport::to_string() const {
    std::string s;
    for (const auto& f : faults) s += msg::rel_falha(f);
    if (unlisted) s += msg::rel_mais(unlisted);
    for (const auto& w : warnings) s += msg::rel_aviso(w);
    for (const auto& n : notes) s += msg::rel_nota(n);
    s += msg::rel_resumo(ok(), records, fault_count(), warnings.size());
    return s;
}

// The indexes must be open already and stay owned by the caller. A file whose header does not
// parse still gives a successful result, with that one fault in the report.
Result<CheckReport> check_table(Env& env, const std::string& path,
                                const std::vector<KeyedIndex*>& indexes) {
    auto f = env.open(path, {});
    if (!f) return f.status();
    auto size = (*f)->size();
    if (!size) return size.status();
    CheckReport r;
    Reporter rep{r};
    // DBF stores the header length in 16 bits, so this much is enough for the longest header; a
    // smaller file is read whole.
    std::string head(std::min<uint64_t>(*size, 65536 + kHeaderSize), '\0');
    size_t got = 0;
    Status s = (*f)->read_at(0, head.data(), head.size(), &got);
    if (!s) return s;
    head.resize(got);
    auto hr = parse_header(head, *size, path);
    if (!hr) {
        r.faults.push_back(msg::nao_tabela());
        return r;
    }
    const TableHeader& h = *hr;
    // The count comes from the file's size, not from the header, and all later checks cover these
    // n records.
    const uint32_t n = h.record_count_for_size(*size);
    r.records = n;
    if (!h.has_terminator) r.notes.push_back(msg::sem_0d());
    if (h.wide_char_lengths) r.notes.push_back(msg::tamanhos_largos());
    // A header that promises 120 records in a file holding 118 is a fault, since two are absent;
    // the reverse is only a note.
    if (h.header_count > n)
        rep.fault(msg::contagem_maior(h.header_count, n));
    else if (h.header_count < n)
        r.notes.push_back(msg::contagem_menor(h.header_count, n));
    // The product is taken in 64 bits, as a large table would overflow 32. A 97-byte header and 10
    // records of 32 bytes end at 417, so a size of 418 leaves one byte, expected to be the end
    // mark.
    const uint64_t end = h.header_length + static_cast<uint64_t>(n) * h.record_length;
    const uint64_t extra = *size - end;
    if (extra == 0) {
        r.notes.push_back(msg::sem_1a());
    } else {
        char c = 0;
        s = (*f)->read_at(end, &c, 1, &got);
        if (!s) return s;
        if (extra > 1 || c != kEndOfFile) r.notes.push_back(msg::bytes_sobrando(extra, end));
    }
    // Every memo a record points to is read as a reader would read it: a
    // block past the end of the memo file or a memo that cannot be read is
    // a fault of the record (`xbase dump` refuses the table for it).
    std::unique_ptr<MemoFile> memo;
    // A memo file that is absent or unreadable is one fault for the table; `memo` then stays null
    // and the records' memo blocks are not followed.
    if (h.memo_kind() != MemoKind::None && h.has_memo_fields()) {
        const std::string mp = find_memo_file(env, path, h.memo_kind());
        if (mp.empty()) {
            rep.fault(msg::memo_ausente());
        } else {
            auto m = MemoFile::open(env, mp, h.memo_kind());
            if (m)
                memo = std::move(m).value();
            else
                rep.fault(msg::memo_ilegivel(mp, msg::falha(m.status())));
        }
    }

    // Records, a chunk at a time.
    uint32_t odd_marks = 0;
    size_t stars = 0;
    const uint32_t rl = h.record_length;
    // With 200-byte records a chunk holds 1048576 / 200 = 5242 of them. The minimum of 1 keeps the
    // loop below advancing.
    const uint32_t per_chunk = std::max<uint32_t>(1, static_cast<uint32_t>(kChunk / rl));
    std::string buf;
    for (uint32_t first = 1; first <= n; first += per_chunk) {
        // The last chunk is shorter: for 12000 records the third starts at 10485 and takes 1516.
        uint32_t cnt = std::min(per_chunk, n - first + 1);
        buf.resize(static_cast<size_t>(cnt) * rl);
        s = (*f)->read_at(h.record_offset(first), buf.data(), buf.size(), &got);
        if (!s) return s;
        for (uint32_t k = 0; k < cnt; ++k) {
            std::string_view rec(buf.data() + static_cast<size_t>(k) * rl, rl);
            if (rec[0] != kLiveMark && rec[0] != kDeletedMark) ++odd_marks;
            for (const Field& fd : h.fields) {
                std::string_view b = rec.substr(fd.offset, fd.length);
                // Overflowed numbers are taken out before field_fault, so they give a warning and
                // not a fault.
                if ((fd.type == 'N' || fd.type == 'F') && is_overflow_number(b)) {
                    ++stars;
                    if (stars <= kMaxListed)
                        r.warnings.push_back(
                            msg::campo_estouro(first + k, fd.name, printable(b),
                                               h.record_offset(first + k) + fd.offset));
                    continue;
                }
                std::string why = field_fault(h, fd, b);
                if (!why.empty())
                    rep.fault(msg::campo_invalido(first + k, fd.name, printable(b), why,
                                                  h.record_offset(first + k) + fd.offset));
                else if (memo && is_memo_type(fd.type, h.later_variant()))
                    check_memo(rep, *memo, h, fd, b, first + k);
            }
        }
    }
    if (odd_marks) r.notes.push_back(msg::marcas_estranhas(odd_marks));

    // Indexes: every entry names an existing record with the same key, once;
    // as many entries as records.
    for (KeyedIndex* ix : indexes) {
        // Only an IndexFile has a structure to verify. If that fails, the walk is skipped, because
        // it would follow damaged pages; leaked pages are just a note.
        if (auto* file = dynamic_cast<IndexFile*>(ix)) {
            auto v = file->verify();
            if (!v) {
                rep.fault(msg::indice_danificado(ix->path(), msg::falha(v.status())));
                continue;
            }
            if (v->leaked_pages)
                r.notes.push_back(msg::paginas_perdidas(ix->path(), v->leaked_pages));
        }
        // One slot more than the records, so a record number indexes it directly.
        std::vector<bool> seen(static_cast<size_t>(n) + 1, false);
        uint64_t entries = 0;
        std::string rec(rl, '\0');
        auto e = ix->first();
        std::string prev_key;
        uint32_t prev_rec = 0;
        while (e && e->valid()) {
            ++entries;
            Entry at = *e;
            // Entries must rise by key and, within equal keys, by record number: record 7 may
            // follow record 3 under the same key, but not the other way round.
            if (entries > 1 && (at.key < prev_key || (at.key == prev_key && at.recno <= prev_rec)))
                rep.fault(msg::fora_de_ordem(ix->path(), at.recno));
            if (at.recno > n) {
                rep.fault(msg::alem_da_tabela(ix->path(), at.recno, n));
            } else if (seen[at.recno]) {
                rep.fault(msg::duas_entradas(ix->path(), at.recno));
            } else {
                seen[at.recno] = true;
                s = (*f)->read_at(h.record_offset(at.recno), rec.data(), rl, &got);
                if (!s) return s;
                // The key is computed again from the record as it stands in the table, which finds
                // an index left behind by a change to the data.
                if (ix->key_of(rec) != at.key)
                    rep.fault(msg::chave_diferente(ix->path(), at.recno, printable(at.key),
                                                   printable(ix->key_of(rec))));
            }
            prev_key = at.key;
            prev_rec = at.recno;
            e = ix->next(at);
        }
        // A walk broken off by an error says nothing about the entries it did not reach, so the
        // search for absent records is skipped.
        if (!e) {
            rep.fault(msg::indice_ilegivel(ix->path(), msg::falha(e.status())));
            continue;
        }
        // The deletion mark is not looked at, so a deleted record must have its entry too.
        for (uint32_t k = 1; k <= n; ++k)
            if (!seen[k]) rep.fault(msg::fora_do_indice(ix->path(), k));
    }
    r.unlisted = rep.more;
    return r;
}

Result<CheckReport> check_table_files(Env& env, const std::string& path,
                                      const std::vector<std::string>& index_paths,
                                      const FunctionRegistry& functions) {
    std::vector<ExpectedIndex> indexes;
    // An empty expression switches off the comparison, and true asks for the full walk.
    for (const std::string& ip : index_paths) indexes.push_back({ip, {}, true});
    return check_table_indexes(env, path, indexes, functions);
}

// "upper( nome )" equals "UPPER(NOME)", but 'a b' and 'A B' in quotes differ. A quoted part ends
// only at the character that opened it, so the other kind of quote inside is plain text.
bool same_expression(std::string_view a, std::string_view b) {
    // Letters upper case and blanks dropped, outside quotes ('' and "").
    auto canonical = [](std::string_view e) {
        std::string out;
        char quote = 0;
        for (char c : e) {
            if (quote) {
                if (c == quote) quote = 0;
                out += c;
            } else if (c == '\'' || c == '"') {
                quote = c;
                out += c;
            } else if (c != ' ' && c != '\t') {
                out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            }
        }
        return out;
    };
    return canonical(a) == canonical(b);
}

Result<CheckReport> check_table_indexes(Env& env, const std::string& path,
                                        const std::vector<ExpectedIndex>& indexes,
                                        const FunctionRegistry& functions) {
    if (indexes.empty()) return check_table(env, path);
    // The fields, straight from the header (no open-mode lock: a check must
    // also run beside an exclusive user).
    Fields fields;
    {
        auto f = env.open(path, {});
        if (!f) return f.status();
        auto size = (*f)->size();
        if (!size) return size.status();
        std::string head(std::min<uint64_t>(*size, 65536 + kHeaderSize), '\0');
        size_t got = 0;
        Status s = (*f)->read_at(0, head.data(), head.size(), &got);
        if (!s) return s;
        head.resize(got);
        auto hr = parse_header(head, *size, path);
        if (!hr) return check_table(env, path);  // reports the table as not a table
        fields = hr->fields;
    }
    std::vector<std::unique_ptr<IndexFile>> open;
    // Held aside because the report does not exist until check_table returns.
    std::vector<std::string> open_faults;
    IndexOptions io;
    io.read_only = true;
    for (const ExpectedIndex& want : indexes) {
        auto ix = IndexFile::open(env, want.path, fields, functions, io);
        // An index that fails to open, or has another key expression, is reported and left out;
        // the others are still checked.
        if (!ix) {
            open_faults.push_back(msg::indice_ilegivel(want.path, msg::falha(ix.status())));
            continue;
        }
        if (!want.expression.empty() && !same_expression((*ix)->expression(), want.expression)) {
            open_faults.push_back(
                msg::chave_nao_declarada(want.path, (*ix)->expression(), want.expression));
            continue;
        }
        // Without `walk` the index is only opened and compared, then closed at the end of this
        // round.
        if (want.walk) open.push_back(std::move(ix).value());
    }
    // Borrowed pointers: `open` owns the indexes and must live until check_table returns.
    std::vector<KeyedIndex*> ptrs;
    for (auto& ix : open) ptrs.push_back(ix.get());
    auto r = check_table(env, path, ptrs);
    if (!r) return r;
    // These go in front and do not pass through Reporter, so 3 of them with a full list make 53
    // faults.
    r->faults.insert(r->faults.begin(), open_faults.begin(), open_faults.end());
    return r;
}

}  // namespace xbase
