/*
 * Maps code page 437 bytes to what a terminal without those glyphs can show: a line-drawing key
 * picked by a switch, or an ASCII character from two tables. Both functions are plain lookups and
 * keep no state.
 */
#include "term/glyphs.h"

namespace {

// Stand-ins for 00h-1Fh and 80h-FFh where the terminal shows ASCII only.
constexpr char kAsciiLow[33] = " oo*****#o#mfdd*><|!PS-|^v><L-^v";
// Indexed by the byte less 80h: C4h gives index 68, a '-'. The 129th place holds the terminating
// zero.
constexpr char kAsciiHigh[129] =
    "CueaaaaceeeiiiAA" "EaAooouuyOUcLYPf" "aiounNao?--24!<>" "###|++++++|+++++"
    "++++-++++++++=++" "+++++++++++#####" "asGpSsutFTOd8fen" "=+><()/~o..vn2# ";

}  // namespace

// Single, double and mixed lines share one key, so C9h and DAh both give 'l'.
char Cp437AcsKey(uint8_t b) {
  switch (b) {
    case 0xB3: case 0xBA: return 'x';  // vertical
    case 0xC4: case 0xCD: return 'q';  // horizontal
    case 0xDA: case 0xC9: case 0xD5: case 0xD6: return 'l';
    case 0xBF: case 0xBB: case 0xB8: case 0xB7: return 'k';
    case 0xC0: case 0xC8: case 0xD4: case 0xD3: return 'm';
    case 0xD9: case 0xBC: case 0xBE: case 0xBD: return 'j';
    case 0xC3: case 0xCC: case 0xC6: case 0xC7: return 't';
    case 0xB4: case 0xB9: case 0xB5: case 0xB6: return 'u';
    case 0xC2: case 0xCB: case 0xD1: case 0xD2: return 'w';
    case 0xC1: case 0xCA: case 0xCF: case 0xD0: return 'v';
    case 0xC5: case 0xCE: case 0xD8: case 0xD7: return 'n';
    case 0xB0: case 0xB1: case 0xB2: return 'a';  // shades
    case 0xDB: case 0xDC: case 0xDD: case 0xDE: case 0xDF: return '0';  // blocks
    default: return 0;
  }
}

char Cp437Ascii(uint8_t b) {
  if (b < 0x20) return kAsciiLow[b];
  if (b == 0x7F) return '^';
  if (b >= 0x80) return kAsciiHigh[b - 0x80];
  return static_cast<char>(b);
}
