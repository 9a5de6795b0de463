#pragma once
// Decides whether a downloaded package archive may be unpacked, and unpacks
// it without letting any member land outside its folder.
#include <filesystem>

namespace core::archive_safety {

/// Reads every entry of the gzip-compressed tar at `archive` and refuses it
/// when a member name, a symbolic or hard link target is unsafe, or a member
/// is not a file, folder or link (at most five problems listed). Throws
/// util::Error: "cannot inspect tarball {}" when it cannot be read;
/// "refusing to install unsafe tarball (path traversal / escaping link):\n  ...".
/// Writes nothing. Messages name `shown` when given (an archive read
/// through a descriptor path is named by its file).
void assert_safe_archive(const std::filesystem::path& archive, const std::filesystem::path& shown = {});

/// Unpacks the archive into the existing folder `dest`. Every entry is
/// checked again as it is written: unsafe names and links, other member
/// types and any path that would pass through a symbolic link are refused;
/// owners, setuid/setgid/sticky bits are never restored (modes follow the
/// umask). Throws util::Error with the archive's or the OS error, under the
/// context "extracting <archive or shown>"; members already written stay.
void extract_archive(const std::filesystem::path& archive, const std::filesystem::path& dest,
                     const std::filesystem::path& shown = {});

}  // namespace core::archive_safety
