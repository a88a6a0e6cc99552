#include "tax/importax.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <string_view>
#include <tuple>

#include "base/cp1252.h"
#include "run/tables.h"
#include "tax/ibptax.h"
#include "tax/imposto.h"
#include "xbase/check.h"
#include "xbase/dbf_format.h"
#include "xbase/index_file.h"
#include "xbase/locks.h"
#include "xbase/swap.h"

namespace est {

namespace {

using base::Code;
using base::Status;
using screen::Tone;

// A file larger than this is not an IBPT table (they are about 2 MB); it is
// refused before it is read into memory.
constexpr uint64_t kMaxCsvBytes = 256ull << 20;

// Why IBPTAX.CSV cannot be read as the IBPT's file (Windows-1252), empty
// when it can, or when it is missing (the open reports that). Asked before
// IMPOSTO is taken: a named pipe would hold the import, and the table with
// it, for ever; a folder or a device is no table; a link may stand in the
// working folder, but the file it leads to must lie inside it too.
std::string source_refusal(const Run& r) {
    namespace fs = std::filesystem;
    const fs::path p = r.file(kIbptaxCsv);
    std::error_code ec;
    const fs::file_status own = fs::symlink_status(p, ec);
    if (ec || !fs::exists(own)) return {};
    if (fs::is_symlink(own)) {
        const fs::path target = fs::canonical(p, ec);
        if (ec) return {};  // leads nowhere: the open says the file is missing
        const fs::path dir = fs::canonical(r.dir, ec);
        const fs::path rel = target.lexically_relative(dir);
        if (ec || rel.empty() || *rel.begin() == "..")
            return base::W("IBPTAX.CSV é um link para fora da pasta de trabalho (") +
                   base::from_utf8(target.string()) +
                   base::W("): copie o arquivo do IBPT para esta pasta");
    }
    const fs::file_status st = fs::status(p, ec);
    if (ec || fs::is_regular_file(st)) return {};
    const char* what = fs::is_directory(st)                                 ? "uma pasta"
                       : fs::is_fifo(st)                                    ? "um pipe nomeado"
                       : fs::is_character_file(st) || fs::is_block_file(st) ? "um dispositivo"
                       : fs::is_socket(st)                                  ? "um socket"
                                                                            : "outra coisa";
    return base::W("IBPTAX.CSV não é um arquivo comum, é ") + what +
           base::W(": copie o arquivo do IBPT para esta pasta");
}

// Reads a whole file through the Env.
Status read_file(xbase::Env& env, const std::string& path, std::string* out, bool* too_big) {
    auto f = env.open(path, {.regular_only = true});
    if (!f) return f.status();
    auto size = (*f)->size();
    if (!size) return size.status();
    if (*size > kMaxCsvBytes) {
        *too_big = true;
        return Status::ok();
    }
    out->assign(*size, '\0');
    size_t got = 0;
    Status s = (*f)->read_at(0, out->data(), out->size(), &got);
    out->resize(got);
    return s;
}

// The new table and index beside the old ones under the store's names for
// new files ("IMPOSTO.DBF.<8 hex>.new", "INDGCNCM.ZIX.<8 hex>.new"), each
// reserved by an exclusive create so that no other workstation's file is
// ever written over. Removed again unless the swap took them.
class NewFiles {
  public:
    explicit NewFiles(Run& r) : r_(r) {}
    ~NewFiles() { discard(); }
    NewFiles(const NewFiles&) = delete;
    NewFiles& operator=(const NewFiles&) = delete;

    Status reserve() {
        auto table = xbase::create_beside(*r_.env, r_.file(kImposto).string());
        if (!table) return table.status();
        table_ = table->path;
        auto index = xbase::create_beside(*r_.env, index_path(r_, kIndgcncm));
        if (!index) return index.status();
        index_ = index->path;
        return Status::ok();
    }
    const std::string& table() const { return table_; }
    const std::string& index() const { return index_; }
    void committed() { table_.clear(), index_.clear(); }
    void discard() {
        for (std::string* p : {&table_, &index_}) {
            if (p->empty()) continue;
            (void)xbase::remove_retrying(*r_.env, *p);
            p->clear();
        }
    }

