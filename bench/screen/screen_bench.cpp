// The cost of the character screen: drawing a full 55 x 161 screen (clear,
// 55 rows of text, compose, hand to the terminal) and reading one field
// from keys.
#include <benchmark/benchmark.h>

#include <string>

#include "base/clock.h"
#include "screen/headless.h"
#include "screen/screen.h"

namespace {

void BM_DrawFullScreen(benchmark::State& state) {
    auto clock = base::make_fixed_clock(base::DateTime{*base::Date::ymd(2024, 7, 15)});
    screen::HeadlessTerminal term({});
    screen::Screen s(term, *clock, 55, 161);
    s.activate(s.define(screen::WindowSpec{"main", 55, 161, false, "", screen::blue_colors()}));
    // A full row of 161 columns, so each say fills its row to the right edge.
    std::string line(161, 'x');
    for (auto _ : state) {
        s.clear();
        // Even rows are highlighted and odd ones normal, so the tone changes at each row: row 0
        // Highlight, row 1 Normal.
        for (int r = 0; r < 55; ++r)
            s.say(r, 0, line, r % 2 ? screen::Tone::Normal : screen::Tone::Highlight);
        s.show();
        // Rows and columns count from 0, so (54, 160) is the bottom right cell, the last one
        // drawn.
        benchmark::DoNotOptimize(term.screen().at(54, 160));
    }
}
BENCHMARK(BM_DrawFullScreen);

void BM_ReadOneField(benchmark::State& state) {
    auto keys = screen::parse_key_script("1234,56{ENTER}");
    auto clock = base::make_fixed_clock(base::DateTime{*base::Date::ymd(2024, 7, 15)});
    screen::HeadlessTerminal term({});
    screen::Screen s(term, *clock, 55, 161);
    s.activate(s.define(screen::WindowSpec{"main", 55, 161, false, "", screen::blue_colors()}));
    base::Decimal price;
    for (auto _ : state) {
        // The script is parsed once, outside the loop, but its keys are queued again for each
        // read, since a read uses them up. Queuing them is part of the measured time.
        term.add_keys(*keys);
        s.get(screen::number_get(8, 16, price, 6, 2, true).says("Preco de compra "));
        benchmark::DoNotOptimize(price);
    }
}
BENCHMARK(BM_ReadOneField);

void BM_ParseKeyScript(benchmark::State& state) {
    std::string script;
    // Plain text, named keys and a click with coordinates, repeated 100 times before the timing
    // starts.
    for (int i = 0; i < 100; ++i) script += "Nome do item {TAB}1234,56{ENTER}{F9}{CLICK 10,20}";
    for (auto _ : state) benchmark::DoNotOptimize(screen::parse_key_script(script));
}
BENCHMARK(BM_ParseKeyScript);

}  // namespace

BENCHMARK_MAIN();
