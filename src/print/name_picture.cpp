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
    return base::Status::error(base::Code::IOError, "make picture", "", 0, why);
}

// `text` centred, as large as fits (60 % of the height, narrowed to 90 % of
// the width), in the current source colour.
void centred_text(cairo_t* cr, const std::string& t, int width, int height) {
    cairo_select_font_face(cr, "Liberation Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    double size = height * 0.6;
    cairo_set_font_size(cr, size);
    cairo_text_extents_t ext;
    cairo_text_extents(cr, t.c_str(), &ext);
    if (ext.width > width * 0.9 && ext.width > 0) {
        size *= width * 0.9 / ext.width;
        cairo_set_font_size(cr, size);
        cairo_text_extents(cr, t.c_str(), &ext);
    }
    cairo_move_to(cr, (width - ext.width) / 2 - ext.x_bearing,
                  (height - ext.height) / 2 - ext.y_bearing);
    cairo_show_text(cr, t.c_str());
}

void put16(std::string& out, unsigned v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void put32(std::string& out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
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
        cairo_set_source_rgb(cr.get(), 0.1, 0.1, 0.3);
        centred_text(cr.get(), std::string(text), width, height);
    }
    cairo_surface_flush(surface.get());
    const unsigned char* data = cairo_image_surface_get_data(surface.get());
    const int stride = cairo_image_surface_get_stride(surface.get());

    std::vector<unsigned char> row(static_cast<size_t>(width) * 3);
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

// The icon file (all numbers little-endian):
//   ICONDIR       reserved 0 (2 bytes), type 1 = icon (2), image count (2)
//   ICONDIRENTRY  width, height (1 byte each, 0 means 256), colour count 0,
//                 reserved 0, planes 1 (2), bits a pixel 32 (2), size of the
//                 image data (4), offset of the image data (4)
//   image         BITMAPINFOHEADER (40 bytes; its height is twice the
//                 image's: the colour rows and the mask rows), the pixels as
//                 B G R A bottom row first, then the AND mask, one bit a
//                 pixel, rows padded to 4 bytes (all 0: the alpha decides).
base::Result<std::string> name_icon(std::string_view text, int size) {
    if (size < 8 || size > 256) return failed("bad size");
    std::unique_ptr<cairo_surface_t, SurfaceDel> surface(
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return failed("no memory");
    {
        std::unique_ptr<cairo_t, CairoDel> cr(cairo_create(surface.get()));
        cairo_set_source_rgb(cr.get(), 0.1, 0.1, 0.3);
        cairo_paint(cr.get());
        cairo_set_source_rgb(cr.get(), 1, 1, 1);
        centred_text(cr.get(), std::string(text), size, size);
    }
    cairo_surface_flush(surface.get());
    const unsigned char* data = cairo_image_surface_get_data(surface.get());
    const int stride = cairo_image_surface_get_stride(surface.get());

    const uint32_t mask_row = static_cast<uint32_t>((size + 31) / 32 * 4);
    const uint32_t pixels = static_cast<uint32_t>(size * size * 4);
    const uint32_t image_size = 40 + pixels + mask_row * static_cast<uint32_t>(size);
    std::string out;
    put16(out, 0);
    put16(out, 1);
    put16(out, 1);
    out.push_back(static_cast<char>(size == 256 ? 0 : size));
    out.push_back(static_cast<char>(size == 256 ? 0 : size));
    out.push_back(0);
    out.push_back(0);
    put16(out, 1);
    put16(out, 32);
    put32(out, image_size);
    put32(out, 6 + 16);
    put32(out, 40);
    put32(out, static_cast<uint32_t>(size));
    put32(out, static_cast<uint32_t>(size * 2));
    put16(out, 1);
    put16(out, 32);
    put32(out, 0);  // no compression
    put32(out, pixels + mask_row * static_cast<uint32_t>(size));
    put32(out, 0);
    put32(out, 0);
    put32(out, 0);
    put32(out, 0);
    for (int y = size - 1; y >= 0; --y) {
        // The surface is opaque, so its premultiplied words are plain colours.
        const auto* px = reinterpret_cast<const uint32_t*>(data + y * stride);
        for (int x = 0; x < size; ++x) put32(out, px[x] | 0xFF000000u);
    }
    out.append(static_cast<size_t>(mask_row) * static_cast<size_t>(size), '\0');
    return out;
}

}  // namespace print
