// The xbase command, run in-process.
#include "xbase/tool.h"

#include <gtest/gtest.h>

#include <fstream>

#include "test_util.h"

using namespace xbase;
using xbase_test::TempDir;

namespace {
std::string fixture(const std::string& name) {
    // ZZ_FIXTURES_DIR must be a string literal defined at compile time; wrapping it in std::string
    // makes the + a concatenation.
    return std::string(ZZ_FIXTURES_DIR) + "/dbf/" + name;
}
int run(std::vector<std::string> args, std::string* out, std::string* err = nullptr) {
    std::string e;
    // Only `out` is emptied, so each call's output can be checked alone; a caller's `err` is
    // passed on as it stands.
    out->clear();
    // Callers that don't pass `err` have the messages dropped into a local string.
    return run_xbase_tool(default_env(), args, out, err ? err : &e);
}
}  // namespace

TEST(XbaseTool, DumpJsonLinesInTheAgreedShape) {
    std::string out;
    ASSERT_EQ(run({"dump", fixture("people.dbf"), "--json"}, &out), 0);
    // Comparing the whole output also proves that deleted record 3 is left out by default and that
    // fields keep this order.
    EXPECT_EQ(out,
              "{\"_recno\":1,\"_deleted\":false,\"NAME\":\"Alice\",\"BIRTHDATE\":\"1987-03-01\"}\n"
              "{\"_recno\":2,\"_deleted\":false,\"NAME\":\"Bob\",\"BIRTHDATE\":\"1980-11-12\"}\n");
    ASSERT_EQ(run({"dump", fixture("people.dbf"), "--with-deleted", "--json"}, &out), 0);
    EXPECT_NE(out.find("{\"_recno\":3,\"_deleted\":true,\"NAME\":\"Deleted Guy\""),
              std::string::npos);
    // Numbers as numbers, blanks as null, logicals, datetimes, UTF-8 text.
    ASSERT_EQ(run({"dump", fixture("pr90.dbf"), "--json"}, &out), 0);
    // The closing comma pins the end of the number: 108550 would not match.
    EXPECT_NE(out.find("\"ACCOUNT\":10855,"), std::string::npos);
    EXPECT_NE(out.find("\"N1\":null,"), std::string::npos);
    EXPECT_NE(out.find("\"PRI\":false,\"AUTOLD\":null,"), std::string::npos);
    ASSERT_EQ(run({"dump", fixture("calls.dbf"), "--json"}, &out), 0);
    EXPECT_NE(out.find("\"CALL_TIME\":\"1899-12-30T13:35:38.999\""), std::string::npos);
    ASSERT_EQ(run({"dump", fixture("provincias_es.dbf"), "--json"}, &out), 0);
    // The \x81 escape ends at "l" because that is not a hex digit.
    EXPECT_NE(out.find("\"Texto\":\"\xC3\x81lava\""), std::string::npos);  // Á in UTF-8
}

TEST(XbaseTool, InfoCheckAndUsage) {
    std::string out, err;
    ASSERT_EQ(run({"info", fixture("cp1251.dbf")}, &out), 0);
    EXPECT_NE(out.find("variante: 0x30"), std::string::npos);
    EXPECT_NE(
        out.find("página de código: 0xC9 Windows-1251 (o texto aparece como bytes Windows-1252)"),
        std::string::npos)
        << out;
    EXPECT_NE(out.find("registros: 4 (o cabeçalho diz 4)"), std::string::npos);
    EXPECT_NE(out.find("NAME       C   100"), std::string::npos) << out;
    EXPECT_EQ(run({"check", fixture("vfp.dbf")}, &out), 0) << out;
    // A count mismatch gives status 1, with the finding in `out` rather than `err`.
    EXPECT_EQ(run({"check", fixture("dbase_8b_incorrect_record_count.dbf")}, &out), 1);
    EXPECT_NE(out.find("falha: o cabeçalho diz 15 registros, o arquivo tem 10"), std::string::npos);
    TempDir dir("tool");
    std::string junk = dir.file("JUNK.DBF");
    // The temporary stream is destroyed at the end of this statement, so the text is on disk
    // before the tool opens the file.
    std::ofstream(junk) << "this is not a table at all, just some text that is long enough";
    EXPECT_EQ(run({"check", junk}, &out), 1);
    EXPECT_EQ(run({"dump", junk}, &out, &err), 1);
    EXPECT_NE(err.find("Arquivo defeituoso"), std::string::npos) << err;
    EXPECT_EQ(run({"dump", dir.file("NONE.DBF")}, &out, &err), 1);
    // Usage errors give 2, while a bad or absent table gives 1.
    EXPECT_EQ(run({"frob", junk}, &out), 2);
    EXPECT_EQ(run({"dump"}, &out), 2);
    // The junk file alone would give 1, so 2 shows that the missing --order value takes
    // precedence.
    EXPECT_EQ(run({"dump", junk, "--order"}, &out), 2);
}
