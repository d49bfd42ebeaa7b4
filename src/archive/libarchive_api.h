// libarchive, opened the first time an archive of today's formats is read:
// linking it would load it and its chain of libraries (XML, ICU, crypto,
// every compressor) into every run, most of which read no such archive.
#pragma once
#include <archive.h>
#include <archive_entry.h>

// Every function the member lists use, under libarchive's own names.
#define KIVOL_LIBARCHIVE_FUNCTIONS(X)                                               \
  X(archive_read_new) X(archive_read_free) X(archive_read_open1)                    \
  X(archive_read_next_header) X(archive_read_set_callback_data)                     \
  X(archive_read_set_read_callback) X(archive_read_set_skip_callback)               \
  X(archive_read_set_seek_callback) X(archive_set_error)                            \
  X(archive_read_support_format_zip_streamable) X(archive_read_support_format_zip_seekable) \
  X(archive_read_support_format_lha) X(archive_read_support_format_7zip)            \
  X(archive_read_support_format_rar) X(archive_read_support_format_rar5)            \
  X(archive_read_support_format_cab) X(archive_read_support_format_iso9660)         \
  X(archive_read_support_format_tar) X(archive_read_support_filter_gzip)            \
  X(archive_read_support_filter_bzip2) X(archive_read_support_filter_xz)            \
  X(archive_read_support_filter_zstd) X(archive_zlib_version) X(archive_bzlib_version) \
  X(archive_liblzma_version) X(archive_libzstd_version) X(archive_entry_pathname)   \
  X(archive_entry_pathname_utf8) X(archive_entry_filetype) X(archive_entry_size_is_set) \
  X(archive_entry_size) X(archive_entry_mtime_is_set) X(archive_entry_mtime)        \
  X(archive_entry_is_encrypted) X(archive_read_data_block) X(archive_filter_count)     \
  X(archive_filter_bytes) X(archive_format)

struct LibArchive {
#define KIVOL_LIBARCHIVE_MEMBER(name) decltype(&::name) name = nullptr;
  KIVOL_LIBARCHIVE_FUNCTIONS(KIVOL_LIBARCHIVE_MEMBER)
#undef KIVOL_LIBARCHIVE_MEMBER
  void* handle = nullptr;
};

// Opens the library of that name; false (and `lib` left empty) when it is
// missing or lacks a function.
bool OpenLibArchive(const char* soname, LibArchive& lib);

// The program's one copy, opened on first use (from any thread); nullptr when
// libarchive cannot be opened, so that such archives read as unreadable.
const LibArchive* TheLibArchive();
