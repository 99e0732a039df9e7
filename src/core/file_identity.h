#pragma once
#include <QString>
#include <optional>
#include <sys/types.h>

namespace zorvik {

// Which file a path names now: its device and inode, through links. Two
// spellings of one file give the same identity; a file replaced by a rename
// (a new bank moved over the old one) gives another.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

// Absent when the path names nothing (or cannot be looked at).
std::optional<FileIdentity> file_identity(const QString& path);

}  // namespace zorvik
