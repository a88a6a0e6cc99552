// Key scripts come from files people write: parsing never crashes, a script
// that parses has a canonical text that parses back to the same keys, and a
// headless screen fed with its keys runs a read to its end or to the end of
// the script without failing.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/clock.h"
#include "screen/headless.h"
#include "screen/screen.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto keys = screen::parse_key_script(text);
    if (!keys) return 0;
    auto again = screen::parse_key_script(screen::format_key_script(*keys));
    if (!again || *again != *keys) std::abort();

    auto clock = base::make_fixed_clock(base::DateTime{*base::Date::ymd(2024, 7, 15)});
    screen::HeadlessTerminal term(*keys);
    screen::Screen s(term, *clock, 55, 161);
    screen::WindowSpec main{"main", 55, 161, false, "", screen::blue_colors()};
    s.activate(s.define(main));
    std::string name(10, ' ');
    base::Decimal price;
    base::Date day;
    std::string answer = " ";
    std::vector<screen::Get> gets{screen::text_get(1, 0, name, 10),
                                  screen::number_get(2, 0, price, 6, 2, true),
                                  screen::date_get(3, 0, day), screen::char_get(4, 0, answer)};
    try {
        for (int round = 0; round < 4 && term.keys_left() > 0; ++round) {
            s.read(gets);
            s.pick_list(5, 0, 3, 20, {"um", "dois", "tres", "quatro"});
        }
    } catch (const screen::InputEnded&) {
        // the script ran out while the screen waited: the normal end
    }
    return 0;
}
