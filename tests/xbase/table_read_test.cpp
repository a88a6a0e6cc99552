// Reading: every fixture variant and field type, and damaged files.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "base/cp1252.h"
#include "test_util.h"
#include "xbase/check.h"
#include "xbase/dbf_format.h"
#include "xbase/table.h"
#include "xbase/tool.h"

using namespace xbase;
using base::Code;
using base::Date;
using base::Decimal;
using xbase_test::TempDir;

namespace {

std::string fixture(const std::string& name) {
    return std::string(ZZ_FIXTURES_DIR) + "/dbf/" + name;
}

std::unique_ptr<Table> open_ro(const std::string& path) {
    TableOptions o;
    o.mode = OpenMode::ReadOnly;
    auto t = Table::open(default_env(), path, o);
    EXPECT_TRUE(t) << t.status().to_string();
    return t ? std::move(t).value() : nullptr;
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST(TableRead, EveryFixtureOpensWithCountFromTheFileSize) {
    struct Case {
        const char* file;
        uint8_t version;
        uint32_t records;
        int fields;
    } cases[] = {
        {"people.dbf", 0x03, 3, 2},
        {"PYACFL.DBF", 0x03, 45, 20},
        {"dbase_03.dbf", 0x03, 14, 31},
        {"provincias_es.dbf", 0x03, 52, 5},
        {"a3.dbf", 0x03, 1, 17},
        {"continents_no_header_record_terminator.dbf", 0x03, 7, 1},
        {"dbase_83.dbf", 0x83, 67, 15},
        {"dbase_8b.dbf", 0x8B, 10, 6},
        {"dbase_8b_incorrect_record_count.dbf", 0x8B, 10, 6},
        {"Foxpro2.dbf", 0xF5, 3, 8},
        {"pr90.dbf", 0xF5, 5, 18},
        {"vfp9_30.dbf", 0x30, 3, 6},
        {"vfp9_30_memo.dbf", 0x30, 3, 6},
        {"calls.dbf", 0x30, 16, 6},
        {"dbase_31.dbf", 0x31, 77, 11},
        {"dbase_32.dbf", 0x32, 1, 2},
        {"vfp.dbf", 0x32, 3, 20},
        {"cp1251.dbf", 0x30, 4, 2},
        {"mazovia.dbf", 0x30, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        auto t = open_ro(fixture(c.file));
        ASSERT_TRUE(t);
        EXPECT_EQ(t->header().version, c.version);
        EXPECT_EQ(t->field_count(), c.fields);
        auto n = t->record_count();
        ASSERT_TRUE(n);
        EXPECT_EQ(*n, c.records);
        // Walking the whole table reads every record once.
        uint32_t seen = 0;
        ASSERT_TRUE(t->go_top());
        while (!t->eof()) {
            ++seen;
            ASSERT_TRUE(t->skip(1));
        }
        EXPECT_EQ(seen, c.records);
    }
}

TEST(TableRead, ValuesOfEveryFieldType) {
    {
        auto t = open_ro(fixture("people.dbf"));
        ASSERT_TRUE(t->go_to(1));
        EXPECT_EQ(base::rtrim(t->get_text("name")), "Alice");
        EXPECT_EQ(t->get_date("BIRTHDATE"), *Date::ymd(1987, 3, 1));
        // Record 3 is deleted; hiding passes over it.
        ASSERT_TRUE(t->go_to(3));
        EXPECT_TRUE(t->deleted());
        t->set_hide_deleted(true);
        ASSERT_TRUE(t->go_bottom());
        EXPECT_EQ(t->recno(), 2u);
        ASSERT_TRUE(t->skip(1));
        EXPECT_TRUE(t->eof());
    }
    {  // C of 300 bytes: length byte 44 + 256 x decimals byte 1
        auto t = open_ro(fixture("pr90.dbf"));
        int note = t->field_index("NOTE");
        EXPECT_EQ(t->fields()[note].length, 300u);
        ASSERT_TRUE(t->go_to(2));
        EXPECT_EQ(base::rtrim(t->get_text(note)).size(), 300u);
        EXPECT_EQ(t->get_decimal("N2"), Decimal::of(108552));
        auto memo = t->get_memo("NOTEMEMO");
        ASSERT_TRUE(memo) << memo.status().to_string();
        EXPECT_EQ(*memo, "He will pay-off the loan next month");
    }
    {  // no 0x0D: the one record starts right after the only descriptor
        auto t = open_ro(fixture("continents_no_header_record_terminator.dbf"));
        EXPECT_FALSE(t->header().has_terminator);
        ASSERT_TRUE(t->go_bottom());
        EXPECT_EQ(t->recno(), 7u);
        EXPECT_FALSE(base::rtrim(t->get_text("name")).empty());
    }
    {  // T (with a millisecond short of the second), B as double, L
        auto t = open_ro(fixture("vfp9_30.dbf"));
        ASSERT_TRUE(t->go_to(1));
        auto dt = t->get_datetime("FIELD3");
        EXPECT_EQ(dt.iso(), "2013-12-12T08:29:59.999");
        EXPECT_EQ(t->get_decimal("FIELD5"), *Decimal::parse_field("2500.55"));
        EXPECT_EQ(t->get_decimal("FIELD4"), Decimal::of(17000000000));
        EXPECT_TRUE(t->get_bool("FIELD6"));
    }
    {  // I, Y; memo in calls.FPT found although the table is calls.dbf
        auto t = open_ro(fixture("dbase_31.dbf"));
        ASSERT_TRUE(t->go_to(1));
        EXPECT_EQ(t->get_int("PRODUCTID"), 1);
        EXPECT_EQ(t->get_decimal("UNITPRICE"), Decimal::of(18));
        auto c = open_ro(fixture("calls.dbf"));
        ASSERT_TRUE(c->go_to(2));
        auto memo = c->get_memo("NOTES");
        ASSERT_TRUE(memo) << memo.status().to_string();
        EXPECT_EQ(*memo, "Usual monthly order.");
    }
    {  // V: real length in the last byte when its _NullFlags bit is set
        auto t = open_ro(fixture("dbase_32.dbf"));
        ASSERT_TRUE(t->go_to(1));
        EXPECT_EQ(t->get_text("NAME"), "Bad Meets Evil");
    }
    {  // memo layouts: III (0x1A end), IV (stored length), FPT (big-endian)
        auto a = open_ro(fixture("dbase_83.dbf"));
        ASSERT_TRUE(a->go_to(1));
        auto m = a->get_memo("DESC");
        ASSERT_TRUE(m);
        EXPECT_EQ(m->substr(0, 24), "Our Original assortment.");
        auto b = open_ro(fixture("dbase_8b.dbf"));
        ASSERT_TRUE(b->go_to(5));
        EXPECT_EQ(*b->get_memo("MEMO"), "Fifth memo");
        auto c = open_ro(fixture("vfp9_30_memo.dbf"));
        ASSERT_TRUE(c->go_to(3));
        EXPECT_EQ(*c->get_memo("MEMO"), "Memo of record 3");
    }
    {  // Windows-1252 bytes kept as stored
        auto t = open_ro(fixture("provincias_es.dbf"));
        ASSERT_TRUE(t->go_to(1));
        EXPECT_EQ(base::rtrim(t->get_text("Texto")), base::W("Álava"));
    }
}

TEST(TableRead, DamagedFilesAreCorruptionWithPathAndOffset) {
    TempDir dir("damaged");
    std::string good = read_file(fixture("people.dbf"));
    std::string past_end = good;
    past_end[8] = static_cast<char>(0xFF);  // header length 0x00FF > file? 173 bytes
    past_end[9] = 0x10;
    std::string no_fields = good.substr(0, 32) + "\r" + std::string(40, ' ');
    no_fields[8] = 64;
    no_fields[9] = 0;
    std::string wide_fields = good;
    wide_fields[10] = 5;  // record length 5 < NAME:C16 + BIRTHDATE:D8
    wide_fields[11] = 0;
    // Header and record lengths that disagree with the descriptors (people:
    // one 0x0D after two descriptors = 97, fields 1 + 16 + 8 = 25).
    std::string huge_record = good;
    huge_record[10] = static_cast<char>(0xFF);
    huge_record[11] = static_cast<char>(0xFF);
    std::string long_record = good;
    long_record[10] = 26;
    std::string long_header = good;
    long_header[8] = static_cast<char>(97 + 32);
    std::string bad_type = good;
    bad_type[32 + 11] = 'X';
    std::string bad_date_len = good;
    bad_date_len[64 + 16] = 4;  // D of 4 bytes
    std::string short_memo_missing;
    struct Case {
        const char* name;
        std::string bytes;
        const char* byte;
    } cases[] = {
        {"text.dbf", "Codigo;Descricao\n0101;Cavalos\n", "(byte 0)"},
        {"empty.dbf", "", "(byte 0)"},
        {"truncated.dbf", good.substr(0, 40), "(byte 8)"},
        {"past_end.dbf", past_end, "(byte 8)"},
        {"no_fields.dbf", no_fields, "(byte 32)"},
        {"wide_fields.dbf", wide_fields, "(byte 10)"},
        {"huge_record.dbf", huge_record, "(byte 10)"},
        {"long_record.dbf", long_record, "(byte 10)"},
        {"long_header.dbf", long_header, "(byte 8)"},
        {"bad_type.dbf", bad_type, "(byte 43)"},
        {"bad_date_len.dbf", bad_date_len, "(byte 80)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string p = dir.file(c.name);
        write_file(p, c.bytes);
        auto t = Table::open(default_env(), p);
        ASSERT_FALSE(t);
        EXPECT_EQ(t.status().code(), Code::Corruption);
        EXPECT_EQ(t.status().path(), p);
        EXPECT_NE(t.status().detail().find(c.byte), std::string::npos) << t.status().to_string();
        auto r = check_table(default_env(), p);
        ASSERT_TRUE(r);
        EXPECT_FALSE(r->ok());
    }
    EXPECT_EQ(Table::open(default_env(), dir.file("missing.dbf")).status().code(), Code::NotFound);
}

// Zero bytes after the 0x0D are padding in any variant (FoxPro 2 writers
// leave 263): the records start at the header length and read the same. A
// byte in the padding that is not zero is damage, as before.
TEST(TableRead, ZeroPaddingAfterTheTerminatorIsAcceptedInAnyVariant) {
    TempDir dir("padding");
    const std::string good = read_file(fixture("people.dbf"));  // header 97: 0x0D at 96
    auto names = [&](const std::string& path) {
        std::vector<std::string> out;
        auto t = Table::open(default_env(), path);
        EXPECT_TRUE(t) << t.status().to_string();
        if (!t) return out;
        EXPECT_TRUE((*t)->go_top());
        while (!(*t)->eof()) {
            out.emplace_back(base::rtrim((*t)->get_text("NAME")));
            if (!(*t)->skip()) break;
        }
        return out;
    };
    const auto want = names(fixture("people.dbf"));
    ASSERT_FALSE(want.empty());
    for (const uint8_t version : {uint8_t{0x03}, uint8_t{0xF5}}) {
        for (const size_t pad : {size_t{31}, size_t{32}, size_t{263}, size_t{1000}}) {
            SCOPED_TRACE(std::to_string(version) + " padding " + std::to_string(pad));
            std::string padded = good.substr(0, 97) + std::string(pad, '\0') + good.substr(97);
            padded[0] = static_cast<char>(version);
            const uint16_t len = static_cast<uint16_t>(97 + pad);
            padded[8] = static_cast<char>(len & 0xFF);
            padded[9] = static_cast<char>(len >> 8);
            const std::string p = dir.file("padded.dbf");
            write_file(p, padded);
            EXPECT_EQ(names(p), want);
            auto r = check_table(default_env(), p);
            ASSERT_TRUE(r);
            EXPECT_TRUE(r->ok()) << r->to_string();
            padded[97 + pad / 2] = 'x';
            write_file(p, padded);
            auto t = Table::open(default_env(), p);
            ASSERT_FALSE(t);
            EXPECT_EQ(t.status().code(), Code::Corruption);
        }
    }
}

TEST(TableRead, CheckFindsBadFieldBytesAndToleratesWhatReadersTolerate) {
    TempDir dir("check");
    std::string good = read_file(fixture("people.dbf"));
    std::string p = dir.file("p.dbf");
    // people.dbf: header 97, record 25; record 1 BIRTHDATE at 97 + 17.
    std::string bad = good;
    bad.replace(97 + 17, 8, "19871399");
    write_file(p, bad);
    auto r = check_table(default_env(), p);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->faults.size(), 1u) << r->to_string();
    EXPECT_NE(r->faults[0].find("registro 1 campo BIRTHDATE"), std::string::npos);
    EXPECT_NE(r->faults[0].find("(byte 114)"), std::string::npos);

    // A stale (low) header count and no 0x1A are notes, not faults.
    std::string stale = good.substr(0, good.size() - 1);
    stale[4] = 2;
    write_file(p, stale);
    r = check_table(default_env(), p);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->ok()) << r->to_string();
    EXPECT_EQ(r->notes.size(), 2u) << r->to_string();
    // A count above the records is a fault (the wrong-count fixture).
    r = check_table(default_env(), fixture("dbase_8b_incorrect_record_count.dbf"));
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->ok());
}

TEST(TableRead, HeaderParserPicksTheLengthReadingThatFitsTheRecord) {
    // One C field of 300 bytes written as 44 + 256 x 1, and a C10 whose
    // decimals byte holds junk; the plain reading wins when it fits.
    auto make = [](uint8_t dec17, uint16_t reclen) {
        std::string h(32 + 32 + 1, '\0');
        h[0] = 0x03;
        put_le16(&h[8], static_cast<uint16_t>(h.size()));
        put_le16(&h[10], reclen);
        std::memcpy(&h[32], "NOTE", 4);
        h[32 + 11] = 'C';
        h[32 + 16] = 44;
        h[32 + 17] = static_cast<char>(dec17);
        h[64] = 0x0D;
        return h;
    };
    auto wide = parse_header(make(1, 301), 65, "w.dbf");
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->fields[0].length, 300u);
    auto plain = parse_header(make(7, 45), 65, "p.dbf");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->fields[0].length, 44u);
    EXPECT_EQ(parse_header(make(1, 40), 65, "x.dbf").status().code(), Code::Corruption);
}

