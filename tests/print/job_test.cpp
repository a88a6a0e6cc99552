// Print jobs written page by page (Printout's sink, Printers::start), and
// every PDF the printers write clean under qpdf --check.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>

#include "print/grid_dump.h"
#include "print/label_engine.h"
#include "print/layouts.h"
#include "print/pdf.h"
#include "print/printer.h"
#include "print/printout.h"
#include "print/spool.h"
#include "print_probe.h"
#include "two_size_page.h"

using namespace print;
namespace fs = std::filesystem;

namespace {

// The text of row `r` of page `p`: a run of letters and digits that no
// compression squeezes much, so a few hundred pages make a PDF of megabytes.
std::string line_of(int p, int r) {
    std::string s(20, static_cast<char>('A' + r % 26));
    uint32_t x = static_cast<uint32_t>(p * 1000 + r) * 2654435761u;
    for (int i = 0; i < 70; ++i) {
        x = x * 1103515245u + 12345u;
        s.push_back(static_cast<char>('0' + (x >> 16) % 10));
    }
    return s;
}

// `pages` report pages of 60 full lines each (with a page number on each).
void report_pages(Printout& out, int pages) {
    out.set_size(7);
    for (int p = 0; p < pages; ++p) {
        out.say(2, 40, "PAGINA " + std::to_string(p + 1));
        for (int r = 4; r < 64; ++r) out.say(r, 0, line_of(p, r));
        out.eject();
    }
}

struct Collect final : PageSink {
    std::vector<Page> pages;
    void page(Page p) override { pages.push_back(std::move(p)); }
};

std::vector<fs::path> files_in(const std::string& folder) {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path());
    return out;
}

// Warnings and errors of `qpdf --check`: empty for a clean file.
std::string qpdf_complaints(const std::string& pdf) {
    pprobe::Ran r = pprobe::run({"qpdf", "--check", pdf});
    std::string bad;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);)
        if (line.find("WARNING") != std::string::npos || line.find("ERROR") != std::string::npos)
            bad += line + "\n";
    if (r.exit_code != 0) bad += "exit " + std::to_string(r.exit_code) + "\n";
    return bad;
}

}  // namespace

TEST(Printout, ASinkGetsEachPageAsItEndsAndKeepsNoneOfThem) {
    Printout kept(a4());
    report_pages(kept, 5);
    Printout streamed(a4());
    Collect sink;
    streamed.set_sink(&sink);
    streamed.set_size(7);
    for (int p = 0; p < 5; ++p) {
        streamed.say(2, 40, "PAGINA " + std::to_string(p + 1));
        for (int r = 4; r < 64; ++r) streamed.say(r, 0, line_of(p, r));
        // the open page alone is held, the ended ones are the sink's
        EXPECT_EQ(streamed.document().pages.size(), 1u);
        EXPECT_EQ(sink.pages.size(), static_cast<size_t>(p));
        EXPECT_EQ(streamed.page_count(), p + 1);
        EXPECT_EQ(streamed.prow(), 63);
        streamed.eject();
    }
    streamed.flush();
    EXPECT_TRUE(streamed.document().pages.empty());
    Document got = streamed.document();
    got.pages = sink.pages;
    EXPECT_EQ(grid_dump(got), grid_dump(kept.document()));

    // A row above the last printed one ends the page for the sink too; the
    // page left open is handed on by flush().
    Printout rows(a4());
    Collect two;
    rows.set_sink(&two);
    rows.say(10, 0, "um");
    rows.say(5, 0, "dois");
    EXPECT_EQ(two.pages.size(), 1u);
    rows.flush();
    rows.flush();  // nothing more
    ASSERT_EQ(two.pages.size(), 2u);
    EXPECT_EQ(two.pages[1].text[0].text, "dois");
}

