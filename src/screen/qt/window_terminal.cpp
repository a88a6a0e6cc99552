#include "screen/qt/window_terminal.h"

#include <signal.h>

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFontMetrics>
#include <QIcon>
#include <QImageReader>
#include <QKeyEvent>
#include <QLibraryInfo>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QRegion>
#include <QTimer>
#include <QTranslator>
#include <QUrl>
#include <QWidget>
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>

#include "base/cp1252.h"

namespace screen {

namespace {

// Set by SIGHUP, SIGTERM or SIGINT; the next wait for input ends the run.
volatile sig_atomic_t g_stop_signal = 0;

// The desktop's keys that are one key of ours, as the tty's table maps the
// terminal's (the function keys, Ctrl and a letter and the text keys are
// taken apart in keyPressEvent).
constexpr std::pair<int, KeyKind> kNamedKeys[] = {
    {Qt::Key_Return, KeyKind::Enter},    {Qt::Key_Enter, KeyKind::Enter},
    {Qt::Key_Escape, KeyKind::Esc},      {Qt::Key_Tab, KeyKind::Tab},
    {Qt::Key_Backtab, KeyKind::BackTab}, {Qt::Key_Up, KeyKind::Up},
    {Qt::Key_Down, KeyKind::Down},       {Qt::Key_Left, KeyKind::Left},
    {Qt::Key_Right, KeyKind::Right},     {Qt::Key_Home, KeyKind::Home},
    {Qt::Key_End, KeyKind::End},         {Qt::Key_PageUp, KeyKind::PgUp},
    {Qt::Key_PageDown, KeyKind::PgDn},   {Qt::Key_Insert, KeyKind::Ins},
    {Qt::Key_Delete, KeyKind::Del},      {Qt::Key_Backspace, KeyKind::Backspace},
};

std::optional<KeyKind> named_key(int qt_key) {
    for (const auto& [qt, kind] : kNamedKeys)
        if (qt == qt_key) return kind;
    return std::nullopt;
}
constexpr std::array<int, 3> kStopSignals = {SIGHUP, SIGTERM, SIGINT};
struct sigaction g_old_actions[NSIG];

// Only stores the number: a signal handler may do very little, and neither Qt calls nor exceptions
// are among it.
extern "C" void on_window_stop_signal(int sig) {
    g_stop_signal = sig;
}

// The sixteen colours in the classic PC order (Color's order).
constexpr std::array<QRgb, 16> kPalette = {
    0xff000000, 0xff0000aa, 0xff00aa00, 0xff00aaaa, 0xffaa0000, 0xffaa00aa, 0xffaa5500, 0xffaaaaaa,
    0xff555555, 0xff5555ff, 0xff55ff55, 0xff55ffff, 0xffff5555, 0xffff55ff, 0xffffff55, 0xffffffff,
};

QColor qcolor(Color c) {
    // The mask keeps the index inside the table of sixteen.
    return QColor::fromRgb(kPalette[static_cast<size_t>(c) & 15]);
}

constexpr int kBlinkMs = 500;

// A file of the folder by name, whatever the case of its letters (users
// copy pictures from systems that do not keep case).
QString find_file(const std::filesystem::path& dir, const std::string& cp1252_name) {
    // An empty result means no such file; both callers test for it.
    if (cp1252_name.empty()) return {};
    QString name = QString::fromStdString(base::to_utf8(cp1252_name));
    // A picture is a file of the folder, never a path elsewhere.
    if (name.contains('/') || name == "." || name == "..") return {};
    QDir d(QString::fromStdString(dir.string()));
    // The exact spelling wins; the folder is searched without regard to case only when that fails.
    if (d.exists(name)) return d.filePath(name);
    for (const QString& e : d.entryList(QDir::Files | QDir::Hidden))
        if (e.compare(name, Qt::CaseInsensitive) == 0) return d.filePath(e);
    return {};
}

// The icon when the folder has none: an "E" on the screen's blue.
QIcon fallback_icon() {
    QPixmap pm(32, 32);
    pm.fill(qcolor(Color::Blue));
    QPainter p(&pm);
    QFont f("Liberation Mono");
    f.setPixelSize(26);
    f.setBold(true);
    p.setFont(f);
    p.setPen(qcolor(Color::White));
    p.drawText(pm.rect(), Qt::AlignCenter, "E");
    // The painter has to let go of the pixmap before the icon is made from it.
    p.end();
    return QIcon(pm);
}

}  // namespace

// The widget that draws the grid and collects input.
class GridWidget final : public QWidget {
  public:
    GridWidget(std::filesystem::path pictures, int rows, int cols)
        : pictures_(std::move(pictures)) {
        setFocusPolicy(Qt::StrongFocus);
        // Without tracking, Qt sends move events only while a button is held, and there would be
        // no hover keys.
        setMouseTracking(true);
        // Qt then no longer clears the widget before painting, so paintEvent() must fill all of
        // it, the margins included.
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAttribute(Qt::WA_InputMethodEnabled, false);
        // At least one cell, since relayout() divides by the numbers of rows and columns.
        canvas_ = Canvas(std::max(rows, 1), std::max(cols, 1));
        setMinimumSize(grid_cols(), grid_rows());
        blink_.setInterval(kBlinkMs);
        QObject::connect(&blink_, &QTimer::timeout, this, [this] {
            // The phase keeps changing even when nothing blinks, but a repaint is asked for only
            // when some cell does.
            blink_on_ = !blink_on_;
            if (has_blink_) update();
        });
        blink_.start();
        relayout();
    }

