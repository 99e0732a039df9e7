/*
 * Looks up the device and inode of the file a path names, following links through stat.
 */
#include "core/file_identity.h"

#include <QFile>
#include <sys/stat.h>

namespace zorvik {

std::optional<FileIdentity> file_identity(const QString& path)
{
    struct stat st { };
    // An empty path and any stat failure both give no identity.
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return FileIdentity{st.st_dev, st.st_ino};
}

}  // namespace zorvik
