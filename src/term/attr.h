// How a PC cell attribute (bits 0-3 foreground, 4-6 background, 7 blink)
// is shown with curses colours.
#pragma once
#include <cstdint>

struct TermColor {
  short fg = 7, bg = 0;  // curses colour numbers
  bool bold = false;     // bright foreground on a terminal of 8 colours
  bool blink = false;
  bool reverse = false;  // a light background on a terminal without colours
  bool operator==(const TermColor&) const = default;
};

// The curses colour of a PC colour 0-7 (the PC numbers blue 1 and red 4,
// curses the other way round).
short PcToCursesColor(int pc);
// colors: how many colours the terminal has (0 for none).
TermColor MapAttr(uint8_t attr, int colors);
// The colour pair that shows fg on bg. With palette 16 the foregrounds are
// 0-15, with palette 8 they are 0-7; pair 0 is the terminal's white on black.
short PairFor(short fg, short bg, int palette);