TEST(Job, PagesReachTheJobFileAsTheyComeAndTheJobIsTheWholeDocumentsPrint) {
    pprobe::TempDir t;
    Printout whole(a4());
    report_pages(whole, 300);  // some 3 MB of grid lines, 700 KB of PDF
    const Document& doc = whole.document();
    for (JobFormat format : {JobFormat::Grid, JobFormat::Pdf}) {
        const bool grid = format == JobFormat::Grid;
        FilePrinter streamed{"LISTA", t.file(grid ? "g1" : "p1"), format, a4(), {}};
        FilePrinter at_once{"LISTA", t.file(grid ? "g2" : "p2"), format, a4(), {}};
        Printers printers({streamed}, {}, false);
        Document header = doc;
        header.pages.clear();
        auto job = printers.start("LISTA", header);
        ASSERT_TRUE(job) << job.status().to_string();
        for (const Page& p : doc.pages) (*job)->page(p);
        // Before the end the pages are in the job's hidden part file, and
        // no job file stands yet.
        auto parts = files_in(streamed.folder);
        ASSERT_EQ(parts.size(), 1u);
        EXPECT_EQ(parts[0].filename().string().rfind(".LISTA-", 0), 0u) << parts[0];
        const auto before_end = fs::file_size(parts[0]);
        ASSERT_TRUE((*job)->finish());
        EXPECT_TRUE((*job)->finish()) << "a finished job stays finished";
        const std::string path = (*job)->path();
        EXPECT_EQ(fs::path(path).filename().string(), grid ? "0001 LISTA.jsonl" : "0001 LISTA.pdf");
        EXPECT_EQ(files_in(streamed.folder).size(), 1u);
        // All but the last write's worth (and a PDF's fonts and trailer)
        // was in the file before the end.
        EXPECT_GT(before_end + 300000, fs::file_size(path)) << "pages held back";
        EXPECT_GT(fs::file_size(path), 600000u);

        std::string other;
        ASSERT_TRUE(print_to_file(at_once, doc, &other));
        if (grid) {
            EXPECT_EQ(pprobe::read_file(path), grid_dump(doc));
            EXPECT_EQ(pprobe::read_file(path), pprobe::read_file(other));
        } else {
            const auto a = pprobe::run({"pdftotext", "-layout", path, "-"});
            const auto b = pprobe::run({"pdftotext", "-layout", other, "-"});
            ASSERT_EQ(a.exit_code, 0);
            EXPECT_EQ(a.out, b.out);
            // A job draws its pages on a thread of its own: each page, in
            // order, as the writer draws the document in place.
            auto direct = render_pdf(doc);
            ASSERT_TRUE(direct);
            const std::string in_place = t.file("in-place.pdf");
            pprobe::write_file(in_place, *direct);
            EXPECT_EQ(a.out, pprobe::run({"pdftotext", "-layout", in_place, "-"}).out);
            EXPECT_NE(a.out.find("PAGINA 300"), std::string::npos);
            EXPECT_EQ(qpdf_complaints(path), "");
        }
    }
}

TEST(Job, AnUnfinishedOrFailedJobLeavesNoFileAndItsFaultComesBackAtTheEnd) {
    pprobe::TempDir t;
    FilePrinter fp{"ETIQ", t.file("jobs"), JobFormat::Pdf, letter(), {}};
    Printers printers({fp}, {}, false);
    Document header;
    header.paper = letter();
    {
        auto job = printers.start("ETIQ", header);
        ASSERT_TRUE(job);
        Printout p(letter());
        p.say(1, 1, "abandonada");
        (*job)->page(p.document().pages[0]);
    }  // dropped before its end
    EXPECT_TRUE(files_in(fp.folder).empty());

    {
        auto job = printers.start("ETIQ", header);
        ASSERT_TRUE(job);
        Page bad;
        bad.bars.push_back({10, 10, 1, 10, "FfXf"});
        (*job)->page(bad);
        Page fine;
        fine.text.push_back({10, 10, 10, -1, -1, "depois"});
        (*job)->page(fine);
        EXPECT_EQ((*job)->finish().code(), base::Code::InvalidArgument);
        // the pages are gone: asking again gives the same fault, no job
        EXPECT_EQ((*job)->finish().code(), base::Code::InvalidArgument);
    }
    EXPECT_TRUE(files_in(fp.folder).empty());

    {
        auto job = printers.start("ETIQ", header);
        ASSERT_TRUE(job);
        EXPECT_EQ((*job)->finish().code(), base::Code::InvalidArgument) << "a job of no pages";
    }
    EXPECT_TRUE(files_in(fp.folder).empty());
    EXPECT_EQ(printers.start("NENHUMA", header).status().code(), base::Code::NotFound);
}

