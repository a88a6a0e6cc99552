#include "movements/indexest.h"

#include <cctype>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/decimal.h"
#include "items/estoque.h"
#include "recipes/recipes.h"
#include "run/folder.h"
#include "run/tables.h"
#include "tax/imposto.h"
#include "telas/telas.h"
#include "xbase/reindex.h"

namespace est {

namespace {
using base::Status;
using screen::Tone;

constexpr int kCol = 3;
constexpr int kLowerRow = 10;  // the lower part of the screen starts here
constexpr int kMessageRow = 11, kPauseRow = 14;
constexpr int kProgressRow = 13;
constexpr uint32_t kProgressStep = 1000;

void show_intro(screen::Screen& s) {
    const std::string title = "* INDEXACAO DE ARQUIVO *";
    s.clear();
    s.say(1, POSITIT(title), title, Tone::Highlight);
    s.say(3, kCol, "Esta rotina reorganiza os indices dos arquivos.");
    s.say(4, kCol, "Esta operacao e' recomendada sempre que o programa for");
    s.say(5, kCol, "interrompido acidentalmente (por queda de energia, etc)");
    s.say(7, kCol, "ATENCAO: esta rotina somente deve ser executada quando", Tone::Red);
    s.say(8, kCol, "         nao houver mais ninguem usando este sistema.", Tone::Red);
}

void lower_message(Run& r, const std::string& line1, const std::string& line2, Tone tone) {
    screen::Screen& s = r.tela();
    s.clear_rows(kLowerRow, s.rows() - 1);
    s.say(kMessageRow, kCol, line1, tone);
    if (!line2.empty()) s.say(kMessageRow + 1, kCol, line2, tone);
    s.pause(kPauseRow, kCol);
}

enum class InUse { No, Yes, Abandoned };

// Whether another workstation holds a lock on the stock table right now: the
// table opened shared and locked whole once, without waiting. An exclusive
// open elsewhere (another reindex) refuses the shared open and counts as in
// use too. A missing or damaged table goes to the error handler.
InUse in_use_test(Run& r) {
    InUse out = InUse::Abandoned;
    r.attempt(std::string("USE ") + kEstoque, [&]() -> Status {
        xbase::TableOptions o = table_options(r, OpenSpec{xbase::OpenMode::Shared, false});
        o.retry_ms = 0;
        auto t = xbase::Table::open(*r.env, r.file(kEstoque).string(), o);
        if (!t) {
            if (t.status().code() != base::Code::Busy) return t.status();
            out = InUse::Yes;
            return Status::ok();
        }
        Status s = (*t)->lock_table();
        if (s) {
            out = InUse::No;
            (void)(*t)->unlock_table();  // closing the table drops it anyway
            return Status::ok();
        }
        if (s.code() != base::Code::Locked) return s;
        out = InUse::Yes;
        return Status::ok();
    });
    return out;
}

std::string count_text(uint32_t n) {
    return base::Decimal::of(n).format(0, ',', '.');
}

// "which file, records done out of all", redrawn on the progress row.
void show_progress(Run& r, const std::string& table, const std::string& index, uint32_t done,
                   uint32_t total) {
    screen::Screen& s = r.tela();
    s.clear_line(kProgressRow);
    s.say(kProgressRow, kCol,
          "Arquivo " + table + ", indice " + index + ": " + count_text(done) + " de " +
              count_text(total) + " registros");
    s.show();
}

// Builds the new file of one index of `set`'s table (named `table` on
// screen) beside the old one; false when the handler said continue (the
// old files then stand).
bool build(Run& r, xbase::Table& t, xbase::IndexSetRebuild& set, const std::string& table,
           const std::string& index, const std::string& expression, const ReindexProbe& probe) {
    // A redraw every kProgressStep records at most: a small table is read
    // faster than a terminal draws a hundred screens.
    uint32_t shown = 0;
    auto progress = [&](uint32_t done, uint32_t total) {
        if (done == 0 || done == total || done - shown >= kProgressStep) {
            show_progress(r, table, index, done, total);
            shown = done;
        }
        if (probe) probe(index, done, total);
    };
    if (auto count = t.record_count(); count) progress(0, *count);
    return r.attempt("INDEX ON " + expression + " TO " + index, [&] {
        return set.build(index_path(r, index), expression, r.functions, {}, progress);
    });
}

// INDGCNCM on the tax table's own key (a few thousand rows: shown before
// and after).
bool build_tax_index(Run& r, xbase::Table& t, xbase::IndexSetRebuild& set,
                     const ReindexProbe& probe) {
    const std::string index = kIndgcncm;
    uint32_t total = 0;
    if (auto count = t.record_count(); count) total = *count;
    show_progress(r, kImposto, index, 0, total);
    if (probe) probe(index, 0, total);
    if (!r.attempt(std::string("INDEX ON ") + kIndgcncmExpression + " TO " + index, [&] {
            return set.build(index_path(r, index), kIndgcncmExpression, xbase::FunctionRegistry{});
        }))
        return false;
    show_progress(r, kImposto, index, total, total);
    if (probe) probe(index, total, total);
    return true;
}

// Puts a table's new index files in place of the old ones, all in one swap
// led by the table: a run killed within it leaves the marker, and the next
// open of the table on any workstation finishes it.
bool swap_in(Run& r, xbase::IndexSetRebuild& set, const char* table) {
    return r.attempt(std::string("REINDEX ") + table, [&] { return set.swap_in(); });
}

// Removes what killed builds of the index files left beside them (the
// store's temporary names). Only a rebuild makes these files, and a rebuild
// needs the index's table for exclusive use, which this workstation holds:
// none is in use. A file that cannot be removed stays; it harms nothing.
void remove_build_leftovers(Run& r, const std::vector<std::string>& index_files) {
    for (const std::string& f : index_files) xbase::remove_leftovers_beside(*r.env, r.file(f).string());
}

// Exclusive opening, the index files, the ingredient list, and what came of it.
void rebuild(Run& r, const ReindexProbe& probe) {
    screen::Screen& s = r.tela();
    s.clear_rows(kLowerRow, s.rows() - 1);
    s.say(kMessageRow, kCol, "Aguarde ... indexando arquivos");
    s.show();
    // Both tables for this workstation alone before any file changes; the
    // error handler retries an open that another workstation refuses.
    const OpenSpec exclusive{xbase::OpenMode::Exclusive, false};
    auto estoque = open_table(r, kEstoque, {}, exclusive);
    auto imposto = estoque ? open_table(r, kImposto, {}, exclusive) : nullptr;
    if (!estoque || !imposto) {
        estoque.reset();
        imposto.reset();
        lower_message(r, "Os arquivos NAO foram reindexados: ha arquivo aberto em outro processo.",
                      "Nenhum arquivo foi alterado. Tente de novo quando ninguem usar o sistema.",
                      Tone::Red);
        return;
    }
    // A header count past the whole records (a power cut after an append's
    // count reached the disk and its record did not) is set right first.
    for (auto* t : {estoque.get(), imposto.get()})
        if (!r.attempt("REPAIR " + std::string(t == estoque.get() ? kEstoque : kImposto),
                       [&] { return t->repair_header_count(); })) {
            lower_message(r, "A reindexacao foi interrompida por um erro.",
                          "Os indices nao refeitos estao como antes: execute esta rotina de novo.",
                          Tone::Red);
            return;
        }
    std::vector<std::string> files = folder::index_files(kEstoque, folder::kSetReindex);
    for (std::string& f : folder::index_files(kImposto, folder::kSetReindex)) files.push_back(f);
    remove_build_leftovers(r, files);
    // Each table's index files are built beside the old ones and swapped in
    // as one set, so that nobody ever reads a table with some of its
    // indexes rebuilt and some not; the table is held until its swap ends.
    bool ok = true;
    {
        xbase::IndexSetRebuild set(*estoque);
        for (const IndexDef& d : estoque_indexes()) {
            ok = build(r, *estoque, set, kEstoque, d.file, d.expression, probe);
            if (!ok) break;
        }
        if (ok) ok = swap_in(r, set, kEstoque);
    }
    estoque.reset();
    if (ok) {
        xbase::IndexSetRebuild set(*imposto);
        ok = build_tax_index(r, *imposto, set, probe) && swap_in(r, set, kImposto);
    }
    imposto.reset();
    if (!ok) {
        lower_message(r, "A reindexacao foi interrompida por um erro.",
                      "Os indices nao refeitos estao como antes: execute esta rotina de novo.",
                      Tone::Red);
        return;
    }
    // The stock table is shared again: the export opens it with INDENOME,
    // just rebuilt, and lists deleted items too.
    if (r.receitas_mode()) RECRIAINSUMOS(r, true);
    lower_message(r, "Os arquivos foram reindexados.", "", Tone::Normal);
}

}  // namespace

void indexest(Run& r, const ReindexProbe& probe) {
    screen::Screen& s = r.tela();
    s.activate(r.janelas.telapadrao);
    r.state.contaerro = 0;
    show_intro(s);
    switch (in_use_test(r)) {
        case InUse::Yes:
            s.say(kMessageRow, kCol, "Esta rotina nao pode ser executada.", Tone::Red);
            s.say(kMessageRow + 1, kCol, "Ha arquivo/s do sistema em uso neste momento.",
                  Tone::Red);
            s.pause(kPauseRow, kCol);
            break;
        case InUse::Abandoned:
            break;
        case InUse::No:
            if (s.ask_repeat(kMessageRow, kCol, "Deseja executar esta rotina agora (S/N) ") == "S")
                rebuild(r, probe);
            break;
    }
    s.deactivate(r.janelas.telapadrao);
}

void indexest(Run& r) {
    indexest(r, {});
}

}  // namespace est