  private:
    Run& r_;
    std::string table_, index_;
};

bool upper_hex(std::string_view s) {
    for (char c : s)
        if (!std::isxdigit(static_cast<unsigned char>(c)) ||
            std::islower(static_cast<unsigned char>(c)))
            return false;
    return true;
}

// "<stem>.XXXXXX.tmp" (six hexadecimal digits), with the index builder's
// file beside one ("<that name>.XXXXXXXX.new"): what imports of earlier
// versions reserved; left only by a killed one.
bool earlier_temporary_name(const std::string& name, const std::string& stem) {
    std::string_view n = name;
    if (n.ends_with(".new") && n.size() > 13 && n[n.size() - 13] == '.' &&
        upper_hex(n.substr(n.size() - 12, 8)))
        n.remove_suffix(13);
    return n.size() == stem.size() + 11 && n.starts_with(stem + ".") && n.ends_with(".tmp") &&
           upper_hex(n.substr(stem.size() + 1, 6));
}

// Opens IMPOSTO for exclusive use (nullptr with the status when refused).
base::Result<std::unique_ptr<xbase::Table>> open_exclusive(Run& r) {
    return xbase::Table::open(*r.env, r.file(kImposto).string(),
                              table_options(r, OpenSpec{xbase::OpenMode::Exclusive, false}));
}

// Tidies up after an import that was killed, while IMPOSTO is held for
// exclusive use (or is missing): no other import runs then. A swap it left
// part way is finished (the open of IMPOSTO did that already when there is
// one); then every new file beside IMPOSTO and INDGCNCM is a leftover of an
// import that never got to its swap.
void tidy_leftovers(Run& r) {
    const std::string table = r.file(kImposto).string();
    const std::string index = index_path(r, kIndgcncm);
    if (!xbase::finish_swap(*r.env, table, r.retry_ms)) return;  // nothing removed then
    xbase::remove_leftovers_beside(*r.env, table);
    xbase::remove_leftovers_beside(*r.env, index);
    auto names = r.env->list_dir(r.dir.string());
    if (!names) return;
    for (const std::string& n : *names)
        if (earlier_temporary_name(n, "IMPOSTO") || earlier_temporary_name(n, kIndgcncm))
            (void)xbase::remove_retrying(*r.env, r.file(n).string());
}

// The bytes of rate fields (N 6.2, all four alike): what Table::set_decimal
// writes (Decimal::field_text), made once per value. A state's table
// repeats a few hundred rates over its twelve thousand lines.
class RateBytes {
  public:
    // Nullptr for a value to give set_decimal (another scale, or too wide:
    // its error then names the field).
    const std::string* of(const xbase::Field& f, const base::Decimal& d) {
        if (d.scale() > f.decimals) return nullptr;
        const Key key{d.scaled_units(f.decimals), f.length, f.decimals};
        auto it = made_.find(key);
        if (it == made_.end()) {
            auto t = d.field_text(static_cast<int>(f.length), f.decimals);
            if (!t) return nullptr;
            it = made_.emplace(key, std::move(*t)).first;
        }
        return &it->second;
    }

