#include "tax/importax.h"

#include <cctype>
#include <filesystem>
#include <random>
#include <string_view>

#include "base/cp1252.h"
#include "run/tables.h"
#include "tax/ibptax.h"
#include "tax/imposto.h"
#include "xbase/check.h"
#include "xbase/dbf_format.h"
#include "xbase/locks.h"

namespace est {

namespace {

using base::Code;
using base::Status;
using screen::Tone;

// A file larger than this is not an IBPT table (they are about 2 MB); it is
// refused before it is read into memory.
constexpr uint64_t kMaxCsvBytes = 256ull << 20;
constexpr int kNameTries = 64;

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

// The new table and index under names of their own ("IMPOSTO.<hex>.tmp",
// "INDGCNCM.<hex>.tmp"), each reserved by an exclusive create so that no
// other workstation's file is ever written over. Removed again unless
// committed (renamed into place).
class NewFiles {
  public:
    explicit NewFiles(Run& r) : r_(r) {}
    ~NewFiles() { discard(); }
    NewFiles(const NewFiles&) = delete;
    NewFiles& operator=(const NewFiles&) = delete;

    Status reserve() {
        static constexpr char kHex[] = "0123456789ABCDEF";
        std::random_device rd;
        std::uniform_int_distribution<int> digit(0, 15);
        for (int i = 0; i < kNameTries; ++i) {
            std::string hex;
            for (int k = 0; k < 6; ++k) hex += kHex[digit(rd)];
            std::string table = r_.file(std::string("IMPOSTO.") + hex + ".tmp").string();
            std::string index = r_.file(std::string(kIndgcncm) + "." + hex + ".tmp").string();
            Status s = create_exclusive(table);
            if (s.code() == Code::Busy) continue;
            if (!s) return s;
            table_ = table;
            s = create_exclusive(index);
            if (s.code() == Code::Busy) {
                discard();
                continue;
            }
            if (!s) return s;
            index_ = index;
            return Status::ok();
        }
        return Status::error(Code::Busy, "create", r_.dir.string(), 0,
                             "no free name for the new tax table");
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
    Status create_exclusive(const std::string& path) {
        auto f = r_.env->open(path, {.write = true, .create = true, .exclusive = true});
        return f ? Status::ok() : f.status();
    }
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

// "<stem>.XXXXXX.tmp" (six hexadecimal digits): a name NewFiles makes;
// `with_suffix` also takes the index builder's file beside one of them
// ("<that name>.XXXXXXXX.new").
bool temporary_name(const std::string& name, const std::string& stem, bool with_suffix = true) {
    std::string_view n = name;
    if (with_suffix && n.ends_with(".new") && n.size() > 13 && n[n.size() - 13] == '.' &&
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

// Tidies up after an import that was killed, while `hold` has IMPOSTO for
// exclusive use (or IMPOSTO is missing): no other import runs then, so
// every file of NewFiles' names is a leftover.
// - Killed between its two renames, an import left its new index in place
//   and its new table (complete and checked) under its temporary name, its
//   index's temporary name gone: when that table matches INDGCNCM it is
//   renamed over IMPOSTO, which completes the import and makes the pair
//   consistent again. (`hold` is closed for the rename and opened again;
//   it is nullptr afterwards when that open failed.)
// - Any other leftover is removed: the import it belonged to never got to
//   its renames.
void tidy_leftovers(Run& r, std::unique_ptr<xbase::Table>& hold) {
    auto names = r.env->list_dir(r.dir.string());
    if (!names) return;
    const std::string table = r.file(kImposto).string();
    const std::string index = index_path(r, kIndgcncm);
    for (const std::string& n : *names) {
        if (!temporary_name(n, "IMPOSTO", false)) continue;
        const std::string hex = n.substr(8, 6);
        if (r.env->exists(r.file(std::string(kIndgcncm) + "." + hex + ".tmp").string())) continue;
        const std::string path = r.file(n).string();
        auto report = xbase::check_table_files(*r.env, path, {index});
        if (!report || !report->ok()) continue;
        auto guard = r.env->open(path, {.write = true});
        if (!guard) continue;
        xbase::Locker locker(*r.env, 0);
        if (!locker.lock_open_mode(**guard, true)) continue;
        std::unique_ptr<xbase::File> fresh = std::move(guard).value(), none;
        const bool held = hold != nullptr;
        hold.reset();
        (void)xbase::replace_by_rename(*r.env, path, table, &none, &fresh, r.retry_ms);
        fresh.reset();
        none.reset();
        if (held) {
            auto h = open_exclusive(r);
            if (!h) return;
            hold = std::move(h).value();
        }
    }
    for (const std::string& n : *names)
        if (temporary_name(n, "IMPOSTO") || temporary_name(n, kIndgcncm))
            (void)xbase::remove_retrying(*r.env, r.file(n).string());
}

Status set_row(xbase::Table& t, const IbptaxRow& row) {
    t.new_record();
    for (size_t k = 0; k < kIbptaxColumns; ++k) {
        const int f = static_cast<int>(k);
        Status s = (k >= kFirstRateColumn && k < kFirstRateColumn + kRateColumns)
                       ? t.set_decimal(f, row.rates[k - kFirstRateColumn])
                       : t.set_text(f, row.fields[k]);
        if (!s) return s;
    }
    return t.write();
}

// Writes the rows into the reserved table file, builds its index and checks
// both; the files are closed when it returns.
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
    auto opened = xbase::Table::open(*r.env, nf.table(),
                                     table_options(r, OpenSpec{xbase::OpenMode::Exclusive, false}));
    if (!opened) return opened.status();
    xbase::Table& t = **opened;
    for (const IbptaxRow& row : rows) {
        Status s = set_row(t, row);
        if (!s) return s;
    }
    Status s = t.sync();
    if (s) s = build_indgcncm(t, nf.index());
    if (!s) return s;
    opened->reset();
    auto report = xbase::check_table_files(*r.env, nf.table(), {nf.index()});
    if (!report) return report.status();
    if (!report->ok() || report->records != rows.size())
        return Status::error(Code::Corruption, "check", nf.table(), 0, report->to_string());
    return Status::ok();
}

// Puts the checked new files in the place of the old ones. Nothing of ours
// has a file open that a rename replaces: `hold` (the old table, open for
// exclusive use) is closed first, while the new table's open-mode lock keeps
// every other workstation out of it once it holds the name (a share that
// will not rename a file open even by us gets it closed for the rename and
// locked again after it: replace_by_rename). The index goes first: a
// workstation that slipped in and opened the old table holds its index
// too, and a share that refuses to rename over an open file then refuses
// before anything changed.
Status swap_in(Run& r, NewFiles& nf, std::unique_ptr<xbase::Table>& hold) {
    auto guard = r.env->open(nf.table(), {.write = true});
    if (!guard) return guard.status();
    xbase::Locker locker(*r.env, 0);
    Status s = locker.lock_open_mode(**guard, true);  // a fresh file: nobody else has it
    if (!s) return s;
    std::unique_ptr<xbase::File> fresh = std::move(guard).value();
    hold.reset();
    const std::string table = r.file(kImposto).string();
    const std::string index = index_path(r, kIndgcncm);
    // replace_by_rename: where the share refuses to rename a file we hold
    // (the new table, by `fresh`), it lets go, retries briefly and takes the
    // new table back under its fixed name; a refusal that lasts is the
    // file-in-use error.
    std::unique_ptr<xbase::File> none;
    s = xbase::replace_by_rename(*r.env, nf.index(), index, &none, nullptr, r.retry_ms);
    if (!s) return s;
    const std::string new_table = nf.table();
    nf.committed();
    s = xbase::replace_by_rename(*r.env, new_table, table, &none, &fresh, r.retry_ms);
    if (!s) {
        // The new index stands beside the old table: build it again from
        // the old table, so that the pair stays consistent.
        fresh.reset();
        none.reset();
        (void)xbase::remove_retrying(*r.env, new_table);
        auto old = open_exclusive(r);
        if (old) (void)build_indgcncm(**old, index);
        return s;
    }
    return Status::ok();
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
        tidy_leftovers(r, hold);
        if (!hold && r.env->exists(table)) continue;  // lost after a completion: open again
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
        std::unique_ptr<xbase::Table> none;
        if (!r.env->exists(table)) {
            tidy_leftovers(r, none);
            return true;
        }
        auto h = open_exclusive(r);
        if (h) {
            tidy_leftovers(r, *h);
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
