// File printers and the printer list without a spooler.
#include "print/printer.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <regex>
#include <thread>

#include "child_process.h"
#include "print/grid_dump.h"
#include "print/printout.h"
#include "print_probe.h"

using namespace print;

namespace {
Document report() {
    Printout p(letter());
    p.say(1, 2, "RELATORIO");
    return p.take();
}
Document labels() {
    Document d = report();
    d.labels = true;
    return d;
}
}  // namespace

TEST(FilePrinter, WritesEachJobUnderTheNextNumber) {
    pprobe::TempDir t;
    FilePrinter pdf{"PDF", t.path().string(), JobFormat::Pdf, a4(), {}, false};
    FilePrinter grid{"GRADE", t.path().string(), JobFormat::Grid, letter(), {}, false};
    // the number first, then what was printed and the day; numbers go on
    // from the highest in the folder
    pprobe::write_file(t.file("0041 Lista de Precos 2027-01-03.pdf"), "an older job");
    pprobe::write_file(t.file("0099x.pdf"), "not a job");
    pprobe::write_file(t.file("PDF-0120.pdf"), "not a job either");
    PrintOptions named;
    named.title = "Relat\xc3\xb3rio de Estoque";  // UTF-8; the file name drops the accent
    named.date = "2027-01-04";
    std::string path;
    ASSERT_TRUE(print_to_file(pdf, report(), &path, named));
    EXPECT_EQ(path, t.file("0042 Relatorio de Estoque 2027-01-04.pdf"));
    EXPECT_EQ(pprobe::read_file(path).rfind("%PDF-", 0), 0u);
    ASSERT_TRUE(print_to_file(grid, report(), &path));
    EXPECT_EQ(path, t.file("0001 GRADE.jsonl"));  // no title: the printer's name
    EXPECT_EQ(pprobe::read_file(path),
              "{\"page\":1,\"row\":1,\"column\":2,\"size\":10,\"text\":\"RELATORIO\"}\n");
    ASSERT_TRUE(print_to_file(grid, report(), &path, named));
    EXPECT_EQ(path, t.file("0002 Relatorio de Estoque 2027-01-04.jsonl"));

    // a missing folder is made; one that cannot be (a file stands there) is a
    // printer that is not ready
    FilePrinter fresh{"X", t.file("novo"), JobFormat::Grid, letter(), {}, false};
    ASSERT_TRUE(print_to_file(fresh, report(), &path));
    EXPECT_EQ(path, t.file("novo") + "/0001 X.jsonl");
    pprobe::write_file(t.file("arquivo"), "a file, not a folder");
    FilePrinter nowhere{"X", t.file("arquivo"), JobFormat::Grid, letter(), {}, false};
    base::Status st = print_to_file(nowhere, report());
    EXPECT_EQ(st.code(), base::Code::PrinterNotReady);
    EXPECT_EQ(st.path(), t.file("arquivo"));
    // a name cannot lead out of the folder
    FilePrinter sneaky{"../fora", t.file("novo"), JobFormat::Grid, letter(), {}, false};
    ASSERT_TRUE(print_to_file(sneaky, report(), &path));
    EXPECT_EQ(path, t.file("novo") + "/0002 .._fora.jsonl");
    PrintOptions dots;
    dots.title = "..";
    ASSERT_TRUE(print_to_file(sneaky, report(), &path, dots));
    EXPECT_EQ(path, t.file("novo") + "/0003.jsonl");
    Document empty;
    empty.paper = letter();
    EXPECT_EQ(print_to_file(pdf, empty).code(), base::Code::InvalidArgument);
}

