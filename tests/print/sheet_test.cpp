// Spreadsheet jobs of a file printer, read back by openpyxl: typed cells,
// the frozen title row, header and footer, totals as formulas, the CSV's
// bytes, job numbering, a folder that cannot be used, and a report longer
// than a sheet.
#include "print/sheet.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/cp1252.h"
#include "print/printer.h"
#include "scratch_dir.h"
#include "sheet_reader.h"

using namespace est::testing;
using zz_test::ScratchDir;
namespace fs = std::filesystem;

namespace {

using base::Date;
using base::Decimal;
using print::SheetCell;
using print::SheetColumn;
using print::SheetKind;
using print::SheetValue;

Decimal D(const char* s) {
    return *Decimal::parse(s, '.');
}

print::SheetSpec stock_spec() {
    print::SheetSpec s;
    s.title = "* RELATORIO DE ESTOQUE *";
    s.company = base::W("PADARIA SÃO JOÃO & FILHOS");
    s.issued = *Date::ymd(2026, 12, 22);
    s.note = "Fornecedor: MOINHO SUL";
    s.columns = {
        {"CODIGO", SheetKind::Text},
        {"PRODUTO", SheetKind::Text},
        {" PR.VENDA", SheetKind::Number, 2, true},
        {"ULT.PRECO", SheetKind::Date, 0, false, true},
        {"QTDE", SheetKind::Number},
    };
    return s;
}

class SheetJobs : public ::testing::Test {
  protected:
    print::FilePrinter printer(print::JobFormat format) {
        print::FilePrinter p;
        p.name = "Planilha";
        p.folder = (dir.path() / "impressos").string();
        p.format = format;
        return p;
    }
    // Two items and the totals line, to a finished job; its path.
    std::string write(print::JobFormat format) {
        auto job = print::open_sheet_job(printer(format), stock_spec());
        EXPECT_TRUE(job) << job.status().to_string();
        if (!job) return {};
        (*job)->row({std::string("000123"), base::W("AÇÚCAR \"CRISTAL\"; 5 KG   "), D("1234.5"),
                     *Date::ymd(2026, 11, 15), D("2.5")});
        (*job)->row({std::string("7"), std::string("FARINHA"), D("-4.5"), Date(), D("10")});
        (*job)->summary({{0, std::string("TOTAIS")}, {4, D("12.5"), true}});
        (*job)->footer({"PRECOS SUJEITOS A ALTERACAO", "   ", "OBRIGADO"});
        std::string path;
        base::Status st = (*job)->finish(&path);
        EXPECT_TRUE(st) << st.to_string();
        return path;
    }
    ScratchDir dir{"sheet"};
};

TEST_F(SheetJobs, XlsxCellsAreTypedUnderAFrozenTitleRow) {
    const std::string path = write(print::JobFormat::Xlsx);
    EXPECT_EQ(fs::path(path).filename(), "0001 Planilha 2026-12-22.xlsx");
    ReadBook book = read_xlsx(path);
    ASSERT_EQ(book.error, "");
    ASSERT_EQ(book.sheets.size(), 1u);
    const ReadSheet& s = book.sheets[0];
    EXPECT_EQ(s.name, "RELATORIO DE ESTOQUE");
    EXPECT_EQ(s.meta.at("freeze"), "A2");
    EXPECT_EQ(s.meta.at("filter"), "A1:E3");
    // Title, company and date of issue in the page header ('&' starts a
    // code there: "&&" is the character).
    EXPECT_EQ(s.meta.at("header_l"), "PADARIA SÃO JOÃO && FILHOS\nFornecedor: MOINHO SUL");
    EXPECT_EQ(s.meta.at("header_c"), "* RELATORIO DE ESTOQUE *");
    EXPECT_EQ(s.meta.at("header_r"), "Data de emissao: 22/12/2026");
    EXPECT_EQ(s.meta.at("footer_l"), "PRECOS SUJEITOS A ALTERACAO\nOBRIGADO");
    EXPECT_EQ(book.meta.at("title"), "* RELATORIO DE ESTOQUE *");

    struct Want {
        int row, col;
        char type;
        std::string format, value;
    };
    const Want want[] = {
        {1, 1, 's', "General", "CODIGO"},
        {1, 3, 's', "General", "PR.VENDA"},
        {2, 1, 's', "General", "000123"},  // leading zeros kept
        {2, 2, 's', "General", "AÇÚCAR \"CRISTAL\"; 5 KG"},
        {2, 3, 'n', "#,##0.00", "1234.5"},
        {2, 4, 'd', "dd/mm/yy", "2026-11-15"},
        {2, 5, 'n', "0", "2.5"},  // the exact value, shown as the report rounds it
        {3, 1, 's', "General", "7"},
        {3, 3, 'n', "#,##0.00", "-4.5"},
        {5, 1, 's', "General", "TOTAIS"},  // after one blank row
        {5, 5, 'f', "0", "=SUM(E2:E3)"},
    };
    for (const Want& w : want) {
        const ReadCell* c = s.at(w.row, w.col);
        ASSERT_NE(c, nullptr) << w.row << "," << w.col;
        EXPECT_EQ(c->type, w.type) << w.row << "," << w.col;
        EXPECT_EQ(c->format, w.format) << w.row << "," << w.col;
        EXPECT_EQ(c->value, w.value) << w.row << "," << w.col;
    }
    EXPECT_EQ(s.at(5, 5)->cached, "12.5");
    EXPECT_EQ(s.at(3, 4), nullptr);  // an empty date is a blank cell
    EXPECT_EQ(s.at(4, 1), nullptr);
    // Widths fitted: the name column is wider than the code column.
    EXPECT_GT(std::stod(s.meta.at("width_B")), std::stod(s.meta.at("width_A")));
    EXPECT_GE(std::stod(s.meta.at("width_B")), 22);
}

TEST_F(SheetJobs, CsvIsSemicolonsDecimalCommaQuotedTextUtf8BomAndCrlf) {
    const std::string path = write(print::JobFormat::Csv);
    EXPECT_EQ(fs::path(path).filename(), "0001 Planilha 2026-12-22.csv");
    EXPECT_EQ(file_bytes(path),
              "\xEF\xBB\xBF"
              "\"CODIGO\";\"PRODUTO\";\"PR.VENDA\";\"ULT.PRECO\";\"QTDE\"\r\n"
              "\"000123\";\"AÇÚCAR \"\"CRISTAL\"\"; 5 KG\";1234,50;15/11/2026;3\r\n"
              "\"7\";\"FARINHA\";-4,50;;10\r\n"
              "\r\n"
              "\"TOTAIS\";;;;13\r\n");
}

TEST_F(SheetJobs, JobsAreNumberedOnAndAReportWithoutRowsHasItsTitleRow) {
    fs::create_directories(dir.path() / "impressos");
    std::ofstream(dir.path() / "impressos" / "0004 Planilha.xlsx") << "another job";
    // Named as every file printer's job: the number after the highest one
    // there, what was printed and the day of issue.
    print::SheetSpec spec = stock_spec();
    spec.job_title = "Relatorio de Estoque";
    auto job = print::open_sheet_job(printer(print::JobFormat::Xlsx), spec);
    ASSERT_TRUE(job);
    std::string path;
    ASSERT_TRUE((*job)->finish(&path));
    EXPECT_EQ(fs::path(path).filename(), "0005 Relatorio de Estoque 2026-12-22.xlsx");
    EXPECT_EQ(file_bytes((dir.path() / "impressos" / "0004 Planilha.xlsx").string()),
              "another job");
    ReadBook book = read_xlsx(path);
    ASSERT_EQ(book.error, "");
    EXPECT_EQ(book.sheets.at(0).max_row, 1);
    EXPECT_EQ(book.sheets.at(0).cells.size(), 5u);
    // No temporary is left behind.
    int files = 0;
    for (const auto& e : fs::directory_iterator(dir.path() / "impressos")) {
        (void)e;
        ++files;
    }
    EXPECT_EQ(files, 2);
}

// A header or footer longer than a sheet holds (255 characters) is cut, not
// a failed job.
TEST_F(SheetJobs, LongHeadingAndFootnotesAreCut) {
    print::SheetSpec spec = stock_spec();
    spec.company = std::string(120, '&');
    spec.note = std::string(120, 'N');
    auto job = print::open_sheet_job(printer(print::JobFormat::Xlsx), spec);
    ASSERT_TRUE(job);
    std::string accents;
    for (int i = 0; i < 50; ++i) accents += "Ã";
    (*job)->footer({std::string(50, '&'), base::W(accents), std::string(50, '&')});
    std::string path;
    base::Status st = (*job)->finish(&path);
    ASSERT_TRUE(st) << st.to_string();
    ReadBook book = read_xlsx(path);
    ASSERT_EQ(book.error, "");
    EXPECT_EQ(book.sheets.at(0).meta.at("header_c"), "* RELATORIO DE ESTOQUE *");
    EXPECT_EQ(book.sheets.at(0).meta.at("header_l").find('N'), std::string::npos);
    EXPECT_FALSE(book.sheets.at(0).meta.at("footer_l").empty());
}

TEST_F(SheetJobs, AFolderThatCannotBeMadeIsAPrinterNotReady) {
    std::ofstream(dir.path() / "impressos") << "a file where the folder should be";
    for (auto format : {print::JobFormat::Xlsx, print::JobFormat::Csv}) {
        auto job = print::open_sheet_job(printer(format), stock_spec());
        ASSERT_FALSE(job);
        EXPECT_EQ(job.status().code(), base::Code::PrinterNotReady);
    }
}

TEST_F(SheetJobs, AJobGivenUpLeavesNothing) {
    {
        auto job = print::open_sheet_job(printer(print::JobFormat::Xlsx), stock_spec());
        ASSERT_TRUE(job);
        (*job)->row({std::string("1")});
    }
    EXPECT_TRUE(fs::is_empty(dir.path() / "impressos"));
}

// A cell's text: UTF-8 of each Windows-1252 byte, control characters as
// blanks, blanks at the end (padding, or a control character there) dropped.
TEST(SheetText, IsUtf8WithoutPaddingOrControlCharacters) {
    for (int b = 0; b < 256; ++b) {
        const char c = static_cast<char>(b);
        const std::string alone(1, c);
        const bool blank = b <= 0x20 || b == 0x7f;
        EXPECT_EQ(print::sheet_text(alone), blank ? "" : base::to_utf8(alone)) << b;
        const std::string inner = "A" + alone + "B  ";
        EXPECT_EQ(print::sheet_text(inner), blank ? "A B" : base::to_utf8("A" + alone + "B")) << b;
    }
    const struct {
        std::string in, out;
    } cases[] = {
        {"", ""},
        {"     ", ""},
        {"PAO\x01", "PAO"},
        {"PAO\t ", "PAO"},
        {"  PAO", "  PAO"},
        {base::W("AÇÚCAR € 1 KG   "), "AÇÚCAR € 1 KG"},
    };
    for (const auto& c : cases) EXPECT_EQ(print::sheet_text(c.in), c.out) << c.in;
    std::string reused = "a longer text held before";
    print::sheet_text_to(reused, "OVO");
    EXPECT_EQ(reused, "OVO");
}

// Rows go to the writer in batches of flat cells: every row of many batches
// keeps its own text, numbers and dates, and a short row its blanks.
TEST_F(SheetJobs, EveryRowOfManyBatchesKeepsItsCells) {
    print::SheetSpec spec;
    spec.title = "* LISTA *";
    spec.columns = {{"CODIGO"},
                    {"PRODUTO"},
                    {"PRECO", SheetKind::Number, 2, true},
                    {"DATA", SheetKind::Date}};
    auto job = print::open_sheet_job(printer(print::JobFormat::Xlsx), spec);
    ASSERT_TRUE(job);
    const int n = 30000;  // more batches than wait at once: written ones are filled again
    std::vector<SheetValue> row;
    for (int i = 1; i <= n; ++i) {
        row.clear();
        row.push_back(std::to_string(i));
        if (i % 7 != 0) {  // every seventh row: its code alone
            row.push_back(base::W("PÃO ") + std::string(static_cast<size_t>(i % 30), 'X'));
            row.push_back(Decimal::units(i, 2));
            row.push_back(*Date::ymd(2026, 1 + i % 12, 1 + i % 28));
        }
        (*job)->row(row);
    }
    EXPECT_EQ((*job)->rows(), static_cast<uint64_t>(n));
    std::string path;
    ASSERT_TRUE((*job)->finish(&path));
    ReadBook book = read_xlsx(path);
    ASSERT_EQ(book.error, "");
    const ReadSheet& s = book.sheets.at(0);
    EXPECT_EQ(s.max_row, n + 1);
    for (int i = 1; i <= n; ++i) {
        const int r = i + 1;
        ASSERT_NE(s.at(r, 1), nullptr) << i;
        EXPECT_EQ(s.at(r, 1)->value, std::to_string(i));
        if (i % 7 == 0) {
            EXPECT_EQ(s.at(r, 2), nullptr) << i;
            EXPECT_EQ(s.at(r, 3), nullptr) << i;
            EXPECT_EQ(s.at(r, 4), nullptr) << i;
            continue;
        }
        ASSERT_NE(s.at(r, 2), nullptr) << i;
        ASSERT_NE(s.at(r, 3), nullptr) << i;
        ASSERT_NE(s.at(r, 4), nullptr) << i;
        EXPECT_EQ(s.at(r, 2)->value, "PÃO" + (i % 30 ? " " + std::string(static_cast<size_t>(i % 30), 'X') : ""));
        EXPECT_EQ(std::stod(s.at(r, 3)->value), i / 100.0) << i;
        EXPECT_EQ(s.at(r, 4)->value, Date::ymd(2026, 1 + i % 12, 1 + i % 28)->iso()) << i;
    }
}

// Past the 1,048,576 rows of a sheet the rows go on in a second sheet with
// the title row again, and a total sums both.
TEST_F(SheetJobs, RowsPastASheetGoOnInTheNext) {
    print::SheetSpec spec;
    spec.title = "* LISTA *";
    spec.columns = {{"QTDE", SheetKind::Number}};
    auto job = print::open_sheet_job(printer(print::JobFormat::Xlsx), spec);
    ASSERT_TRUE(job);
    const uint32_t n = print::kSheetRows - 1 + 3;
    const std::vector<SheetValue> one = {Decimal::of(1)};
    for (uint32_t i = 0; i < n; ++i) (*job)->row(one);
    (*job)->summary({{0, Decimal::of(n), true}});
    std::string path;
    ASSERT_TRUE((*job)->finish(&path));
    ReadBook book = read_xlsx(path, 6);
    ASSERT_EQ(book.error, "");
    ASSERT_EQ(book.sheets.size(), 2u);
    EXPECT_EQ(book.sheets[0].max_row, static_cast<int>(print::kSheetRows));
    EXPECT_EQ(book.sheets[1].name, "LISTA (2)");
    EXPECT_EQ(book.sheets[1].at(1, 1)->value, "QTDE");
    EXPECT_EQ(book.sheets[1].at(2, 1)->value, "1");
    EXPECT_EQ(book.sheets[1].at(4, 1)->value, "1");
    EXPECT_EQ(book.sheets[1].at(5, 1), nullptr);
    ASSERT_NE(book.sheets[1].at(6, 1), nullptr);
    EXPECT_EQ(book.sheets[1].at(6, 1)->value, "=SUM('LISTA'!A2:A1048576,'LISTA (2)'!A2:A4)");
}

}  // namespace
