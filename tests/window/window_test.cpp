// The window driver under Qt's offscreen platform: input reaches the program
// as the tty driver delivers it, what is drawn is the screen's grid, and
// whole journeys give the same screens as the headless driver.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPixmap>
#include <QWidget>
#include <algorithm>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <sstream>

#include "base/cp1252.h"
#include "output/output.h"
#include "print/label_engine.h"
#include "print/layout.h"
#include "print/pdf.h"
#include "print/preview.h"
#include "print/printout.h"
#include "run_fixture.h"
#include "screen/headless.h"
#include "screen/qt/window_terminal.h"
#include "screen/screen.h"
#include "shell/app.h"
#include "shell/confiest.h"
#include "shell/erros.h"
#include "shell/profile.h"
#include "shell/zoze1vod.h"

using namespace screen;
namespace fs = std::filesystem;

namespace {

// The classic PC palette in Color's order, as the screens were designed for.
const QRgb kPc[16] = {0x000000, 0x0000aa, 0x00aa00, 0x00aaaa, 0xaa0000, 0xaa00aa,
                      0xaa5500, 0xaaaaaa, 0x555555, 0x5555ff, 0x55ff55, 0x55ffff,
                      0xff5555, 0xff55ff, 0xffff55, 0xffffff};

QRgb pc(Color c) {
    return kPc[static_cast<int>(c)] | 0xff000000u;
}

std::unique_ptr<WindowTerminal> open_window(const fs::path& pictures = {}, int w = 1288,
                                            int h = 880) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    WindowOptions o;
    o.pictures = pictures;
    o.maximised = false;
    o.width = w;
    o.height = h;
    o.rows = 55;
    o.cols = 161;
    auto t = WindowTerminal::open(o);
    if (!t) throw std::runtime_error(t.status().to_string());
    return std::move(t).value();
}

