#pragma once
#include <string>

// State shared by the View command's levels and kept for the whole run.
struct BrowseState {
  bool InfoShown = false;
  std::string CommentBuffer;   // up to 80 characters
  int LastHighlighted = -12;
  bool DeletionsPending = false;
  // The remembered search (Find / Next-find).
  char SearchKind = 0;         // 'F', 'C', 'S' or 0 for none
  std::string SearchText;
  std::string FreeSpaceText;
  double FreeSpaceWanted = 0;
  int ModernDepth = 0;         // the modern screen's levels open now
  std::string SearchReal;      // the modern screen's Find text as typed, UTF-8
};
