/*
 * Runs command-line PDF tools as child processes and turns what they print or draw into values a
 * test can compare. Each probe passes its command to run(), then parses the captured text or loads
 * the PNG that the tool wrote beside the PDF. tiny_jpeg() goes the other way, from a document
 * built in memory to image bytes, by way of a TempDir. A tool that fails shows up as an empty or
 * shortened result, not as an exception.
 */
#include "print_probe.h"

#include <cairo.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

#include "print/page.h"
#include "print/pdf.h"

namespace pprobe {

Ran run(const std::vector<std::string>& argv) {
    Ran r;
    int fds[2];
    if (pipe(fds) != 0) return r;
    pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return r;
    }
    if (pid == 0) {
        // Standard output must point at the pipe before the original descriptors are closed below;
        // the copy made by dup2 stays open across the exec.
        dup2(fds[1], 1);
        int devnull = open("/dev/null", O_WRONLY);
        if (devnull >= 0) dup2(devnull, 2);
        close(fds[0]);
        close(fds[1]);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        // execvp finds the end of the arguments by this null pointer.
        args.push_back(nullptr);
        execvp(args[0], args.data());
        // Reached only when execvp fails, which the caller sees as exit code 127. _exit skips the
        // exit handlers and buffered output inherited from the parent.
        _exit(127);
    }
    // While the parent holds a write end, read() would never report end of file and the loop would
    // hang.
    close(fds[1]);
    char buf[65536];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) r.out.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    // Wait only after the pipe is drained: a child with more output than the pipe holds blocks
    // until someone reads it.
    waitpid(pid, &status, 0);
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