// Each job opens the folder anew from the working folder down without
// following links: a folder, or a folder on the way to it, swapped for a
// link after the start gets no job, is not swept, and the printer is not
// ready; the folder put back prints again.
TEST(FilePrinter, AFolderSwappedForALinkAfterTheStartGetsNoJob) {
    namespace fs = std::filesystem;
    pprobe::TempDir t, out;
    for (const std::string folder : {"impressos", "saida/pdf"}) {
        FilePrinter grid{"Arquivo PDF", folder, JobFormat::Grid, letter(), {}, false, t.path()};
        std::string path;
        ASSERT_TRUE(print_to_file(grid, report(), &path)) << folder;
        EXPECT_EQ(path, t.file(folder) + "/0001 Arquivo PDF.jsonl");
        const std::string top = folder.substr(0, folder.find('/'));
        fs::rename(t.file(top), t.file(top + ".real"));
        fs::create_directories(out.path() / folder);
        fs::create_directory_symlink(out.path() / top, t.file(top));
        // a stale part file outside is no business of the printer's
        const fs::path stale = out.path() / folder / ".Arquivo PDF-.1-00000000.part";
        pprobe::write_file(stale.string(), "old");
        fs::last_write_time(stale, fs::file_time_type::clock::now() - std::chrono::hours(5));
        base::Status st = print_to_file(grid, report(), &path);
        EXPECT_EQ(st.code(), base::Code::PrinterNotReady) << folder;
        std::vector<std::string> outside;
        for (const auto& e : fs::recursive_directory_iterator(out.path()))
            if (e.is_regular_file()) outside.push_back(e.path().filename());
        EXPECT_EQ(outside, std::vector<std::string>{stale.filename()}) << folder;
        fs::remove(t.file(top));
        fs::rename(t.file(top + ".real"), t.file(top));
        ASSERT_TRUE(print_to_file(grid, report(), &path)) << folder;
        EXPECT_EQ(path, t.file(folder) + "/0002 Arquivo PDF.jsonl");
        fs::remove_all(out.path() / top);
    }
}

// A link planted at the hidden name a job is first written under (to a
// file outside, and dangling): the job writes through neither and takes
// the next name; the link is left as found.
TEST(FilePrinter, AJobWritesThroughNoLinkPlantedAtItsTemporaryName) {
    namespace fs = std::filesystem;
    pprobe::TempDir t, out;
    FilePrinter grid{"G", t.path().string(), JobFormat::Grid, letter(), {}, false};
    const fs::path victim = out.path() / "alvo.txt";
    pprobe::write_file(victim.string(), "intocado");
    int job = 0;
    for (const fs::path& target : {victim, out.path() / "inexistente"}) {
        SCOPED_TRACE(target);
        const std::string planted = t.file(".G-.plantado.part");
        fs::create_symlink(target, planted);
        int calls = 0;
        std::string path;
        ASSERT_TRUE(print_to_file(grid, report(), &path, {}, [&](const std::string& prefix) {
            return ++calls == 1 ? ".G-.plantado.part" : job_part_name(prefix);
        }));
        EXPECT_EQ(calls, 2);
        EXPECT_EQ(path, t.file("000" + std::to_string(++job) + " G.jsonl"));
        EXPECT_EQ(pprobe::read_file(path), grid_dump(report()));
        EXPECT_EQ(pprobe::read_file(victim.string()), "intocado");
        EXPECT_FALSE(fs::exists(out.path() / "inexistente"));
        EXPECT_TRUE(fs::is_symlink(planted));
        fs::remove(planted);
    }
}

TEST(FilePrinter, ConcurrentJobsNeverShareAFile) {
    pprobe::TempDir t;
    FilePrinter grid{"G", t.path().string(), JobFormat::Grid, letter(), {}, false};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            for (int k = 0; k < 5; ++k) EXPECT_TRUE(print_to_file(grid, report()));
        });
    for (std::thread& th : threads) th.join();
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(t.path())) {
        ++files;
        EXPECT_EQ(pprobe::read_file(e.path().string()), grid_dump(report())) << e.path();
    }
    EXPECT_EQ(files, 40);
}

