#pragma once
#include <QString>
#include <stdexcept>

namespace zorvik {

// Every file the program writes is built under a new name in the target's
// folder and moved over the target in one rename only when it is complete:
// a failure or a kill leaves the old target exactly as it was.

// The system's text for a failed file operation.
class FileError : public std::runtime_error {
public:
    explicit FileError(const QString& text) : std::runtime_error(text.toStdString()) {}
    QString text() const { return QString::fromUtf8(what()); }
};

// A name in the target's folder that nothing holds yet, with the target's own
// name in it so that a file left by a killed run tells where it belongs.
QString new_file_beside(const QString& target);

// Removes a new file and whatever SQLite may have left beside it.
void remove_new_file(const QString& path);

// Writes the file's data to the disk (throws FileError).
void sync_file(const QString& path);

// Renames the complete new file over the target and syncs the folder, so the
// rename itself survives a power cut (throws FileError when the rename fails).
void move_into_place(const QString& new_file, const QString& target);

// Whether two paths name the same file, through links too. False when either
// does not exist.
bool is_same_file(const QString& a, const QString& b);

// Whether the file starts like an SQLite database.
bool is_sqlite_file(const QString& path);

// Throws FileError with the system's text when the target's folder does not
// let a new file be made in it.
void require_writable_folder(const QString& target);

}  // namespace zorvik
