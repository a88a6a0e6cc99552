// Test helpers for the printing layer: outside programs (poppler's
// pdftotext/pdffonts/pdfimages/pdftoppm, zbarimg) and temporary folders.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace pprobe {

struct Ran {
    int exit_code = -1;  // -1 when the program could not start or died by a signal
    std::string out;     // standard output
};
// Runs `argv` (searched on PATH) without a shell; standard error is dropped.
Ran run(const std::vector<std::string>& argv);

// A fresh temporary folder, removed with everything in it on destruction.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

  private:
    std::filesystem::path path_;
};

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);

// A word of `pdftotext -bbox`: its text (UTF-8) and box in points.
struct Word {
    int page = 0;  // from 1
    std::string text;
    double x_min = 0, y_min = 0, x_max = 0, y_max = 0;
};
std::vector<Word> pdf_words(const std::string& pdf_path);

// Decoded symbols of page `page` of a PDF rendered at `dpi`, as zbarimg
// prints them ("EAN-13:5000000001002"), sorted.
std::vector<std::string> scan_page(const std::string& pdf_path, int page, int dpi);

// The box of the ink on each page of a PDF, in points from the page's
// top-left corner: the pixels that are not white when pdftoppm renders the
// page at `dpi` in grey. An empty page has `ink` false.
struct InkBox {
    int page = 0;  // from 1
    bool ink = false;
    double x_min = 0, y_min = 0, x_max = 0, y_max = 0;
    double width_pt = 0, height_pt = 0;  // the page
};
std::vector<InkBox> ink_boxes(const std::string& pdf_path, int dpi);

// A small valid JPEG (baseline, grey), made by cairo-free means: the bytes
// of a fixed 16 x 8 picture.
std::string tiny_jpeg();

}  // namespace pprobe