QImage grab(WindowTerminal& t) {
    QApplication::processEvents();
    return t.widget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Cells whose pixels do not show the grid: the cell's top-left pixel is its
// background colour; a blank cell has no other colour, a cell with a
// character or a line glyph has some ink. Cells of the cursor, of blinking
// text, of the pictures named in `drawn_pictures` and of pictures the
// program draws (a preview's page) are left out.
std::string misdrawn(WindowTerminal& t, const std::vector<std::string>& drawn_pictures = {}) {
    QImage img = grab(t);
    const Canvas& s = t.screen();
    std::string out;
    int bad = 0;
    for (int r = 0; r < s.rows(); ++r)
        for (int c = 0; c < s.cols(); ++c) {
            const Cell& cell = s.at(r, c);
            if (cell.attr.blink) continue;
            if (const Picture* pic = s.picture(cell.picture);
                pic && (pic->source || std::find(drawn_pictures.begin(), drawn_pictures.end(),
                                                 pic->file) != drawn_pictures.end()))
                continue;
            if (t.cursor().visible && t.cursor().row == r && t.cursor().col == c) continue;
            PixelRect p = t.cell_pixels(r, c);
            QRgb bg = pc(cell.attr.bg);
            bool ok = img.pixel(p.x, p.y) == bg;
            int ink = 0;
            for (int y = p.y; y < p.y + p.h; ++y)
                for (int x = p.x; x < p.x + p.w; ++x) ink += img.pixel(x, y) != bg;
            unsigned char b = static_cast<unsigned char>(cell.ch);
            bool blank = cell.glyph == Glyph::None && (b <= 0x20 || b == 0x7f || b == 0xa0);
            ok = ok && (blank ? ink == 0 : ink > 0);
            if (!ok && ++bad <= 5)
                out += std::to_string(r) + "," + std::to_string(c) + " '" +
                       base::to_utf8(std::string(1, cell.ch)) + "' " + attr_name(cell.attr) + "; ";
        }
    if (bad > 5) out += std::to_string(bad) + " cells in all";
    return out;
}

// Sends a key of a key script to the window as the desktop would deliver it.
void send(WindowTerminal& t, const Key& k) {
    QWidget* w = t.widget();
    if (k.is_mouse()) {
        PixelRect p = t.cell_pixels(k.row, k.col);
        QPointF at(p.x + p.w / 2.0, p.y + p.h / 2.0);
        QPointF global = w->mapToGlobal(at);
        if (k.kind == KeyKind::Hover) {
            QMouseEvent move(QEvent::MouseMove, at, global, Qt::NoButton, Qt::NoButton,
                             Qt::NoModifier);
            QApplication::sendEvent(w, &move);
            return;
        }
        QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(w, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(w, &release);
        return;
    }
    int key = Qt::Key_unknown;
    Qt::KeyboardModifiers mods = Qt::NoModifier;
    QString text;
    switch (k.kind) {
        case KeyKind::Char: {
            unsigned char b = static_cast<unsigned char>(k.ch);
            if (b < 0x20) {  // Ctrl and a letter
                key = Qt::Key_A + b - 1;
                mods = Qt::ControlModifier;
                text = QChar(b);
                break;
            }
            char32_t cp = base::code_point(b);
            text = QString::fromUcs4(&cp, 1);
            if (cp >= 'a' && cp <= 'z')
                key = Qt::Key_A + static_cast<int>(cp - 'a');
            else if (cp < 0x80)
                key = static_cast<int>(cp);
            break;
        }
        case KeyKind::Enter:
            key = Qt::Key_Return;
            text = "\r";
            break;
        case KeyKind::Esc:
            key = Qt::Key_Escape;
            text = QChar(27);
            break;
        case KeyKind::Tab:
            key = Qt::Key_Tab;
            text = "\t";
            break;
        case KeyKind::BackTab:
            key = Qt::Key_Backtab;
            mods = Qt::ShiftModifier;
            break;
        case KeyKind::Backspace:
            key = Qt::Key_Backspace;
            text = QChar(8);
            break;
        default: {
            static const std::pair<KeyKind, int> kKeys[] = {
                {KeyKind::Up, Qt::Key_Up},       {KeyKind::Down, Qt::Key_Down},
                {KeyKind::Left, Qt::Key_Left},   {KeyKind::Right, Qt::Key_Right},
                {KeyKind::Home, Qt::Key_Home},   {KeyKind::End, Qt::Key_End},
                {KeyKind::PgUp, Qt::Key_PageUp}, {KeyKind::PgDn, Qt::Key_PageDown},
                {KeyKind::Ins, Qt::Key_Insert},  {KeyKind::Del, Qt::Key_Delete},
            };
            for (auto [kind, qt] : kKeys)
                if (kind == k.kind) key = qt;
            if (k.kind >= KeyKind::F1 && k.kind <= KeyKind::F12)
                key = Qt::Key_F1 + (static_cast<int>(k.kind) - static_cast<int>(KeyKind::F1));
            break;
        }
    }
    QKeyEvent press(QEvent::KeyPress, key, mods, text);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, mods, text);
    QApplication::sendEvent(w, &release);
}

// The next key the window delivers to the program.
std::optional<Key> next_key(WindowTerminal& t, int64_t timeout_ms = 2000) {
    auto clock = base::make_fixed_clock(*base::DateTime::parse_iso("2026-12-22T09:00"));
    return t.read_key(timeout_ms, *clock);
}

Key parse_one(const std::string& script) {
    auto k = parse_key_script(script);
    EXPECT_TRUE(k && k.value().size() == 1) << script;
    return k.value().at(0).key;
}

}  // namespace

