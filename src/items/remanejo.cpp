#include "items/remanejo.h"

#include <vector>

#include "base/cp1252.h"
#include "run/tables.h"
#include "telas/telas.h"

namespace est {

namespace {
using base::Decimal;

// The position here is the index into MonthTotals, so this order must match work_totals and
// set_work_totals; a swap would load totals into the wrong month.
constexpr const char* kTotalFields[8] = {"RENT0", "RSAI0", "RENT1", "RSAI1",
                                         "RENT2", "RSAI2", "RENT3", "RSAI3"};

bool is_journal(const xbase::Table& t) {
    return remanejo_binding().is_layout_of(t);
}
}  // namespace

// Moves each pair one month on: the values at 0 and 1 land at 2 and 3, the old last pair drops
// out, and zeros open the new month. Applying it twice to the same totals moves them two months.
MonthTotals shifted(const MonthTotals& t) {
    const Decimal zero = Decimal::units(0, 3);
    return {zero, zero, t[0], t[1], t[2], t[3], t[4], t[5]};
}

MonthTotals work_totals(const Run& r) {
    return {r.item.yeent0, r.item.yesai0, r.item.yeent1, r.item.yesai1,
            r.item.yeent2, r.item.yesai2, r.item.yeent3, r.item.yesai3};
}

void set_work_totals(Run& r, const MonthTotals& t) {
    Decimal* v[8] = {&r.item.yeent0, &r.item.yesai0, &r.item.yeent1, &r.item.yesai1,
                     &r.item.yeent2, &r.item.yesai2, &r.item.yeent3, &r.item.yesai3};
    for (int i = 0; i < 8; ++i) *v[i] = t[i];
}

// The month totals keep ESTOQUE's widths, so they compare exactly.
const bind::Binding& remanejo_binding() {
    static const bind::Binding k(kRemanejo, {
                                                {"RREGI", 'N', 10},
                                                {"RCODI", 'N', 6},
                                                {"RINIC", 'T', 8},
                                                {"RENT0", 'N', 11, 3},
                                                {"RSAI0", 'N', 11, 3},
                                                {"RENT1", 'N', 11, 3},
                                                {"RSAI1", 'N', 11, 3},
                                                {"RENT2", 'N', 11, 3},
                                                {"RSAI2", 'N', 11, 3},
                                                {"RENT3", 'N', 11, 3},
                                                {"RSAI3", 'N', 11, 3},
                                            });
    return k;
}

const xbase::Fields& remanejo_fields() {
    return remanejo_binding().fields();
}

std::unique_ptr<xbase::Table> open_journal(Run& r) {
    const std::string path = r.file(kRemanejo).string();
    std::unique_ptr<xbase::Table> j;
    r.attempt(std::string("USE ") + kRemanejo + " EXCLUSIVE", [&]() -> base::Status {
        xbase::Env& env = *r.env;
        if (!env.exists(path)) {
            // Made shared and closed at once: the exclusive open below is
            // what two workstations that both found it missing meet on.
            auto made = xbase::Table::create(env, path, remanejo_fields(), table_options(r));
            if (!made && made.status().code() != base::Code::InvalidArgument) return made.status();
        }
        auto opened =
            xbase::Table::open(env, path, table_options(r, {xbase::OpenMode::Exclusive, false}));
        if (!opened) return opened.status();
        if (!is_journal(**opened))
            return base::Status::error(base::Code::Corruption, "open", path, 0,
                                       "not a rollover journal");
        // A header count past the whole rows (a power cut after the count
        // of an append or the emptying reached the disk and the rows did not).
        if (base::Status s = (*opened)->repair_header_count(); !s) return s;
        j = std::move(opened).value();
        return base::Status::ok();
    });
    return j;
}

base::Result<JournalState> read_journal(xbase::Table& j) {
    if (!is_journal(j))
        return base::Status::error(base::Code::Corruption, "read", j.path(), 0,
                                   "not a rollover journal");
    JournalState st;
    // Rows are read whole; a torn one (its bytes never reached the disk, so
    // the journal's sync never returned and no item of its batch was
    // written) is as if it were not there.
    std::vector<uint32_t> whole;
    base::Status s = j.for_each_record([&](uint32_t n, std::string_view rec) {
        st.interrupted = true;
        if (!rec.empty() && rec[0] != xbase::kDeletedMark && xbase::torn_field(j.header(), rec) < 0)
            whole.push_back(n);
        return base::Status::ok();
    });
    for (size_t k = 0; s && k < whole.size(); ++k) {
        s = j.go_to(whole[k]);
        if (!s) break;
        int64_t recno = j.get_int("RREGI");
        if (recno == 0) {
            st.started = j.get_datetime("RINIC");
        } else if (recno > 0 && recno <= UINT32_MAX) {
            MonthTotals t;
            for (int i = 0; i < 8; ++i) t[i] = j.get_decimal(kTotalFields[i]);
            st.items[static_cast<uint32_t>(recno)] = t;
        }
    }
    if (!s) return s;
    return st;
}

void repair_rollover_journal(Run& r) {
    const std::string path = r.file(kRemanejo).string();
    if (!r.env->exists(path)) return;
    xbase::TableOptions o = table_options(r, {xbase::OpenMode::Exclusive, false});
    o.retry_ms = 0;
    auto opened = xbase::Table::open(*r.env, path, o);
    if (!opened || !is_journal(**opened)) return;  // held by a rollover now, or not ours
    r.attempt(std::string("REPAIR ") + kRemanejo, [&] { return (*opened)->repair_header_count(); });
}

std::optional<base::DateTime> interrupted_since(Run& r) {
    const std::string path = r.file(kRemanejo).string();
    xbase::Env& env = *r.env;
    if (!env.exists(path)) return std::nullopt;
    // A quiet look without waiting: a journal that a rollover running now
    // holds is not an interrupted one.
    xbase::TableOptions o = table_options(r, {xbase::OpenMode::ReadOnly, false});
    o.retry_ms = 0;
    auto opened = xbase::Table::open(env, path, o);
    // A journal held elsewhere fails to open at once, and that counts as no interruption.
    if (!opened) return std::nullopt;
    auto st = read_journal(**opened);
    if (!st || !st->interrupted) return std::nullopt;
    return st->started;
}

// On true the screen has been cleared and the user has seen the message, so the caller only has to
// leave.
bool refused_for_rollover(Run& r, const std::string& what) {
    auto since = interrupted_since(r);
    if (!since) return false;
    screen::Screen& s = r.tela();
    s.clear();
    // The date is left out of the message when the journal gave no start time.
    std::string when =
        since->empty() ? std::string() : " em " + since->date.dmy() + " " + since->hhmm();
    s.say(10, 5, "Remanejamento de Entradas/Saidas interrompido" + when + ".",
          screen::Tone::Highlight);
    s.say(12, 5, "Conclua-o no menu (Remanejamento) antes de " + what + ".");
    s.pause(14, 5);
    return true;
}

}  // namespace est
