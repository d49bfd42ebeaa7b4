#include "term/attr.h"

short PcToCursesColor(int pc) {
  // black, blue, green, cyan, red, magenta, brown, light grey
  static constexpr short kMap[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return kMap[pc & 7];
}

TermColor MapAttr(uint8_t attr, int colors) {
  TermColor t;
  const int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
  t.blink = (attr & 0x80) != 0;
  if (colors <= 0) {
    t.fg = 7;
    t.bg = 0;
    t.bold = (fg & 8) != 0;
    t.reverse = bg != 0;
    return t;
  }
  t.bg = PcToCursesColor(bg);
  if (colors >= 16) {
    t.fg = static_cast<short>(PcToCursesColor(fg) + (fg & 8));
  } else {
    t.fg = PcToCursesColor(fg);
    t.bold = (fg & 8) != 0;
  }
  return t;
}

short PairFor(short fg, short bg, int palette) {
  const int p = bg * palette + fg;
  // Pair 0 is fixed as white on black, so white on black and black on black
  // trade places.
  if (p == 7) return 0;
  if (p == 0) return 7;
  return static_cast<short>(p);
}
