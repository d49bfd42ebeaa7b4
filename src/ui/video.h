// Fast writes and rectangle copies on the cell screen.
#pragma once
#include <cstdint>
#include <string_view>

struct Kivol;

void VideoInit(Kivol& k);
// Writes text from (col,row) on in screen order, no clipping (past column 80
// it goes on at column 1 of the next row; past the last cell it stops).
// attr < 0 writes the characters only.
void FastWrite(Kivol& k, int row, int col, int attr, std::string_view text);
void FastWriteNext(Kivol& k, int attr, std::string_view text);
void FastWriteCentered(Kivol& k, int row, int leftCol, int rightCol, int attr, std::string_view text);
// rows runs of cellsPerRow cells from (col,row); 2 bytes a cell (char, attr).
void SaveScreenRect(Kivol& k, int row, int col, int rows, int cellsPerRow, uint8_t* buffer);
void RestoreScreenRect(Kivol& k, int row, int col, int rows, int cellsPerRow, const uint8_t* buffer);