TempDir::TempDir() {
    // mkdtemp overwrites the six X's in place, so the name needs a writable string and path_ is
    // set afterwards.
    std::string tmpl = (std::filesystem::temp_directory_path() / "zzprint-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload reports a failed removal without throwing out of the destructor.
    std::filesystem::remove_all(path_, ec);
}

// A file that cannot be opened reads as an empty string.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

namespace {
std::string unescape(std::string s) {
    // The ampersand comes last so that text is decoded once: "&amp;lt;" becomes "&lt;" and not
    // "<".
    const std::pair<const char*, const char*> ents[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
    for (auto [from, to] : ents) {
        size_t p = 0;
        while ((p = s.find(from, p)) != std::string::npos) {
            s.replace(p, std::string(from).size(), to);
            p += std::string(to).size();
        }
    }
    return s;
}
}  // namespace

std::vector<Word> pdf_words(const std::string& pdf_path) {
    std::vector<Word> words;
    Ran r = run({"pdftotext", "-bbox", pdf_path, "-"});
    if (r.exit_code != 0) return words;
    std::istringstream in(r.out);
    std::string line;
    int page = 0;
    std::regex word_re(
        R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">(.*)</word>)re");
    while (std::getline(in, line)) {
        // Words carry no page number of their own, so they take the count of page tags seen so
        // far.
        if (line.find("<page ") != std::string::npos) ++page;
        std::smatch m;
        if (std::regex_search(line, m, word_re)) {
            Word w;
            w.page = page;
            w.x_min = std::stod(m[1]);
            w.y_min = std::stod(m[2]);
            w.x_max = std::stod(m[3]);
            w.y_max = std::stod(m[4]);
            w.text = unescape(m[5]);
            words.push_back(std::move(w));
        }
    }
    return words;
}

std::vector<std::string> scan_page(const std::string& pdf_path, int page, int dpi) {
    std::string base = pdf_path + ".scan";
    std::string p = std::to_string(page);
    // With -singlefile the output name has no page number, so the picture is exactly base +
    // ".png".
    Ran r = run({"pdftoppm", "-png", "-gray", "-r", std::to_string(dpi), "-f", p, "-l", p,
                 "-singlefile", pdf_path, base});
    std::vector<std::string> out;
    if (r.exit_code != 0) return out;
    Ran z = run({"zbarimg", "--nodbus", "-q", "-Si25.min-length=2", base + ".png"});
    std::istringstream in(z.out);
    std::string line;
    while (std::getline(in, line))
        if (!line.empty()) out.push_back(line);
    // Sorting makes the result independent of the order in which symbols were found; duplicates
    // stay.
    std::sort(out.begin(), out.end());
    std::remove((base + ".png").c_str());
    return out;
}

std::vector<InkBox> ink_boxes(const std::string& pdf_path, int dpi) {
    std::vector<InkBox> out;
    Ran info = run({"pdfinfo", pdf_path});
    // Stays 0 if pdfinfo prints no page count, and the result is then empty.
    int pages = 0;
    {
        std::istringstream in(info.out);
        for (std::string line; std::getline(in, line);)
            if (line.rfind("Pages:", 0) == 0) pages = std::atoi(line.c_str() + 6);
    }
    // Points per pixel: at 144 dpi a pixel is 0.5 points wide.
    const double pt = 72.0 / dpi;
    for (int page = 1; page <= pages; ++page) {
        const std::string base = pdf_path + ".ink";
        const std::string p = std::to_string(page);
        Ran r = run({"pdftoppm", "-png", "-gray", "-r", std::to_string(dpi), "-f", p, "-l", p,
                     "-singlefile", pdf_path, base});
        if (r.exit_code != 0) break;
        cairo_surface_t* img = cairo_image_surface_create_from_png((base + ".png").c_str());
        std::remove((base + ".png").c_str());
        InkBox box;
        box.page = page;
        // A picture that cannot be loaded still adds an entry for its page, with no ink and zero
        // sizes.
        if (cairo_surface_status(img) == CAIRO_STATUS_SUCCESS) {
            cairo_surface_flush(img);
            const int w = cairo_image_surface_get_width(img),
                      h = cairo_image_surface_get_height(img);
            const int stride = cairo_image_surface_get_stride(img);
            const cairo_format_t format = cairo_image_surface_get_format(img);
            const unsigned char* data = cairo_image_surface_get_data(img);
            box.width_pt = w * pt;
            box.height_pt = h * pt;
            // Starts as an inside-out box, so the first inked pixel sets all four edges and x1
            // stays -1 on a blank page.
            int x0 = w, y0 = h, x1 = -1, y1 = -1;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    int grey;
                    if (format == CAIRO_FORMAT_A8) {
                        // A8 holds coverage, not brightness, so it is inverted: 255 becomes 0,
                        // which is black.
                        grey = 255 - data[y * stride + x];
                    } else {
                        uint32_t px;
                        std::memcpy(&px, data + y * stride + x * 4, 4);
                        grey = static_cast<int>((px >> 8) & 0xFF);  // green, as grey
                    }
                    // Near-white, from 250 up, counts as paper.
                    if (grey >= 250) continue;
                    x0 = std::min(x0, x);
                    y0 = std::min(y0, y);
                    x1 = std::max(x1, x);
                    y1 = std::max(y1, y);
                }
            if (x1 >= 0) {
                box.ink = true;
                box.x_min = x0 * pt;
                box.y_min = y0 * pt;
                // The far edge of the last pixel, hence the 1: at 144 dpi, ink in columns 10 to 19
                // spans 5 to 10 points.
                box.x_max = (x1 + 1) * pt;
                box.y_max = (y1 + 1) * pt;
            }
        }
        cairo_surface_destroy(img);
        out.push_back(box);
    }
    return out;
}

std::string tiny_jpeg() {
    // A 600 x 200 picture (the company picture's size): a page of that many
    // points drawn by the PDF renderer, turned into a JPEG by pdftoppm.
    print::Document doc;
    doc.paper = {"custom", 600, 200};
    print::Page page;
    page.rects.push_back({20, 20, 200, 160});
    page.rects.push_back({300, 60, 260, 40});
    doc.pages.push_back(page);
    auto pdf = print::render_pdf(doc);
    if (!pdf) return {};
    TempDir t;
    write_file(t.file("p.pdf"), pdf.value());
    // At 72 dpi one point is one pixel, so the picture comes out 600 x 200.
    Ran r = run({"pdftoppm", "-jpeg", "-r", "72", "-singlefile", t.file("p.pdf"), t.file("p")});
    if (r.exit_code != 0) return {};
    // The bytes are read into the result before t is destroyed and takes the file with it.
    return read_file(t.file("p.jpg"));
}

}  // namespace pprobe
