#include "reports/relatorio.h"

#include "items/estoque.h"
#include "reports/perguntas.h"
#include "reports/progress.h"
#include "reports/selecao.h"
#include "reports/tmpestoque.h"
#include "run/tables.h"

namespace est {

bool start_report(Run& r, const std::string& descoper, bool show_price) {
    if (!selection_loop(r, descoper)) {
        leave_report(r);
        return false;
    }
    report_screen(r, show_price);
    return true;
}

void leave_report(Run& r) {
    release_switches(r);
    screen::Screen& s = r.tela();
    // Also reached when the selection was cancelled, so the window is closed only if it is shown.
    if (s.is_shown(r.janelas.telapadrao)) {
        s.clear();
        s.deactivate(r.janelas.telapadrao);
    }
}

std::unique_ptr<xbase::Table> open_items(Run& r, ItemSource source, bool by_group,
                                         Progress* progress) {
    if (source == ItemSource::WorkCopy || source == ItemSource::WorkCopyGroups) {
        const bool groups = source == ItemSource::WorkCopyGroups;
        auto t = open_work_copy(r, {.group_indexes = groups, .progress = progress});
        if (t) {
            // by_group counts only for WorkCopyGroups, because a plain work copy is opened without
            // the group indexes.
            if (!r.attempt("SET ORDER",
                           [&] { return t->set_order(selection_order(r, groups && by_group)); }))
                return nullptr;
        }
        return t;
    }
    const bool deleted = source == ItemSource::EstoqueDeleted;
    auto t = open_table(r, kEstoque, {"INDECODI", "INDENOME"}, {xbase::OpenMode::Shared, !deleted});
    // INDENOME is second in the list above, hence order 2 for reading by name.
    if (t && r.selection.xqualordem == "N") {
        if (!r.attempt("SET ORDER", [&] { return t->set_order(2); })) return nullptr;
    }
    return t;
}

namespace {

// The items of one copy of a report, in the table's order. The work copy
// read by one of its indexes goes by the record numbers that index lists
// in its order, taken from one read of the whole index: then each item is
// one read of its record (or, when they are the copy's stored order, the
// copy is read straight through a block at a time) in place of a step
// through the index and a read of the record. The same records come in the
// same order: the report holds the copy for exclusive use.
class ItemWalk {
  public:
    ItemWalk(xbase::Table& t, bool work_copy) : t_(t), order_(t.order()) {
        bool stored = false;
        if (work_copy && t.exclusive() && order_ > 0 && list_order(t, order_, recnos_, stored)) {
            unordered_ = true;
            listed_ = !stored;
        }
    }
    ~ItemWalk() {
        if (unordered_) (void)t_.set_order(order_);
    }
    ItemWalk(const ItemWalk&) = delete;
    ItemWalk& operator=(const ItemWalk&) = delete;

    base::Status top() {
        if (unordered_)
            if (base::Status s = t_.set_order(0); !s) return s;
        if (!listed_) return t_.go_top();
        at_ = 0;
        retrying_ = false;
        return go();
    }
    base::Status next() {
        if (!listed_) return t_.skip();
        // A read that failed is tried again at the same record when the
        // error handler retries, as a step through the index would be.
        if (!retrying_) ++at_;
        base::Status s = go();
        retrying_ = !s;
        return s;
    }
    bool eof() const { return listed_ ? at_ >= recnos_.size() : t_.eof(); }

  private:
    // The record at at_, or the next one a table that hides deleted records
    // shows (a copy holds none: it is made of the live items).
    base::Status go() {
        for (; at_ < recnos_.size(); ++at_) {
            if (base::Status s = t_.go_to(recnos_[at_]); !s) return s;
            if (!(t_.hide_deleted() && t_.deleted())) break;
        }
        return base::Status::ok();
    }

    xbase::Table& t_;
    const int order_;
    std::vector<uint32_t> recnos_;
    size_t at_ = 0;
    bool retrying_ = false;   // the last next() failed: at_ is where it was going
    bool unordered_ = false;  // read in stored order or by record number, not by the index
    bool listed_ = false;     // by the record numbers in recnos_
};

}  // namespace

void print_report_copy(Run& r, ItemReport& rep, ReportPrinter& pr, xbase::Table& items,
                       Progress* progress) {
    pr.lay_out = rep.lay_out;
    pr.begin_copy();
    if (!pr.ready()) return;
    if (rep.begin_copy) rep.begin_copy(pr);
    uint64_t seen = 0;
    ItemWalk walk(items,
                  rep.source == ItemSource::WorkCopy || rep.source == ItemSource::WorkCopyGroups);
    bool ok = r.attempt("GO TOP", [&] { return walk.top(); });
    while (ok && !walk.eof()) {
        if (progress) progress->step(++seen);
        if (passes_selection(r, items) && (!rep.filter || rep.filter(r, items))) {
            if (rep.read_item) LEREGESTOQ(r, items);
            if (pr.page_due()) {
                if (rep.heading)
                    rep.heading(pr);
                else
                    pr.heading();
            }
            if (rep.print_item) {
                rep.print_item(pr, items);
            } else {
                pr.item_line(items);
                if (!rep.lay_out) pr.next_row(rep.rows_per_item);
            }
        }
        ok = r.attempt("SKIP", [&] { return walk.next(); });
    }
    if (pr.printed() && rep.after_last) rep.after_last(pr);
}

void run_item_report(Run& r, ItemReport& rep) {
    if (!start_report(r, rep.descoper, rep.show_price)) return;
    if (rep.questions && !rep.questions(r, rep)) return leave_report(r);
    if (rep.copies <= 0) return leave_report(r);
    auto printer = confirm_and_choose_printer(r, rep.confirm_row);
    if (!printer) return leave_report(r);
    {
        Progress progress(r, kProgressRow);
        auto items = open_items(r, rep.source, rep.by_group, &progress);
        if (!items) {
            progress.clear();
            return leave_report(r);
        }
        uint32_t total = 0;
        if (auto n = items->record_count()) total = *n;
        ReportPrinter pr(r, rep.title, rep.page, rep.columns, *printer);
        pr.on_full = rep.on_full;
        pr.lay_out = rep.lay_out;
        if (!rep.sheet_note.empty())
            pr.set_sheet_heading(rep.sheet_note, r.selection.xqualdatahoje);
        for (int copy = 1; copy <= rep.copies; ++copy) {
            progress.stage(rep.copies > 1 ? "Imprimindo a lista " + std::to_string(copy)
                                          : std::string("Imprimindo"),
                           total);
            print_report_copy(r, rep, pr, *items, &progress);
            if (!pr.ready()) break;
            progress.step(total);
            if (!pr.end_copy()) break;
        }
        progress.clear();
        announce_jobs(r, printer->name, pr.jobs(), kProgressRow);
    }
    leave_report(r);
}

}  // namespace est
