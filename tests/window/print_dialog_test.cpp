// The printer choice in the window: the profile's file printers in the
// program's own list beside "Impressoras do sistema...", which opens Qt's
// print dialog over the spooler's queues. Run under Qt's offscreen platform
// with the private CUPS scheduler of the printing tests (its queue zzfile
// writes each job to ZZ_CUPS_DIR/out/zzfile.pdf); the dialog is answered the
// way a user would, through its own widgets.
#include <cups/cups.h>
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPrintDialog>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <csignal>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>

#include "base/cp1252.h"
#include "cups_scheduler.h"
#include "items/verifest.h"
#include "run_fixture.h"
#include "screen/qt/window_terminal.h"
#include "shell/app.h"
#include "shell/confiest.h"
#include "shell/erros.h"
#include "shell/profile.h"
#include "shell/zoze1vod.h"

using namespace screen;
namespace fs = std::filesystem;

namespace {

const fs::path kCupsOut = fs::path(ZZ_CUPS_DIR) / "out" / "zzfile.pdf";

// The copies of the newest completed job of `queue`, as the spooler keeps them.
int newest_job_copies(const std::string& queue) {
    ipp_t* req = ippNewRequest(IPP_OP_GET_JOBS);
    const std::string uri = "ipp://localhost/printers/" + queue;
    ippAddString(req, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
    ippAddString(req, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, "completed");
    const char* const wanted[] = {"job-id", "copies"};
    ippAddStrings(req, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 2, nullptr,
                  wanted);
    ipp_t* resp = cupsDoRequest(CUPS_HTTP_DEFAULT, req, "/");
    int newest = -1, newest_copies = -1, id = -1, copies = 1;
    auto end_job = [&] {
        if (id > newest) newest = id, newest_copies = copies;
        id = -1;
        copies = 1;  // a job without the attribute has one copy
    };
    for (ipp_attribute_t* a = ippFirstAttribute(resp); a; a = ippNextAttribute(resp)) {
        if (ippGetGroupTag(a) != IPP_TAG_JOB || ippGetName(a) == nullptr) {
            end_job();
            continue;
        }
        if (std::strcmp(ippGetName(a), "job-id") == 0) id = ippGetInteger(a, 0);
        if (std::strcmp(ippGetName(a), "copies") == 0) copies = ippGetInteger(a, 0);
    }
    end_job();
    ippDelete(resp);
    return newest_copies;
}

std::string pdf_text(const fs::path& pdf) {
    const fs::path txt = fs::temp_directory_path() / ("zz_dialog_" + std::to_string(::getpid()));
    const std::string cmd = "pdftotext '" + pdf.string() + "' '" + txt.string() + "'";
    if (std::system(cmd.c_str()) != 0) return {};
    std::ifstream in(txt);
    std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    fs::remove(txt);
    return s;
}

void press(QWidget* w, int key, const QString& text) {
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(w, &down);
    QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(w, &up);
}

// A key of a key script typed into the window.
void type(WindowTerminal& t, const Key& k) {
    switch (k.kind) {
        case KeyKind::Enter:
            return press(t.widget(), Qt::Key_Return, "\r");
        case KeyKind::Esc:
            return press(t.widget(), Qt::Key_Escape, QString(QChar(27)));
        case KeyKind::Down:
            return press(t.widget(), Qt::Key_Down, {});
        default: {
            char32_t cp = base::code_point(static_cast<unsigned char>(k.ch));
            return press(t.widget(), static_cast<int>(cp >= 'a' && cp <= 'z' ? cp - 32 : cp),
                         QString::fromUcs4(&cp, 1));
        }
    }
}

// View item (verifest) in the window on a demo folder whose printers are its
// file printer and the private scheduler's queues. At every wait the screen's
// text is kept and the next key typed; `on_dialog` answers each print dialog.
struct WindowRun {
    est::testing::TestFolder folder;
    std::vector<std::string> screens;
    int dialogs = 0;
    size_t screens_before_dialog = 0;  // of the last dialog
    std::optional<InputEnded::Reason> ended;

    void run(const std::string& keys, const std::function<void(QPrintDialog&)>& on_dialog) {
        folder.use_grid_printer();
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        WindowOptions o;
        o.pictures = folder.dir();
        o.maximised = false;
        auto opened = WindowTerminal::open(o);
        ASSERT_TRUE(opened) << opened.status().to_string();
        WindowTerminal& t = *opened.value();
        est::ProfileLoad l = est::load_profile(folder.file(est::kProfileFile));
        ASSERT_TRUE(l.profile);
        auto r = std::make_unique<est::Run>(
            folder.dir(), base::make_fixed_clock(*base::DateTime::parse_iso("2026-12-22T09:00")));
        r->attach_terminal(std::move(opened).value());
        r->printers = est::make_printers(*l.profile, folder.dir(), true);
        est::apply_profile(*r, *l.profile);
        est::Run* rp = r.get();
        r->erros = [rp](const est::ErrorReport& e) { return est::ERROS(*rp, e); };
        r->settings.querconfig = "Nao";
        est::confiest(*r);

        auto script = parse_key_script(keys).value();
        std::deque<ScriptKey> left(script.begin(), script.end());
        t.set_wait_hook([&](int64_t) {
            std::string text;
            for (int row = 0; row < t.screen().rows(); ++row)
                text += base::to_utf8(t.screen().row_text(row)) + "\n";
            screens.push_back(std::move(text));
            if (left.empty()) throw InputEnded(InputEnded::Reason::ScriptUsedUp);
            type(t, left.front().key);
            left.pop_front();
        });
        // The dialog runs its own event loop; a timer there finds it.
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* d = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
            if (d == nullptr || !d->isVisible()) return;
            ++dialogs;
            screens_before_dialog = screens.size();
            on_dialog(*d);
            if (d->isVisible()) d->reject();  // an answer that failed must not hang the run
        });
        poll.start(20);
        try {
            est::verifest(*r);
        } catch (const InputEnded& e) {
            ended = e.reason();
        }
    }