    // The grid is as large as the screen last presented.
    int grid_rows() const { return std::max(canvas_.rows(), 1); }
    // At least 1 even for an empty canvas, because relayout() and cell_at() work with these sizes.
    int grid_cols() const { return std::max(canvas_.cols(), 1); }

    void show_canvas(const Canvas& c, const Cursor& cur) {
        // Has to be compared before the copy, which overwrites the old size.
        const bool resized = c.rows() != canvas_.rows() || c.cols() != canvas_.cols();
        canvas_ = c;
        if (resized) {
            setMinimumSize(grid_cols(), grid_rows());
            relayout();
        }
        cursor_ = cur;
        // Drawn pictures of sources no longer on the screen are let go.
        std::erase_if(drawn_, [&](const auto& d) {
            return std::none_of(canvas_.pictures().begin(), canvas_.pictures().end(),
                                [&](const Picture& p) { return p.source.get() == d.first; });
        });
        has_blink_ = false;
        for (int r = 0; r < canvas_.rows() && !has_blink_; ++r)
            for (int col = 0; col < canvas_.cols(); ++col)
                if (canvas_.at(r, col).attr.blink) {
                    has_blink_ = true;
                    break;
                }
        // Only asks for a repaint; the painting happens when events are next processed.
        update();
    }

    const Canvas& canvas() const { return canvas_; }
    const Cursor& cursor() const { return cursor_; }
    int font_px() const { return font_.pixelSize(); }

    // Cell to window pixels: with cells 12 wide and a margin of 20, column 10 starts at 20 + 120 =
    // 140. The cell need not lie inside the grid.
    PixelRect cell(int r, int c) const { return PixelRect{ox_ + c * cw_, oy_ + r * ch_, cw_, ch_}; }

    std::deque<Key>& keys() { return keys_; }
    // The loop belongs to read_key() and lives for one turn of its wait, so the pointer must be
    // set back to null before that loop is destroyed.
    void set_waiting(QEventLoop* loop) { waiting_ = loop; }

  protected:
    bool event(QEvent* e) override {
        // Tab and Shift-Tab are keys of the screens, not focus moves.
        if (e->type() == QEvent::KeyPress) {
            // Called directly because QWidget::event() would use Tab and Shift-Tab to move the
            // focus.
            keyPressEvent(static_cast<QKeyEvent*>(e));
            return true;
        }
        return QWidget::event(e);
    }

    void closeEvent(QCloseEvent* e) override {
        // The close box does nothing while the program runs: the program is
        // left from its entry screen, where the exit step runs.
        e->ignore();
    }

    void resizeEvent(QResizeEvent*) override { relayout(); }