// What other programs write and other readers read: a later-variant table
// whose memo flag was left 0, numbers with a decimal comma, an exponent or
// '*' overflow marks, and the check's summary.
TEST(TableRead, ForeignWritersNumbersMemoFlagAndTheCheckSummary) {
    TempDir dir("foreign");
    {  // vfp9_30_memo.dbf with byte 28's memo flag cleared: the .fpt beside is read
        std::string bytes = read_file(fixture("vfp9_30_memo.dbf"));
        ASSERT_EQ(static_cast<uint8_t>(bytes[28]) & 0x02, 0x02);
        bytes[28] = static_cast<char>(bytes[28] & ~0x02);
        write_file(dir.file("m.dbf"), bytes);
        write_file(dir.file("m.fpt"), read_file(fixture("vfp9_30_memo.fpt")));
        auto t = open_ro(dir.file("m.dbf"));
        ASSERT_TRUE(t->go_to(3));
        auto memo = t->get_memo("MEMO");
        ASSERT_TRUE(memo) << memo.status().to_string();
        EXPECT_EQ(*memo, "Memo of record 3");
        std::filesystem::remove(dir.file("m.fpt"));
        auto u = open_ro(dir.file("m.dbf"));
        ASSERT_TRUE(u->go_to(3));
        auto missing = u->get_memo("MEMO");
        ASSERT_FALSE(missing);
        EXPECT_EQ(missing.status().code(), Code::NotFound);
        EXPECT_EQ(missing.status().path(), dir.file("m.fpt"));
    }
    // N 10.3 values as other writers leave them (expected values by hand).
    const std::string p = dir.file("n.dbf");
    {
        auto t = Table::create(default_env(), p, {{"V", 'N', 10, 3, 0, 0}}, {});
        ASSERT_TRUE(t);
        for (const char* raw :
             {"    12,500", "   1.5E+02", "    -2e-1 ", "        +7", "**********", "   12a.000"}) {
            (*t)->new_record();
            ASSERT_TRUE((*t)->set_raw("V", raw));
            ASSERT_TRUE((*t)->write());
        }
    }
    auto t = open_ro(p);
    struct Want {
        const char* value;  // nullptr: null
    } want[] = {{"12.5"}, {"150"}, {"-0.2"}, {"7"}, {nullptr}, {"0"}};
    for (uint32_t n = 1; n <= 6; ++n) {
        SCOPED_TRACE(n);
        ASSERT_TRUE(t->go_to(n));
        if (want[n - 1].value == nullptr) {
            EXPECT_TRUE(t->is_null("V"));
        } else {
            EXPECT_FALSE(t->is_null("V"));
            EXPECT_EQ(t->get_decimal("V"), *Decimal::parse_field(want[n - 1].value));
        }
    }
    auto r = check_table(default_env(), p);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->faults.size(), 1u) << r->to_string();  // only "12a.000"
    EXPECT_NE(r->faults[0].find("registro 6 campo V"), std::string::npos);
    ASSERT_EQ(r->warnings.size(), 1u) << r->to_string();
    EXPECT_NE(r->warnings[0].find("registro 5 campo V"), std::string::npos);
    EXPECT_NE(r->to_string().find("danificada: 6 registros, 1 falhas, 1 avisos"), std::string::npos)
        << r->to_string();

    // More faults than are listed: the summary counts them all.
    {
        auto w = Table::create(default_env(), dir.file("many.dbf"), {{"V", 'N', 3, 0, 0, 0}}, {});
        ASSERT_TRUE(w);
        for (int i = 0; i < 70; ++i) {
            (*w)->new_record();
            ASSERT_TRUE((*w)->set_raw("V", "abc"));
            ASSERT_TRUE((*w)->write());
        }
    }
    r = check_table(default_env(), dir.file("many.dbf"));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->fault_count(), 70u);
    EXPECT_NE(r->to_string().find("70 registros, 70 falhas"), std::string::npos) << r->to_string();
}

