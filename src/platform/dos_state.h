#pragma once
// State of the DOS services layer: the drive table, the current drive and
// the current directory of every drive.
struct DosState {
  int currentDrive = 2;  // 0 = A; C: by default
};
