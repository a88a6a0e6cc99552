// The label queue: a per-run table made from the template TEMPETIQ.
//
// The file is made by hand rather than through Table::create, which writes
// beside and renames over: a rename replaces whatever holds the name, so a
// name taken by another workstation between the check and the rename would
// be lost. Here the name is reserved by an exclusive create (O_EXCL, and
// O_NOFOLLOW: a link under the name is refused, never followed), and the
// empty table - the template's header with no records and the end-of-file
// byte - is written into the reserved file itself.
#include <ctime>
#include <random>

#include "base/cp1252.h"
#include "labels/etiquetas.h"
#include "labels/label_tables.h"
#include "print/barras.h"
#include "run/folder.h"
#include "run/tables.h"
#include "xbase/dbf_format.h"

namespace est {

namespace {

using base::Code;
using base::Status;

// Names the queue may take: "ET" and six hexadecimal digits, an 8.3 name.
std::string candidate_name(std::random_device& rd) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::uniform_int_distribution<int> digit(0, 15);
    std::string n = "ET";
    for (int i = 0; i < 6; ++i) n += kHex[digit(rd)];
    return n;
}

// Tries this many names before giving up: with 16^6 names a clash is rare,
// so many clashes in a row mean something else is wrong.
constexpr int kNameTries = 64;

std::string right_code(const base::Decimal& code) {
    std::string digits = std::to_string(code.rounded(0).whole());
    return base::pad_left(digits, 6);
}

}  // namespace

Status make_queue_file(xbase::Env& env, const std::filesystem::path& dir,
                       const xbase::Fields& fields, const base::Date& today,
                       const std::function<std::string()>& next_name, std::string& name_out) {
    auto header = xbase::make_header(fields, today);
    if (!header) return header.status();
    std::string bytes = xbase::encode_header(*header);
    bytes.push_back(xbase::kEndOfFile);
    for (int i = 0; i < kNameTries; ++i) {
        std::string name = next_name();
        std::string path = (dir / (name + ".DBF")).string();
        auto f = env.open(path, {.write = true, .create = true, .exclusive = true});
        if (!f) {
            // Taken (a file, or a link, which O_NOFOLLOW refuses): another name.
            if (f.status().code() == Code::Busy) continue;
            return f.status();
        }
        Status s = (*f)->write_at(0, bytes.data(), bytes.size());
        if (s) s = (*f)->sync();
        if (!s) {
            f->reset();
            (void)env.remove(path);
            return s;
        }
        name_out = name;
        return Status::ok();
    }
    return Status::error(Code::Busy, "create", dir.string(), 0, "no free name for the label queue");
}

int64_t labels_for(const base::Decimal& quantity) {
    return quantity.sign() > 0 ? quantity.whole() : 0;
}

std::unique_ptr<LabelQueue> LabelQueue::create(Run& run) {
    auto tmpl = open_table(run, kTempetiq, {}, OpenSpec{xbase::OpenMode::ReadOnly, true});
    if (!tmpl) return nullptr;
    xbase::Fields fields = tmpl->fields();
    tmpl.reset();

    xbase::Env& env = *run.env;
    // What killed runs left: swept whatever state it is in (see run/folder.h).
    (void)folder::sweep_per_run(env, run.dir.string(), static_cast<int64_t>(std::time(nullptr)));
    std::string name;
    std::random_device rd;
    auto next = [&rd] { return candidate_name(rd); };
    if (!run.attempt("COPY STRUCTURE TO <fila de etiquetas>", [&] {
            return make_queue_file(env, run.dir, fields, run.clock->today(), next, name);
        }))
        return nullptr;
    auto table = open_table(run, name + ".DBF", {}, OpenSpec{xbase::OpenMode::Shared, true});
    if (!table) {
        (void)env.remove(run.file(name + ".DBF").string());
        return nullptr;
    }
    run.labels.arquivo17 = name;
    return std::unique_ptr<LabelQueue>(new LabelQueue(run, name, std::move(table)));
}

LabelQueue::~LabelQueue() {
    if (removed_) return;
    // No handler here (a destructor must not end the program): a last try.
    table_.reset();
    (void)xbase::remove_retrying(*run_.env, run_.file(file()).string());
    if (run_.labels.arquivo17 == name_) run_.labels.arquivo17.clear();
}

int64_t LabelQueue::append(Run& run, int64_t rows, LabelBars bars) {
    if (removed_ || rows <= 0) return 0;
    const std::string xcodig = right_code(run.item.yecodi);
    const base::Decimal price = run.receitas_mode() ? run.item.yeprco : run.item.yeprve;
    // The symbol of the item's own code (EAN-13, UPC-A as EAN-13, EAN-8); an
    // item without a bar code, or with one no scanner would read as its
    // digits, gets no pattern (ETIQUETAS says so before printing).
    std::string pattern;
    if (bars == LabelBars::Ean13) pattern = print::label_bar_pattern(run.item.yecodb);
    int64_t done = 0;
    for (; done < rows; ++done) {
        bool ok = run.attempt("APPEND BLANK / REPLACE " + file(), [&]() -> Status {
            table_->new_record();
            Status s = table_->set_text("XCODIG", xcodig);
            if (s) s = table_->set_text("XNOMEP", run.item.yenome);
            if (s) s = table_->set_text("XUNIDA", run.item.yeunid);
            if (s) s = table_->set_decimal("XPRECV", price);
            if (s) s = table_->set_text("XCODBR", run.item.yecodb);
            if (s) s = table_->set_text("WWBARRAS", pattern);
            if (s) s = table_->write();
            return s;
        });
        if (!ok) break;
    }
    count_ += done;
    return done;
}

void LabelQueue::remove(Run& run) {
    if (removed_) return;
    table_.reset();
    std::string path = run.file(file()).string();
    run.attempt("ERASE " + file(), [&]() -> Status {
        // Just closed: a network client may still report it open a moment.
        Status s = xbase::remove_retrying(*run.env, path);
        if (!s && s.code() == Code::NotFound) return Status::ok();
        return s;
    });
    removed_ = true;
    if (run.labels.arquivo17 == name_) run.labels.arquivo17.clear();
}

void print_queued_labels(Run& run, LabelQueue* fila, bool print) {
    if (!fila) return;
    if (print && fila->count() > 0) {
        run.labels.qualetiq = " ";
        run.labels.etiqext = "    ";
        ETIQUETAS(run);
    }
    fila->remove(run);
}

}  // namespace est