    void keyPressEvent(QKeyEvent* e) override {
        bool any = false;
        auto push = [&](const Key& k) {
            keys_.push_back(k);
            any = true;
        };
        const bool shift = e->modifiers() & Qt::ShiftModifier;
        const bool ctrl = e->modifiers() & Qt::ControlModifier;
        const int k = e->key();
        // Shift+Tab: some desktops send Backtab, others Tab with Shift.
        if (k == Qt::Key_Tab && shift) {
            push(Key::of(KeyKind::BackTab));
        } else if (std::optional<KeyKind> named = named_key(k)) {
            push(Key::of(*named));
        } else if (k >= Qt::Key_F1 && k <= Qt::Key_F12) {
            push(Key::function(k - Qt::Key_F1 + 1));
        } else if (ctrl && k >= Qt::Key_A && k <= Qt::Key_Z) {
            // As a raw terminal delivers it: Ctrl-C is byte 3 (Ctrl-I Tab,
            // Ctrl-M Enter, Ctrl-H Backspace).
            push(key_from_byte(static_cast<char>(k - Qt::Key_A + 1)));
        } else {
            for (char32_t cp : e->text().toUcs4()) {
                if (cp < 0x80) {
                    push(key_from_byte(static_cast<char>(cp)));
                    continue;
                }
                int b = base::byte_of(cp);
                if (b >= 0) push(Key::character(static_cast<char>(b)));
            }
        }
        if (any) wake();
        e->accept();
    }

    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() != Qt::LeftButton) return;
        int r = 0, c = 0;
        if (!cell_at(e->position(), r, c)) return;
        keys_.push_back(Key::click(r, c));
        wake();
    }

    void mouseMoveEvent(QMouseEvent* e) override {
        int r = 0, c = 0;
        if (!cell_at(e->position(), r, c)) return;
        // Many move events fall within one cell; one hover key is queued per cell entered.
        if (r == hover_row_ && c == hover_col_) return;
        hover_row_ = r;
        hover_col_ = c;
        keys_.push_back(Key::hover(r, c));
        wake();
    }

    // Forgets the cell, so coming back into the same one is reported again.
    void leaveEvent(QEvent*) override { hover_row_ = hover_col_ = -1; }

    // The order matters: cells first, then the pictures over them, then the cursor, so that it
    // stays visible on a picture.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // Covers the margins that are left when the window is no exact multiple of the grid.
        p.fillRect(rect(), qcolor(Color::Black));
        p.setFont(font_);
        // Lines grow with the cells: 1 pixel for cells up to 23 high, 2 from 24 on.
        const int line = std::max(1, ch_ / 12);
        for (int r = 0; r < canvas_.rows(); ++r) {
            for (int c = 0; c < canvas_.cols(); ++c) {
                const Cell& cell = canvas_.at(r, c);
                PixelRect px = this->cell(r, c);
                QRect box(px.x, px.y, px.w, px.h);
                p.fillRect(box, qcolor(cell.attr.bg));
                // The background is already painted, so in the off phase only the character
                // disappears.
                if (cell.attr.blink && !blink_on_) continue;
                if (cell.glyph != Glyph::None) {
                    draw_glyph(p, box, cell.glyph, qcolor(cell.attr.fg), line);
                    continue;
                }
                // The test below is on the code point and not the byte: byte 0x80 is the euro sign
                // in Windows-1252, U+20AC, and is drawn.
                char32_t cp = base::code_point(static_cast<unsigned char>(cell.ch));
                if (cp <= 0x20 || (cp >= 0x7f && cp <= 0xa0)) continue;  // blank or control
                p.setPen(qcolor(cell.attr.fg));
                // drawText clips to the cell, so a wide glyph never spills
                // into its neighbours.
                p.drawText(box, Qt::AlignHCenter | Qt::AlignVCenter, QString::fromUcs4(&cp, 1));
            }
        }
        draw_pictures(p);
        if (cursor_.visible && canvas_.inside(cursor_.row, cursor_.col)) {
            PixelRect px = cell(cursor_.row, cursor_.col);
            // The cursor is a bar along the bottom of the cell, a sixth of its height but at least
            // 2 pixels, in the cell's text colour.
            int h = std::max(2, ch_ / 6);
            p.fillRect(QRect(px.x, px.y + px.h - h, px.w, h),
                       qcolor(canvas_.at(cursor_.row, cursor_.col).attr.fg));
        }
    }

  private:
    void wake() {
        // Null while the program is not waiting; the key then stays queued and the next read_key()
        // finds it before it starts a loop.
        if (waiting_) waiting_->quit();
    }

    bool cell_at(QPointF pos, int& r, int& c) const {
        int x = static_cast<int>(pos.x()) - ox_, y = static_cast<int>(pos.y()) - oy_;
        // Must come before the division, which rounds towards zero: with cells 12 wide, x = -3
        // would give column 0 and a click in the margin would count.
        if (x < 0 || y < 0) return false;
        r = y / ch_;
        c = x / cw_;
        // Refuses the right and bottom margins, where the division gives a row or column past the
        // grid.
        return r < grid_rows() && c < grid_cols();
    }

    // Cell size from the window size; the largest font whose cell fits.
    void relayout() {
        // Whole pixels per cell, the rest split into margins: 1000 pixels for 80 columns give
        // cells of 12, with 40 left over and ox_ = 20.
        cw_ = std::max(1, width() / grid_cols());
        ch_ = std::max(1, height() / grid_rows());
        ox_ = (width() - cw_ * grid_cols()) / 2;
        oy_ = (height() - ch_ * grid_rows()) / 2;
        QFont f("Liberation Mono");
        f.setStyleHint(QFont::Monospace);
        f.setKerning(false);
        int px = ch_;
        for (; px > 1; --px) {
            f.setPixelSize(px);
            QFontMetrics fm(f);
            // Tries sizes from the cell's height downwards and stops at the first that fits. The
            // width has to fit exactly, while the height may exceed the cell by one pixel.
            if (fm.horizontalAdvance('W') <= cw_ && fm.height() <= ch_ + 1) break;
        }
        f.setPixelSize(std::max(px, 1));
        font_ = f;
        update();
    }

    static void draw_glyph(QPainter& p, const QRect& b, Glyph g, const QColor& colour, int line) {
        // The top left corner of the point where the strokes cross: in a cell 12 wide with lines
        // of 2, mx lies 5 pixels in.
        const int mx = b.x() + (b.width() - line) / 2, my = b.y() + (b.height() - line) / 2;
        const int right = b.x() + b.width(), bottom = b.y() + b.height();
        auto h = [&](int x0, int x1) { p.fillRect(QRect(x0, my, x1 - x0, line), colour); };
        auto v = [&](int y0, int y1) { p.fillRect(QRect(mx, y0, line, y1 - y0), colour); };
        switch (g) {
            case Glyph::HLine:
                h(b.x(), right);
                break;
            case Glyph::VLine:
                v(b.y(), bottom);
                break;
            case Glyph::TopLeft:
                h(mx, right);
                v(my, bottom);
                break;
            case Glyph::TopRight:
                // Runs to the far side of the vertical stroke, so that the corner is filled; mx
                // alone would leave a notch.
                h(b.x(), mx + line);
                v(my, bottom);
                break;
            case Glyph::BottomLeft:
                h(mx, right);
                v(b.y(), my + line);
                break;
            case Glyph::BottomRight:
                h(b.x(), mx + line);
                v(b.y(), my + line);
                break;
            case Glyph::None:
                break;
        }
    }

    const QImage& image(const std::string& file) {
        auto it = images_.find(file);
        // An unreadable file is kept as a null image, so it is not looked for again at every
        // repaint. Nothing drops an entry, so a file changed later is not picked up while the
        // window lives.
        if (it != images_.end()) return it->second;
        QImage img;
        QString path = find_file(pictures_, file);
        if (!path.isEmpty()) {
            QImageReader reader(path);
            // Applies the orientation stored in the picture, as cameras write it.
            reader.setAutoTransform(true);
            img = reader.read();
        }
        return images_.emplace(file, std::move(img)).first->second;
    }

    // What a picture source drew for a box of `size` pixels, drawn again
    // only when the box's size changes (the window was resized). On a
    // high-density screen the source draws the screen's own pixels.
    const QImage& drawn(const std::shared_ptr<const PictureSource>& source, QSize box) {
        const qreal ratio = devicePixelRatioF();
        // A box of 200 by 100 on a screen with ratio 2 is drawn with 400 by 200 pixels.
        const QSize size = (QSizeF(box) * ratio).toSize();
        Drawn& d = drawn_[source.get()];
        // A new entry has a null source and never matches. Comparing the size in device pixels
        // also catches a move to a screen with another ratio.
        if (d.source == source && d.size == size) return d.image;
        // Noted before drawing, so a source that draws nothing is not asked again until the size
        // changes.
        d.source = source;
        d.size = size;
        d.image = QImage();
        if (size.width() <= 0 || size.height() <= 0) return d.image;
        Raster r = source->draw(size.width(), size.height());
        // The copy below relies on exactly width times height pixels; anything else is treated as
        // nothing drawn.
        if (r.width <= 0 || r.height <= 0 ||
            r.pixels.size() != static_cast<size_t>(r.width) * static_cast<size_t>(r.height))
            return d.image;
        QImage img(r.width, r.height, QImage::Format_ARGB32_Premultiplied);
        // Pixels are taken over as they are, so the source has to deliver premultiplied ARGB, one
        // 32-bit value per pixel.
        for (int y = 0; y < r.height; ++y)
            std::memcpy(img.scanLine(y), &r.pixels[static_cast<size_t>(y) * r.width],
                        static_cast<size_t>(r.width) * sizeof(uint32_t));
        // Makes the image count in window units again, 400 pixels at ratio 2 as 200.
        img.setDevicePixelRatio(ratio);
        d.image = std::move(img);
        return d.image;
    }

    // Each picture over the cells that still belong to it; a picture whose
    // file cannot be read leaves its placeholder cells as they are. A
    // file's picture keeps its proportions, centred in its box; a source's
    // is drawn for the box's size and covers it.
    void draw_pictures(QPainter& p) {
        const auto& pics = canvas_.pictures();
        for (size_t k = 0; k < pics.size(); ++k) {
            const Rect& b = pics[k].box;
            const QSize box_size(b.cols * cw_, b.rows * ch_);
            const QImage& img =
                pics[k].source ? drawn(pics[k].source, box_size) : image(pics[k].file);
            if (img.isNull()) continue;
            // Cells carry the picture's place in the list plus one: the first picture is marked 1.
            const uint8_t id = static_cast<uint8_t>(k + 1);
            QRegion visible;
            for (int r = 0; r < canvas_.rows(); ++r) {
                int c = 0;
                while (c < canvas_.cols()) {
                    if (canvas_.at(r, c).picture != id) {
                        ++c;
                        continue;
                    }
                    // Neighbouring cells become one rectangle, which keeps the region small. Cells
                    // that no longer carry the number stay out of it, so what was written over the
                    // picture remains visible.
                    int start = c;
                    while (c < canvas_.cols() && canvas_.at(r, c).picture == id) ++c;
                    PixelRect a = cell(r, start);
                    visible += QRect(a.x, a.y, (c - start) * cw_, ch_);
                }
            }
            if (visible.isEmpty()) continue;
            PixelRect tl = cell(b.row, b.col);
            QRect area(QPoint(tl.x, tl.y), box_size);
            // The drawing below covers the whole box; the clip holds it to the picture's own
            // cells.
            p.setClipRegion(visible);
            if (pics[k].source) {
                // Where the source leaves the box transparent, the cells'
                // own background shows (the grid's text does not).
                for (int r = std::max(b.row, 0); r < std::min(b.row + b.rows, canvas_.rows()); ++r)
                    for (int c = std::max(b.col, 0); c < std::min(b.col + b.cols, canvas_.cols());
                         ++c) {
                        PixelRect px = cell(r, c);
                        p.fillRect(QRect(px.x, px.y, px.w, px.h), qcolor(canvas_.at(r, c).attr.bg));
                    }
                p.drawImage(area, img);
                p.setClipping(false);
                continue;
            }
            // The rest of the box is the colour of its first cell's background.
            QSize fit = img.size().scaled(area.size(), Qt::KeepAspectRatio);
            // An image of 400 by 400 in a box of 200 by 100 is fitted to 100 by 100 and moved 50
            // pixels to the right.
            QRect target(area.x() + (area.width() - fit.width()) / 2,
                         area.y() + (area.height() - fit.height()) / 2, fit.width(), fit.height());
            // The box may start outside the canvas, where there is no cell to take the colour
            // from.
            Color under =
                canvas_.inside(b.row, b.col) ? canvas_.at(b.row, b.col).attr.bg : Color::Black;
            p.fillRect(area, qcolor(under));
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawImage(target, img);
            // Otherwise the next picture's backgrounds and the cursor would be cut to this region.
            p.setClipping(false);
        }
    }

    std::filesystem::path pictures_;
    Canvas canvas_;
    Cursor cursor_;
    bool has_blink_ = false;
    bool blink_on_ = true;
    QTimer blink_;
    QFont font_;
    int cw_ = 8, ch_ = 16, ox_ = 0, oy_ = 0;
    // -1 stands for no cell, so the first move inside the grid is reported.
    int hover_row_ = -1, hover_col_ = -1;
    std::deque<Key> keys_;
    QEventLoop* waiting_ = nullptr;
    std::map<std::string, QImage> images_;  // by file name; a null image: unreadable
    struct Drawn {
        std::shared_ptr<const PictureSource> source;  // kept alive while it is drawn
        QSize size;
        QImage image;  // null: the source drew nothing
    };
    std::map<const PictureSource*, Drawn> drawn_;  // pictures of the screen's sources
};

