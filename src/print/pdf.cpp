/*
 * Draws the page model through cairo, either as a PDF streamed to a sink or as pixels of one page.
 * PdfWriter sets up its surface, font and glyph table in the constructor, draws with page() and
 * closes with finish(); render_pdf() runs that sequence over a whole document and collects the
 * bytes. Cairo's output passes through to_sink(), which shares State::status with the writer, so a
 * failing sink stops the calls after it. render_page_raster() keeps no state: it checks its
 * arguments, lets paint_page() draw on an image surface and copies the rows out. Both routes use
 * the same glyph table and the same text and bar drawing, which keeps their geometry equal.
 */
#include "print/pdf.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <jpeglib.h>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstring>
#include <map>
#include <memory>

#include "base/cp1252.h"
#include "print/font.h"

namespace print {

namespace {

// Pictures above this many pixels are not decoded into a surface (the
// surface only gives the PDF its size; the JPEG bytes are what is stored).
constexpr long long kMaxImagePixels = 16LL * 1024 * 1024;

// Cairo objects are reference counted, so these deleters give up one reference. A surface or face
// that a context still uses lives on until the context is destroyed too.
struct SurfaceDel {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct CairoDel {
    void operator()(cairo_t* c) const { cairo_destroy(c); }
};
struct FaceDel {
    void operator()(cairo_font_face_t* f) const { cairo_font_face_destroy(f); }
};
using SurfacePtr = std::unique_ptr<cairo_surface_t, SurfaceDel>;

// Glyph index and UTF-8 of every Windows-1252 byte in the grid font (index
// -1: blank or control byte, nothing to draw).
struct GlyphTable {
    std::array<long, 256> index;
    std::array<std::string, 256> utf8;
};

// Looks the glyphs up through the context's current scaled font, so the font face must be set on
// `cr` first. Glyph indices belong to the face and not to the size, which lets one table serve
// runs of every size.
GlyphTable glyph_table(cairo_t* cr) {
    GlyphTable t;
    t.index.fill(-1);
    cairo_scaled_font_t* sf = cairo_get_scaled_font(cr);
    for (int b = 0x21; b < 256; ++b) {
        if (b == 0x7F) continue;
        std::string one(1, static_cast<char>(b));
        t.utf8[b] = base::to_utf8(one);
        cairo_glyph_t* glyphs = nullptr;
        int n = 0;
        // A byte counts as drawable only if it gives exactly one glyph. Otherwise its index stays
        // -1 and draw_text() leaves the cell empty without moving the characters after it.
        if (cairo_scaled_font_text_to_glyphs(sf, 0, 0, t.utf8[b].data(),
                                             static_cast<int>(t.utf8[b].size()), &glyphs, &n,
                                             nullptr, nullptr, nullptr) == CAIRO_STATUS_SUCCESS &&
            n == 1)
            t.index[b] = static_cast<long>(glyphs[0].index);
        // `glyphs` went in as null, so cairo allocated the array itself and each pass has to free
        // it.
        cairo_glyph_free(glyphs);
    }
    return t;
}

// Draws what draw_text() has collected in one call and empties the three buffers, which keep their
// capacity for the next batch. The clusters tie UTF-8 bytes to glyphs, which makes the text
// searchable. Together they must cover all of `utf8` and all of `glyphs`, or cairo rejects the
// call, so the three are filled and cleared together.
void flush_text(cairo_t* cr, double size, std::vector<cairo_glyph_t>& glyphs,
                std::vector<cairo_text_cluster_t>& clusters, std::string& utf8) {
    if (!glyphs.empty()) {
        cairo_set_font_size(cr, size);
        cairo_show_text_glyphs(cr, utf8.data(), static_cast<int>(utf8.size()), glyphs.data(),
                               static_cast<int>(glyphs.size()), clusters.data(),
                               static_cast<int>(clusters.size()), cairo_text_cluster_flags_t(0));
    }
    glyphs.clear();
    clusters.clear();
    utf8.clear();
}

// Only queues glyphs: runs of one size in a row share a batch, and a change of size flushes the
// batch before it. The caller must call flush_text() after the last run, or that batch is never
// drawn.
void draw_text(cairo_t* cr, const TextRun& run, const GlyphTable& glyph, double dx, double dy,
               std::vector<cairo_glyph_t>& glyphs, std::vector<cairo_text_cluster_t>& clusters,
               std::string& utf8, double& pending_size) {
    if (run.size != pending_size) {
        flush_text(cr, pending_size, glyphs, clusters, utf8);
        pending_size = run.size;
    }
    double pitch = kColumnEm * run.size;
    // Cairo places glyphs by their baseline while a run gives the top of its row. At size 10 the
    // baseline lies 8.325 pt below run.y.
    double base = run.y + kBaselineEm * run.size + dy;
    for (size_t i = 0; i < run.text.size(); ++i) {
        auto b = static_cast<unsigned char>(run.text[i]);
        // A blank needs no glyph and no advance, because each position is worked out from `i`. At
        // size 10 the pitch is 6 pt, so the character with i = 3 stands at run.x + 18 whatever
        // came before it.
        if (glyph.index[b] < 0) continue;
        const std::string& ch = glyph.utf8[b];
        utf8 += ch;
        glyphs.push_back(
            {static_cast<unsigned long>(glyph.index[b]), run.x + dx + pitch * i, base});
        // One cluster a character: its UTF-8 length and one glyph. An "A" counts 1 byte, a euro
        // sign 3.
        clusters.push_back({static_cast<int>(ch.size()), 1});
    }
}

// Neighbouring letters of the same kind are added up first, so a wide bar is one rectangle without
// inner edges. "FMf" with module 2 gives a bar 6 pt wide and then a space of 2 pt. The bars take
// the context's current source colour, so callers set black beforehand.
void draw_bars(cairo_t* cr, const Bars& b, double dx, double dy) {
    double x = b.x + dx;
    size_t i = 0;
    const std::string& p = b.pattern;
    while (i < p.size()) {
        bool bar = p[i] >= 'A' && p[i] <= 'Z';
        int modules = 0;
        size_t j = i;
        while (j < p.size() && (p[j] >= 'A' && p[j] <= 'Z') == bar) {
            std::string one(1, p[j]);
            int m = pattern_modules(one);
            if (m < 0) return;  // not a pattern: draw nothing rather than a wrong symbol
            modules += m;
            ++j;
        }
        // Spaces advance x just as bars do but add no rectangle.
        double w = modules * b.module;
        if (bar) cairo_rectangle(cr, x, b.y + dy, w, b.height);
        x += w;
        i = j;
    }
    cairo_fill(cr);
}

}  // namespace

namespace {

// Finds the first pattern that pattern_modules() refuses. It runs before any drawing, so a refused
// page leaves no marks on the surface.
base::Status bad_pattern(const Page& page, const char* op) {
    for (const Bars& b : page.bars)
        if (pattern_modules(b.pattern) < 0)
            return base::Status::error(base::Code::InvalidArgument, op, {}, 0,
                                       "not a bar pattern: " + b.pattern);
    return base::Status::ok();
}

}  // namespace

// Cairo holds the address of this object as the closure of to_sink(), so it lives on the heap and
// never moves. Members are destroyed in reverse order: sink and status stand before the surface
// because releasing the surface may still call to_sink(), which uses both.
struct PdfWriter::State {
    Sink sink;
    base::Status status;  // ok until the first fault
    PdfOptions options;
    RenderInfo info;
    SurfacePtr surface;
    std::unique_ptr<cairo_t, CairoDel> cr;
    std::unique_ptr<cairo_font_face_t, FaceDel> face;
    GlyphTable glyph;
    // Each picture's surface, made once for the whole document; the entry
    // keeps its picture alive, so no later picture can take its address.
    std::map<const Jpeg*, std::pair<std::shared_ptr<const Jpeg>, SurfacePtr>> pictures;
    // One warning stands for the whole document, however many pictures fail.
    bool warned_picture = false;
    // Text buffers for draw_text() and flush_text(), kept here so that their memory is reused from
    // page to page. They are empty between pages.
    std::vector<cairo_glyph_t> glyphs;
    std::vector<cairo_text_cluster_t> clusters;
    std::string utf8;
    size_t pages = 0;
    bool finished = false;
};

namespace {

// Cairo calls this whenever it has bytes to write. After the first failure the sink is not called
// again, and the sink's own status is kept because cairo can only carry a plain write error.
cairo_status_t to_sink(void* closure, const unsigned char* data, unsigned int length) {
    auto* st = static_cast<PdfWriter::State*>(closure);
    if (!st->status) return CAIRO_STATUS_WRITE_ERROR;
    st->status = st->sink(reinterpret_cast<const char*>(data), length);
    return st->status ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_WRITE_ERROR;
}

}  // namespace

// When it fails, the surface and context stay null and the fault stays in State::status. page()
// and finish() therefore test the status before they touch either.
PdfWriter::PdfWriter(const Document& header, const PdfOptions& options, Sink sink)
    : st_(std::make_unique<State>()) {
    State& s = *st_;
    s.sink = std::move(sink);
    s.options = options;
    FontMatch fm = match_grid_font();
    s.info.font_family = fm.family;
    s.info.metric_compatible = fm.metric_compatible;
    if (!fm.metric_compatible)
        s.info.warnings.push_back("the font found for \"Courier New\" is \"" + fm.family +
                                  "\", which has other metrics; install fonts-liberation");
    // Written as a negated "greater than zero" so that a NaN size is refused as well.
    if (!(header.paper.width_pt > 0 && header.paper.height_pt > 0)) {
        s.status =
            base::Status::error(base::Code::InvalidArgument, "render pdf", {}, 0, "no paper size");
        return;
    }
    s.surface.reset(cairo_pdf_surface_create_for_stream(to_sink, &s, header.paper.width_pt,
                                                        header.paper.height_pt));
    cairo_pdf_surface_set_metadata(s.surface.get(), CAIRO_PDF_METADATA_CREATOR, "zoze1vod");
    s.cr.reset(cairo_create(s.surface.get()));
    s.face.reset(cairo_toy_font_face_create(kGridFontFamily, CAIRO_FONT_SLANT_NORMAL,
                                            CAIRO_FONT_WEIGHT_NORMAL));
    cairo_set_font_face(s.cr.get(), s.face.get());
    // This size only serves the table lookup below; flush_text() sets the real size before each
    // batch.
    cairo_set_font_size(s.cr.get(), 10);
    s.glyph = glyph_table(s.cr.get());
}

PdfWriter::~PdfWriter() {
    // An unfinished document is dropped: nothing more reaches the sink.
    if (st_ && !st_->finished && st_->surface) {
        // Finishing the surface makes cairo write the rest of the file. With an error status set
        // first, to_sink() refuses those bytes and the sink, which may refer to things already
        // gone, is not called.
        st_->status = base::Status::error(base::Code::IOError, "render pdf", {}, 0, "abandoned");
        st_->cr.reset();
        cairo_surface_finish(st_->surface.get());
    }
}

const RenderInfo& PdfWriter::info() const {
    return st_->info;
}

// Paints in layers: pictures, then rectangles, bars and text, so text ends up on top. The offset
// from the options is added to every item.
base::Status PdfWriter::page(const Page& page) {
    State& s = *st_;
    if (!s.status) return s.status;
    if (s.finished)
        return base::Status::error(base::Code::InvalidArgument, "render pdf", {}, 0,
                                   "the document is finished");
    if (base::Status bad = bad_pattern(page, "render pdf"); !bad) return bad;
    cairo_t* cr = s.cr.get();
    const double dx = s.options.offset_x, dy = s.options.offset_y;
    for (const Image& im : page.images) {
        const Jpeg* j = im.jpeg.get();
        if (j == nullptr || im.w <= 0 || im.h <= 0) continue;
        auto it = s.pictures.find(j);
        // The first use of a picture makes its entry, even when no surface could be made. A null
        // entry is remembered, so the attempt isn't repeated on later pages.
        if (it == s.pictures.end()) {
            SurfacePtr ps;
            if (j->width_px > 0 && j->height_px > 0 &&
                static_cast<long long>(j->width_px) * j->height_px <= kMaxImagePixels) {
                // The surface allocates 4 bytes a pixel although its pixels are not used, hence
                // the limit: 4096 x 4096 pixels just pass and take 64 MiB.
                ps.reset(cairo_image_surface_create(CAIRO_FORMAT_RGB24, j->width_px, j->height_px));
                // The surface's pixels are never drawn: with the JPEG
                // attached as mime data the PDF stores the file itself.
                auto* copy = new std::string(j->bytes);
                // Cairo keeps the pointer and doesn't copy the bytes, so it gets a heap copy
                // together with the callback that deletes it once the surface lets go.
                cairo_surface_set_mime_data(
                    ps.get(), CAIRO_MIME_TYPE_JPEG,
                    reinterpret_cast<const unsigned char*>(copy->data()), copy->size(),
                    [](void* p) { delete static_cast<std::string*>(p); }, copy);
            }
            // Cairo reports failure with a surface in an error state and not with null. Turning
            // that into null leaves one case to test below.
            if (ps && cairo_surface_status(ps.get()) != CAIRO_STATUS_SUCCESS) ps.reset();
            if (!ps && !s.warned_picture) {
                s.info.warnings.push_back("picture " + j->name + " could not be placed");
                s.warned_picture = true;
            }
            it = s.pictures.emplace(j, std::make_pair(im.jpeg, std::move(ps))).first;
        }
        if (!it->second.second) continue;
        // cairo names a picture in the page's resources once per use, so a
        // picture used again on the page (every label of a sheet) would
        // repeat its key there. Each such use is its own group instead,
        // which names the picture once; the picture itself is stored once.
        const bool again = std::count_if(page.images.begin(), page.images.end(),
                                         [j](const Image& o) { return o.jpeg.get() == j; }) > 1;
        if (again) cairo_push_group(cr);
        cairo_save(cr);
        // Moving before scaling keeps the position in points. The scale then maps picture pixels
        // to the box: 600 px in a box 150 pt wide gives 0.25. A surface exists only for pixel
        // sizes above zero, so neither division meets a zero.
        cairo_translate(cr, im.x + dx, im.y + dy);
        cairo_scale(cr, im.w / j->width_px, im.h / j->height_px);
        cairo_set_source_surface(cr, it->second.second.get(), 0, 0);
        cairo_paint(cr);
        cairo_restore(cr);
        if (again) {
            // The group becomes the source and is painted back at its own place, with no further
            // offset.
            cairo_pop_group_to_source(cr);
            cairo_paint(cr);
        }
    }
    // The picture code can leave a group as the source, so black has to be set after it for
    // everything that follows.
    cairo_set_source_rgb(cr, 0, 0, 0);
    // All rectangles go into one path and one fill. Under cairo's default winding rule,
    // overlapping ones of positive size stay filled.
    for (const Rect& r : page.rects) cairo_rectangle(cr, r.x + dx, r.y + dy, r.w, r.h);
    cairo_fill(cr);
    for (const Bars& b : page.bars) draw_bars(cr, b, dx, dy);
    // Zero is no real text size, so the first run sets its own; the flush this causes finds empty
    // buffers and draws nothing.
    double pending_size = 0;
    for (const TextRun& run : page.text)
        draw_text(cr, run, s.glyph, dx, dy, s.glyphs, s.clusters, s.utf8, pending_size);
    flush_text(cr, pending_size, s.glyphs, s.clusters, s.utf8);
    // Ends this page on the surface; without it the next page would be drawn over this one.
    cairo_show_page(cr);
    ++s.pages;
    // Cairo may have called to_sink() while drawing, so a sink failure can show up here. Bytes
    // that cairo still holds back report theirs from a later call.
    return s.status;
}

// Calling it again after a success returns ok and writes nothing. A document without pages is
// refused and stays unfinished, so the destructor then drops it.
base::Status PdfWriter::finish() {
    State& s = *st_;
    if (!s.status) return s.status;
    if (s.finished) return base::Status::ok();
    if (s.pages == 0)
        return base::Status::error(base::Code::InvalidArgument, "render pdf", {}, 0,
                                   "the document has no pages");
    // Set before the surface is closed, so that the destructor doesn't close it a second time,
    // even when the closing below fails.
    s.finished = true;
    s.cr.reset();
    cairo_surface_finish(s.surface.get());
    // Closing the surface sends the last bytes through to_sink(), so the status is read again. The
    // sink's own error comes before cairo's, which would only say that writing failed.
    if (!s.status) return s.status;
    cairo_status_t cs = cairo_surface_status(s.surface.get());
    if (cs != CAIRO_STATUS_SUCCESS)
        return base::Status::error(base::Code::IOError, "render pdf", {}, 0,
                                   cairo_status_to_string(cs));
    return base::Status::ok();
}

// Checks the paper and every bar pattern before a writer exists, so a bad last page costs no
// drawing. `info` is left untouched by these early returns, but is filled when drawing fails
// later.
base::Result<std::string> render_pdf(const Document& doc, const PdfOptions& options,
                                     RenderInfo* info) {
    if (doc.pages.empty())
        return base::Status::error(base::Code::InvalidArgument, "render pdf", {}, 0,
                                   "the document has no pages");
    if (!(doc.paper.width_pt > 0 && doc.paper.height_pt > 0))
        return base::Status::error(base::Code::InvalidArgument, "render pdf", {}, 0,
                                   "no paper size");
    for (const Page& page : doc.pages)
        if (base::Status bad = bad_pattern(page, "render pdf"); !bad) return bad;
    // Declared before the writer so that it outlives the sink, which appends to it by reference.
    std::string out;
    PdfWriter w(doc, options, [&out](const char* data, size_t n) {
        out.append(data, n);
        return base::Status::ok();
    });
    base::Status s;
    for (size_t i = 0; s && i < doc.pages.size(); ++i) s = w.page(doc.pages[i]);
    if (s) s = w.finish();
    if (info) *info = w.info();
    if (!s) return s;
    return out;
}

namespace {

// The index counts from 0 and the message from 1: index 3 in a document of three pages gives "no
// page 4". The negated comparisons also refuse NaN. A scale of 8 is still allowed and equals 576
// pixels an inch.
base::Status check_page(const Document& doc, size_t index, double scale) {
    if (index >= doc.pages.size())
        return base::Status::error(base::Code::InvalidArgument, "render page", {}, 0,
                                   "no page " + std::to_string(index + 1));
    if (!(doc.paper.width_pt > 0 && doc.paper.height_pt > 0) || !(scale > 0) || scale > 8)
        return base::Status::error(base::Code::InvalidArgument, "render page", {}, 0,
                                   "no paper size or scale");
    for (const Bars& b : doc.pages[index].bars)
        if (pattern_modules(b.pattern) < 0)
            return base::Status::error(base::Code::InvalidArgument, "render page", {}, 0,
                                       "not a bar pattern: " + b.pattern);
    return base::Status::ok();
}

// libjpeg reports a fault through a handler that must not return: it jumps
// back to the one setjmp in decode_into(), whose frame holds nothing with a
// destructor.
struct JpegErrors {
    // Must stay the first member: on_jpeg_error() casts libjpeg's pointer to this field back to
    // the whole struct.
    jpeg_error_mgr pub;
    jmp_buf back;
};
[[noreturn]] void on_jpeg_error(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<JpegErrors*>(cinfo->err)->back, 1);
}
// Replaces libjpeg's default, which prints messages to stderr.
void on_jpeg_message(j_common_ptr) {}

// A grey or colour JPEG of `width` x `height` pixels into RGB24 pixels
// (`data`, `stride` bytes a row); `row` holds width * 3 bytes. False on a
// fault or another size than its header said.
bool decode_into(const std::string& bytes, int width, int height, unsigned char* data, int stride,
                 unsigned char* row) {
    jpeg_decompress_struct cinfo;
    JpegErrors err;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = on_jpeg_error;
    err.pub.output_message = on_jpeg_message;
    // Stands before jpeg_create_decompress() because libjpeg may report a fault from any call, and
    // on_jpeg_error() needs a place to jump to.
    if (setjmp(err.back)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.data()),
                 static_cast<unsigned long>(bytes.size()));
    // The caller sized the pixel buffer and `row` from `width` and `height`, so a file with other
    // dimensions would write past them. Four-component pictures are turned away here too.
    if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK ||
        static_cast<int>(cinfo.image_width) != width ||
        static_cast<int>(cinfo.image_height) != height ||
        (cinfo.num_components != 1 && cinfo.num_components != 3)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    // Has libjpeg expand grey to three equal components, so the loop below reads 3 bytes a pixel
    // for either kind.
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    while (cinfo.output_scanline < cinfo.output_height) {
        // Cairo's RGB24 is one native 32-bit word a pixel with its top byte unused; here that byte
        // is ff. The bytes 10 20 30 (hex) become 0xff102030.
        auto* px = reinterpret_cast<uint32_t*>(
            data + static_cast<ptrdiff_t>(cinfo.output_scanline) * stride);
        JSAMPROW r = row;
        jpeg_read_scanlines(&cinfo, &r, 1);
        for (int x = 0; x < width; ++x)
            px[x] = 0xff000000u | (uint32_t{row[x * 3]} << 16) | (uint32_t{row[x * 3 + 1]} << 8) |
                    row[x * 3 + 2];
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

// A picture's pixels; null when it cannot be decoded here (CMYK, too
// large, damaged), and its place is shaded as in the character preview.
SurfacePtr decode_jpeg(const Jpeg& j) {
    if (j.width_px <= 0 || j.height_px <= 0 ||
        static_cast<long long>(j.width_px) * j.height_px > kMaxImagePixels)
        return nullptr;
    SurfacePtr s(cairo_image_surface_create(CAIRO_FORMAT_RGB24, j.width_px, j.height_px));
    if (cairo_surface_status(s.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
    // Cairo wants a flush before its pixels are written directly and mark_dirty() afterwards, or
    // it may go on using what it had cached.
    cairo_surface_flush(s.get());
    // Allocated here and not in decode_into(), because a longjmp there would skip the vector's
    // destructor.
    std::vector<unsigned char> row(static_cast<size_t>(j.width_px) * 3);
    if (!decode_into(j.bytes, j.width_px, j.height_px, cairo_image_surface_get_data(s.get()),
                     cairo_image_surface_get_stride(s.get()), row.data()))
        return nullptr;
    cairo_surface_mark_dirty(s.get());
    return s;
}

// Page `index` on an image surface whose pixel (0, 0) is the paper's point
// (x_pt, y_pt) at `scale` pixels a point; the surface starts transparent.
void paint_page(cairo_surface_t* surface, const Document& doc, size_t index, double x_pt,
                double y_pt, double scale) {
    const Page& page = doc.pages[index];
    std::unique_ptr<cairo_t, CairoDel> cr(cairo_create(surface));
    // The calls apply to coordinates in reverse: first the shift, then the scale. With x_pt = 100
    // and scale = 2, the paper's point 110 lands on pixel 20.
    cairo_scale(cr.get(), scale, scale);
    cairo_translate(cr.get(), -x_pt, -y_pt);
    // The clip holds for all that follows, so the white and anything that overhangs the paper stop
    // at its edge.
    cairo_rectangle(cr.get(), 0, 0, doc.paper.width_pt, doc.paper.height_pt);
    cairo_clip(cr.get());
    cairo_set_source_rgb(cr.get(), 1, 1, 1);
    cairo_paint(cr.get());
    std::unique_ptr<cairo_font_face_t, FaceDel> face(cairo_toy_font_face_create(
        kGridFontFamily, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL));
    cairo_set_font_face(cr.get(), face.get());
    cairo_set_font_size(cr.get(), 10);
    GlyphTable glyph = glyph_table(cr.get());
    // Pictures as the PDF stores them, each decoded once (a label sheet
    // repeats one picture on every label).
    std::map<const Jpeg*, SurfacePtr> decoded;
    for (const Image& im : page.images) {
        const Jpeg* j = im.jpeg.get();
        if (!(im.w > 0 && im.h > 0)) continue;
        auto it = decoded.find(j);
        // A failed decode is stored as null and not tried again. A null picture gets a null entry
        // too, so both end as the grey box.
        if (it == decoded.end()) it = decoded.emplace(j, j ? decode_jpeg(*j) : nullptr).first;
        cairo_save(cr.get());
        if (it->second) {
            cairo_translate(cr.get(), im.x, im.y);
            cairo_scale(cr.get(), im.w / j->width_px, im.h / j->height_px);
            cairo_set_source_surface(cr.get(), it->second.get(), 0, 0);
            cairo_paint(cr.get());
        } else {
            cairo_set_source_rgb(cr.get(), 0.8, 0.8, 0.8);
            cairo_rectangle(cr.get(), im.x, im.y, im.w, im.h);
            cairo_fill(cr.get());
        }
        cairo_restore(cr.get());
    }
    // The restore above brings back the white used for the paper, so black is set anew.
    cairo_set_source_rgb(cr.get(), 0, 0, 0);
    for (const Rect& r : page.rects) cairo_rectangle(cr.get(), r.x, r.y, r.w, r.h);
    cairo_fill(cr.get());
    for (const Bars& b : page.bars) draw_bars(cr.get(), b, 0, 0);
    std::vector<cairo_glyph_t> glyphs;
    std::vector<cairo_text_cluster_t> clusters;
    std::string utf8;
    double pending_size = 0;
    for (const TextRun& run : page.text)
        draw_text(cr.get(), run, glyph, 0, 0, glyphs, clusters, utf8, pending_size);
    flush_text(cr.get(), pending_size, glyphs, clusters, utf8);
    // The context is released before the flush, so the caller can read finished pixels.
    cr.reset();
    cairo_surface_flush(surface);
}

}  // namespace

// The side limit bounds memory: 8192 x 8192 pixels of 4 bytes are 256 MiB, held twice while the
// rows are copied from the surface to the result.
base::Result<PageRaster> render_page_raster(const Document& doc, size_t index, double x_pt,
                                            double y_pt, double scale, int width, int height) {
    if (base::Status s = check_page(doc, index, scale); !s) return s;
    constexpr int kMaxSide = 8192;
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide)
        return base::Status::error(
            base::Code::InvalidArgument, "render page", {}, 0,
            "raster size " + std::to_string(width) + " x " + std::to_string(height));
    // ARGB32 rather than RGB24, because the area around the paper has to stay transparent.
    SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
    if (cairo_status_t st = cairo_surface_status(surface.get()); st != CAIRO_STATUS_SUCCESS)
        return base::Status::error(base::Code::IOError, "render page", {}, 0,
                                   cairo_status_to_string(st));
    paint_page(surface.get(), doc, index, x_pt, y_pt, scale);
    PageRaster out;
    out.width = width;
    out.height = height;
    out.pixels.resize(static_cast<size_t>(width) * height);
    // cairo's ARGB32 is premultiplied 0xAARRGGBB in native byte order, the
    // raster's own layout; rows may be padded.
    const unsigned char* data = cairo_image_surface_get_data(surface.get());
    const int stride = cairo_image_surface_get_stride(surface.get());
    for (int y = 0; y < height; ++y)
        std::memcpy(&out.pixels[static_cast<size_t>(y) * width],
                    data + static_cast<ptrdiff_t>(y) * stride,
                    static_cast<size_t>(width) * sizeof(uint32_t));
    return out;
}

}  // namespace print
