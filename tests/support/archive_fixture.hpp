#pragma once
// Writes and reads small gzip-compressed tar files through libarchive so
// that tests can build hostile archives entry by entry and inspect exactly
// what an archive holds (names are compared as stored, never as printed).
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/archive_api.hpp"

namespace archive_fixture {

struct Member {
  std::string name;
  unsigned type = AE_IFREG;  // AE_IFREG, AE_IFDIR, AE_IFLNK, AE_IFIFO, AE_IFCHR...
  std::string content;       // file content, or the link target
  unsigned perm = 0644;
  bool hardlink = false;  // content names the hard link's target
  long uid = 0;
};

inline void write_tgz(const std::filesystem::path& path, const std::vector<Member>& members) {
  const auto& api = core::archive_api();
  struct archive* a = api.archive_write_new();
  api.archive_write_set_format_gnutar(a);
  api.archive_write_add_filter_gzip(a);
  api.archive_write_open_filename(a, path.c_str());
  for (const auto& m : members) {
    struct archive_entry* e = api.archive_entry_new();
    api.archive_entry_set_pathname(e, m.name.c_str());
    api.archive_entry_set_perm(e, m.perm);
    api.archive_entry_set_uid(e, m.uid);
    // A fixed time: the same members always make the same bytes.
    api.archive_entry_set_mtime(e, 1700000000, 0);
    if (m.hardlink) {
      api.archive_entry_set_filetype(e, AE_IFREG);
      api.archive_entry_set_hardlink(e, m.content.c_str());
      api.archive_entry_set_size(e, 0);
    } else {
      api.archive_entry_set_filetype(e, m.type);
      if (m.type == AE_IFLNK) api.archive_entry_set_symlink(e, m.content.c_str());
      api.archive_entry_set_size(e, m.type == AE_IFREG ? static_cast<la_int64_t>(m.content.size()) : 0);
    }
    api.archive_write_header(a, e);
    if (m.type == AE_IFREG && !m.hardlink && !m.content.empty())
      api.archive_write_data(a, m.content.data(), m.content.size());
    api.archive_entry_free(e);
  }
  api.archive_write_close(a);
  api.archive_write_free(a);
}

inline std::vector<Member> read_tgz(const std::filesystem::path& path) {
  const auto& api = core::archive_api();
  struct archive* a = api.archive_read_new();
  api.archive_read_support_filter_gzip(a);
  api.archive_read_support_format_tar(a);
  std::vector<Member> out;
  if (api.archive_read_open_filename(a, path.c_str(), 65536) != ARCHIVE_OK) {
    api.archive_read_free(a);
    return out;
  }
  struct archive_entry* e = nullptr;
  while (api.archive_read_next_header(a, &e) == ARCHIVE_OK) {
    Member m;
    m.name = api.archive_entry_pathname(e);
    m.type = api.archive_entry_filetype(e);
    m.perm = api.archive_entry_perm(e);
    if (const char* h = api.archive_entry_hardlink(e)) {
      m.hardlink = true;
      m.content = h;
    } else if (m.type == AE_IFLNK) {
      m.content = api.archive_entry_symlink(e);
    } else {
      const void* buf;
      size_t size;
      la_int64_t offset;
      while (api.archive_read_data_block(a, &buf, &size, &offset) == ARCHIVE_OK)
        m.content.append(static_cast<const char*>(buf), size);
    }
    out.push_back(m);
  }
  api.archive_read_free(a);
  return out;
}

inline std::vector<std::string> names(const std::vector<Member>& members) {
  std::vector<std::string> out;
  for (const auto& m : members) out.push_back(m.name);
  return out;
}

}  // namespace archive_fixture