TEST(WindowDriver, KeysArriveAsTheTerminalDeliversThem) {
    auto t = open_window();
    // Script name of the key sent -> the key the program gets.
    const std::pair<const char*, Key> cases[] = {
        {"a", Key::character('a')},
        {"Z", Key::character('Z')},
        {"7", Key::character('7')},
        {",", Key::character(',')},
        {" ", Key::character(' ')},
        {"ç", Key::character('\xe7')},
        {"Ã", Key::character('\xc3')},
        {"{CTRL C}", Key::character('\x03')},
        {"{ENTER}", Key::of(KeyKind::Enter)},
        {"{ESC}", Key::of(KeyKind::Esc)},
        {"{TAB}", Key::of(KeyKind::Tab)},
        {"{BTAB}", Key::of(KeyKind::BackTab)},
        {"{BS}", Key::of(KeyKind::Backspace)},
        {"{UP}", Key::of(KeyKind::Up)},
        {"{DOWN}", Key::of(KeyKind::Down)},
        {"{LEFT}", Key::of(KeyKind::Left)},
        {"{RIGHT}", Key::of(KeyKind::Right)},
        {"{HOME}", Key::of(KeyKind::Home)},
        {"{END}", Key::of(KeyKind::End)},
        {"{PGUP}", Key::of(KeyKind::PgUp)},
        {"{PGDN}", Key::of(KeyKind::PgDn)},
        {"{INS}", Key::of(KeyKind::Ins)},
        {"{DEL}", Key::of(KeyKind::Del)},
        {"{F1}", Key::function(1)},
        {"{F9}", Key::function(9)},
        {"{F12}", Key::function(12)},
    };
    for (const auto& [script, want] : cases) {
        send(*t, parse_one(script));
        auto got = next_key(*t);
        ASSERT_TRUE(got) << script;
        EXPECT_EQ(*got, want) << script << " gave " << key_name(*got);
    }
    // Ctrl-I, Ctrl-M and Ctrl-H are Tab, Enter and Backspace, as on a raw tty.
    const std::pair<int, KeyKind> controls[] = {
        {Qt::Key_I, KeyKind::Tab}, {Qt::Key_M, KeyKind::Enter}, {Qt::Key_H, KeyKind::Backspace}};
    for (auto [qt, want] : controls) {
        QKeyEvent e(QEvent::KeyPress, qt, Qt::ControlModifier, QString());
        QApplication::sendEvent(t->widget(), &e);
        auto got = next_key(*t);
        ASSERT_TRUE(got);
        EXPECT_EQ(got->kind, want) << key_name(*got);
    }
    // Shift+Tab as some desktops deliver it: Tab with the Shift modifier
    // rather than Backtab. It goes back a field, as Backtab does.
    {
        QKeyEvent e(QEvent::KeyPress, Qt::Key_Tab, Qt::ShiftModifier, "\t");
        QApplication::sendEvent(t->widget(), &e);
        auto got = next_key(*t);
        ASSERT_TRUE(got);
        EXPECT_EQ(got->kind, KeyKind::BackTab) << key_name(*got);
    }
    // A character Windows-1252 cannot hold is no key: the wait runs out.
    QKeyEvent greek(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString::fromUtf8("λ"));
    QApplication::sendEvent(t->widget(), &greek);
    EXPECT_FALSE(next_key(*t, 50));
}

