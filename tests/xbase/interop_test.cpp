// Interop with other DBF readers: Debian's python3-dbfread and python3-dbf
// (run with the system Python, /usr/bin/python3). Our dump of every fixture
// agrees with dbfread; tables we write read back the same in both; a table
// python3-dbf writes reads the same through us as through dbfread.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "base/cp1252.h"
#include "test_util.h"
#include "xbase/table.h"
#include "xbase/tool.h"

using namespace xbase;
using base::Decimal;
using xbase_test::TempDir;

namespace {

const std::string kPython = "/usr/bin/python3";
const std::string kCompare = std::string(ZZ_SOURCE_DIR) + "/tests/xbase/interop/compare.py";

std::string fixture(const std::string& name) {
    return std::string(ZZ_FIXTURES_DIR) + "/dbf/" + name;
}

// Binary mode keeps every byte as it is on disk, which the header checks below depend on. A file
// that cannot be opened gives an empty string, not an error.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs compare.py; returns its exit status, *report its output.
int compare(const std::string& reader, const std::string& table, const TempDir& dir,
            std::string* report) {
    std::string out, err;
    // Deleted records go into the dump too, so the comparison covers them as well as the live
    // ones.
    int rc = run_xbase_tool(default_env(), {"dump", table, "--with-deleted", "--json"}, &out, &err);
    // EXPECT, because ASSERT returns without a value and does not compile in a function returning
    // int. After a failed dump the comparison still runs and fills the report.
    EXPECT_EQ(rc, 0) << err;
    std::string dump = dir.file("ours.jsonl"), log = dir.file("compare.txt");
    // The unnamed stream is destroyed at the end of this statement, so the dump is flushed and
    // closed before Python opens it. Each call overwrites the same two files in the folder.
    std::ofstream(dump, std::ios::binary) << out;
    // The single quotes keep a path with spaces as one argument. 2>&1 comes after the redirection
    // to the log, so a Python traceback lands in the report too.
    std::string cmd = kPython + " " + kCompare + " " + reader + " '" + table + "' '" + dump +
                      "' > '" + log + "' 2>&1";
    int status = std::system(cmd.c_str());
    *report = read_file(log);
    // std::system gives a wait status, not an exit code: an exit with 3 has to be unpacked before
    // a caller can compare it with 3. An end by a signal becomes -1, which no caller expects.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST(Interop, EveryFixtureThatDbfreadReadsDumpsTheSameValues) {
    TempDir dir("interop");
    const char* files[] = {
        "people.dbf",  "PYACFL.DBF",   "dbase_03.dbf", "provincias_es.dbf",
        "a3.dbf",      "dbase_83.dbf", "dbase_8b.dbf", "dbase_8b_incorrect_record_count.dbf",
        "Foxpro2.dbf", "pr90.dbf",     "vfp9_30.dbf",  "vfp9_30_memo.dbf",
        "calls.dbf",   "dbase_31.dbf", "dbase_32.dbf", "vfp.dbf",
        "cp1251.dbf",  "mazovia.dbf"};
    // EXPECT lets the loop go on after a mismatch, so one run names every fixture that differs.
    for (const char* f : files) {
        std::string report;
        EXPECT_EQ(compare("dbfread", fixture(f), dir, &report), 0) << f << "\n" << report;
    }
    // The one table dbfread gives up on reads in full through us.
    std::string report;
    // Status 3, not just any failure, is required here: it keeps dbfread giving up apart from the
    // 0 of equal values.
    EXPECT_EQ(
        compare("dbfread", fixture("continents_no_header_record_terminator.dbf"), dir, &report), 3)
        << report;
    std::string out, err;
    ASSERT_EQ(
        run_xbase_tool(default_env(),
                       {"dump", fixture("continents_no_header_record_terminator.dbf"), "--json"},
                       &out, &err),
        0);
    // The JSON dump has one line per record, so seven newlines mean that seven records were read.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 7);
    EXPECT_NE(out.find("\"name\":\"North America\""), std::string::npos);
}

TEST(Interop, TablesWeWriteReadBackInBothReaders) {
    TempDir dir("ours");
    TableOptions o;
    {  // the plain variant: C N F D L, accents, blanks, negatives, a deleted record
        std::string p = dir.file("PLAIN.DBF");
        Fields f = {{"enome", 'C', 30, 0, 0, 0}, {"eqtde", 'N', 11, 3, 0, 0},
                    {"eprco", 'N', 9, 2, 0, 0},  {"taxa", 'F', 8, 4, 0, 0},
                    {"edtco", 'D', 8, 0, 0, 0},  {"ativo", 'L', 1, 0, 0, 0}};
        // The result holds an owning pointer: *t is the pointer, **t the table. The ASSERT has to
        // come before the reference x is taken.
        auto t = Table::create(default_env(), p, f, o);
        ASSERT_TRUE(t);
        Table& x = **t;
        // Each record goes through new_record, the setters and then write; the setters work on the
        // current record.
        x.new_record();
        ASSERT_TRUE(x.set_text("enome", base::W("AÇÚCAR CRISTAL « 5KG »")));
        ASSERT_TRUE(x.set_decimal("eqtde", *Decimal::parse_field("-12.5")));
        ASSERT_TRUE(x.set_decimal("eprco", *Decimal::parse_field("3.99")));
        // 0.0825 uses all four decimals of the F 8,4 field, so losing one digit would show in the
        // comparison.
        ASSERT_TRUE(x.set_decimal("taxa", *Decimal::parse_field("0.0825")));
        ASSERT_TRUE(x.set_date("edtco", *base::Date::ymd(2023, 2, 28)));
        ASSERT_TRUE(x.set_bool("ativo", true));
        ASSERT_TRUE(x.write());
        ASSERT_TRUE(x.append_blank());  // blanks everywhere
        x.new_record();
        ASSERT_TRUE(x.set_text("enome", "APAGADO"));
        ASSERT_TRUE(x.set_bool("ativo", false));
        ASSERT_TRUE(x.write());
        // The mark goes on the current record, the third, after it has been written; the blank
        // second record stays live.
        ASSERT_TRUE(x.set_deleted(true));
        // Closes the table before the other process reads it. x refers to the table destroyed here
        // and must not be used afterwards.
        t->reset();
        for (const char* reader : {"dbfread", "dbf"}) {
            std::string report;
            EXPECT_EQ(compare(reader, p, dir, &report), 0) << reader << "\n" << report;
        }
    }
    {  // the later variant: T I Y B beside C and N
        std::string p = dir.file("LATER.DBF");
        Fields f = {{"nome", 'C', 10, 0, 0, 0}, {"quando", 'T', 8, 0, 0, 0},
                    {"qtd", 'I', 4, 0, 0, 0},   {"preco", 'Y', 8, 4, 0, 0},
                    {"peso", 'B', 8, 3, 0, 0},  {"valor", 'N', 10, 2, 0, 0}};
        auto t = Table::create(default_env(), p, f, o);
        ASSERT_TRUE(t);
        Table& x = **t;
        x.new_record();
        ASSERT_TRUE(x.set_text("nome", base::W("Pão")));
        // T holds a day number and the milliseconds of the day: 23:59:58 is 86,398 seconds, or
        // 86,398,000 ms, close enough to midnight that a slip in the time could move the date.
        ASSERT_TRUE(x.set_datetime("quando", *base::DateTime::parse_iso("2024-05-17T23:59:58")));
        ASSERT_TRUE(x.set_int("qtd", -7));
        // Y is a 64-bit integer scaled by 10,000, so 1234.5678 is kept exactly as 12345678.
        ASSERT_TRUE(x.set_decimal("preco", *Decimal::parse_field("1234.5678")));
        // B is a binary double. 0.125 is 1/8 and has an exact binary form, so no rounding blurs
        // the comparison.
        ASSERT_TRUE(x.set_decimal("peso", *Decimal::parse_field("0.125")));
        ASSERT_TRUE(x.set_decimal("valor", *Decimal::parse_field("99.95")));
        ASSERT_TRUE(x.write());
        t->reset();
        std::string report;
        EXPECT_EQ(compare("dbfread", p, dir, &report), 0) << report;
        EXPECT_EQ(compare("dbf", p, dir, &report), 0) << report;
    }
}

TEST(Interop, TablesPythonDbfWritesReadTheSame) {
    TempDir dir("theirs");
    std::string p = dir.file("THEIRS.DBF");
    std::string script = dir.file("make.py");
    std::ofstream(script)
        << "import datetime, dbf, sys\n"
           "t = dbf.Table(sys.argv[1], 'nome C(20); qtd N(9,3); dia D; ok L',"
           " codepage='cp1252')\n"
           "t.open(dbf.READ_WRITE)\n"
           "t.append(('A\\u00e7\\u00facar', 12.5, datetime.date(2024, 5, 17), True))\n"
           "t.append(('Caf\\u00e9', -0.125, None, False))\n"
           "t.append(('gone', 1, None, None))\n"
           "dbf.delete(t[2])\n"
           "t.close()\n";
    ASSERT_EQ(std::system((kPython + " " + script + " " + p).c_str()), 0);
    std::string report;
    EXPECT_EQ(compare("dbfread", p, dir, &report), 0) << report;
    EXPECT_EQ(compare("dbf", p, dir, &report), 0) << report;
    // The readers ran first, on the file exactly as Python left it; only now does our code open
    // it.
    auto t = Table::open(default_env(), p);
    ASSERT_TRUE(t) << t.status().to_string();
    ASSERT_TRUE((*t)->go_to(1));
    // Açúcar fills 6 of the 20 bytes of the field; rtrim takes off the padding before the
    // comparison.
    EXPECT_EQ(base::rtrim((*t)->get_text("NOME")), base::W("Açúcar"));
    // The column has three decimals, and the value must still equal 12.5 parsed with one.
    EXPECT_EQ((*t)->get_decimal("QTD"), *Decimal::parse_field("12.5"));
    // Records count from 1 here and from 0 in Python, so this is the t[2] deleted in the script.
    // go_to reaches deleted records as well.
    ASSERT_TRUE((*t)->go_to(3));
    EXPECT_TRUE((*t)->deleted());
    // And what we change in their table, they read.
    ASSERT_TRUE((*t)->go_to(2));
    ASSERT_TRUE((*t)->set_decimal("QTD", *Decimal::parse_field("7.25")));
    ASSERT_TRUE((*t)->write());
    ASSERT_TRUE((*t)->append_blank());
    // Closed before the readers run again, which now have to see 7.25 in record 2 and a blank
    // fourth record.
    t->reset();
    EXPECT_EQ(compare("dbfread", p, dir, &report), 0) << report;
    EXPECT_EQ(compare("dbf", p, dir, &report), 0) << report;
}

// A number field of NUL bytes (an append whose new size reached the disk
// before its data): dbfread refuses it, `xbase check` reports it with its
// byte, and a read of the record is refused as torn instead of giving 0.
TEST(Interop, NulBytesInANumberFieldAreReportedNotReadAsZero) {
    TempDir dir("nul");
    std::string p = dir.file("PRECOS.DBF");
    {
        auto t = Table::create(default_env(), p,
                               {{"nome", 'C', 10, 0, 0, 0}, {"preco", 'N', 9, 2, 0, 0}});
        ASSERT_TRUE(t);
        (*t)->new_record();
        ASSERT_TRUE((*t)->set_text("nome", "CAFE"));
        ASSERT_TRUE((*t)->set_decimal("preco", *Decimal::parse_field("12.50")));
        ASSERT_TRUE((*t)->write());
    }
    {
        auto t = Table::open(default_env(), p);
        ASSERT_TRUE(t);
        // With two fields the header takes 32 + 2 * 32 + 1 = 97 bytes, and preco starts 1 + 10 =
        // 11 bytes into the record, so the NULs go to bytes 108 to 116.
        const uint64_t at = (*t)->header().record_offset(1) + (*t)->fields()[1].offset;
        t->reset();
        // in together with out opens the file without truncating it; out alone would empty it.
        std::fstream io(p, std::ios::in | std::ios::out | std::ios::binary);
        io.seekp(static_cast<std::streamoff>(at));
        io.write(std::string(9, '\0').data(), 9);
    }
    std::string out, err;
    EXPECT_EQ(run_xbase_tool(default_env(), {"check", p}, &out, &err), 1) << out << err;
    EXPECT_NE(out.find("registro 1 campo PRECO: '\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00' "
                       "são bytes nulos, não um número"),
              std::string::npos)
        << out;
    // The open itself must succeed: the damage is found when the record is read, not in the
    // header.
    auto t = Table::open(default_env(), p);
    ASSERT_TRUE(t);
    Status s = (*t)->go_to(1);
    EXPECT_EQ(s.code(), base::Code::Corruption) << s.to_string();
    EXPECT_NE(s.to_string().find("record 1 is torn: field PRECO holds NUL bytes"),
              std::string::npos)
        << s.to_string();
    // dbfread reads records lazily, so list() is needed to make it parse the number field at all.
    const std::string cmd =
        kPython + " -c \"import dbfread; list(dbfread.DBF('" + p + "'))\" > /dev/null 2>&1";
    EXPECT_NE(std::system(cmd.c_str()), 0) << "dbfread read the NUL bytes as a number";
}

// A FoxPro 2 table (0xF5, memo in .FPT) as python3-dbf writes it: 263 zero
// bytes after the 0x0D (header length 360 for 2 fields). It opens, reads as
// both readers read it, checks sound, and what we write there they read.
TEST(Interop, FoxPro2TablesWithZeroPaddingAfterTheHeaderRead) {
    TempDir dir("foxpro2");
    std::string p = dir.file("FP2.DBF");
    std::string script = dir.file("make.py");
    std::ofstream(script) << "import dbf, sys\n"
                             "t = dbf.Table(sys.argv[1], 'nome C(20); obs M', dbf_type='fp',"
                             " codepage='cp1252')\n"
                             "t.open(dbf.READ_WRITE)\n"
                             "t.append(('Caf\\u00e9', 'torrado e mo\\u00eddo'))\n"
                             "t.append(('Sal', ''))\n"
                             "t.close()\n";
    ASSERT_EQ(std::system((kPython + " " + script + " " + p).c_str()), 0);
    const std::string bytes = read_file(p);
    // Guards the indexing and substr calls below, which need the whole 360-byte header to be
    // there.
    ASSERT_GT(bytes.size(), 360u);
    ASSERT_EQ(static_cast<uint8_t>(bytes[0]), 0xF5);
    // The header length is little-endian at bytes 8 and 9: 0x68 + (0x01 << 8) = 104 + 256 = 360.
    ASSERT_EQ(static_cast<uint8_t>(bytes[8]) | (static_cast<uint8_t>(bytes[9]) << 8), 360);
    // The field descriptors end at 32 + 2 * 32 = 96, where the terminator stands; the padding runs
    // from 97 up to 360.
    ASSERT_EQ(bytes[96], '\r');
    ASSERT_EQ(bytes.substr(97, 263), std::string(263, '\0'));
    std::string out, err;
    EXPECT_EQ(run_xbase_tool(default_env(), {"check", p}, &out, &err), 0) << out << err;
    std::string report;
    EXPECT_EQ(compare("dbfread", p, dir, &report), 0) << report;
    EXPECT_EQ(compare("dbf", p, dir, &report), 0) << report;
    {
        auto t = Table::open(default_env(), p);
        ASSERT_TRUE(t) << t.status().to_string();
        ASSERT_TRUE((*t)->go_to(1));
        EXPECT_EQ(base::rtrim((*t)->get_text("NOME")), base::W("Café"));
        ASSERT_TRUE((*t)->go_to(2));
        ASSERT_TRUE((*t)->set_text("NOME", "Sal grosso"));
        ASSERT_TRUE((*t)->write());
    }
    // The table was closed at the end of the block above. Rewriting a record must leave the header
    // padding as Python wrote it.
    EXPECT_EQ(read_file(p).substr(0, 360).substr(97), std::string(263, '\0'));
    EXPECT_EQ(compare("dbfread", p, dir, &report), 0) << report;
    EXPECT_EQ(compare("dbf", p, dir, &report), 0) << report;
}

// A dBase III memo pointer past the end of the .DBT: `xbase dump` refuses
// the table, and `xbase check` reports the record and the field.
TEST(Interop, CheckReportsAMemoPointerPastTheEndOfTheDbt) {
    TempDir dir("memo_past_end");
    std::string p = dir.file("NOTAS.DBF");
    std::string script = dir.file("make.py");
    std::ofstream(script) << "import dbf, sys\n"
                             "t = dbf.Table(sys.argv[1], 'nome C(10); nota M', dbf_type='db3')\n"
                             "t.open(dbf.READ_WRITE)\n"
                             "t.append(('um', 'primeira nota'))\n"
                             "t.append(('dois', 'segunda nota'))\n"
                             "t.close()\n";
    ASSERT_EQ(std::system((kPython + " " + script + " " + p).c_str()), 0);
    std::string out, err;
    // The table has to check sound before the edit, so that the failures below can only come from
    // the changed pointer.
    ASSERT_EQ(run_xbase_tool(default_env(), {"check", p}, &out, &err), 0) << out << err;
    std::string bytes = read_file(p);
    ASSERT_EQ(static_cast<uint8_t>(bytes[0]), 0x83);
    const size_t header = static_cast<uint8_t>(bytes[8]) | (static_cast<uint8_t>(bytes[9]) << 8);
    const size_t record = static_cast<uint8_t>(bytes[10]) | (static_cast<uint8_t>(bytes[11]) << 8);
    // record 2: deletion byte, NOME (10), NOTA (10)
    const size_t nota = header + record + 1 + 10;
    // Four blanks and six digits make exactly the 10 bytes of the field, so the file keeps its
    // size and only the pointer changes.
    bytes.replace(nota, 10, "    999999");
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
    EXPECT_NE(run_xbase_tool(default_env(), {"dump", p}, &out, &err), 0);
    EXPECT_NE(err.find("Arquivo defeituoso"), std::string::npos) << err;
    // Emptied so that the text searched below can only come from check, not from the dump before
    // it.
    out.clear();
    err.clear();
    EXPECT_NE(run_xbase_tool(default_env(), {"check", p}, &out, &err), 0) << out;
    EXPECT_NE(out.find("registro 2 campo NOTA (byte " + std::to_string(nota) +
                       "): o memo do bloco 999999 não pode ser lido"),
              std::string::npos)
        << out << err;
}