class WindowTerminal::Impl {
  public:
    std::unique_ptr<QApplication> app;      // when this terminal made it
    std::unique_ptr<QTranslator> qt_texts;  // Qt's own dialogs in Portuguese (see qt_translation)
    std::unique_ptr<GridWidget> widget;
    std::function<void(int64_t)> hook;
    QElapsedTimer since_paint;
};

namespace {
int g_argc = 1;

// Qt's own texts (the print dialog's "Impressora", "Cópias", "Imprimir") in
// Brazilian Portuguese, as the screens are; in the system's language when
// the Portuguese file is not installed (Debian's qt6-translations-l10n).
// Null when neither is there: Qt then speaks English.
std::unique_ptr<QTranslator> qt_translation() {
    const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    auto t = std::make_unique<QTranslator>();
    if (!t->load(QLocale(QLocale::Portuguese, QLocale::Brazil), "qtbase", "_", dir) &&
        !t->load(QLocale::system(), "qtbase", "_", dir))
        return nullptr;
    QCoreApplication::installTranslator(t.get());
    return t;
}

char g_arg0[] = "zoze1vod";
char* g_argv[] = {g_arg0, nullptr};
}  // namespace

base::Result<std::unique_ptr<WindowTerminal>> WindowTerminal::open(const WindowOptions& o) {
    auto set = [](const char* v) {
        const char* s = std::getenv(v);
        return s && *s;
    };
    if (!QCoreApplication::instance() && !set("QT_QPA_PLATFORM") && !set("DISPLAY") &&
        !set("WAYLAND_DISPLAY"))
        return base::Status::error(base::Code::NotSupported, "open window", "", 0,
                                   "no desktop (neither DISPLAY nor WAYLAND_DISPLAY is set)");
    auto impl = std::make_unique<Impl>();
    if (!QCoreApplication::instance()) impl->app = std::make_unique<QApplication>(g_argc, g_argv);
    impl->qt_texts = qt_translation();
    impl->widget = std::make_unique<GridWidget>(o.pictures, o.rows, o.cols);
    QString icon = find_file(o.pictures, o.icon);
    QIcon ic = icon.isEmpty() ? QIcon() : QIcon(icon);
    impl->widget->setWindowIcon(ic.isNull() || ic.availableSizes().isEmpty() ? fallback_icon()
                                                                             : ic);
    if (o.maximised) {
        impl->widget->showMaximized();
    } else {
        impl->widget->resize(o.width, o.height);
        impl->widget->show();
    }
    impl->widget->activateWindow();
    impl->widget->setFocus();
    impl->since_paint.start();
    g_stop_signal = 0;
    for (int sig : kStopSignals) {
        struct sigaction sa;
        std::memset(&sa, 0, sizeof sa);
        sa.sa_handler = on_window_stop_signal;
        sigemptyset(&sa.sa_mask);
        ::sigaction(sig, &sa, &g_old_actions[sig]);
    }
    QCoreApplication::processEvents();
    return std::unique_ptr<WindowTerminal>(new WindowTerminal(std::move(impl)));
}