TEST(WindowDriver, ClicksAndHoverReachTheCellUnderThePointerAtEverySize) {
    const std::pair<int, int> sizes[] = {{1000, 700}, {1288, 880}, {2000, 1300}};
    const std::pair<int, int> cells[] = {{0, 0}, {54, 160}, {27, 80}, {3, 159}, {50, 1}};
    int last_font = 0;
    for (auto [w, h] : sizes) {
        auto t = open_window({}, w, h);
        // The font follows the window: a bigger window, a bigger font.
        EXPECT_GT(t->font_pixel_size(), last_font) << w << "x" << h;
        last_font = t->font_pixel_size();
        // The cells are as big as the window allows: one pixel more and the
        // grid would not fit.
        PixelRect last = t->cell_pixels(54, 160);
        EXPECT_LE(last.x + last.w, w);
        EXPECT_LE(last.y + last.h, h);
        EXPECT_GT((last.w + 1) * 161, w);
        EXPECT_GT((last.h + 1) * 55, h);
        for (auto [r, c] : cells) {
            send(*t, Key::click(r, c));
            auto got = next_key(*t);
            ASSERT_TRUE(got);
            EXPECT_EQ(*got, Key::click(r, c)) << key_name(*got) << " at " << w << "x" << h;
            send(*t, Key::hover(r, c == 0 ? 1 : c - 1));
            got = next_key(*t);
            ASSERT_TRUE(got);
            EXPECT_EQ(*got, Key::hover(r, c == 0 ? 1 : c - 1));
        }
        // A click on the border left around the grid is nobody's.
        if (last.y + last.h < h) {
            QPointF below(5, h - 1);
            QMouseEvent press(QEvent::MouseButtonPress, below, below, Qt::LeftButton,
                              Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(t->widget(), &press);
            EXPECT_FALSE(next_key(*t, 50));
        }
    }
}

TEST(WindowDriver, TheCloseBoxDoesNothingAndTheTitleIsTheCaption) {
    auto t = open_window();
    t->set_title(base::W("Sistema Voravora do Ridudiv - preço"));
    EXPECT_EQ(t->widget()->windowTitle().toStdString(), "Sistema Voravora do Ridudiv - preço");
    EXPECT_FALSE(t->widget()->windowIcon().isNull());
    EXPECT_FALSE(t->widget()->close());
    EXPECT_TRUE(t->widget()->isVisible());
    send(*t, Key::of(KeyKind::Enter));
    EXPECT_EQ(next_key(*t), Key::of(KeyKind::Enter));
}

TEST(WindowDriver, DrawsTheGridInItsColoursAndBlinks) {
    auto t = open_window();
    Canvas c(55, 161, Cell{' ', Glyph::None, {Color::LightGrey, Color::Blue}});
    // every colour as background and as text, a frame, accented letters
    for (int i = 0; i < 16; ++i) {
        c.text(2, i * 4, "Ab", Attr{static_cast<Color>(15 - i), static_cast<Color>(i)});
        c.text(3, i * 4, base::W("çÃ"),
               Attr{static_cast<Color>(i), i == 0 ? Color::White : Color::Black});
    }
    c.frame(Rect{10, 10, 5, 30}, Attr{Color::White, Color::Blue});
    c.text(20, 0, std::string(161, 'W'), Attr{Color::Yellow, Color::Red});
    c.text(30, 5, "PISCA", Attr{Color::Yellow, Color::Blue, true});
    t->present(c, Cursor{40, 7, true}, Rect{0, 0, 55, 161});
    EXPECT_EQ(misdrawn(*t), "");
    // Blinking text is there half of the time.
    auto ink_at = [&](int r, int col) {
        QImage img = grab(*t);
        PixelRect p = t->cell_pixels(r, col);
        int ink = 0;
        for (int y = p.y; y < p.y + p.h; ++y)
            for (int x = p.x; x < p.x + p.w; ++x) ink += img.pixel(x, y) != pc(Color::Blue);
        return ink;
    };
    bool seen_on = false, seen_off = false;
    for (int i = 0; i < 30 && !(seen_on && seen_off); ++i) {
        (ink_at(30, 5) > 0 ? seen_on : seen_off) = true;
        next_key(*t, 100);
    }
    EXPECT_TRUE(seen_on && seen_off);
    // The cursor is a bar in the cell's text colour.
    QImage img = grab(*t);
    PixelRect cur = t->cell_pixels(40, 7);
    EXPECT_EQ(img.pixel(cur.x + cur.w / 2, cur.y + cur.h - 1), pc(Color::LightGrey));
}

TEST(WindowDriver, APictureControlShowsThePicturesPixelsOrItsPlaceholder) {
    fs::path dir = fs::temp_directory_path() / ("zz_window_pic_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // Left half red, right half green, in the case the file system keeps.
    QImage pic(40, 20, QImage::Format_RGB32);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x) pic.setPixel(x, y, x < 20 ? 0xffcc0000 : 0xff00cc00);
    ASSERT_TRUE(pic.save(QString::fromStdString((dir / "logo.png").string())));
    ASSERT_TRUE(pic.save(QString::fromStdString((dir / "sheet.jpg").string()), "JPEG", 95));
    auto t = open_window(dir);
    base::Clock* clock = nullptr;
    auto fixed = base::make_fixed_clock(*base::DateTime::parse_iso("2026-12-22T09:00"));
    clock = fixed.get();
    Screen s(*t, *clock, 55, 161);
    Form f;
    f.rows = 20;
    f.cols = 70;
    f.controls.push_back(Control::picture(2, 2, 6, 20, "LOGO.PNG"));    // other case
    f.controls.push_back(Control::picture(2, 30, 6, 20, "sheet.jpg"));  // JPEG
    f.controls.push_back(Control::picture(10, 2, 6, 20, "NONE.JPG"));   // missing
    Control ok = Control::button("ok", 16, 30, 2, 10, "OK");
    ok.cancel = true;
    ok.on_press = [](FormContext& ctx) { ctx.close(1); };
    f.controls.push_back(std::move(ok));
    bool checked = false;
    t->set_wait_hook([&](int64_t) {
        if (checked) return;
        checked = true;
        QImage img = grab(*t);
        const Canvas& c = t->screen();
        // where the form's pictures landed on the screen
        int found = 0;
        for (const Picture& p : c.pictures()) {
            PixelRect tl = t->cell_pixels(p.box.row, p.box.col);
            int w = p.box.cols * tl.w, h = p.box.rows * tl.h;
            QRgb left = img.pixel(tl.x + w / 4, tl.y + h / 2);
            QRgb right = img.pixel(tl.x + 3 * w / 4, tl.y + h / 2);
            if (p.file == "NONE.JPG") {
                // the placeholder: the file's name in the box
                EXPECT_NE(c.row_text(p.box.row + 2).find("[NONE.JPG]"), std::string::npos)
                    << c.row_text(p.box.row + 2);
                ++found;
                continue;
            }
            auto near = [](QRgb a, QRgb b) {
                return std::abs(qRed(a) - qRed(b)) < 24 && std::abs(qGreen(a) - qGreen(b)) < 24 &&
                       std::abs(qBlue(a) - qBlue(b)) < 24;
            };
            EXPECT_TRUE(near(left, 0xffcc0000)) << p.file << " " << std::hex << left;
            EXPECT_TRUE(near(right, 0xff00cc00)) << p.file << " " << std::hex << right;
            ++found;
        }
        EXPECT_EQ(found, 3);
        // every other cell, the missing picture's placeholder too, is drawn
        // as the grid says
        EXPECT_EQ(misdrawn(*t, {"LOGO.PNG", "sheet.jpg"}), "");
        send(*t, Key::of(KeyKind::Esc));
    });
    EXPECT_EQ(s.run_form(f), 1);
    EXPECT_TRUE(checked);
    t.reset();
    fs::remove_all(dir);
}

// A new working folder brings the main menu's two pictures: the program's
// icon and its maker's picture, both read by the window's image readers.
TEST(WindowDriver, ANewFoldersMenuPicturesAreRealPictures) {
    est::testing::TestFolder f;
    QImage icon(QString::fromStdString(f.file("ESTOQUEG.ICO")));
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(icon.width(), 64);
    EXPECT_EQ(icon.height(), 64);
    // dark ground in the corners, the white initials in the middle rows
    EXPECT_LT(qGray(icon.pixel(1, 1)), 96);
    EXPECT_LT(qGray(icon.pixel(62, 62)), 96);
    int white = 0;
    for (int x = 0; x < 64; ++x) white += qGray(icon.pixel(x, 32)) > 200;
    EXPECT_GT(white, 4);
    QImage logo(QString::fromStdString(f.file("LOGOFABR.JPG")));
    ASSERT_FALSE(logo.isNull());
    EXPECT_EQ(logo.width(), 600);
}

TEST(WindowDriver, APopUpOverAPictureHidesThePartItCovers) {
    Canvas under(20, 40, Cell{});
    under.place_picture(Rect{2, 2, 6, 20}, "a.png");
    Canvas top(55, 161, Cell{});
    top.blit(under, 10, 10);
    Canvas popup(3, 5, Cell{'x', Glyph::None, {}});
    top.blit(popup, 13, 14);
    ASSERT_EQ(top.pictures().size(), 1u);
    EXPECT_EQ(top.pictures()[0].box, (Rect{12, 12, 6, 20}));
    EXPECT_EQ(top.at(12, 12).picture, 1);
    EXPECT_EQ(top.at(17, 31).picture, 1);
    EXPECT_EQ(top.at(13, 14).picture, 0);  // under the pop-up
    EXPECT_EQ(top.at(11, 12).picture, 0);  // outside the box
    top.fill(Cell{});
    EXPECT_TRUE(top.pictures().empty());
}

// ---- whole journeys: the window gives the headless driver's screens --------

namespace {

// The screens of a headless dump stream, each from its cursor on (the
// header's count, beeps and title are the driver's own book-keeping).
std::vector<std::string> split_dumps(const std::string& dumps) {
    std::vector<std::string> out;
    std::istringstream in(dumps);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("=== ", 0) == 0) {
            out.push_back(line.substr(line.rfind("; cursor ") + 2) + "\n");
            continue;
        }
        if (!out.empty()) out.back() += line + "\n";
    }
    return out;
}

