// A report page in two font sizes with a picture, and the check that a PDF
// of it has every word on its row and column, in Liberation Mono, with the
// JPEG stored unchanged. Used by the renderer test and the CUPS test.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

#include "base/cp1252.h"
#include "print/printout.h"
#include "print_probe.h"

namespace two_size {

struct Expect {
    int page;
    double size;
    int row, column;
    std::string word;  // UTF-8
};

inline std::vector<Expect> expected() {
    return {
        {1, 10, 2, 38, "MERCEARIA"}, {1, 10, 2, 48, "SÃO"},       {1, 10, 2, 52, "JOÃO"},
        {1, 10, 4, 83, "Pag."},      {1, 10, 4, 90, "1"},         {1, 7, 10, 6, "CODIGO"},
        {1, 7, 10, 15, "PRODUTO"},   {1, 7, 12, 0, "000123"},     {1, 7, 12, 15, "AÇÚCAR"},
        {1, 7, 12, 23, "CRISTAL"},   {1, 7, 12, 118, "1.234,56"}, {1, 7, 93, 0, "LAST"},
        {2, 10, 0, 0, "SEGUNDA"},    {2, 10, 59, 94, "Z"},
    };
}

inline print::Document make(const std::shared_ptr<const print::Jpeg>& picture) {
    print::Printout p(print::letter());
    p.set_size(10);
    p.say(2, 38, base::W("MERCEARIA SÃO JOÃO"));
    p.say(4, 83, "Pag.   1");
    p.image({460, 30, 120, 40, picture});
    p.set_size(7);
    p.say(10, 6, "CODIGO   PRODUTO");
    p.say(12, 0, base::W("000123         AÇÚCAR  CRISTAL"));
    p.say(12, 118, "1.234,56");
    p.say(93, 0, "LAST");
    p.set_size(10);
    p.say(0, 0, "SEGUNDA");  // above the last row: page 2
    p.say(59, 94, "Z");
    return p.take();
}

inline void check(const std::string& pdf_path, const std::string& jpeg) {
    std::vector<pprobe::Word> words = pprobe::pdf_words(pdf_path);
    std::vector<Expect> want = expected();
    ASSERT_EQ(words.size(), want.size()) << "pdftotext -bbox found other words";
    // pdftotext orders words in its own reading flow: find each by its text.
    for (const Expect& e : want) {
        SCOPED_TRACE(e.word);
        const pprobe::Word* found = nullptr;
        for (const pprobe::Word& w : words)
            if (w.text == e.word && w.page == e.page) found = &w;
        ASSERT_NE(found, nullptr);
        const pprobe::Word& w = *found;
        double col = 0.6 * e.size, row = 2320.0 / 2048 * e.size;
        EXPECT_NEAR(w.x_min, 18 + e.column * col, 0.05);
        size_t chars = base::from_utf8(e.word).size();
        EXPECT_NEAR(w.x_max, 18 + (e.column + chars) * col, 0.05);
        // poppler's box: from the baseline up by the font's ascent, down by
        // its descent; Liberation Mono's make up exactly one row.
        EXPECT_NEAR(w.y_min, 18 + e.row * row, 0.05);
        EXPECT_NEAR(w.y_max, 18 + (e.row + 1) * row, 0.05);
    }
    pprobe::Ran fonts = pprobe::run({"pdffonts", pdf_path});
    ASSERT_EQ(fonts.exit_code, 0);
    EXPECT_NE(fonts.out.find("LiberationMono"), std::string::npos) << fonts.out;
    std::istringstream lines(fonts.out);
    std::string line;
    int font_lines = 0;
    while (std::getline(lines, line))
        if (line.find("LiberationMono") != std::string::npos) {
            ++font_lines;
            EXPECT_NE(line.find(" yes "), std::string::npos) << "not embedded: " << line;
        }
    EXPECT_EQ(font_lines, 1) << fonts.out;

    pprobe::TempDir t;
    pprobe::Ran img = pprobe::run({"pdfimages", "-all", pdf_path, t.file("img")});
    ASSERT_EQ(img.exit_code, 0);
    EXPECT_EQ(pprobe::read_file(t.file("img-000.jpg")), jpeg) << "the JPEG was changed";
    EXPECT_FALSE(std::filesystem::exists(t.file("img-001.jpg")));
}

}  // namespace two_size