// Number fields read as the general parser (decode_number) reads them,
// value and decimals, whatever the bytes: the plain ones a quick path takes
// and every other form, up to the 20-byte field with 19 digits.
TEST(TableRead, NumberFieldsReadAsTheGeneralParserReadsThem) {
    TempDir dir("numbers");
    const std::string p = dir.file("n.dbf");
    const char* raws[] = {
        "              12.500", "             -12.500", "                    ",
        "                   -", "                   .", "                  -.",
        "                 5. ", "    .25             ", "1234567890123456.789",
        "123456789012345678  ", " 9999999999999999999", "-123456789012345.678",
        "          1 2       ", "            1.2.3   ", "              +7.000",
        "              12,500", "             1.5E+02", "            --1     ",
        "          -0.000    ", "              12\0\0\0\0",
    };
    {
        auto t = Table::create(default_env(), p, {{"V", 'N', 20, 3, 0, 0}}, {});
        ASSERT_TRUE(t);
        for (const char* raw : raws) {
            (*t)->new_record();
            ASSERT_TRUE((*t)->set_raw("V", std::string_view(raw, 20)));
            ASSERT_TRUE((*t)->write());
        }
    }
    auto t = open_ro(p);
    uint32_t n = 0;
    for (Status s = t->go_top(); s && !t->eof(); s = t->skip(1)) {
        const std::string_view raw(raws[n++], 20);
        SCOPED_TRACE(std::string(raw));
        auto general = decode_number(raw);
        EXPECT_EQ(t->get_decimal("V").str(), general ? general->str() : Decimal().str());
    }
    EXPECT_EQ(n, std::size(raws));
}

