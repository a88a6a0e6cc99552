// The picture of a name: a JPEG of the asked size, white around dark text.
#include "print/name_picture.h"

#include <gtest/gtest.h>
#include <jpeglib.h>

#include <vector>

namespace {

// Decodes with libjpeg: width, height, components and the grey level of
// every pixel (0 dark .. 255 white).
struct Decoded {
    int width = 0, height = 0, components = 0;
    std::vector<int> grey;
};
Decoded decode(const std::string& bytes) {
    Decoded d;
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    jpeg_read_header(&cinfo, TRUE);
    jpeg_start_decompress(&cinfo);
    d.width = static_cast<int>(cinfo.output_width);
    d.height = static_cast<int>(cinfo.output_height);
    d.components = cinfo.output_components;
    std::vector<unsigned char> row(static_cast<size_t>(d.width * d.components));
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW r = row.data();
        jpeg_read_scanlines(&cinfo, &r, 1);
        for (int x = 0; x < d.width; ++x) {
            int sum = 0;
            for (int c = 0; c < d.components; ++c) sum += row[x * d.components + c];
            d.grey.push_back(sum / d.components);
        }
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return d;
}

int dark_pixels(const Decoded& d, int x0, int x1) {
    int n = 0;
    for (int y = 0; y < d.height; ++y)
        for (int x = x0; x < x1; ++x) n += d.grey[static_cast<size_t>(y * d.width + x)] < 128;
    return n;
}

}  // namespace

TEST(NamePicture, AJpegOfTheAskedSizeWithTheTextCentred) {
    auto jpeg = print::name_picture_jpeg("PADARIA PÃO DOURADO", 600, 200);
    ASSERT_TRUE(jpeg) << jpeg.status().to_string();
    Decoded d = decode(*jpeg);
    EXPECT_EQ(d.width, 600);
    EXPECT_EQ(d.height, 200);
    EXPECT_EQ(d.components, 3);
    const int all = dark_pixels(d, 0, 600);
    EXPECT_GT(all, 600 * 200 / 50);              // text is there ...
    EXPECT_LT(all, 600 * 200 / 2);               // ... on a white ground
    EXPECT_EQ(d.grey[0], 255);                   // corners white
    EXPECT_GT(dark_pixels(d, 0, 300), all / 4);  // centred: both halves carry text
    EXPECT_GT(dark_pixels(d, 300, 600), all / 4);
    // a long name is narrowed to fit: nothing dark at the edges
    auto wide = print::name_picture_jpeg(std::string(60, 'W'), 600, 200);
    ASSERT_TRUE(wide);
    Decoded w = decode(*wide);
    EXPECT_EQ(dark_pixels(w, 0, 10), 0);
    EXPECT_EQ(dark_pixels(w, 590, 600), 0);
    EXPECT_GT(dark_pixels(w, 0, 600), 0);
}