// One PDF of each kind the printers write: a report page in two sizes with
// a picture and rules, and full label sheets of each standard layout with a
// picture on every label, straight and through a file printer's job.
TEST(Pdf, EveryKindPassesQpdfCheckWithoutAWarning) {
    pprobe::TempDir t;
    const std::string jpeg = pprobe::tiny_jpeg();
    auto pic = std::make_shared<Jpeg>();
    pic->bytes = jpeg;
    pic->name = "LOGOEMPR.JPG";
    ASSERT_TRUE(read_jpeg_header(jpeg, *pic));

    std::vector<std::pair<std::string, Document>> docs;
    docs.emplace_back("report", two_size::make(pic));
    for (const auto& [name, text] : standard_layouts()) {
        auto layout = parse_layout(text);
        ASSERT_TRUE(layout) << name;
        std::vector<LabelRow> rows;
        for (int i = 0; i < 70; ++i)
            rows.push_back(LabelRow::of("   123", "PAO DE QUEIJO " + std::to_string(i), "UN",
                                        "   12.50", "7891234567895", "FfFfffFFfFfFfFFfFF"));
        LabelValues v;
        v.picture = pic;
        auto d = run_layout(layout.value(), rows, v);
        ASSERT_TRUE(d) << name << ": " << d.status().to_string();
        docs.emplace_back(name, std::move(d).value());
    }
    FilePrinter fp{"PDF", t.file("jobs"), JobFormat::Pdf, letter(), {1.5, -0.5}};
    for (const auto& [name, doc] : docs) {
        SCOPED_TRACE(name);
        auto pdf = render_pdf(doc);
        ASSERT_TRUE(pdf) << pdf.status().to_string();
        pprobe::write_file(t.file(name + ".pdf"), pdf.value());
        EXPECT_EQ(qpdf_complaints(t.file(name + ".pdf")), "");
        std::string job;
        ASSERT_TRUE(print_to_file(fp, doc, &job));
        EXPECT_EQ(qpdf_complaints(job), "");
        // The grid font is embedded.
        pprobe::Ran fonts = pprobe::run({"pdffonts", job});
        ASSERT_EQ(fonts.exit_code, 0);
        EXPECT_NE(fonts.out.find("LiberationMono"), std::string::npos) << fonts.out;
        EXPECT_EQ(fonts.out.find(" no "), std::string::npos) << fonts.out;
        if (doc.pages[0].images.size() > 1) {
            // The sheet's picture is stored once, however often it is used.
            pprobe::Ran list = pprobe::run({"pdfimages", "-list", job});
            std::istringstream in(list.out);
            std::set<std::string> objects;
            size_t uses = 0;
            std::string line;
            for (int n = 0; std::getline(in, line); ++n) {
                if (n < 2 || line.empty()) continue;
                std::istringstream f(line);
                std::vector<std::string> col;
                for (std::string c; f >> c;) col.push_back(c);
                ASSERT_GE(col.size(), 12u);
                objects.insert(col[10]);
                ++uses;
            }
            size_t placed = 0;
            for (const Page& p : doc.pages) placed += p.images.size();
            EXPECT_EQ(uses, placed);
            EXPECT_EQ(objects.size(), 1u);
        }
    }
}

TEST(PageSpool, GivesBackEachPageAsItWasAndHoldsNone) {
    auto pic = std::make_shared<Jpeg>();
    pic->name = "LOGOEMPR.JPG";
    Printout out(a4(), 20, 30);
    out.set_size(7);
    out.say(3, 4, "PRIMEIRA \xC1GUA");  // Windows-1252 kept as bytes
    out.bars(5, 0, "FfMmGgSs", 0.5, 12);
    out.rect({1, 2, 3, 4});
    out.image({10, 20, 30, 40, pic});
    out.eject();
    out.say(1, 1, "SEGUNDA");
    out.image({11, 21, 31, 41, pic});
    out.eject();
    out.rect({5, 6, 7, 8});  // a page of a rule alone
    Document doc = out.take();
    doc.pages[1].guides.push_back({0.5, 0.25, 100, 50});

    auto spool = PageSpool::open(doc);
    ASSERT_TRUE(spool) << spool.status().to_string();
    PageSpool& s = **spool;
    for (const Page& p : doc.pages) s.page(p);
    ASSERT_TRUE(s.status());
    ASSERT_EQ(s.page_count(), 3u);
    EXPECT_EQ(s.header().margin_top, 30);
    EXPECT_TRUE(s.header().pages.empty());
    Document back = s.header();
    for (size_t i = 0; i < s.page_count(); ++i) {
        auto p = s.page(i);
        ASSERT_TRUE(p) << p.status().to_string();
        back.pages.push_back(std::move(p).value());
    }
    EXPECT_EQ(grid_dump(back), grid_dump(doc));
    EXPECT_EQ(back.pages[1].guides.size(), 1u);
    EXPECT_EQ(back.pages[1].guides[0].y, 0.25);
    EXPECT_EQ(back.pages[0].images[0].jpeg, pic) << "the one picture, not a copy";
    EXPECT_EQ(back.pages[1].images[0].jpeg, pic);
    EXPECT_EQ(s.page(3).status().code(), base::Code::InvalidArgument);
    EXPECT_EQ(s.page(0)->text[0].text, "PRIMEIRA \xC1GUA") << "read again, the same";
}
