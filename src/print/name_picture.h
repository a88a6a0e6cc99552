// A plain picture of a text (the company's name), for a working folder that
// has no picture of its own yet: dark text centred on white, as a baseline
// JPEG that the label engine and any viewer read.
#pragma once

#include <string>
#include <string_view>

#include "base/status.h"

namespace print {

// `text` (UTF-8) centred in a `width` x `height` pixel picture, as large as
// fits; JPEG file bytes.
base::Result<std::string> name_picture_jpeg(std::string_view text, int width, int height);

// `text` (UTF-8, a few letters) white on a dark square of `size` pixels (8
// to 256), as a Windows icon file: one 32-bit image in the icon's own
// bitmap form, which every reader of icons takes.
base::Result<std::string> name_icon(std::string_view text, int size);

}  // namespace print