struct JourneyRun {
    std::vector<std::string> screens;
    std::vector<std::string> misdrawn;  // per screen, "" when the pixels show the grid
};

JourneyRun run_headless(const std::string& keys, const std::string& function) {
    est::testing::TestFolder f;
    std::ostringstream dumps;
    auto run = est::testing::make_run(f.dir(), keys, {}, &dumps);
    try {
        est::zoze1vod(*run, function);
    } catch (const InputEnded&) {
    }
    return JourneyRun{split_dumps(dumps.str()), {}};
}

// The same journey on the window driver: at every wait the next key of the
// script is sent to the window as a real key press or mouse event.
JourneyRun run_window(const std::string& keys, const std::string& function) {
    est::testing::TestFolder f;
    auto script = parse_key_script(keys).value();
    std::deque<ScriptKey> left(script.begin(), script.end());
    est::ProfileLoad l = est::load_profile((f.dir() / est::kProfileFile).string());
    auto run = std::make_unique<est::Run>(
        f.dir(), base::make_fixed_clock(*base::DateTime::parse_iso("2026-12-22T09:00")));
    auto owned = open_window(f.dir());
    WindowTerminal& t = *owned;
    run->attach_terminal(std::move(owned));
    run->printers = est::make_printers(*l.profile, f.dir(), false);
    est::apply_profile(*run, *l.profile);
    est::Run* r = run.get();
    run->erros = [r](const est::ErrorReport& e) { return est::ERROS(*r, e); };
    run->settings.querconfig = "Nao";
    est::confiest(*run);
    JourneyRun out;
    t.set_wait_hook([&](int64_t timeout_ms) {
        out.screens.push_back(screen_dump(t.screen(), t.cursor(), "").substr(6));
        // the preview's printed page covers its grid, and the menu's two
        // pictures (made by --init) cover theirs; every other picture is its
        // placeholder
        out.misdrawn.push_back(misdrawn(t, {"ESTOQUEG.ICO", "LOGOFABR.JPG"}));
        if (timeout_ms < 0) {
            if (left.empty()) throw InputEnded(InputEnded::Reason::ScriptUsedUp);
        } else if (left.empty() || !left.front().timed || left.front().delay_ms >= timeout_ms) {
            return;  // the timed wait runs out
        } else {
            r->clock->sleep_ms(left.front().delay_ms);
        }
        send(t, left.front().key);
        left.pop_front();
    });
    try {
        est::zoze1vod(*run, function);
    } catch (const InputEnded&) {
    }
    return out;
}