    // The file printer's jobs.
    std::vector<fs::path> jobs() const {
        std::vector<fs::path> out;
        for (const auto& e : fs::directory_iterator(folder.dir() / "impressos"))
            if (e.path().extension() == ".jsonl") out.push_back(e.path());
        return out;
    }
    // The first screen showing `text`, or "".
    std::string screen_with(const std::string& text) const {
        for (const std::string& s : screens)
            if (s.find(text) != std::string::npos) return s;
        return {};
    }
};

QStringList items(const QComboBox& c) {
    QStringList out;
    for (int i = 0; i < c.count(); ++i) out << c.itemText(i);
    return out;
}

// Every text the dialog shows: titles, labels, buttons and tabs, without
// the '&' of their shortcut keys.
QStringList dialog_texts(QWidget& d) {
    QStringList out{d.windowTitle()};
    for (auto* l : d.findChildren<QLabel*>()) out << l->text();
    for (auto* b : d.findChildren<QAbstractButton*>()) out << b->text();
    for (auto* g : d.findChildren<QGroupBox*>()) out << g->title();
    for (auto* t : d.findChildren<QTabWidget*>())
        for (int i = 0; i < t->count(); ++i) out << t->tabText(i);
    for (QString& s : out) s.remove('&');
    out.removeAll(QString());
    return out;
}

}  // namespace

// Qt's dialog speaks the screens' language: the program loads Qt's own
// Brazilian Portuguese texts.
TEST(WindowPrintDialog, TheDialogReadsInPortuguese) {
    WindowRun w;
    QStringList texts;
    w.run("11{ENTER}I{ENTER}{ESC}{ESC}", [&](QPrintDialog& d) {
        texts = dialog_texts(d);
        d.reject();
    });
    ASSERT_EQ(w.dialogs, 1);
    const std::string all = texts.join(" | ").toStdString();
    for (const char* pt : {"Impressora", "Cópias", "Imprimir", "Cancelar"})
        EXPECT_TRUE(texts.contains(QString::fromUtf8(pt))) << pt << " in " << all;
    for (const char* en : {"Printer", "Copies", "Print", "Cancel"})
        EXPECT_FALSE(texts.contains(QString::fromUtf8(en))) << en << " in " << all;
}

