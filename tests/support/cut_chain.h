// A file of a 1.44 MB FAT12 diskette image whose cluster chain ends after
// its first cluster, in both FATs: the rest of the file cannot be read.
#pragma once
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "media/fat_image.h"

inline void CutChainAfterFirstCluster(const std::string& img, const std::string& dirName, const std::string& name) {
  FatVolume v;
  FatFault ff;
  ASSERT_TRUE(OpenFatVolume(img, v, ff));
  std::vector<FatDirEntry> root, sub;
  ASSERT_TRUE(FatReadDir(v, 0, root, ff));
  uint32_t subCluster = 0, cut = 0;
  for (const FatDirEntry& e : root)
    if (e.name == dirName) subCluster = e.cluster;
  ASSERT_TRUE(FatReadDir(v, subCluster, sub, ff));
  for (const FatDirEntry& e : sub)
    if (e.name == name) cut = e.cluster;
  ASSERT_GT(cut, 1u);
  std::fstream f(img, std::ios::in | std::ios::out | std::ios::binary);
  for (uint64_t fat : {512u, 512u + 9 * 512u}) {
    const uint64_t at = fat + cut * 3 / 2;
    f.seekg(std::streamoff(at));
    uint8_t b[2];
    f.read(reinterpret_cast<char*>(b), 2);
    uint16_t w = uint16_t(b[0] | b[1] << 8);
    w = (cut & 1) ? uint16_t((w & 0x000F) | (0xFFF << 4)) : uint16_t((w & 0xF000) | 0xFFF);
    b[0] = uint8_t(w);
    b[1] = uint8_t(w >> 8);
    f.seekp(std::streamoff(at));
    f.write(reinterpret_cast<char*>(b), 2);
  }
}
