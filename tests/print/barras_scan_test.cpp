// Patterns drawn as images and read back by zbarimg. A wrong module makes
// zbarimg find nothing rather than a wrong text, so a decode proves the
// symbol, check character included.
#include <cairo.h>
#include <gtest/gtest.h>

#include <string>

#include "barcode_probe.h"
#include "print/barras.h"

namespace {

constexpr int kPixelsPerModule = 3;
constexpr int kQuietModules = 12;
constexpr int kHeight = 90;

// Draws `pattern` with quiet zones into a PNG; false if it could not.
bool draw_png(const std::string& pattern, const std::string& file) {
    auto m = probe::modules(pattern);
    if (!m) return false;
    // The quiet zone is added on both sides: an EAN-13 of 95 modules gives (95 + 24) x 3 = 357
    // pixels. An empty pattern still gives a blank image.
    int width = (static_cast<int>(m->size()) + 2 * kQuietModules) * kPixelsPerModule;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, kHeight);
    cairo_t* cr = cairo_create(surface);
    // Module edges fall on whole pixels, and without smoothing every pixel is plain black or
    // white.
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_set_source_rgb(cr, 1, 1, 1);
    // A new RGB24 surface starts out black, so without this the bars would not show.
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    for (size_t i = 0; i < m->size(); ++i) {
        if ((*m)[i] != '1') continue;
        // The first module starts at pixel 36, right after the quiet zone. Neighbouring dark
        // modules touch and so form one wide bar.
        double x = (kQuietModules + static_cast<double>(i)) * kPixelsPerModule;
        cairo_rectangle(cr, x, 10, kPixelsPerModule, kHeight - 20);
    }
    cairo_fill(cr);
    cairo_destroy(cr);
    // Cairo keeps the first error in the surface, so a surface that could not be created also
    // fails here and needs no check of its own.
    bool ok = cairo_surface_write_to_png(surface, file.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return ok;
}

struct Scan {
    const char* what;
    std::string pattern;
    std::string decoded;  // zbarimg's "TYPE:text" line; empty: nothing must be found
};

}  // namespace

TEST(BarrasScan, ZbarimgReadsWhatWasEncoded) {
    // The encoder draws a wrong check digit as given, and the reader must then refuse the symbol.
    // Code 39 needs its asterisks from the caller and takes # for a blank, while Code 128 B drops
    // the \xE3 and both braces, leaving "Po doce".
    const Scan cases[] = {
        {"internal code of item 1", print::BarraEAN13("5000000001002"), "EAN-13:5000000001002"},
        {"internal code of item 4711", print::BarraEAN13("5000004711006"), "EAN-13:5000004711006"},
        {"EAN-13 with first digit 4", print::BarraEAN13("4006381333931"), "EAN-13:4006381333931"},
        {"EAN-13 drawn with a wrong check digit", print::BarraEAN13("5000000001003"), ""},
        {"EAN-8", print::BarraEAN8("96385074"), "EAN-8:96385074"},
        {"Code 39 with a blank", print::Barra39("*STOCK#42-A.$/+%*"), "CODE-39:STOCK 42-A.$/+%"},
        {"Code 39 without start and stop", print::Barra39("STOCK"), ""},
        {"Code 128 B", print::Barra128B("Item-4711 z!"), "CODE-128:Item-4711 z!"},
        {"Code 128 B leaving out bytes", print::Barra128B("P\xE3o {doce}"), "CODE-128:Po doce"},
        {"interleaved 2 of 5", print::Barra25i("12345678"), "I2/5:12345678"},
        {"interleaved 2 of 5, odd length", print::Barra25i("5"), "I2/5:05"},
    };
    probe::TempDir dir;
    int n = 0;
    for (const Scan& c : cases) {
        std::string file = (dir.path() / ("symbol" + std::to_string(n++) + ".png")).string();
        ASSERT_TRUE(draw_png(c.pattern, file)) << c.what;
        // The minimum length of 2 lets zbarimg accept the short symbol 05.
        probe::Ran ran = probe::run({"zbarimg", "--nodbus", "-q", "-Si25.min-length=2", file});
        if (c.decoded.empty()) {
            // Asking for exactly 4 keeps a zbarimg that could not be run from passing as nothing
            // found.
            EXPECT_EQ(ran.exit_code, 4) << c.what << ": " << ran.out;  // 4: nothing found
        } else {
            EXPECT_EQ(ran.exit_code, 0) << c.what;
            // Comparing the whole output also checks the symbology and that no second symbol was
            // read.
            EXPECT_EQ(ran.out, c.decoded + "\n") << c.what;
        }
    }
}