  private:
    using Key = std::tuple<int64_t, uint32_t, int>;
    std::map<Key, std::string> made_;
};

// The row in the table's record buffer (not written). A C field of a table
// kept in Windows-1252 takes its text cut or padded with blanks to its
// width, as set_text puts it, padded here in `padded` (reused row after row).
Status set_row(xbase::Table& t, const IbptaxRow& row, RateBytes& rates, std::string& padded) {
    t.new_record();
    for (size_t k = 0; k < kIbptaxColumns; ++k) {
        const int f = static_cast<int>(k);
        const xbase::Field& fd = t.fields()[k];
        Status s;
        if (k >= kFirstRateColumn && k < kFirstRateColumn + kRateColumns) {
            const base::Decimal& d = row.rates[k - kFirstRateColumn];
            const std::string* b = rates.of(fd, d);
            s = b ? t.set_raw(f, *b) : t.set_decimal(f, d);
        } else if (fd.type == 'C' && t.code_page() == nullptr) {
            const std::string_view text = row.fields[k];
            padded.assign(text.substr(0, fd.length));
            padded.resize(fd.length, ' ');
            s = t.set_raw(f, padded);
        } else {
            s = t.set_text(f, row.fields[k]);
        }
        if (!s) return s;
    }
    return Status::ok();
}

// The new files read back before they replace the old ones: the table file
// holds the bytes written, its records pass the table check (field bytes,
// counts), and its index verifies as a structure and holds, in key order,
// one entry per record with that record's key. The same faults as a check of
// the table with its index, from one read of each file (the index walked
// once, leaf by leaf, instead of an entry and a record read at a time).
Status check_new(Run& r, const NewFiles& nf, const std::string& written) {
    auto report = xbase::check_table(*r.env, nf.table());
    if (!report) return report.status();
    {
        auto f = r.env->open(nf.table(), {.regular_only = true});
        if (!f) return f.status();
        auto size = (*f)->size();
        if (!size) return size.status();
        bool same = *size == written.size();
        std::string chunk(size_t{256} << 10, '\0');
        for (size_t at = 0; same && at < written.size(); at += chunk.size()) {
            const size_t want = std::min(chunk.size(), written.size() - at);
            size_t got = 0;
            Status s = (*f)->read_at(at, chunk.data(), want, &got);
            if (!s) return s;
            same = got == want && std::string_view(chunk).substr(0, want) ==
                                      std::string_view(written).substr(at, want);
        }
        if (!same)
            return Status::error(Code::Corruption, "check", nf.table(), 0,
                                 "a tabela nova lida de volta difere da escrita");
    }
    // The file holds `written`: its records are read from there.
    const std::string_view disk = written;
    auto parsed = xbase::parse_header(disk, disk.size(), nf.table());
    if (!parsed) return parsed.status();
    const xbase::TableHeader& h = *parsed;
    const uint32_t n = h.header_count;
    if (!report->ok() || report->records != n)
        return Status::error(Code::Corruption, "check", nf.table(), 0, report->to_string());
    xbase::IndexOptions io;
    io.read_only = true;
    auto ix = xbase::IndexFile::open(*r.env, nf.index(), h.fields, {}, io);
    if (!ix) return ix.status();
    std::vector<bool> seen(static_cast<size_t>(n) + 1, false);
    uint32_t entries = 0;
    xbase::Entry prev;
    std::string key;
    auto fault = [&](uint32_t recno, const char* what) {
        return Status::error(Code::Corruption, "check", nf.index(), 0,
                             std::string("indice novo: ") + what + " (registro " +
                                 std::to_string(recno) + ")");
    };
    auto walked = (*ix)->verify([&](const xbase::Entry& e) -> Status {
        if (e.recno == 0 || e.recno > n) return fault(e.recno, "entrada alem da tabela");
        if (seen[e.recno]) return fault(e.recno, "duas entradas do mesmo registro");
        if (entries > 0 && (e.key < prev.key || (e.key == prev.key && e.recno <= prev.recno)))
            return fault(e.recno, "entrada fora de ordem");
        seen[e.recno] = true;
        ++entries;
        (*ix)->key_expr().key_into(
            disk.substr(h.record_offset(e.recno), h.record_length), key);
        if (key != e.key) return fault(e.recno, "chave diferente da do registro");
        prev = e;
        return Status::ok();
    });
    if (!walked) return walked.status();
    if (entries != n) return fault(entries, "registros fora do indice");
    return Status::ok();
}

// Writes the rows into the reserved table file, builds its index and checks
// both; the files are closed when it returns. The file is nobody else's
// yet: its records are encoded by a table open on the empty file, then the
// whole file (header with its count, records, end mark) goes in one write,
// instead of an append of a record and its header a row.
Status build_new(Run& r, const NewFiles& nf, const std::vector<IbptaxRow>& rows) {
    auto header = xbase::make_header(imposto_fields(), r.clock->today());
    if (!header) return header.status();
    std::string bytes = xbase::encode_header(*header);
    bytes.push_back(xbase::kEndOfFile);
    {
        auto f = r.env->open(nf.table(), {.write = true, .truncate = true});
        if (!f) return f.status();
        Status s = (*f)->write_at(0, bytes.data(), bytes.size());
        if (!s) return s;
    }
    const auto spec = table_options(r, OpenSpec{xbase::OpenMode::Exclusive, false});
    {
        auto encoder = xbase::Table::open(*r.env, nf.table(), spec);
        if (!encoder) return encoder.status();
        header->header_count = static_cast<uint32_t>(rows.size());
        bytes = xbase::encode_header(*header);
        bytes.reserve(bytes.size() + rows.size() * header->record_length + 1);
        RateBytes rates;
        std::string padded;
        for (const IbptaxRow& row : rows) {
            Status s = set_row(**encoder, row, rates, padded);
            if (!s) return s;
            bytes += (*encoder)->record();
        }
        bytes.push_back(xbase::kEndOfFile);
    }
    {
        auto f = r.env->open(nf.table(), {.write = true});
        if (!f) return f.status();
        Status s = (*f)->write_at(0, bytes.data(), bytes.size());
        if (s) s = (*f)->sync();
        if (!s) return s;
    }
    auto opened = xbase::Table::open(*r.env, nf.table(), spec);
    if (!opened) return opened.status();
    Status s = build_indgcncm(**opened, nf.index());
    if (!s) return s;
    opened->reset();
    if (header->header_count != rows.size())
        return Status::error(Code::Corruption, "check", nf.table(), 0, "contagem de registros");
    return check_new(r, nf, bytes);
}

// Puts the checked new files in the place of the old ones, as one swap
// led by the table (xbase/swap.h): a run killed within it leaves the
// marker, and the next open of IMPOSTO anywhere finishes it. Nothing of
// ours has a file open that a rename replaces: `hold` (the old table, open
// for exclusive use) is closed first, while the new table's open-mode lock
// keeps every other workstation out of it once it holds the name, and
// every other open of the old table meets the marker after its open-mode
// lock and waits for the swap to end.
Status swap_in(Run& r, NewFiles& nf, std::unique_ptr<xbase::Table>& hold) {
    auto guard = r.env->open(nf.table(), {.write = true});
    if (!guard) return guard.status();
    xbase::Locker locker(*r.env, 0);
    Status s = locker.lock_open_mode(**guard, true);  // a fresh file: nobody else has it
    if (!s) return s;
    std::unique_ptr<xbase::File> fresh = std::move(guard).value();
    hold.reset();
    const std::string table = r.file(kImposto).string();
    bool placed = false;
    s = xbase::swap_set(*r.env, table,
                        {{nf.index(), index_path(r, kIndgcncm)}, {nf.table(), table}}, &fresh,
                        r.retry_ms, &placed);
    if (placed) nf.committed();
    return s;
}

}  // namespace

TaxLoad load_tax_table(Run& r) {
    TaxLoad out;
    const std::string table = r.file(kImposto).string();
    if (std::string why = source_refusal(r); !why.empty()) {
        out.result = TaxLoad::Result::NotAFile;
        out.reason = std::move(why);
        return out;
    }
    for (;;) {
        // Exclusive use for the whole load: nobody reads the old table while
        // it is replaced, and no other import runs at the same time.
        std::unique_ptr<xbase::Table> hold;
        if (r.env->exists(table)) {
            auto h = open_exclusive(r);
            if (!h && h.status().code() == Code::Busy) {
                out.result = TaxLoad::Result::InUse;
                return out;
            }
            if (!h) {
                if (r.report(h.status(), std::string("USE ") + kImposto + " EXCLUSIVE") ==
                    Outcome::Retry)
                    continue;
                return out;
            }
            hold = std::move(h).value();
        }
        tidy_leftovers(r);
        // A swap that made the table was finished just now: held from the start.
        if (!hold && r.env->exists(table)) continue;
        std::string text;
        bool too_big = false;
        Status s = read_file(*r.env, r.file(kIbptaxCsv).string(), &text, &too_big);
        if (!s && s.code() == Code::InvalidArgument) {
            // Swapped for a pipe or a device since the check above.
            out.result = TaxLoad::Result::NotAFile;
            out.reason = base::W(
                "IBPTAX.CSV não é um arquivo comum: copie o arquivo do IBPT "
                "para esta pasta");
            return out;
        }
        if (!s) {
            hold.reset();
            if (r.report(s, std::string("APPEND FROM ") + kIbptaxCsv) == Outcome::Retry) continue;
            return out;
        }
        IbptaxRead read;
        if (too_big) {
            read.bad_line = 1;
            read.reason = "o arquivo tem mais de 256 MB: nao e a tabela do IBPT";
        } else {
            read = read_ibptax(text);
        }
        if (!read.ok()) {
            out.result = TaxLoad::Result::BadLine;
            out.bad_line = read.bad_line;
            out.reason = read.reason;
            return out;
        }
        text.clear();
        text.shrink_to_fit();
        NewFiles nf(r);
        s = nf.reserve();
        if (s) s = build_new(r, nf, read.rows);
        if (s) s = swap_in(r, nf, hold);
        if (!s) {
            nf.discard();
            hold.reset();
            if (r.report(s, std::string("APPEND FROM ") + kIbptaxCsv) == Outcome::Retry) continue;
            return out;
        }
        out.result = TaxLoad::Result::Loaded;
        out.rows = static_cast<uint32_t>(read.rows.size());
        out.longer_lines = read.longer_lines;
        out.shorter_lines = read.shorter_lines;
        return out;
    }
}

namespace {

constexpr int kCol = 1;

// The caption of the main window while the import runs; the system's own
// caption again when it returns, however it returns.
class Caption {
  public:
    explicit Caption(screen::Screen& t) : t_(t) {
        t_.set_title(base::W("Importação de dados do arquivo IBPTAX.CSV"));
    }
    ~Caption() { t_.set_title("Sistema Voravora do Ridudiv"); }

