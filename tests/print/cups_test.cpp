// Printing through a real CUPS scheduler: the private one the test fixture
// starts (tests/print/cups-test-server.sh) with the queues
//   zzfile  file device, PDF passed through, media default Letter, the default
//   zzstop  the same with A4, disabled and rejecting jobs
//   zzpause disabled but accepting jobs
//   zzoff   a printer that is off, on a queue that aborts failed jobs
// and stopped and started again by the tests of the print system going away.
#include "print/cups.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "cups_scheduler.h"
#include "print/label_engine.h"
#include "print/printer.h"
#include "print_probe.h"
#include "two_size_page.h"

using namespace print;

namespace {

const std::string kOut = std::string(ZZ_CUPS_DIR) + "/out/zzfile.pdf";

std::shared_ptr<const Jpeg> picture(const std::string& bytes) {
    auto j = std::make_shared<Jpeg>();
    j->bytes = bytes;
    j->name = "LOGOEMPR.JPG";
    EXPECT_TRUE(read_jpeg_header(bytes, *j));
    return j;
}

}  // namespace

TEST(Cups, ListsTheQueuesWithDefaultMediaAndState) {
    Printers printers({FilePrinter{"ARQUIVO", "/nonexistent", JobFormat::Pdf, a4(), {}, true}},
                      {{"zzfile", {1.5, -0.5}}});
    bool listed = false;
    std::vector<PrinterInfo> list = printers.list(&listed);
    EXPECT_TRUE(listed);
    ASSERT_EQ(list.size(), 5u);
    EXPECT_EQ(list[0].name, "ARQUIVO");
    EXPECT_FALSE(list[0].is_default) << "CUPS's default wins over the profile's";
    const PrinterInfo* file = nullptr;
    const PrinterInfo* stop = nullptr;
    for (const PrinterInfo& p : list) {
        if (p.name == "zzfile") file = &p;
        if (p.name == "zzstop") stop = &p;
    }
    ASSERT_TRUE(file && stop);
    EXPECT_TRUE(file->is_default);
    EXPECT_TRUE(file->ready);
    EXPECT_EQ(file->kind, PrinterKind::Cups);
    EXPECT_EQ(file->paper.name, "na_letter_8.5x11in");
    EXPECT_NEAR(file->paper.width_pt, 612, 0.1);
    EXPECT_NEAR(file->paper.height_pt, 792, 0.1);
    EXPECT_EQ(file->offset.x_mm, 1.5);
    EXPECT_FALSE(stop->is_default);
    EXPECT_FALSE(stop->ready);
    EXPECT_EQ(stop->paper.name, "iso_a4_210x297mm");
    EXPECT_NEAR(stop->paper.width_pt, 595.28, 0.1);

    auto found = printers.find("zzstop");
    ASSERT_TRUE(found);
    EXPECT_FALSE(found->ready);
    EXPECT_EQ(printers.find("nada").status().code(), base::Code::NotFound);
}

TEST(Cups, ATwoSizePageComesBackWithEveryWordInPlace) {
    std::filesystem::remove(kOut);
    std::string jpeg = pprobe::tiny_jpeg();
    ASSERT_FALSE(jpeg.empty());
    Printers printers({});
    base::Status st = printers.print("zzfile", two_size::make(picture(jpeg)));
    ASSERT_TRUE(st) << st.to_string();
    ASSERT_TRUE(std::filesystem::exists(kOut)) << "the job completed but wrote nothing";
    // The file is the scheduler's (mode 0600); the tests run as its owner or as root.
    pprobe::TempDir t;
    std::filesystem::copy_file(kOut, t.file("job.pdf"));
    two_size::check(t.file("job.pdf"), jpeg);
    pprobe::Ran info = pprobe::run({"pdfinfo", t.file("job.pdf")});
    EXPECT_NE(info.out.find("612 x 792 pts"), std::string::npos) << info.out;
}

TEST(Cups, TheJobAsksForItsOwnPaper) {
    // An A4 document on a Letter queue: sent with media=iso_a4_210x297mm, it
    // keeps its size instead of being scaled to Letter.
    std::filesystem::remove(kOut);
    Printout p(a4());
    p.say(0, 0, "A4");
    p.say(64, 0, "BOTTOM");
    Printers printers({});
    std::string job;
    base::Status st = printers.print("zzfile", p.document(), {}, &job);
    ASSERT_TRUE(st) << st.to_string();
    // The job is named as the spooler numbered it.
    EXPECT_TRUE(std::regex_match(job, std::regex("trabalho [1-9][0-9]*"))) << job;
    pprobe::TempDir t;
    std::filesystem::copy_file(kOut, t.file("a4.pdf"));
    pprobe::Ran info = pprobe::run({"pdfinfo", t.file("a4.pdf")});
    EXPECT_NE(info.out.find("x 841.89 pts (A4)"), std::string::npos) << info.out;
    std::vector<pprobe::Word> words = pprobe::pdf_words(t.file("a4.pdf"));
    ASSERT_EQ(words.size(), 2u);
    EXPECT_NEAR(words[1].y_min, 18 + 64 * 11.328125, 0.05);

    EXPECT_EQ(cups::media_name(a4()), "iso_a4_210x297mm");
    EXPECT_EQ(cups::media_name(letter()), "na_letter_8.5x11in");
    EXPECT_EQ(cups::media_name(paper_mm(104, 25)), "custom_104x25mm_104x25mm");
}

