// The attributes (background * 16 + foreground) that the built-in colours
// give each role: what a screen looks like until the user sets colours.
// Tests that pin a screen's look compare with these numbers; tests about
// colour changes use the program's own colour functions.
#pragma once

constexpr int kScreenAttr = 0x0F;     // white on black
constexpr int kWindowAttr = 0x1A;     // light green on blue
constexpr int kSelectAttr = 0x74;     // red on light grey
constexpr int kMenuAttr = 0x3A;       // light green on cyan
constexpr int kHighlightAttr = 0x3E;  // yellow on cyan
constexpr int kEditFieldAttr = 0x12;  // the window's text colour without its bright bit, on blue
