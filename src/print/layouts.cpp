/*
 * Keeps the text of five label layouts as string constants and writes them to a folder, one file
 * each. standard_layouts pairs each text with its name; write_standard_layouts makes a path from
 * the name and creates the file when nothing has that path yet. Nothing here parses the texts, so
 * a slip in one shows only when its file is loaded. The name in the table and the one on the
 * text's layout line are separate strings and must change together.
 */
#include "print/layouts.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "print/layout.h"

namespace print {

namespace {

// Geometry of the stocks: the label-template catalogues where one fits
// (types 8 and P), a proposal where none does (J, the continuous forms). The
// bar code is EAN-13 from the row's pattern; its modules (0.25 to 0.33 mm)
// stay within the symbology's 80 % to 100 % sizes, with at least ten modules
// of quiet zone on each side inside the label.

constexpr const char* kTempetad =
    R"(# Adhesive continuous form for dot-matrix printers: labels 70 x 23 mm, two
# across, one inch from one row to the next (label 23 mm + gap 2.4 mm), with
# the 12.7 mm tractor strips either side. One page for each row of labels.
# Serves label types S (no bar code) and A (bar code).
layout TEMPETAD
page 169 25.4
label 70 23
grid 2 1
first 13 1.2
pitch 73 25.4
order across
text xnomep 1 1 8 40 1
text xcodig 1 4.6 8
text xunida 13 4.6 8 12
price xprecv right 4.2 12
bars wwbarras 3 9.6 0.33 12
text xcodbr 38 16 8 13
)";

// The first label's corner centres the block: (215.9 - 4 x 45) / 2 = 17.95 and (279.4 - 4 x 64) /
// 2 = 11.7, so a new label size moves both.
constexpr const char* kTempetj2 =
    R"(# Letter sheet of 16 labels 45 x 64 mm, four across and four down, butted,
# centred on the sheet; laser and ink-jet printers (label type J).
# Positions run across, then down.
layout TEMPETJ2
page 215.9 279.4
label 45 64
grid 4 4
first 17.95 11.7
pitch 45 64
order across
corner 0
picture 2 2 41 13.6
text xnomep 2 17 8 24 2
text xcodig 2 24 8
text xunida 14 24 8 12
price xprecv center 29 14
bars wwbarras center 37 0.33 17
text xcodbr center 55.5 8 13
)";

// Thirteen butted rows take 275.6 mm, and (297 - 275.6) / 2 gives the top edge of 10.7. The bars
// end at 10.2 + 7.6 = 17.8, just above the text line at 18.4.
constexpr const char* kTempetp2 =
    R"(# Adhesive A4 sheet of 65 labels 38.1 x 21.2 mm, five across and thirteen
# down, 2.5 mm between columns; laser and ink-jet printers (label type P).
# Positions run across, then down.
layout TEMPETP2
page 210 297
label 38.1 21.2
grid 5 13
first 4.7 10.7
pitch 40.6 21.2
order across
corner 1.76
text xnomep 1.2 0.8 6 28 2
price xprecv 1.2 5.9 9
picture 28 6.2 9 3
bars wwbarras center 10.2 0.25 7.6
# The bottom line: code, bar code and the whole unit (12 characters) side
# by side; a unit cut short would read as another pack size.
text xcodig 1.2 18.4 5
text xcodbr 8.3 18.4 5 13
text xunida right 18.4 5 12
)";

// An EAN-13 is 95 modules wide, here 95 x 0.26 = 24.7 mm, so the bars end at 28.7 and the digits
// at 31 stand beside them, not below.
constexpr const char* kTempeti8 =
    R"(# Adhesive Letter sheet of 30 labels 66.675 x 25.4 mm (2 5/8 x 1 in), three
# across and ten down, 3.175 mm between columns; laser and ink-jet printers
# (label type 8). Positions run across, then down.
layout TEMPETI8
page 215.9 279.4
label 66.675 25.4
grid 3 10
first 4.763 12.7
pitch 69.85 25.4
order across
corner 1.588
picture 2 1.5 18 6
price xprecv right 1.8 11
text xnomep 2 8.2 7 40 1
text xcodig 2 11.3 7
text xunida 14 11.3 7 12
bars wwbarras 4 14.6 0.26 9
text xcodbr 31 19.5 7 13
)";

constexpr const char* kTempeti7 =
    R"(# Thermal roll or continuous form: labels 50 x 25 mm, two across with 2 mm
# between them; the page is one row of labels, as tall as a label, for
# printers that sense the gap (label type 7).
layout TEMPETI7
page 104 25
label 50 25
grid 2 1
first 1 0
pitch 52 25
order across
text xnomep 1.5 1 7 31 2
price xprecv 1.5 6.6 11
text xcodig right 7.4 7
bars wwbarras center 11.8 0.3 9.4
# The whole unit (12 characters) in 5.5 points, left of the bar code's
# digits; a unit cut short would read as another pack size.
text xunida 1.5 21.6 5.5 12
text xcodbr center 21.6 6 13
)";

}  // namespace

std::vector<std::pair<std::string, std::string>> standard_layouts() {
    return {{"TEMPETAD", kTempetad},
            {"TEMPETJ2", kTempetj2},
            {"TEMPETP2", kTempetp2},
            {"TEMPETI8", kTempeti8},
            {"TEMPETI7", kTempeti7}};
}

// The first failure ends the run and leaves the layouts already written; a later call passes over
// those and goes on with the rest.
base::Status write_standard_layouts(const std::string& folder) {
    for (const auto& [name, text] : standard_layouts()) {
        std::string path = layout_path(folder, name);
        // O_EXCL makes the test and the creation one step, so a file that appears in between is
        // not truncated.
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) {
            if (errno == EEXIST) continue;  // an installation's own version stays
            return base::Status::error(base::Code::IOError, "create layout", path, errno,
                                       std::strerror(errno));
        }
        size_t done = 0;
        while (done < text.size()) {
            ssize_t w = ::write(fd, text.data() + done, text.size() - done);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                // Saved first, since close and unlink may change errno. The partial file has to
                // go, or the next run would meet EEXIST and keep it.
                int err = errno;
                ::close(fd);
                ::unlink(path.c_str());
                return base::Status::error(base::Code::IOError, "write layout", path, err,
                                           std::strerror(err));
            }
            done += static_cast<size_t>(w);
        }
        // Some file systems report a failed write only at close, so this failure removes the file
        // too.
        if (::close(fd) != 0) {
            int err = errno;
            ::unlink(path.c_str());
            return base::Status::error(base::Code::IOError, "write layout", path, err,
                                       std::strerror(err));
        }
    }
    return base::Status::ok();
}

}  // namespace print