  private:
    screen::Screen& t_;
};

void heading(Run& r) {
    screen::Screen& t = r.tela();
    t.clear();
    t.say(1, kCol, "Empresa");
    t.say(1, POSITIT(r.profile.empresa), r.profile.empresa, Tone::Highlight);
    const std::string title = "IMPORTACAO DE DADOS DO ARQUIVO IBPTax.CSV";
    t.say(2, POSITIT(title), title, Tone::Highlight);
    t.say(2, 67, "versao: 1.00");
    t.say(5, kCol,
          base::W("Este programa carrega para o sistema dados da tabela oficial do IBPT que são "
                  "utilizados para"));
    t.say(6, kCol,
          base::W("informar os percentuais de tributacao de produtos e serviços, nacionais e "
                  "importados."));
    t.say(8, kCol,
          "Obs.: O arquivo IBPTax.nnnn.CSV deve ser renomeado para IBPTAX.CSV dentro do "
          "diretorio corrente.");
}

void not_free(Run& r, int row) {
    screen::Screen& t = r.tela();
    t.say(row, kCol, "Esta rotina nao pode ser executada.", Tone::Red);
    t.say(row + 1, kCol, "O arquivo do sistema em uso neste momento:");
    t.say(row + 2, kCol, "IMPOSTO.DBF", Tone::Highlight);
    t.pause(row + 4, kCol);
}

// The availability test: free when nobody has IMPOSTO open. An open for
// exclusive use (retried for the run's lock retry time) is refused while any
// workstation has the table open, reading or writing; a lock of the whole
// table would be granted while others only read it. A missing table is free
// (the load makes it).
bool available(Run& r) {
    const std::string table = r.file(kImposto).string();
    for (;;) {
        if (!r.env->exists(table)) {
            tidy_leftovers(r);
            return true;
        }
        auto h = open_exclusive(r);
        if (h) {
            tidy_leftovers(r);
            return true;
        }
        if (h.status().code() == Code::Busy) return false;
        if (r.report(h.status(), std::string("USE ") + kImposto) != Outcome::Retry) return false;
    }
}

// The date of a file of the working folder; false when the handler said
// continue.
bool date_of(Run& r, const std::string& name, std::string* dmy) {
    return r.attempt("FDATE(\"" + name + "\")", [&]() -> Status {
        auto d = xbase::file_date(*r.env, r.file(name).string());
        if (!d) return d.status();
        *dmy = d->dmy();
        return Status::ok();
    });
}

}  // namespace

void importax(Run& r) {
    screen::Screen& t = r.tela();
    Caption caption(t);
    t.activate(r.janelas.telapadrao2);
    heading(r);
    constexpr int kRow = 11;
    if (!available(r)) {
        not_free(r, kRow);
        t.deactivate(r.janelas.telapadrao2);
        return;
    }
    std::string table_date = base::Date().dmy(), file_date;  // blank: no table yet
    if (r.env->exists(r.file(kImposto).string()) && !date_of(r, kImposto, &table_date)) {
        t.deactivate(r.janelas.telapadrao2);
        return;
    }
    if (!date_of(r, kIbptaxCsv, &file_date)) {
        t.deactivate(r.janelas.telapadrao2);
        return;
    }
    const std::string l1 = base::W("Data da ultima atualização da tabela no sistema: ");
    const std::string l2 = "Data do arquivo IBPTAX.CSV contido nesta pasta : ";
    t.say(kRow, kCol, l1);
    t.say(kRow, kCol + static_cast<int>(l1.size()), table_date, Tone::Highlight);
    t.say(kRow + 1, kCol, l2);
    t.say(kRow + 1, kCol + static_cast<int>(l2.size()), file_date, Tone::Highlight);
    const std::string answer =
        t.ask_repeat(kRow + 3, kCol,
                     "Deseja atualizar o sistema com os dados do arquivo IBPTAX.CSV acima (S/N) ");
    if (answer == "S") {
        t.say(kRow + 5, kCol, "Aguarde ... carregando a tabela");
        t.show();
        TaxLoad load = load_tax_table(r);
        t.clear_line(kRow + 5);
        switch (load.result) {
            case TaxLoad::Result::Loaded:
                t.say(kRow + 5, kCol, "O sistema foi atualizado com os dados da tabela IBPTAX.CSV");
                t.say(kRow + 6, kCol, base::pad_left(std::to_string(load.rows), 6) + " registros");
                if (load.longer_lines > 0)
                    t.say(kRow + 7, kCol,
                          base::pad_left(std::to_string(load.longer_lines), 6) +
                              base::W(" linhas com campos além dos 13 da tabela (ignorados)"));
                if (load.shorter_lines > 0)
                    t.say(kRow + 8, kCol,
                          base::pad_left(std::to_string(load.shorter_lines), 6) +
                              base::W(" linhas com menos de 13 campos (os que faltam ficaram "
                                      "vazios)"));
                t.pause(kRow + 10, kCol);
                break;
            case TaxLoad::Result::NotAFile:
                t.say(kRow + 5, kCol,
                      "O sistema NAO foi atualizado: a tabela em uso ficou como estava.",
                      Tone::Red);
                t.say(kRow + 6, kCol, load.reason, Tone::Highlight);
                t.pause(kRow + 8, kCol);
                break;
            case TaxLoad::Result::InUse:
                not_free(r, kRow + 5);
                break;
            case TaxLoad::Result::BadLine:
                t.say(kRow + 5, kCol,
                      "O sistema NAO foi atualizado: a tabela em uso ficou como estava.",
                      Tone::Red);
                t.say(kRow + 6, kCol,
                      "Erro na linha " + std::to_string(load.bad_line) + " do arquivo IBPTAX.CSV:");
                t.say(kRow + 7, kCol, load.reason, Tone::Highlight);
                t.pause(kRow + 9, kCol);
                break;
            case TaxLoad::Result::Failed:
                t.say(kRow + 5, kCol,
                      "O sistema NAO foi atualizado: a tabela em uso ficou como estava.",
                      Tone::Red);
                t.pause(kRow + 7, kCol);
                break;
        }
    }
    t.deactivate(r.janelas.telapadrao2);
}

}  // namespace est