TEST(WindowPrintDialog, TheSystemsDialogPrintsOnTheQueueWithTheCopiesChosenThere) {
    fs::remove(kCupsOut);
    WindowRun w;
    QStringList offered;
    QString preselected;
    w.run("11{ENTER}I{ENTER}", [&](QPrintDialog& d) {
        auto* printers = d.findChild<QComboBox*>("printers");
        auto* copies = d.findChild<QSpinBox*>("copies");
        ASSERT_TRUE(printers && copies);
        offered = items(*printers);
        preselected = printers->currentText();
        copies->setValue(2);
        d.accept();
    });
    EXPECT_EQ(w.dialogs, 1);
    // The program's list: the dialog first (the spooler has the default),
    // then the file printer; the queues themselves are the dialog's.
    const std::string list = w.screen_with("Escolha a impressora:");
    ASSERT_FALSE(list.empty());
    EXPECT_NE(list.find("Impressoras do sistema... (padrao)"), std::string::npos) << list;
    EXPECT_NE(list.find("Arquivo PDF"), std::string::npos) << list;
    EXPECT_LT(list.find("Impressoras do sistema"), list.find("Arquivo PDF"));
    EXPECT_EQ(list.find("zzfile"), std::string::npos) << list;
    EXPECT_TRUE(offered.contains("zzfile")) << offered.join(",").toStdString();
    EXPECT_FALSE(offered.contains("Arquivo PDF"));
    EXPECT_EQ(preselected, "zzfile");  // the spooler's default
    // The sheet went to the queue, two copies, and not to the file printer.
    ASSERT_TRUE(fs::exists(kCupsOut));
    fs::path copy = fs::temp_directory_path() / ("zz_dialog_job_" + std::to_string(::getpid()));
    fs::copy_file(kCupsOut, copy, fs::copy_options::overwrite_existing);
    EXPECT_NE(pdf_text(copy).find("* FICHA DE PRODUTO *"), std::string::npos);
    fs::remove(copy);
    EXPECT_EQ(newest_job_copies("zzfile"), 2);
    EXPECT_TRUE(w.jobs().empty());
    // Back at the next lookup after printing.
    EXPECT_NE(w.screens.back().find("Codigo ........"), std::string::npos);
}

TEST(WindowPrintDialog, CancellingTheDialogComesBackToTheListAndItsFilePrinter) {
    fs::remove(kCupsOut);
    WindowRun w;
    w.run("11{ENTER}I{ENTER}{DOWN}{ENTER}", [&](QPrintDialog& d) { d.reject(); });
    EXPECT_EQ(w.dialogs, 1);
    // The list came back after the dialog, and its second entry, the file
    // printer, took the sheet.
    ASSERT_LT(w.screens_before_dialog, w.screens.size());
    const std::string after = w.screens[w.screens_before_dialog];
    EXPECT_NE(after.find("Escolha a impressora:"), std::string::npos) << after;
    EXPECT_NE(after.find("Impressoras do sistema... (padrao)"), std::string::npos) << after;
    auto jobs = w.jobs();
    ASSERT_EQ(jobs.size(), 1u);
    std::ifstream in(jobs[0]);
    std::string dump((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(dump.find("\"text\":\"* FICHA DE PRODUTO *\""), std::string::npos) << dump;
    EXPECT_EQ(dump.find("\"page\":2"), std::string::npos) << "one copy";
    EXPECT_FALSE(fs::exists(kCupsOut));
}

// The scheduler stopping while the dialog is open: Print says that the
// printer could not be reached and comes back to the list, instead of
// going back to it without a word.
TEST(WindowPrintDialog, APrintSystemThatStopsWhileTheDialogIsOpenIsSaid) {
    fs::remove(kCupsOut);
    WindowRun w;
    std::unique_ptr<zz_test::SchedulerStopped> stopped;
    w.run("11{ENTER}I{ENTER}{ENTER}{ESC}", [&](QPrintDialog& d) {
        stopped = std::make_unique<zz_test::SchedulerStopped>();
        ASSERT_TRUE(stopped->stopped());
        d.accept();
    });
    EXPECT_EQ(w.dialogs, 1);
    ASSERT_LT(w.screens_before_dialog, w.screens.size());
    const std::string said = w.screens[w.screens_before_dialog];
    EXPECT_NE(said.find("Não foi possível alcançar a impressora zzfile"), std::string::npos)
        << said;
    EXPECT_FALSE(w.screen_with("Escolha a impressora:").empty());
    EXPECT_TRUE(w.jobs().empty());
}

// A termination signal while the dialog is open closes it and ends the run
// as at any other wait for input, instead of leaving the program in the
// dialog until someone answers it.
TEST(WindowPrintDialog, ATerminationSignalClosesTheDialogAndEndsTheRun) {
    WindowRun w;
    bool closed_by_itself = false;
    w.run("11{ENTER}I{ENTER}{ESC}{ESC}", [&](QPrintDialog& d) {
        ::raise(SIGTERM);
        QElapsedTimer waited;
        waited.start();
        while (d.isVisible() && waited.elapsed() < 5000) QApplication::processEvents();
        closed_by_itself = !d.isVisible();
    });
    EXPECT_EQ(w.dialogs, 1);
    EXPECT_TRUE(closed_by_itself);
    EXPECT_EQ(w.ended, InputEnded::Reason::Terminated);
    EXPECT_TRUE(w.jobs().empty());
}