struct JourneyCase {
    const char* name;
    const char* function;  // "" : from the entry screen
    const char* keys;
};

}  // namespace

TEST(WindowJourney, EveryWaitShowsTheHeadlessScreenDrawnAsItsGrid) {
    const JourneyCase cases[] = {
        {"support screen from the entry prompt, then leaving", "", "{F9}{ENTER}s"},
        {"the menu: hover over buttons, Sair, back in", "",
         "{ENTER}{ENTER}{HOVER 10,40}{HOVER 10,80}{HOVER 10,81}{CLICK 47,80}{ENTER}{ENTER}"},
        {"a refused password, its timed notice, back in the menu", "",
         "{ENTER}{ENTER}{CLICK 22,70}ABCDE{ENTER}"},
        {"registering an item: price pauses, labels, the preview", "cadasest",
         "{ENTER}500{ENTER}{ENTER}CAFE NOVO{ENTER}UN{ENTER}{ENTER}1{ENTER}{ENTER}{ENTER}10{ENTER}"
         "{ENTER}50{ENTER}{ENTER}{ENTER}{ENTER}{ENTER}{ENTER}2,5{ENTER}{ENTER}{ENTER}{ENTER}"
         "ss0{ENTER}{DOWN}{ENTER}I{ENTER}{ESC}"},
        {"labels of an item on the label stock pickers", "etiquest",
         "{ENTER}11{ENTER}s{ENTER}0i{DOWN}{ENTER}nI{ENTER}{ESC}"},
    };
    for (const JourneyCase& c : cases) {
        SCOPED_TRACE(c.name);
        JourneyRun h = run_headless(c.keys, c.function);
        JourneyRun w = run_window(c.keys, c.function);
        ASSERT_FALSE(h.screens.empty());
        ASSERT_EQ(w.screens.size(), h.screens.size());
        for (size_t i = 0; i < h.screens.size(); ++i) {
            EXPECT_EQ(w.screens[i], h.screens[i]) << "wait " << i;
            EXPECT_EQ(w.misdrawn[i], "") << "wait " << i;
        }
    }
}

// ---- the preview: the printed pages themselves ------------------------------

