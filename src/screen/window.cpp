/*
 * Builds the three colour sets for windows and turns a text tone into a concrete colour pair for
 * one of them. resolve takes the background from the set's normal pair for every tone but
 * Highlight, which brings its own, so toned text blends with the cleared window.
 */
#include "screen/window.h"

namespace screen {

WindowColors blue_colors() {
    WindowColors c;
    c.normal = {Color::White, Color::Blue};
    c.highlight = {Color::Yellow, Color::Blue};
    c.field = {Color::White, Color::Blue};
    c.field_active = {Color::Blue, Color::LightGrey};
    c.frame = {Color::LightCyan, Color::Blue};
    return c;
}

WindowColors grey_colors() {
    WindowColors c;
    c.normal = {Color::Black, Color::LightGrey};
    c.highlight = {Color::Blue, Color::LightGrey};
    c.field = {Color::Black, Color::LightGrey};
    c.field_active = {Color::White, Color::Blue};
    c.frame = {Color::Black, Color::LightGrey};
    return c;
}

WindowColors red_colors() {
    WindowColors c;
    c.normal = {Color::White, Color::Red};
    c.highlight = {Color::Yellow, Color::Red};
    c.field = {Color::White, Color::Red};
    c.field_active = {Color::Red, Color::LightGrey};
    c.frame = {Color::Yellow, Color::Red};
    return c;
}

Attr resolve(Tone t, const WindowColors& c) {
    Color bg = c.normal.bg;
    switch (t) {
        case Tone::Normal:
            return c.normal;
        case Tone::Highlight:
            return c.highlight;
        case Tone::Red:
            // On its own hue the tone turns black: light red on a red window would be hard to
            // read, so red_colors() gets black here while blue_colors() gets light red.
            return {bg == Color::Red ? Color::Black : Color::LightRed, bg};
        case Tone::Green:
            return {bg == Color::Green ? Color::Black : Color::LightGreen, bg};
        case Tone::Yellow:
            return {bg == Color::Yellow ? Color::Black : Color::Yellow, bg};
        case Tone::Orange:
            return {bg == Color::Orange ? Color::Black : Color::Orange, bg};
        case Tone::Grey:
            return {bg == Color::Grey ? Color::Black : Color::Grey, bg};
        case Tone::Blink:
            return {c.normal.fg, bg, true};
        case Tone::Hidden:
            return {bg, bg};
    }
    // Reached only by a value outside the enumerators, since the switch returns for each of them.
    return c.normal;
}

}  // namespace screen
