/*
 * Draws a text in dark blue on a white cairo image and packs the pixels as JPEG bytes in memory;
 * no file is written. name_picture_jpeg() checks the size, draws, flushes the surface so that its
 * pixels can be read directly, and hands them to encode(), which feeds libjpeg one RGB row at a
 * time. A refused size, a surface that cannot be made and a libjpeg fault come back as a status
 * from failed().
 */
#include "print/name_picture.h"

#include <cairo.h>
#include <jpeglib.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace print {

namespace {

struct SurfaceDel {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct CairoDel {
    void operator()(cairo_t* c) const { cairo_destroy(c); }
};

base::Status failed(const std::string& why) {
    return base::Status::error(base::Code::IOError, "make picture", "LOGOEMPR.JPG", 0, why);
}

// libjpeg reports a fault through a handler that must not return: it jumps
// back to the one setjmp in encode(), whose frame holds nothing with a
// destructor.
struct ErrorMgr {
    // Must stay the first member: libjpeg knows only the address of this part, and on_error()
    // casts it back to the whole ErrorMgr.
    jpeg_error_mgr pub;
    jmp_buf back;
};
[[noreturn]] void on_error(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<ErrorMgr*>(cinfo->err)->back, 1);
}
void on_message(j_common_ptr) {}

// RGB24 pixels (one native 32-bit word a pixel, 0x00RRGGBB) to JPEG bytes in
// a buffer of libjpeg's (freed by the caller); false on a fault. `row` holds
// width * 3 bytes.
bool encode(const unsigned char* data, int stride, int width, int height, unsigned char* row,
            unsigned char** out, unsigned long* out_size) {
    jpeg_compress_struct cinfo;
    ErrorMgr err;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = on_error;
    err.pub.output_message = on_message;
    // Gives 0 when first passed and 1 when on_error() jumps back, so a fault in a later libjpeg
    // call ends in this branch.
    if (setjmp(err.back)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, out, out_size);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // Needs in_color_space set already, and resets the other parameters, so the quality comes
    // after it.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 90, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        // The word 0x00112233 becomes the bytes 11 22 33; shifting the word keeps this right in
        // either byte order.
        const auto* px = reinterpret_cast<const uint32_t*>(data + cinfo.next_scanline * stride);
        for (int x = 0; x < width; ++x) {
            row[x * 3] = static_cast<unsigned char>(px[x] >> 16);
            row[x * 3 + 1] = static_cast<unsigned char>(px[x] >> 8);
            row[x * 3 + 2] = static_cast<unsigned char>(px[x]);
        }
        JSAMPROW r = row;
        jpeg_write_scanlines(&cinfo, &r, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

}  // namespace

base::Result<std::string> name_picture_jpeg(std::string_view text, int width, int height) {
    if (width < 8 || height < 8 || width > 4000 || height > 4000) return failed("bad size");
    std::unique_ptr<cairo_surface_t, SurfaceDel> surface(
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return failed("no memory");
    {
        std::unique_ptr<cairo_t, CairoDel> cr(cairo_create(surface.get()));
        cairo_set_source_rgb(cr.get(), 1, 1, 1);
        cairo_paint(cr.get());
        // cairo wants a terminated string, which a string_view need not be.
        const std::string t(text);
        cairo_select_font_face(cr.get(), "Liberation Sans", CAIRO_FONT_SLANT_NORMAL,
                               CAIRO_FONT_WEIGHT_BOLD);
        // As large as fits: 60 % of the height, narrowed to 90 % of the width.
        double size = height * 0.6;
        cairo_set_font_size(cr.get(), size);
        cairo_text_extents_t ext;
        cairo_text_extents(cr.get(), t.c_str(), &ext);
        // At 400 x 100 the size starts at 60. A text 720 wide is over the limit of 360, so the
        // size becomes 60 * 360 / 720 = 30, and the extents are measured again for the centring.
        if (ext.width > width * 0.9 && ext.width > 0) {
            size *= width * 0.9 / ext.width;
            cairo_set_font_size(cr.get(), size);
            cairo_text_extents(cr.get(), t.c_str(), &ext);
        }
        cairo_set_source_rgb(cr.get(), 0.1, 0.1, 0.3);
        // The bearings run from the pen position to the edge of the ink; taking them off centres
        // the ink itself.
        cairo_move_to(cr.get(), (width - ext.width) / 2 - ext.x_bearing,
                      (height - ext.height) / 2 - ext.y_bearing);
        cairo_show_text(cr.get(), t.c_str());
    }
    cairo_surface_flush(surface.get());
    const unsigned char* data = cairo_image_surface_get_data(surface.get());
    const int stride = cairo_image_surface_get_stride(surface.get());

    std::vector<unsigned char> row(static_cast<size_t>(width) * 3);
    // Null makes jpeg_mem_dest() allocate the buffer with malloc, hence the std::free below.
    unsigned char* out = nullptr;
    unsigned long out_size = 0;
    const bool ok = encode(data, stride, width, height, row.data(), &out, &out_size);
    std::string bytes;
    if (out) {
        if (ok) bytes.assign(reinterpret_cast<const char*>(out), out_size);
        std::free(out);
    }
    if (!ok || bytes.empty()) return failed("the JPEG encoder failed");
    return bytes;
}

}  // namespace print