// The header's year byte: year - 1900 in 0x03 tables, year - 2000 in the
// later variants, as their own writers store it.
TEST(TableRead, HeaderYearByteByVariant) {
    TempDir dir("year");
    auto clock = base::make_fixed_clock(base::DateTime{*Date::ymd(2026, 5, 17)});
    auto env = make_posix_env(*clock);
    struct Case {
        const char* name;
        Fields fields;
        uint8_t version, year_byte;
    } cases[] = {
        {"plain.dbf", {{"C", 'C', 4, 0, 0, 0}}, 0x03, 126},
        {"later.dbf", {{"I", 'I', 4, 0, 0, 0}}, 0x30, 26},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string p = dir.file(c.name);
        {
            auto t = Table::create(*env, p, c.fields, {});
            ASSERT_TRUE(t);
            ASSERT_TRUE((*t)->append_blank());
        }
        std::string bytes = read_file(p);
        EXPECT_EQ(static_cast<uint8_t>(bytes[0]), c.version);
        EXPECT_EQ(static_cast<uint8_t>(bytes[1]), c.year_byte);
        EXPECT_EQ(open_ro(p)->last_update(), *Date::ymd(2026, 5, 17));
    }
}

// Tables in other common code pages are read and written in their code
// page. Expected bytes from Python's codecs.
TEST(TableRead, OtherCodePagesReadAndWriteTheirOwnBytes) {
    TempDir dir("codepage");
    struct Case {
        uint8_t byte;
        std::string stored;   // the text in the table's code page
        const char* utf8;     // what it is
        bool in_1252;         // every character exists in Windows-1252
        const char* lacking;  // a Windows-1252 character (UTF-8) the code page lacks
    } cases[] = {
        {0x01, "Caf\x82", "Café", true, "ã"}, {0x02, "A\x87\xC6o", "Ação", true, "€"},
        {0x64, "Caf\x82", "Café", true, "ã"}, {0x65, "\x84\xAE\xAC", "Дом", false, "é"},
        {0xC8, "Caf\xE9", "Café", true, "ã"}, {0xC9, "\xC4\xEE\xEC", "Дом", false, "é"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.byte));
        const std::string p = dir.file("cp" + std::to_string(c.byte) + ".dbf");
        {
            auto t = Table::create(default_env(), p, {{"NAME", 'C', 6, 0, 0, 0}}, {});
            ASSERT_TRUE(t);
            (*t)->new_record();
            ASSERT_TRUE((*t)->set_raw("NAME", base::pad_right(c.stored, 6)));
            ASSERT_TRUE((*t)->write());
        }
        std::string bytes = read_file(p);
        bytes[29] = static_cast<char>(c.byte);
        write_file(p, bytes);

        auto t = Table::open(default_env(), p);
        ASSERT_TRUE(t);
        ASSERT_TRUE((*t)->go_to(1));
        EXPECT_EQ(base::rtrim((*t)->text_utf8("NAME")), c.utf8);
        if (c.in_1252) {
            EXPECT_EQ(base::rtrim((*t)->get_text("NAME")), base::W(c.utf8));
        } else {
            EXPECT_EQ(base::rtrim((*t)->get_text("NAME")), "???");
        }
        std::string out, err;
        EXPECT_EQ(run_xbase_tool(default_env(), {"dump", p}, &out, &err), 0) << err;
        EXPECT_NE(out.find(std::string("NAME=\"") + c.utf8 + "\""), std::string::npos) << out;

        // Written back: the same bytes; a character the page lacks is refused.
        if (c.in_1252) {
            ASSERT_TRUE((*t)->set_text("NAME", base::W(c.utf8)));
            EXPECT_EQ((*t)->raw("NAME"), base::pad_right(c.stored, 6));
        }
        Status s = (*t)->set_text("NAME", base::W(c.lacking));
        EXPECT_EQ(s.code(), Code::InvalidArgument);
        EXPECT_NE(s.detail().find("field NAME"), std::string::npos) << s.to_string();
        EXPECT_NE(s.detail().find(CodePage::for_byte(c.byte)->name()), std::string::npos);
    }
}
