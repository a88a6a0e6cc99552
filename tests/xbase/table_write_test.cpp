// Writing: new tables, fields, appends, indexes kept up to date, two opens
// in one process, whole-table operations.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/cp1252.h"
#include "test_util.h"
#include "xbase/check.h"
#include "xbase/csv.h"
#include "xbase/dbf_format.h"
#include "xbase/table.h"

using namespace xbase;
using base::Code;
using base::Date;
using base::Decimal;
using xbase_test::MemIndex;
using xbase_test::TempDir;

namespace {

TableOptions opts(OpenMode m = OpenMode::Shared, int64_t retry = 0) {
    TableOptions o;
    o.mode = m;
    o.retry_ms = retry;
    return o;
}

Fields small_fields() {
    return {{"ecodi", 'N', 6, 0, 0, 0},
            {"enome", 'C', 20, 0, 0, 0},
            {"eqtde", 'N', 9, 3, 0, 0},
            {"edtco", 'D', 8, 0, 0, 0},
            {"eativo", 'L', 1, 0, 0, 0}};
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::unique_ptr<Table> make(const std::string& path, int rows, OpenMode m = OpenMode::Shared) {
    auto t = Table::create(default_env(), path, small_fields(), opts(m), true);
    EXPECT_TRUE(t) << t.status().to_string();
    for (int i = 1; i <= rows; ++i) {
        (*t)->new_record();
        EXPECT_TRUE((*t)->set_int("ecodi", i));
        EXPECT_TRUE((*t)->set_text("enome", "ITEM " + std::to_string(i)));
        EXPECT_TRUE((*t)->set_decimal("eqtde", Decimal::units(i * 1500, 3)));
        EXPECT_TRUE((*t)->write());
    }
    return std::move(t).value();
}

void expect_clean(const std::string& path, const std::vector<KeyedIndex*>& ix = {}) {
    auto r = check_table(default_env(), path, ix);
    ASSERT_TRUE(r) << r.status().to_string();
    EXPECT_TRUE(r->ok()) << r->to_string();
}

}  // namespace

TEST(TableWrite, NewTableHeaderBytesAndVariants) {
    TempDir dir("create");
    std::string p = dir.file("T.DBF");
    {
        auto clock = base::make_fixed_clock(base::DateTime{*Date::ymd(2024, 5, 17)});
        auto env = make_posix_env(*clock);
        auto t = Table::create(*env, p, small_fields(), opts());
        ASSERT_TRUE(t) << t.status().to_string();
    }
    std::string b = read_file(p);
    ASSERT_EQ(b.size(), 32u + 5 * 32 + 1 + 1);
    EXPECT_EQ(static_cast<uint8_t>(b[0]), 0x03);
    EXPECT_EQ(static_cast<uint8_t>(b[1]), 124);  // 2024 - 1900
    EXPECT_EQ(b[2], 5);
    EXPECT_EQ(b[3], 17);
    EXPECT_EQ(le32(&b[4]), 0u);
    EXPECT_EQ(le16(&b[8]), 32 + 5 * 32 + 1);
    EXPECT_EQ(le16(&b[10]), 1 + 6 + 20 + 9 + 8 + 1);
    EXPECT_EQ(b[29], 0x03);
    EXPECT_EQ(b[32 + 5 * 32], 0x0D);
    EXPECT_EQ(b.back(), 0x1A);
    // An existing table is not replaced unless asked.
    EXPECT_EQ(Table::create(default_env(), p, small_fields(), opts()).status().code(),
              Code::InvalidArgument);

    // A datetime field needs the later variant with the 263-byte back-link.
    std::string p30 = dir.file("T30.DBF");
    Fields f = {{"quando", 'T', 8, 0, 0, 0}, {"n", 'I', 4, 0, 0, 0}, {"v", 'Y', 8, 4, 0, 0}};
    {
        auto t = Table::create(default_env(), p30, f, opts());
        ASSERT_TRUE(t) << t.status().to_string();
        (*t)->new_record();
        ASSERT_TRUE(
            (*t)->set_datetime("quando", *base::DateTime::parse_iso("2024-05-17T10:30:15")));
        ASSERT_TRUE((*t)->set_int("n", -42));
        ASSERT_TRUE((*t)->set_decimal("v", *Decimal::parse_field("12.3456")));
        ASSERT_TRUE((*t)->write());
    }
    b = read_file(p30);
    EXPECT_EQ(static_cast<uint8_t>(b[0]), 0x30);
    EXPECT_EQ(le16(&b[8]), 32 + 3 * 32 + 1 + 263);
    auto t = Table::open(default_env(), p30, opts());
    ASSERT_TRUE(t);
    ASSERT_TRUE((*t)->go_top());
    EXPECT_EQ((*t)->get_datetime("quando").iso(), "2024-05-17T10:30:15");
    EXPECT_EQ((*t)->get_int("n"), -42);
    EXPECT_EQ((*t)->get_decimal("v"), *Decimal::parse_field("12.3456"));
    expect_clean(p30);

    // Bad specs name the field.
    Fields bad = {{"a_name_too_long", 'C', 5, 0, 0, 0}};
    EXPECT_EQ(Table::create(default_env(), dir.file("B.DBF"), bad, opts()).status().code(),
              Code::InvalidArgument);
    Fields twice = {{"x", 'C', 5, 0, 0, 0}, {"X", 'N', 5, 0, 0, 0}};
    EXPECT_EQ(Table::create(default_env(), dir.file("B.DBF"), twice, opts()).status().code(),
              Code::InvalidArgument);
}

TEST(TableWrite, FieldValuesRoundTripAndTooWideNumbersAreRefused) {
    TempDir dir("fields");
    std::string p = dir.file("T.DBF");
    auto t = make(p, 1);
    ASSERT_TRUE(t->go_top());
    // Half away from zero to the field's decimals.
    ASSERT_TRUE(t->set_decimal("eqtde", *Decimal::parse_field("-2.0005")));
    EXPECT_EQ(t->raw("eqtde"), "   -2.001");
    // 99999.999 fits N9.3; 100000 does not: an error, never asterisks.
    ASSERT_TRUE(t->set_decimal("eqtde", *Decimal::parse_field("99999.999")));
    Status s = t->set_decimal("eqtde", Decimal::of(100000));
    EXPECT_EQ(s.code(), Code::Overflow);
    EXPECT_EQ(s.op(), "set field EQTDE");
    EXPECT_NE(s.detail().find("EQTDE"), std::string::npos);
    EXPECT_EQ(t->raw("eqtde"), "99999.999");  // buffer unchanged
    EXPECT_EQ(t->set_int("ecodi", 1000000).code(), Code::Overflow);
    // Text is cut or padded to the width, bytes as given.
    ASSERT_TRUE(t->set_text("enome", base::W("AÇÚCAR CRISTAL 5KG EXTRA FINO")));
    EXPECT_EQ(t->get_text("enome"), base::W("AÇÚCAR CRISTAL 5KG E"));
    ASSERT_TRUE(t->set_date("edtco", *Date::ymd(2023, 12, 31)));
    ASSERT_TRUE(t->set_bool("eativo", true));
    EXPECT_EQ(t->set_text("ecodi", "12").code(), Code::InvalidArgument);
    EXPECT_EQ(t->set_text("nosuch", "12").code(), Code::InvalidArgument);
    ASSERT_TRUE(t->write());
    auto u = Table::open(default_env(), p, opts());
    ASSERT_TRUE(u);
    ASSERT_TRUE((*u)->go_to(1));
    EXPECT_EQ((*u)->get_decimal("eqtde"), *Decimal::parse_field("99999.999"));
    EXPECT_EQ((*u)->get_date("edtco"), *Date::ymd(2023, 12, 31));
    EXPECT_TRUE((*u)->get_bool("eativo"));
    EXPECT_EQ((*u)->get_text("enome"), base::W("AÇÚCAR CRISTAL 5KG E"));
    // Blank fields of a new record read as empty values.
    ASSERT_TRUE((*u)->append_blank());
    EXPECT_TRUE((*u)->get_date("edtco").empty());
    EXPECT_FALSE((*u)->get_logical("eativo").has_value());
    EXPECT_EQ((*u)->get_decimal("eqtde"), Decimal());
    expect_clean(p);
}

TEST(TableWrite, AppendsRecountFromTheFileAndKeepTheEndMark) {
    TempDir dir("append");
    std::string p = dir.file("T.DBF");
    auto a = make(p, 2);
    auto b = Table::open(default_env(), p, opts());
    ASSERT_TRUE(b);
    // b appends after a: it recounts from the file, not from what it saw at open.
    ASSERT_TRUE(a->append_blank());
    ASSERT_TRUE((*b)->append_blank());
    EXPECT_EQ((*b)->recno(), 4u);
    EXPECT_EQ(*a->record_count(), 4u);
    std::string bytes = read_file(p);
    EXPECT_EQ(le32(&bytes[4]), 4u);
    EXPECT_EQ(bytes.back(), 0x1A);
    EXPECT_EQ(bytes.size(), a->header().header_length + 4u * a->header().record_length + 1);
    // A table that lost its 0x1A (another program appended) gets it back.
    std::filesystem::resize_file(p, bytes.size() - 1);
    ASSERT_TRUE(a->append_blank());
    EXPECT_EQ(a->recno(), 5u);
    EXPECT_EQ(read_file(p).back(), 0x1A);
    expect_clean(p);
}

TEST(TableWrite, NavigationInNaturalAndIndexOrderWithHiddenDeleted) {
    TempDir dir("nav");
    std::string p = dir.file("T.DBF");
    auto t = make(p, 5);
    // Index on enome descending by code: names "ITEM 1".."ITEM 5"; make the
    // order differ from natural order by renaming record 1.
    const Field& nome = t->fields()[t->field_index("enome")];
    auto owned = std::make_unique<MemIndex>("name", nome.offset, nome.length);
    MemIndex* ix = owned.get();
    int order = t->attach_index(std::move(owned));
    for (uint32_t n = 1; n <= 5; ++n) {
        ASSERT_TRUE(t->go_to(n));
        ASSERT_TRUE(ix->insert(ix->key_of(t->record()), n));
    }
    ASSERT_TRUE(t->go_to(1));
    ASSERT_TRUE(t->set_text("enome", "ZZZ"));
    ASSERT_TRUE(t->write());
    ASSERT_TRUE(t->go_to(3));
    ASSERT_TRUE(t->set_deleted(true));
    t->set_hide_deleted(true);
    ASSERT_TRUE(t->set_order(order));
    std::vector<uint32_t> seen;
    for (Status s = t->go_top(); s && !t->eof(); s = t->skip(1)) seen.push_back(t->recno());
    EXPECT_EQ(seen, (std::vector<uint32_t>{2, 4, 5, 1}));
    ASSERT_TRUE(t->go_bottom());
    EXPECT_EQ(t->recno(), 1u);
    ASSERT_TRUE(t->skip(-1));
    EXPECT_EQ(t->recno(), 5u);
    ASSERT_TRUE(t->skip(-10));
    EXPECT_TRUE(t->bof());
    EXPECT_EQ(t->recno(), 2u);
    auto found = t->seek("ITEM 4");
    ASSERT_TRUE(found);
    EXPECT_TRUE(*found);
    EXPECT_EQ(t->recno(), 4u);
    found = t->seek("ITEM 3");  // deleted and hidden: the next one matches no longer
    ASSERT_TRUE(found);
    EXPECT_FALSE(*found);
    EXPECT_TRUE(t->eof());
    // Natural order, deleted shown.
    ASSERT_TRUE(t->set_order(0));
    t->set_hide_deleted(false);
    seen.clear();
    for (Status s = t->go_top(); s && !t->eof(); s = t->skip(1)) seen.push_back(t->recno());
    EXPECT_EQ(seen, (std::vector<uint32_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(t->recno(), 6u);
    ASSERT_TRUE(t->skip(-1));
    EXPECT_EQ(t->recno(), 5u);
    expect_clean(p, {ix});
}

TEST(TableWrite, WritesTouchOnlyIndexesWhoseKeyChanged) {
    TempDir dir("ix");
    std::string p = dir.file("T.DBF");
    auto t = make(p, 0);
    const Field& code = t->fields()[t->field_index("ecodi")];
    const Field& nome = t->fields()[t->field_index("enome")];
    auto* by_code = new MemIndex("code", code.offset, code.length);
    auto* by_name = new MemIndex("name", nome.offset, nome.length);
    t->attach_index(std::unique_ptr<KeyedIndex>(by_code));
    t->attach_index(std::unique_ptr<KeyedIndex>(by_name));
    for (int i = 1; i <= 3; ++i) {
        t->new_record();
        ASSERT_TRUE(t->set_int("ecodi", i));
        ASSERT_TRUE(t->set_text("enome", "N" + std::to_string(i)));
        ASSERT_TRUE(t->write());
    }
    EXPECT_EQ(by_code->inserts, 3);
    EXPECT_EQ(by_name->inserts, 3);
    // A non-key field: neither index is touched.
    ASSERT_TRUE(t->go_to(2));
    ASSERT_TRUE(t->set_decimal("eqtde", Decimal::of(7)));
    ASSERT_TRUE(t->write());
    EXPECT_EQ(by_code->inserts + by_code->erases + by_name->inserts + by_name->erases, 6);
    // The name: only the name index.
    ASSERT_TRUE(t->set_text("enome", "A2"));
    ASSERT_TRUE(t->write());
    EXPECT_EQ(by_code->inserts, 3);
    EXPECT_EQ(by_code->erases, 0);
    EXPECT_EQ(by_name->inserts, 4);
    EXPECT_EQ(by_name->erases, 1);
    // The old key is the one on disk: another open changed the name meanwhile.
    auto other = Table::open(default_env(), p, opts());
    ASSERT_TRUE((*other)->go_to(2));
    ASSERT_TRUE((*other)->set_text("enome", "B2"));
    ASSERT_TRUE((*other)->write());  // no indexes attached there
    ASSERT_TRUE(t->set_text("enome", "C2"));
    ASSERT_TRUE(t->write());  // erases ("B2", 2): not there, which is no reason to stop
    EXPECT_EQ(by_name->set.count({std::string("C2") + std::string(18, ' '), 2}), 1u);
    // The entry the unindexed writer left stale stays, and check finds it.
    EXPECT_EQ(by_name->set.count({std::string("A2") + std::string(18, ' '), 2}), 1u);
    auto r = check_table(default_env(), p, {by_code, by_name});
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->ok());
    EXPECT_NE(r->to_string().find("o registro 2 tem duas entradas"), std::string::npos) << r->to_string();
}

TEST(TableWrite, TwoOpensInOneProcessAreTwoWorkstations) {
    TempDir dir("two");
    std::string p = dir.file("T.DBF");
    auto a = make(p, 3);
    auto b = Table::open(default_env(), p, opts());
    ASSERT_TRUE(b);
    // Exclusive use is refused while another open exists, and the other way round.
    EXPECT_EQ(Table::open(default_env(), p, opts(OpenMode::Exclusive)).status().code(), Code::Busy);
    // Record lock: b cannot write record 2 while a holds it.
    ASSERT_TRUE(a->lock_record(2));
    ASSERT_TRUE((*b)->go_to(2));
    ASSERT_TRUE((*b)->set_text("enome", "FROM B"));
    EXPECT_EQ((*b)->write().code(), Code::Locked);
    EXPECT_FALSE((*b)->refuses_writes());  // a lock refusal is no failure
    ASSERT_TRUE((*b)->go_to(1));
    ASSERT_TRUE((*b)->set_text("enome", "B WAS HERE"));
    ASSERT_TRUE((*b)->write());  // other records are free
    // Lock, re-read, merge, write: a sees b's change after reread.
    ASSERT_TRUE(a->go_to(1));
    ASSERT_TRUE(a->lock_record(1));
    ASSERT_TRUE(a->reread());
    EXPECT_EQ(base::rtrim(a->get_text("enome")), "B WAS HERE");
    ASSERT_TRUE(a->set_decimal("eqtde", Decimal::of(1)));
    ASSERT_TRUE(a->write());  // under the caller's lock, which stays
    ASSERT_TRUE((*b)->go_to(1));
    EXPECT_EQ((*b)->write().code(), Code::Locked);
    ASSERT_TRUE(a->unlock_record(1));
    ASSERT_TRUE(a->unlock_record(2));
    ASSERT_TRUE((*b)->reread());
    EXPECT_EQ((*b)->get_decimal("eqtde"), Decimal::of(1));
    // The table lock blocks the other's record locks, and is refused while a record is locked.
    ASSERT_TRUE((*b)->lock_record(3));
    EXPECT_EQ(a->lock_table().code(), Code::Locked);
    ASSERT_TRUE((*b)->unlock_record(3));
    ASSERT_TRUE(a->lock_table());
    EXPECT_EQ((*b)->lock_record(3).code(), Code::Locked);
    ASSERT_TRUE(a->go_to(3));
    ASSERT_TRUE(a->set_text("enome", "UNDER TABLE LOCK"));
    ASSERT_TRUE(a->write());
    ASSERT_TRUE(a->unlock_table());
    ASSERT_TRUE((*b)->lock_record(3));
    // The retry time: a refused lock waits that long, then fails.
    a->set_retry_ms(120);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(a->lock_record(3).code(), Code::Locked);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(100));
    b->reset();
    EXPECT_TRUE(a->lock_record(3));  // closing b dropped b's locks, only b's
    a.reset();
    auto ex = Table::open(default_env(), p, opts(OpenMode::Exclusive));
    ASSERT_TRUE(ex) << ex.status().to_string();
    EXPECT_EQ(Table::open(default_env(), p, opts()).status().code(), Code::Busy);
    TableOptions ro = opts(OpenMode::ReadOnly);
    EXPECT_EQ(Table::open(default_env(), p, ro).status().code(), Code::Busy);
}

// A table on a fixed clock (a scripted run) dates its writes by that clock
// and still really waits for a lock held elsewhere: the wait moves the
// clock on, so the retry ends instead of spinning at one instant.
TEST(TableWrite, AFixedClockDatesWritesAndStillReallyWaitsForLocks) {
    TempDir dir("clock");
    std::string p = dir.file("T.DBF");
    make(p, 3);
    auto clock = base::make_fixed_clock(*base::DateTime::parse_iso("2031-08-09T10:00"));
    auto env = make_posix_env(*clock);
    auto a = Table::open(*env, p, opts(OpenMode::Shared, 120));
    auto b = Table::open(default_env(), p, opts());
    ASSERT_TRUE(a && b);
    ASSERT_TRUE((*b)->lock_record(3));
    const int64_t clock_before = clock->monotonic_ms();
    const auto real_before = std::chrono::steady_clock::now();
    EXPECT_EQ((*a)->lock_record(3).code(), Code::Locked);
    EXPECT_GE(clock->monotonic_ms() - clock_before, 120);
    EXPECT_GE(std::chrono::steady_clock::now() - real_before, std::chrono::milliseconds(100));
    ASSERT_TRUE((*a)->go_to(1));
    ASSERT_TRUE((*a)->set_text("enome", "DATED"));
    ASSERT_TRUE((*a)->write());
    a->reset();
    b->reset();
    EXPECT_EQ(read_file(p).substr(1, 3), std::string("\x83\x08\x09", 3));  // 2031 - 1900, 8, 9
}

// A search reads records again where it found them, by number, without
// moving: it sees another open's write at once and never a cut-short record.
TEST(TableWrite, ReadRecordsGivesTheFileAsItIsNowAndKeepsThePosition) {
    TempDir dir("rr");
    std::string p = dir.file("T.DBF");
    auto a = make(p, 5);
    auto b = Table::open(default_env(), p, opts());
    ASSERT_TRUE(b);
    ASSERT_TRUE((*b)->go_to(4));
    ASSERT_TRUE((*b)->set_text("enome", "CHANGED BY B"));
    ASSERT_TRUE((*b)->write());
    ASSERT_TRUE(a->go_to(2));
    const size_t rl = a->header().record_length;
    auto name_at = [&](const std::string& recs, size_t i) {
        return std::string(base::rtrim(
            std::string_view(recs).substr(i * rl + a->fields()[1].offset, a->fields()[1].length)));
    };
    std::string recs;
    ASSERT_TRUE(a->read_records(3, 2, recs));
    ASSERT_EQ(recs.size(), 2 * rl);
    EXPECT_EQ(name_at(recs, 0), "ITEM 3");
    EXPECT_EQ(name_at(recs, 1), "CHANGED BY B");
    EXPECT_EQ(a->recno(), 2u);
    EXPECT_EQ(std::string(base::rtrim(a->get_text("enome"))), "ITEM 2");
    // Past the end: the records there are, then none; the end mark is no record.
    ASSERT_TRUE(a->read_records(5, 3, recs));
    ASSERT_EQ(recs.size(), rl);
    EXPECT_EQ(name_at(recs, 0), "ITEM 5");
    ASSERT_TRUE(a->read_records(6, 1, recs));
    EXPECT_TRUE(recs.empty());
    ASSERT_TRUE(a->read_records(0, 1, recs));
    EXPECT_TRUE(recs.empty());
}

TEST(TableWrite, ZapPackAndCopyReplaceFilesWhole) {
    TempDir dir("ops");
    std::string p = dir.file("T.DBF");
    make(p, 6);
    auto t = Table::open(default_env(), p, opts(OpenMode::Shared));
    ASSERT_TRUE(t);
    EXPECT_EQ((*t)->pack().code(), Code::InvalidArgument);  // shared: refused
    t->reset();
    t = Table::open(default_env(), p, opts(OpenMode::Exclusive));
    ASSERT_TRUE(t);
    Table& x = **t;
    const Field& code = x.fields()[x.field_index("ecodi")];
    auto* ix = new MemIndex("code", code.offset, code.length);
    x.attach_index(std::unique_ptr<KeyedIndex>(ix));
    for (uint32_t n = 1; n <= 6; ++n) {
        ASSERT_TRUE(x.go_to(n));
        ASSERT_TRUE(ix->insert(ix->key_of(x.record()), n));
    }
    for (uint32_t n : {2u, 5u}) {
        ASSERT_TRUE(x.go_to(n));
        ASSERT_TRUE(x.set_deleted(true));
    }
    // Copy of the live rows, with a condition: codes above 1.
    std::string c = dir.file("COPY.DBF");
    ASSERT_TRUE(x.copy_to(c, [](const Table& r) { return r.get_int("ecodi") > 1; }));
    {
        auto cp = Table::open(default_env(), c, opts());
        ASSERT_TRUE(cp);
        EXPECT_EQ(*(*cp)->record_count(), 3u);
        ASSERT_TRUE((*cp)->go_top());
        EXPECT_EQ((*cp)->get_int("ecodi"), 3);
        // A copy onto a table that another open holds is refused.
        EXPECT_EQ(x.copy_to(c).code(), Code::Busy);
    }
    expect_clean(c);
    ASSERT_TRUE(x.pack());
    EXPECT_EQ(*x.record_count(), 4u);
    std::vector<int64_t> codes;
    for (Status s = x.go_top(); s && !x.eof(); s = x.skip(1)) codes.push_back(x.get_int("ecodi"));
    EXPECT_EQ(codes, (std::vector<int64_t>{1, 3, 4, 6}));
    expect_clean(p, {ix});
    EXPECT_FALSE(dir.path().empty() && std::filesystem::exists(p + ".new"));
    // The packed file is still held exclusively by this open.
    EXPECT_EQ(Table::open(default_env(), p, opts()).status().code(), Code::Busy);
    ASSERT_TRUE(x.zap());
    EXPECT_EQ(*x.record_count(), 0u);
    EXPECT_TRUE(ix->set.empty());
    EXPECT_TRUE(x.eof());
    std::string bytes = read_file(p);
    EXPECT_EQ(bytes.size(), x.header().header_length + 1u);
    EXPECT_EQ(le32(&bytes[4]), 0u);
    expect_clean(p, {ix});
}

TEST(TableWrite, AppendFromAnotherTableFieldByFieldByName) {
    TempDir dir("from");
    auto src = make(dir.file("SRC.DBF"), 3);
    ASSERT_TRUE(src->go_to(2));
    ASSERT_TRUE(src->set_deleted(true));
    src->set_hide_deleted(true);
    // Destination: fields in another order, a wider number, one missing, one extra.
    Fields f = {{"ENOME", 'C', 10, 0, 0, 0},
                {"extra", 'C', 4, 0, 0, 0},
                {"eqtde", 'N', 12, 2, 0, 0},
                {"ecodi", 'C', 8, 0, 0, 0}};
    auto dst = Table::create(default_env(), dir.file("DST.DBF"), f, opts());
    ASSERT_TRUE(dst);
    ASSERT_TRUE((*dst)->append_from(*src));
    EXPECT_EQ(*(*dst)->record_count(), 2u);
    ASSERT_TRUE((*dst)->go_to(2));
    EXPECT_EQ((*dst)->get_text("enome"), "ITEM 3    ");
    EXPECT_EQ((*dst)->get_text("extra"), "    ");
    EXPECT_EQ((*dst)->raw("eqtde"), "        4.50");   // rounded to 2 decimals
    EXPECT_EQ((*dst)->get_text("ecodi"), "3       ");  // a number into text
    // A value too wide for the destination stops with an error.
    Fields narrow = {{"eqtde", 'N', 3, 0, 0, 0}};
    auto n = Table::create(default_env(), dir.file("NAR.DBF"), narrow, opts());
    ASSERT_TRUE(n);
    ASSERT_TRUE(src->go_to(3));
    ASSERT_TRUE(src->set_decimal("eqtde", Decimal::of(12345)));
    ASSERT_TRUE(src->write());
    EXPECT_EQ((*n)->append_from(*src).code(), Code::Overflow);
    expect_clean(dir.file("DST.DBF"));
}

TEST(TableWrite, AppendFromSemicolonText) {
    TempDir dir("csv");
    Fields f = {{"gcodncm", 'C', 10, 0, 0, 0},
                {"gex", 'C', 3, 0, 0, 0},
                {"galiqnac", 'N', 6, 2, 0, 0},
                {"galiqimp", 'N', 6, 2, 0, 0}};
    auto t = Table::create(default_env(), dir.file("IMPOSTO.DBF"), f, opts(OpenMode::Exclusive));
    ASSERT_TRUE(t);
    // A heading line, quotes, a missing field, an extra field, CR LF, a 0x85
    // byte inside a value, no LF at the end.
    std::string text =
        "codigo;ex;aliqnac;aliqimp\r\n"
        "\"01012100\";;13.45;15.6\r\n"
        "01012900;\"0\"\"1\";4.2\n"
        "0102\x85X;;1;2;extra;fields\n"
        "\n"
        "99;x;0.005;-1";
    std::string csv = dir.file("IBPTAX.CSV");
    std::ofstream(csv, std::ios::binary) << text;
    uint32_t rows = 0;
    ASSERT_TRUE((*t)->append_csv(csv, &rows));
    EXPECT_EQ(rows, 6u);
    Table& x = **t;
    auto row = [&](uint32_t n) {
        EXPECT_TRUE(x.go_to(n));
        return base::rtrim(x.get_text(0)).size() ? std::string(base::rtrim(x.get_text(0))) : "";
    };
    EXPECT_EQ(row(1), "codigo");
    EXPECT_EQ(x.get_decimal("galiqnac"), Decimal());  // heading text is no number
    EXPECT_EQ(row(2), "01012100");
    EXPECT_EQ(x.raw("galiqnac"), " 13.45");
    EXPECT_EQ(x.raw("galiqimp"), " 15.60");
    EXPECT_EQ(row(3), "01012900");
    EXPECT_EQ(x.get_text("gex"), "0\"1");
    EXPECT_TRUE(is_blank(x.raw("galiqimp")) || x.get_decimal("galiqimp").is_zero());
    EXPECT_EQ(row(4), "0102\x85X");
    EXPECT_EQ(row(5), "");
    EXPECT_EQ(row(6), "99");
    EXPECT_EQ(x.raw("galiqnac"), "  0.01");
    // Too wide: stops, naming the line.
    Status s = x.append_csv_text("1;;12345.6\n");
    EXPECT_EQ(s.code(), Code::Overflow);
    EXPECT_NE(s.detail().find("line 1"), std::string::npos) << s.to_string();
}

TEST(TableWrite, CsvReaderSplitsLinesAndQuotes) {
    constexpr size_t kClosed = std::string_view::npos;
    struct Case {
        const char* line;
        std::vector<std::string> fields;
        size_t unclosed = kClosed;  // the field whose quote is never closed
    } cases[] = {
        {"", {""}},
        {"a;b", {"a", "b"}},
        {"a;", {"a", ""}},
        {"\"a;b\";c", {"a;b", "c"}},
        {"\"a\"\"b\"", {"a\"b"}},
        {"\"ab\"cd;e", {"abcd", "e"}},
        {"\"unterminated;x", {"unterminated;x"}, 0},
        {"a;b;\"c\"\"", {"a", "b", "c\""}, 2},
        {"x\"y;z", {"x\"y", "z"}},
    };
    for (const Case& c : cases) {
        size_t unclosed = 0;
        EXPECT_EQ(split_csv_line(c.line, &unclosed), c.fields) << c.line;
        EXPECT_EQ(unclosed, c.unclosed) << c.line;
    }
    CsvReader r("one\r\ntwo\n\nthree\n");
    std::vector<std::string> f;
    std::vector<std::string> firsts;
    while (r.next(&f)) firsts.push_back(f[0]);
    EXPECT_EQ(firsts, (std::vector<std::string>{"one", "two", "", "three"}));
}

// Forward skips in natural order read 64 KiB windows and stand on the
// record in the window until a field of it is set. 4,000 records of 45 bytes
// are three windows (1,456 records each); hidden runs cross their ends.
TEST(TableWrite, SequentialSkipsOverWindowsShowTheFileAndTheRecordsChanged) {
    TempDir dir("windows");
    std::string p = dir.file("T.DBF");
    constexpr uint32_t kRows = 4000;
    make(p, kRows, OpenMode::Exclusive).reset();
    auto t = std::move(Table::open(default_env(), p, opts()).value());
    auto other = std::move(Table::open(default_env(), p, opts()).value());
    auto deleted = [](uint32_t n) {
        return (n >= 1440 && n <= 1470) || (n >= 2900 && n <= 2920) || n == 1 || n > kRows - 4;
    };
    for (uint32_t n = 1; n <= kRows; ++n)
        if (deleted(n)) {
            ASSERT_TRUE(other->go_to(n));
            ASSERT_TRUE(other->set_deleted(true));
        }
    t->set_hide_deleted(true);
    std::vector<uint32_t> seen, want;
    for (uint32_t n = 1; n <= kRows + 1; ++n)
        if (n > kRows || !deleted(n)) want.push_back(n);
    for (Status s = t->go_top(); !t->eof(); s = t->skip(1)) {
        ASSERT_TRUE(s) << s.to_string();
        const uint32_t n = t->recno();
        seen.push_back(n);
        if (n > kRows) {  // appended by the other open at 3000: the scan reaches it
            EXPECT_EQ(std::string(base::rtrim(t->get_text("enome"))), "APPENDED");
            continue;
        }
        // What the file holds, the other open's change included (made at
        // 1000, in a window not yet read then).
        EXPECT_EQ(t->get_int("ecodi"), n == 2000 ? 77 : static_cast<int64_t>(n));
        EXPECT_EQ(t->get_decimal("eqtde"), Decimal::units(n * 1500, 3)) << n;
        if (n == 1000) {
            ASSERT_TRUE(other->go_to(2000));
            ASSERT_TRUE(other->set_int("ecodi", 77));
            ASSERT_TRUE(other->write());
        }
        if (n == 3000) {
            other->new_record();
            ASSERT_TRUE(other->set_text("enome", "APPENDED"));
            ASSERT_TRUE(other->write());
        }
        if (n == 700) {  // a field set on the record in the window, written
            ASSERT_TRUE(t->set_text("enome", "SET AT 700"));
            EXPECT_EQ(std::string(base::rtrim(t->get_text("enome"))), "SET AT 700");
            ASSERT_TRUE(t->write());
        }
        if (n == 701) {  // written as read
            ASSERT_TRUE(t->write());
        }
        if (n == 1500) {
            ASSERT_TRUE(t->set_deleted(true));
        }
        if (n == 2500) {  // a copy in the middle keeps the record and the window
            ASSERT_TRUE(t->copy_to(dir.file("C.DBF")));
            EXPECT_EQ(t->recno(), 2500u);
            EXPECT_EQ(t->get_int("ecodi"), 2500);
        }
    }
    EXPECT_EQ(seen, want);
    // The writes went to the records the scan stood on, and only there.
    ASSERT_TRUE(other->go_to(700));
    EXPECT_EQ(std::string(base::rtrim(other->get_text("enome"))), "SET AT 700");
    for (uint32_t n : {699u, 701u, 702u}) {
        ASSERT_TRUE(other->go_to(n));
        EXPECT_EQ(std::string(base::rtrim(other->get_text("enome"))), "ITEM " + std::to_string(n));
        EXPECT_EQ(other->get_int("ecodi"), n);
    }
    ASSERT_TRUE(other->go_to(1500));
    EXPECT_TRUE(other->deleted());
    ASSERT_TRUE(other->go_to(1501));
    EXPECT_FALSE(other->deleted());
    // Seen again from the top: the record written from the window is in it.
    ASSERT_TRUE(t->go_top());
    ASSERT_TRUE(t->skip(698));
    EXPECT_EQ(t->recno(), 700u);
    EXPECT_EQ(std::string(base::rtrim(t->get_text("enome"))), "SET AT 700");
    expect_clean(p);
}

// A record with a number field of NUL bytes stops a forward scan with the
// torn-record error, deleted or not, in a table of text and numbers (no NUL
// byte elsewhere) and in one with a binary field (NUL bytes everywhere).
TEST(TableWrite, SequentialSkipsStopAtATornRecord) {
    for (bool binary : {false, true}) {
        for (bool del : {false, true}) {
            SCOPED_TRACE(std::string(binary ? "binary" : "text") + (del ? " deleted" : ""));
            TempDir dir("torn");
            std::string p = dir.file("T.DBF");
            Fields f = small_fields();
            if (binary) f.push_back({"ebin", 'I', 4, 0, 0, 0});
            uint64_t at = 0;
            {
                auto t = std::move(
                    Table::create(default_env(), p, f, opts(OpenMode::Exclusive), true).value());
                for (int i = 1; i <= 3000; ++i) {
                    t->new_record();
                    ASSERT_TRUE(t->set_int("ecodi", i));
                    ASSERT_TRUE(t->write());
                }
                ASSERT_TRUE(t->go_to(2222));
                if (del) {
                    ASSERT_TRUE(t->set_deleted(true));
                }
                at = t->header().record_offset(2222) + t->fields()[2].offset;
            }
            {
                std::fstream io(p, std::ios::in | std::ios::out | std::ios::binary);
                io.seekp(static_cast<std::streamoff>(at));
                io.write(std::string(9, '\0').data(), 9);
            }
            auto t = std::move(Table::open(default_env(), p, opts()).value());
            t->set_hide_deleted(true);
            Status s = t->go_top();
            uint32_t last = 0;
            for (; s && !t->eof(); s = t->skip(1)) last = t->recno();
            EXPECT_EQ(s.code(), Code::Corruption) << s.to_string();
            EXPECT_NE(s.to_string().find("record 2222 is torn: field EQTDE holds NUL bytes"),
                      std::string::npos)
                << s.to_string();
            EXPECT_EQ(last, 2221u);
        }
    }
}

// A table cut short under a forward scan (another program truncating it):
// the scan ends with the missing record's error at the first read past the
// new end, never with a crash, and a scan from the top sees the records left.
TEST(TableWrite, ATableCutShortUnderAScanEndsItWithAnError) {
    TempDir dir("cut");
    std::string p = dir.file("T.DBF");
    make(p, 4000, OpenMode::Exclusive).reset();
    auto t = std::move(Table::open(default_env(), p, opts()).value());
    Status s = t->go_top();
    ASSERT_TRUE(s);
    const uint64_t keep = t->header().record_offset(501);
    uint32_t last = 0;
    for (; s && !t->eof(); s = t->skip(1)) {
        last = t->recno();
        if (last == 100) std::filesystem::resize_file(p, keep);
    }
    EXPECT_EQ(s.code(), Code::Corruption) << s.to_string();
    EXPECT_NE(s.to_string().find("record 1457 is missing"), std::string::npos) << s.to_string();
    EXPECT_EQ(last, 1456u);  // the rest of the window read before the cut
    uint32_t n = 0;
    for (s = t->go_top(); s && !t->eof(); s = t->skip(1)) ++n;
    EXPECT_TRUE(s) << s.to_string();
    EXPECT_EQ(n, 500u);
}

// Every read of a forward scan goes through the Env: a failure injected at
// any call ends the scan with that failure, after the records before it,
// and the current record stays whole.
TEST(TableWrite, AFailedReadEndsASequentialScanWithItsError) {
    TempDir dir("scanfault");
    std::string p = dir.file("T.DBF");
    make(p, 4000, OpenMode::Exclusive).reset();
    FaultEnv env(default_env());
    auto t = std::move(Table::open(env, p, opts()).value());
    int failures = 0;
    for (int64_t k = 1;; ++k) {
        env.fail_at(k);
        uint32_t expect = 1;
        Status s = t->go_top();
        for (; s && !t->eof(); s = t->skip(1)) {
            ASSERT_EQ(t->recno(), expect);
            ASSERT_EQ(t->get_int("ecodi"), expect);
            ++expect;
        }
        if (!env.fired()) {
            EXPECT_TRUE(s);
            EXPECT_EQ(expect, 4001u);
            break;
        }
        ++failures;
        EXPECT_EQ(s.code(), Code::IOError) << k << ": " << s.to_string();
        EXPECT_NE(s.to_string().find("injected fault"), std::string::npos) << s.to_string();
        if (!t->eof() && t->recno() >= 1 && t->recno() <= 4000) {
            EXPECT_EQ(t->get_int("ecodi"), t->recno());  // the record before, whole
        }
    }
    env.disarm();
    EXPECT_GE(failures, 3);  // at least the refill of each of the three windows
}

TEST(TableWrite, ScanVisitsMatchingRecordsAndMayWriteThem) {
    TempDir dir("scan");
    auto t = make(dir.file("T.DBF"), 6);
    int visited = 0;
    ASSERT_TRUE(t->scan([](const Table& r) { return r.get_int("ecodi") % 2 == 0; },
                        [&](Table& r) {
                            ++visited;
                            EXPECT_TRUE(r.set_decimal("eqtde", Decimal()));
                            return r.write();
                        }));
    EXPECT_EQ(visited, 3);
    ASSERT_TRUE(t->go_to(4));
    EXPECT_TRUE(t->get_decimal("eqtde").is_zero());
    ASSERT_TRUE(t->go_to(3));
    EXPECT_FALSE(t->get_decimal("eqtde").is_zero());
    auto d = t->file_date();
    ASSERT_TRUE(d);
    EXPECT_FALSE(d->empty());
}

TEST(TableWrite, ReadOnlyOpensAndFailedWritesRefuseWrites) {
    TempDir dir("ro");
    std::string p = dir.file("T.DBF");
    make(p, 2);
    auto r = Table::open(default_env(), p, opts(OpenMode::ReadOnly));
    ASSERT_TRUE(r);
    ASSERT_TRUE((*r)->go_top());
    EXPECT_EQ((*r)->write().code(), Code::ReadOnly);
    EXPECT_EQ((*r)->append_blank().code(), Code::ReadOnly);
    FaultEnv env(default_env());
    auto t = Table::open(env, p, opts());
    ASSERT_TRUE(t);
    ASSERT_TRUE((*t)->go_to(1));
    ASSERT_TRUE((*t)->set_text("enome", "CHANGED"));
    env.fail_at(2);  // the read of the old image is call 1, the write call 2
    EXPECT_EQ((*t)->write().code(), Code::IOError);
    EXPECT_TRUE((*t)->refuses_writes());
    EXPECT_EQ((*t)->write().code(), Code::ReadOnly);
    EXPECT_EQ((*t)->append_blank().code(), Code::ReadOnly);
    // The torn write was put back: the record is wholly old.
    ASSERT_TRUE((*r)->go_to(1));
    EXPECT_EQ(base::rtrim((*r)->get_text("enome")), "ITEM 1");
    expect_clean(p);
}
