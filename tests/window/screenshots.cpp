// window_screenshots DIR: runs the program on a demo working folder in the
// window driver (Qt's offscreen platform) and saves what the window shows at
// the end of each key script as a PNG in DIR: the pictures of the README.
#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPixmap>
#include <QWidget>
#include <cstdlib>
#include <deque>
#include <iostream>
#include <sstream>

#include "run_fixture.h"
#include "screen/qt/window_terminal.h"
#include "shell/app.h"
#include "shell/confiest.h"
#include "shell/erros.h"
#include "shell/profile.h"
#include "shell/zoze1vod.h"

namespace {

struct Shot {
    const char* file;
    const char* function;  // "" : from the entry screen
    const char* keys;      // typed into the window; the picture is taken when they are used up
};

const Shot kShots[] = {
    // the focus mark on the button the arrows moved to
    {"window-menu.png", "", "{ENTER}{ENTER}{RIGHT}{RIGHT}"},
    {"window-label-position.png", "etiquest", "{ENTER}11{ENTER}s{ENTER}0i{DOWN}{DOWN}{ENTER}"},
};

// Keys go in as the window's own input events would: typed characters and
// Enter, the arrows, and a hover of the pointer.
void send(screen::WindowTerminal& t, const screen::Key& k) {
    using screen::KeyKind;
    QWidget* w = t.widget();
    if (k.kind == KeyKind::Hover) {
        screen::PixelRect p = t.cell_pixels(k.row, k.col);
        QPointF at(p.x + p.w / 2.0, p.y + p.h / 2.0);
        QMouseEvent move(QEvent::MouseMove, at, w->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(w, &move);
        return;
    }
    int key = Qt::Key_unknown;
    QString text;
    if (k.kind == KeyKind::Enter) {
        key = Qt::Key_Return;
        text = "\r";
    } else if (k.kind == KeyKind::Down) {
        key = Qt::Key_Down;
    } else if (k.kind == KeyKind::Up) {
        key = Qt::Key_Up;
    } else if (k.kind == KeyKind::Right) {
        key = Qt::Key_Right;
    } else if (k.kind == KeyKind::Left) {
        key = Qt::Key_Left;
    } else if (k.kind == KeyKind::Char) {
        text = QChar(static_cast<unsigned char>(k.ch));
    }
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(w, &press);
}

bool take(const Shot& s, const std::string& dir) {
    est::testing::TestFolder f;
    auto script = screen::parse_key_script(s.keys).value();
    std::deque<screen::ScriptKey> left(script.begin(), script.end());
    est::ProfileLoad l = est::load_profile((f.dir() / est::kProfileFile).string());
    auto run = std::make_unique<est::Run>(
        f.dir(), base::make_fixed_clock(*base::DateTime::parse_iso("2026-12-22T09:00")));
    screen::WindowOptions o;
    o.pictures = f.dir();
    o.maximised = false;
    o.width = 1127;  // 7 x 12 pixel cells: small pictures that still read well
    o.height = 660;
    o.rows = est::kScreenRows;
    o.cols = est::kScreenCols;
    auto opened = screen::WindowTerminal::open(o);
    if (!opened) {
        std::cerr << opened.status().to_string() << "\n";
        return false;
    }
    screen::WindowTerminal& t = *opened.value();
    run->attach_terminal(std::move(opened).value());
    run->printers = est::make_printers(*l.profile, f.dir(), false);
    est::apply_profile(*run, *l.profile);
    est::Run* r = run.get();
    run->erros = [r](const est::ErrorReport& e) { return est::ERROS(*r, e); };
    run->settings.querconfig = "Nao";
    est::confiest(*run);
    bool saved = false;
    t.set_wait_hook([&](int64_t timeout_ms) {
        if (timeout_ms >= 0) return;
        if (left.empty()) {
            QApplication::processEvents();
            QImage img = t.widget()->grab().toImage();
            saved = img.save(QString::fromStdString(dir + "/" + s.file));
            throw screen::InputEnded(screen::InputEnded::Reason::ScriptUsedUp);
        }
        send(t, left.front().key);
        left.pop_front();
    });
    try {
        est::zoze1vod(*run, s.function);
    } catch (const screen::InputEnded&) {
    }
    return saved;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: window_screenshots DIR\n";
        return 2;
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int failed = 0;
    for (const Shot& s : kShots) {
        bool ok = take(s, argv[1]);
        std::cout << (ok ? "saved " : "FAILED ") << argv[1] << "/" << s.file << "\n";
        failed += !ok;
    }
    return failed ? 1 : 0;
}