TEST(Cups, LabelsAreMovedByThePrintersOffset) {
    std::filesystem::remove(kOut);
    Layout L;
    L.name = "T";
    // 5 x 1 in: CUPS rounds custom sizes to whole points, and pdftopdf
    // scales a page to the rounded size.
    L.page_w = 127;
    L.page_h = 25.4;
    L.label_w = 90;
    L.label_h = 15;
    L.first_x = 5;
    L.first_y = 5;
    L.pitch_x = 90;
    L.pitch_y = 20;
    LayoutElement e;
    e.field = "xnomep";
    e.x = 2;
    e.y = 2;
    e.size = 10;
    L.elements.push_back(e);
    auto doc = run_layout(L, {LabelRow::of("     1", "OFFSET", "UN", "1.00", "", "")}, {});
    ASSERT_TRUE(doc);
    Printers printers({}, {{"zzfile", {10, 4}}});
    ASSERT_TRUE(printers.print("zzfile", doc.value()));
    pprobe::TempDir t;
    std::filesystem::copy_file(kOut, t.file("l.pdf"));
    std::vector<pprobe::Word> words = pprobe::pdf_words(t.file("l.pdf"));
    ASSERT_EQ(words.size(), 1u);
    EXPECT_NEAR(words[0].x_min, mm_to_pt(5 + 2 + 10), 0.05);
    EXPECT_NEAR(words[0].y_min, mm_to_pt(5 + 2 + 4), 0.05);
}

TEST(Cups, AStoppedOrRejectingQueueIsNotReady) {
    Printout p(letter());
    p.say(0, 0, "x");
    Printers printers({});
    base::Status st = printers.print("zzstop", p.document());
    EXPECT_EQ(st.code(), base::Code::PrinterNotReady) << st.to_string();
    EXPECT_EQ(st.path(), "zzstop");
    // Stopped but accepting: refused before a job is queued, so printing
    // again once it runs does not print twice.
    st = printers.print("zzpause", p.document());
    EXPECT_EQ(st.code(), base::Code::PrinterNotReady) << st.to_string();
    pprobe::Ran queued = pprobe::run({"lpstat", "-o", "zzpause"});
    EXPECT_EQ(queued.out, "");
    EXPECT_EQ(printers.print("no_such_queue", p.document()).code(), base::Code::NotFound);
}

// A printer that is off on a queue set to abort failed jobs: the job is
// aborted, which is a printer not ready (as the stopped printer of the
// default policy), and nothing stays queued to print twice.
TEST(Cups, AJobAbortedByAQueueWhosePrinterIsOffIsNotReady) {
    Printout p(letter());
    p.say(0, 0, "x");
    Printers printers({});
    base::Status st = printers.print("zzoff", p.document());
    EXPECT_EQ(st.code(), base::Code::PrinterNotReady) << st.to_string();
    EXPECT_EQ(st.path(), "zzoff");
    EXPECT_EQ(pprobe::run({"lpstat", "-o", "zzoff"}).out, "");
}

// The scheduler stopping after the printers were listed: printing on one of
// its queues is a printer not ready (retried), not a missing printer; the
// list then has the file printers only and says the system's could not be
// listed; once the scheduler runs again the same print goes through.
TEST(Cups, APrintSystemThatStoppedIsAPrinterNotReadyUntilItRunsAgain) {
    Printout p(letter());
    p.say(0, 0, "DE VOLTA");
    Printers printers({FilePrinter{"ARQUIVO", "/nonexistent", JobFormat::Pdf, a4(), {}, true}});
    ASSERT_GE(printers.list().size(), 2u);
    zz_test::SchedulerStopped stopped;
    ASSERT_TRUE(stopped.stopped());
    base::Status st = printers.print("zzfile", p.document());
    EXPECT_EQ(st.code(), base::Code::PrinterNotReady) << st.to_string();
    EXPECT_EQ(st.path(), "zzfile");
    bool listed = true;
    std::vector<PrinterInfo> list = printers.list(&listed);
    EXPECT_FALSE(listed);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].name, "ARQUIVO");
    EXPECT_EQ(printers.find("zzfile").status().code(), base::Code::PrinterNotReady);
    EXPECT_TRUE(printers.find("ARQUIVO"));
    ASSERT_TRUE(stopped.restart());
    st = printers.print("zzfile", p.document());
    ASSERT_TRUE(st) << st.to_string();
    pprobe::TempDir t;
    std::filesystem::copy_file(kOut, t.file("back.pdf"));
    ASSERT_EQ(pprobe::pdf_words(t.file("back.pdf")).size(), 2u);
    list = printers.list(&listed);
    EXPECT_TRUE(listed);
    EXPECT_EQ(printers.find("nada").status().code(), base::Code::NotFound);
}