// A job killed half way (here by the file-size limit's signal in the middle
// of its write) leaves no file under a job's name.
TEST(FilePrinter, AJobKilledHalfWayLeavesNoJobFile) {
    pprobe::TempDir t;
    FilePrinter pdf{"PDF", t.path().string(), JobFormat::Pdf, a4(), {}, false};
    pid_t pid = zz_test::fork_child();
    if (pid == 0) {
        rlimit none{0, 0};
        ::setrlimit(RLIMIT_CORE, &none);
        rlimit small{1024, 1024};
        ::setrlimit(RLIMIT_FSIZE, &small);
        (void)print_to_file(pdf, report());
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
    for (const auto& e : std::filesystem::directory_iterator(t.path()))
        EXPECT_EQ(e.path().filename().string().rfind(".PDF-", 0), 0u) << e.path();
    // the next job takes the first number and is whole; the killed job's
    // temporary file goes once it is an hour old, a fresh one stays
    std::vector<std::filesystem::path> parts;
    for (const auto& e : std::filesystem::directory_iterator(t.path())) parts.push_back(e.path());
    ASSERT_EQ(parts.size(), 1u);
    pprobe::write_file(t.file(".PDF-fresh.part"), "being written");
    std::filesystem::last_write_time(
        parts[0], std::filesystem::file_time_type::clock::now() - std::chrono::hours(2));
    std::string path;
    ASSERT_TRUE(print_to_file(pdf, report(), &path));
    EXPECT_EQ(path, t.file("0001 PDF.pdf"));
    EXPECT_FALSE(std::filesystem::exists(parts[0]));
    EXPECT_TRUE(std::filesystem::exists(t.file(".PDF-fresh.part")));
}

TEST(FilePrinter, TheLabelOffsetMovesLabelsOnly) {
    pprobe::TempDir t;
    FilePrinter grid{"G", t.path().string(), JobFormat::Grid, letter(), {25.4, -12.7}, false};
    std::string path;
    ASSERT_TRUE(print_to_file(grid, labels(), &path));
    // A run placed on the grid keeps its row and column in the dump; the
    // offset shows in the document itself.
    Document moved = with_label_offset(labels(), grid.offset);
    EXPECT_DOUBLE_EQ(moved.pages[0].text[0].x, labels().pages[0].text[0].x + 72);
    EXPECT_DOUBLE_EQ(moved.pages[0].text[0].y, labels().pages[0].text[0].y - 36);
    Document same = with_label_offset(report(), grid.offset);
    EXPECT_DOUBLE_EQ(same.pages[0].text[0].x, report().pages[0].text[0].x);
}

TEST(Printers, FilePrintersAloneWithTheDefaultMarked) {
    pprobe::TempDir t;
    std::string f = t.path().string();
    Printers none({}, {}, false);
    EXPECT_TRUE(none.list().empty());
    Printers two({{"A", f, JobFormat::Grid, letter(), {}, false},
                  {"B", f, JobFormat::Grid, a4(), {1, 2}, true}},
                 {}, false);
    auto list = two.list();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_FALSE(list[0].is_default);
    EXPECT_TRUE(list[1].is_default);
    EXPECT_EQ(list[1].paper.name, "iso_a4_210x297mm");
    EXPECT_EQ(list[1].offset.y_mm, 2);
    Printers first({{"A", f, JobFormat::Grid, letter(), {}, false},
                    {"B", f, JobFormat::Grid, a4(), {}, false}},
                   {}, false);
    EXPECT_TRUE(first.list()[0].is_default) << "with no default named, the first one";
    auto b = two.find("B");
    ASSERT_TRUE(b);
    EXPECT_EQ(b->paper, a4());
    EXPECT_EQ(two.find("C").status().code(), base::Code::NotFound);
    ASSERT_TRUE(two.print("B", report()));
    EXPECT_TRUE(std::filesystem::exists(t.file("0001 B.jsonl")));
    EXPECT_EQ(two.print("C", report()).code(), base::Code::NotFound);
}

// Copies of a job on a file printer: the pages that many times over, in
// order, in the one job file, as a printer would put them out collated.
TEST(Printers, CopiesOnAFilePrinterRepeatTheWholeDocumentInOneJob) {
    pprobe::TempDir t;
    Printers p({{"G", t.path().string(), JobFormat::Grid, letter(), {}, false}}, {}, false);
    Printout two(letter());
    two.say(0, 0, "UM");
    two.eject();
    two.say(0, 0, "DOIS");
    PrintOptions o;
    o.copies = 3;
    ASSERT_TRUE(p.print("G", two.take(), o));
    EXPECT_FALSE(std::filesystem::exists(t.file("0002 G.jsonl"))) << "one job";
    std::string dump = pprobe::read_file(t.file("0001 G.jsonl"));
    std::string pages;
    const std::regex run(R"re("page":(\d+),.*"text":"([^"]*)")re");
    for (auto it = std::sregex_iterator(dump.begin(), dump.end(), run);
         it != std::sregex_iterator(); ++it)
        pages += (*it)[1].str() + ":" + (*it)[2].str() + " ";
    EXPECT_EQ(pages, "1:UM 2:DOIS 3:UM 4:DOIS 5:UM 6:DOIS ");
}