namespace {

// A two-page report in the grid font, a heading on each page.
print::Document small_report() {
    print::Printout p(print::a4());
    p.say(0, 0, "RELATORIO DE ESTOQUE - PAGINA 1");
    for (int r = 2; r < 60; ++r)
        p.say(r, 4, "ITEM " + std::to_string(r) + "   CAFE TORRADO  UN   12,50");
    p.eject();
    p.say(0, 0, "RELATORIO DE ESTOQUE - PAGINA 2");
    p.say(2, 4, "FIM");
    return p.take();
}

// Two sheets of labels with a name and wide bars (0.8 mm a module, so a
// module is a few pixels wide in the window).
print::Document label_sheets() {
    auto layout = print::parse_layout(R"(layout PREVIA
page 210 297
label 90 60
grid 2 4
first 10 20
pitch 100 65
order across
text xnomep 4 4 14 20 1
bars wwbarras 4 20 0.8 20
)");
    EXPECT_TRUE(layout) << layout.status().to_string();
    std::vector<print::LabelRow> rows;
    for (int i = 0; i < 9; ++i)
        rows.push_back(print::LabelRow::of("   12" + std::to_string(i),
                                           "PAO DE QUEIJO " + std::to_string(i), "UN", "   12.50",
                                           "5000000123001", "FfMmFFfGgFsSFfmM"));
    auto d = print::run_layout(layout.value(), rows, {});
    EXPECT_TRUE(d) << d.status().to_string();
    return std::move(d).value();
}

// Where the preview's picture lies in the window and the part of the paper
// it shows, worked out from the preview's grid as the character preview
// shows it: the grid's visible cells from (top, left), one scale both ways.
struct PageView {
    int x = 0, y = 0, w = 0, h = 0;  // the picture's box, window pixels
    double x_pt = 0, y_pt = 0, scale = 0;
    int cell_w = 0, cell_h = 0;
};

PageView page_view(WindowTerminal& t, const print::PreviewPage& p, int top, int left) {
    const int rows = std::min(53, p.rows - top), cols = std::min(161, p.columns - left);
    PixelRect tl = t.cell_pixels(0, 0);
    PageView v;
    v.x = tl.x, v.y = tl.y, v.w = cols * tl.w, v.h = rows * tl.h;
    v.cell_w = tl.w, v.cell_h = tl.h;
    v.x_pt = p.x_pt + left * p.cell_w_pt;
    v.y_pt = p.y_pt + top * p.cell_h_pt;
    v.scale = std::min(v.w / (cols * p.cell_w_pt), v.h / (rows * p.cell_h_pt));
    return v;
}

// Pixels of the picture's box that are not the print layer's drawing of
// that part of the page (around the paper, the cells' background).
std::string differs_from_print(WindowTerminal& t, const QImage& img, const print::Document& doc,
                               size_t page, const PageView& v) {
    auto want = print::render_page_raster(doc, page, v.x_pt, v.y_pt, v.scale, v.w, v.h);
    if (!want) return want.status().to_string();
    int bad = 0, paper = 0;
    std::string first;
    for (int y = 0; y < v.h; ++y)
        for (int x = 0; x < v.w; ++x) {
            uint32_t px = want->pixels[static_cast<size_t>(y) * v.w + x];
            QRgb expected = px;
            if ((px >> 24) == 0) {
                const Cell& under = t.screen().at(y / v.cell_h, x / v.cell_w);
                expected = pc(under.attr.bg);
            } else if ((px >> 24) == 255) {
                ++paper;
            } else {
                continue;  // the paper's smoothed edge over the cells' colour
            }
            QRgb got = img.pixel(v.x + x, v.y + y);
            if (got != expected && ++bad == 1)
                first = "first at " + std::to_string(x) + "," + std::to_string(y);
        }
    if (paper < v.w * v.h / 2) return "the paper covers only " + std::to_string(paper) + " pixels";
    return bad ? std::to_string(bad) + " pixels differ, " + first : "";
}

// Share of dark pixels in a rectangle of the paper (points).
double darkness(const QImage& img, const PageView& v, double x0, double y0, double x1, double y1) {
    int dark = 0, all = 0;
    for (int y = static_cast<int>((y0 - v.y_pt) * v.scale); y < (y1 - v.y_pt) * v.scale; ++y)
        for (int x = static_cast<int>((x0 - v.x_pt) * v.scale); x < (x1 - v.x_pt) * v.scale; ++x) {
            if (x < 0 || y < 0 || x >= v.w || y >= v.h) continue;
            ++all;
            dark += qGray(img.pixel(v.x + x, v.y + y)) < 128;
        }
    return all ? static_cast<double>(dark) / all : -1;
}

// A bar pattern as it reads across the middle of its bars: '1' where the
// window is dark at a module's centre, '0' where light.
std::string bars_seen(const QImage& img, const PageView& v, const print::Bars& b) {
    std::string out;
    const double y = b.y + b.height / 2;
    for (int m = 0; m < print::pattern_modules(b.pattern); ++m) {
        double x = b.x + (m + 0.5) * b.module;
        QRgb px = img.pixel(v.x + static_cast<int>((x - v.x_pt) * v.scale),
                            v.y + static_cast<int>((y - v.y_pt) * v.scale));
        out += qGray(px) < 128 ? '1' : '0';
    }
    return out;
}

std::string bars_printed(const std::string& pattern) {
    std::string out;
    for (char l : pattern)
        out += std::string(static_cast<size_t>(print::pattern_modules(std::string(1, l))),
                           l >= 'A' && l <= 'Z' ? '1' : '0');
    return out;
}

}  // namespace

