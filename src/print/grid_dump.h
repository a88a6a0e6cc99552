// Grid dump: a document as JSON lines, one object a line, for tests and for
// file printers that keep jobs as text. Text is UTF-8; numbers are points.
//
//   {"page":1,"row":2,"column":40,"size":10,"text":"ZOZE LTDA"}      grid text
//   {"page":1,"x":24.5,"y":40.1,"size":8,"text":"PAO DOCE"}         free text
//   {"page":1,"bars":"FfF...","x":20,"y":60,"module":0.85,"height":28.3}
//   {"page":1,"image":"LOGOEMPR.JPG","x":10,"y":10,"w":80,"h":26.7}
//   {"page":1,"rect":[10,10,50,2]}
//   {"page":2}                                                       a page with nothing on it
//
// Pages count from 1; within a page the lines come as text, bars, pictures,
// rectangles, each in the order they were put on the page.
#pragma once

#include <string>

#include "print/page.h"

namespace print {

std::string grid_dump(const Document& doc);
// The lines of one page, numbered `number`, added to `out`.
void grid_dump_page(std::string& out, const Page& page, size_t number);

}  // namespace print
