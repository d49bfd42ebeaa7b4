// Code page 437 glyphs on terminals that cannot show them: line drawing
// through the curses alternate character set, everything else in ASCII.
#pragma once
#include <cstdint>

// For terminals without UTF-8: the alternate-character-set key of a line
// drawing or shading glyph (as the curses ACS tables index it), 0 for none.
char Cp437AcsKey(uint8_t b);
// An ASCII stand-in for every byte (the byte itself from 20h to 7Eh).
char Cp437Ascii(uint8_t b);