TEST(WindowPreview, ShowsThePrintedPagesPageByPageWithTheGridsKeys) {
    struct Step {
        size_t page;
        int top;
        Key then;
        int resize_w = 0, resize_h = 0;  // before `then`
    };
    struct Case {
        const char* name;
        print::Document doc;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"a small report",
         small_report(),
         {{0, 0, Key::of(KeyKind::Down)},
          {0, 1, Key::of(KeyKind::PgDn), 1610, 1100},
          {1, 0, Key::of(KeyKind::PgUp)},
          {0, 0, Key::of(KeyKind::Esc)}}},
        {"a label sheet",
         label_sheets(),
         {{0, 0, Key::of(KeyKind::PgDn)}, {1, 0, Key::of(KeyKind::Esc)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        print::Preview pv = print::build_preview(c.doc);
        ASSERT_EQ(pv.pages.size(), 2u);
        auto t = open_window();
        auto clock = base::make_fixed_clock(*base::DateTime::parse_iso("2026-12-22T09:00"));
        Screen s(*t, *clock, 55, 161);
        WindowId main = s.define(WindowSpec{"tela", 55, 161, false, "", blue_colors()});
        s.activate(main);
        print::Printers printers({});
        size_t wait = 0;
        bool after = false;  // the preview has closed
        t->set_wait_hook([&](int64_t) {
            if (after) {
                // the caller's screen again: its grid, no page over it
                EXPECT_TRUE(t->screen().pictures().empty());
                EXPECT_EQ(misdrawn(*t), "");
                send(*t, Key::of(KeyKind::Enter));
                return;
            }
            ASSERT_LT(wait, c.steps.size());
            const Step& step = c.steps[wait++];
            SCOPED_TRACE("wait " + std::to_string(wait));
            const Canvas& canvas = t->screen();
            ASSERT_EQ(canvas.pictures().size(), 1u);
            EXPECT_TRUE(canvas.pictures()[0].source);
            EXPECT_NE(canvas.row_text(54).find("Pagina " + std::to_string(step.page + 1) + " de 2"),
                      std::string::npos);
            const print::Page& page = c.doc.pages[step.page];
            PageView v = page_view(*t, pv.pages[step.page], step.top, 0);
            QImage img = grab(*t);
            EXPECT_EQ(differs_from_print(*t, img, c.doc, step.page, v), "");
            // ink where the page has its first line, as the print has it
            ASSERT_FALSE(page.text.empty());
            const print::TextRun& run = page.text.front();
            double end = run.x + run.text.size() * print::kColumnEm * run.size;
            double d = darkness(img, v, run.x, run.y, end, run.y + run.size);
            if (step.top == 0) {
                EXPECT_GT(d, 0.05) << run.text;
                EXPECT_EQ(darkness(img, v, end + 20, run.y, end + 40, run.y + run.size), 0.0);
            }
            int bars = 0;  // bar codes wholly in sight
            for (const print::Bars& b : page.bars) {
                if ((b.y + b.height - v.y_pt) * v.scale >= v.h) continue;
                EXPECT_EQ(bars_seen(img, v, b), bars_printed(b.pattern));
                ++bars;
            }
            EXPECT_EQ(bars > 0, c.doc.labels);
            // under the page the grid stays the character preview's
            if (!c.doc.labels) {
                EXPECT_EQ(canvas.row_text(0), base::W(pv.pages[step.page].line(step.top)));
            }
            if (step.resize_w) t->widget()->resize(step.resize_w, step.resize_h);
            send(*t, step.then);
        });
        EXPECT_FALSE(
            output::preview(s, c.doc, printers, [](const print::PrinterInfo&) { return false; }));
        EXPECT_EQ(wait, c.steps.size());
        after = true;
        s.clear();
        s.say(5, 5, "DEPOIS DA PREVIA");
        s.wait_key();
    }
}
