#pragma once
// libarchive is loaded on first use (like libcurl) so that commands that
// never touch an archive do not pay for mapping it at start-up. The headers
// are included for types only.
#include <archive.h>
#include <archive_entry.h>

namespace core {

// clang-format off
#define VORN_ARCHIVE_FUNCTIONS(X) \
  X(archive_error_string) \
  X(archive_errno) \
  X(archive_read_new) \
  X(archive_read_support_filter_gzip) \
  X(archive_read_support_format_tar) \
  X(archive_read_open_filename) \
  X(archive_read_next_header) \
  X(archive_read_data_skip) \
  X(archive_read_data_block) \
  X(archive_read_free) \
  X(archive_write_new) \
  X(archive_write_set_format_gnutar) \
  X(archive_write_add_filter_gzip) \
  X(archive_write_set_filter_option) \
  X(archive_write_open_filename) \
  X(archive_write_open_fd) \
  X(archive_write_header) \
  X(archive_write_data) \
  X(archive_write_data_block) \
  X(archive_write_finish_entry) \
  X(archive_write_close) \
  X(archive_write_free) \
  X(archive_write_disk_new) \
  X(archive_write_disk_set_options) \
  X(archive_entry_new) \
  X(archive_entry_free) \
  X(archive_entry_clear) \
  X(archive_entry_pathname) \
  X(archive_entry_symlink) \
  X(archive_entry_hardlink) \
  X(archive_entry_filetype) \
  X(archive_entry_perm) \
  X(archive_entry_size) \
  X(archive_entry_mtime) \
  X(archive_entry_set_pathname) \
  X(archive_entry_set_hardlink) \
  X(archive_entry_set_symlink) \
  X(archive_entry_set_filetype) \
  X(archive_entry_set_perm) \
  X(archive_entry_set_size) \
  X(archive_entry_set_mtime) \
  X(archive_entry_set_uid) \
  X(archive_entry_set_gid) \
  X(archive_entry_set_uname) \
  X(archive_entry_set_gname)
// clang-format on

/// The libarchive entry points this program uses, under their own names.
struct ArchiveApi {
#define VORN_ARCHIVE_SLOT(name) decltype(&::name) name;
  VORN_ARCHIVE_FUNCTIONS(VORN_ARCHIVE_SLOT)
#undef VORN_ARCHIVE_SLOT
};

/// Loads libarchive once (thread-safe). Throws util::Error ("cannot load
/// libarchive: ...") when the library or one of its functions is missing.
const ArchiveApi& archive_api();

}  // namespace core