WindowTerminal::WindowTerminal(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

WindowTerminal::~WindowTerminal() {
    for (int sig : kStopSignals) ::sigaction(sig, &g_old_actions[sig], nullptr);
    impl_->widget.reset();
    impl_->qt_texts.reset();  // leaves the application's translators
    impl_->app.reset();
}

void WindowTerminal::present(const Canvas& s, const Cursor& cursor, const Rect&) {
    impl_->widget->show_canvas(s, cursor);
    // A long run without input (a reindex) still shows its progress; input
    // stays queued for the next wait.
    if (impl_->since_paint.elapsed() >= 50) {
        // Done at most every 50 ms, so that a run presenting many screens is not slowed by
        // painting each of them.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        impl_->since_paint.restart();
    }
}

std::optional<Key> WindowTerminal::read_key(int64_t timeout_ms, base::Clock& clock) {
    if (impl_->hook) impl_->hook(timeout_ms);
    GridWidget& w = *impl_->widget;
    return wait_for_key(timeout_ms, clock, g_stop_signal, [&](int slice) -> std::optional<Key> {
        if (w.keys().empty()) {
            // The desktop's events for at most `slice` ms; a key wakes the
            // loop at once.
            QEventLoop loop;
            QTimer timer;
            timer.setSingleShot(true);
            QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
            timer.start(slice);
            w.set_waiting(&loop);
            loop.exec();
            w.set_waiting(nullptr);
            impl_->since_paint.restart();
        }
        if (w.keys().empty()) return std::nullopt;
        Key k = w.keys().front();
        w.keys().pop_front();
        return k;
    });
}

void WindowTerminal::beep() {
    QApplication::beep();
}

void WindowTerminal::set_title(std::string_view cp1252) {
    impl_->widget->setWindowTitle(QString::fromStdString(base::to_utf8(cp1252)));
}

void WindowTerminal::open_url(std::string_view url) {
    // Qt's offscreen platform has no desktop to open it on.
    if (QGuiApplication::platformName() == "offscreen") return;
    // fromUserInput() also accepts an address without a scheme.
    QDesktopServices::openUrl(QUrl::fromUserInput(QString::fromStdString(base::to_utf8(url))));
}

bool WindowTerminal::stop_requested() const {
    return g_stop_signal != 0;
}

std::optional<PrinterDialogAnswer> WindowTerminal::printer_dialog(std::string_view preselect) {
    QPrinter printer;
    if (!preselect.empty())
        printer.setPrinterName(
            QString::fromUtf8(preselect.data(), static_cast<qsizetype>(preselect.size())));
    printer.setCopyCount(1);
    QPrintDialog dialog(&printer, impl_->widget.get());
    // These options are switched off because the answer carries just a printer and a number of
    // copies.
    dialog.setOption(QAbstractPrintDialog::PrintToFile, false);
    dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
    dialog.setOption(QAbstractPrintDialog::PrintCurrentPage, false);
    // A hang-up or termination ends this wait for input as it ends the
    // others: the dialog closes and the next wait throws InputEnded.
    QTimer stop;
    QObject::connect(&stop, &QTimer::timeout, &dialog, [&dialog] {
        if (g_stop_signal) dialog.reject();
    });
    stop.start(100);
    // exec() runs its own event loop, so the flag is tested again for a signal that came as the
    // dialog was accepted.
    const bool accepted = dialog.exec() == QDialog::Accepted && !g_stop_signal;
    impl_->widget->activateWindow();
    // The dialog took the focus; without this, keys might not reach the grid.
    impl_->widget->setFocus();
    // Any output format but the printer's own, such as a PDF file, counts as no choice, like a
    // cancelled dialog.
    if (!accepted || printer.printerName().isEmpty() ||
        printer.outputFormat() != QPrinter::NativeFormat)
        return std::nullopt;
    PrinterDialogAnswer a;
    a.printer = printer.printerName().toStdString();
    a.copies = std::max(1, printer.copyCount());
    return a;
}

QWidget* WindowTerminal::widget() {
    return impl_->widget.get();
}

// A reference to the widget's own copy: the next present() changes what it shows, and it ends with
// the terminal.
const Canvas& WindowTerminal::screen() const {
    return impl_->widget->canvas();
}

const Cursor& WindowTerminal::cursor() const {
    return impl_->widget->cursor();
}

PixelRect WindowTerminal::cell_pixels(int row, int col) const {
    return impl_->widget->cell(row, col);
}

int WindowTerminal::font_pixel_size() const {
    return impl_->widget->font_px();
}

// The hook runs at the start of each read_key(), before the queue is looked at, so keys it sends
// to the widget are taken by that same wait.
void WindowTerminal::set_wait_hook(std::function<void(int64_t)> hook) {
    impl_->hook = std::move(hook);
}

}  // namespace screen
