#pragma once
#include <QString>
#include <stdexcept>
#include <string>

namespace zorvik {

// Every file the program writes is built under a new name in the target's
// folder and moved over the target in one rename only when it is complete:
// a failure or a kill leaves the old target exactly as it was.

// The system's text for a failed file operation.
class FileError : public std::runtime_error {
public:
    explicit FileError(const QString& text) : std::runtime_error(text.toStdString()) { }
    QString text() const { return QString::fromUtf8(what()); }
};

// A name in the target's folder that nothing holds yet, with the target's own
// name in it so that a file left by a killed run tells where it belongs, and
// the process id, so that the next writer can tell it is a leftover.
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

// ---- Paths the user names ----

// The name SQLite is given for a bank path. A relative name gets "./" in
// front, so that SQLite never reads it as a URI ("file:..."), whatever its
// build enables, nor as its in-memory database (":memory:"). The empty name
// (no bank) stays empty: a private temporary database with no tables.
// Throws FileError for a name that lost bytes on its way from the system
// (see require_valid_name).
std::string sqlite_file_name(const QString& path);

// Throws FileError when the name holds U+FFFD: the mark of bytes that were
// not UTF-8 and were replaced when the name became text, so the name no
// longer leads to the file the user picked.
void require_valid_name(const QString& path);

// A file name as typed into a save dialog, without the spaces around it:
// around the whole path and around its last part ("/dir/  a.html").
QString trimmed_file_name(const QString& path);

// Bytes as a message shows a name: valid UTF-8 as text, every other byte as \xHH.
QString shown_bytes(const QByteArray& raw);

// Where a writer puts what it makes. `path` is the file itself: the named
// one, or the file its links lead to (the links stay and see the new
// content). `direct` is a device or a pipe (/dev/stdout in a pipeline):
// written straight through, with no atomic replacement possible there.
struct Target {
    QString path;
    bool direct = false;
};

enum class TargetUse { Document, Database };

// Checks, before any work, that the target can take a new file, and clears
// the leftovers of this program's killed writers beside it. Throws FileError
// with the reason: a name that is not valid text, a folder, a device or a
// pipe where a database is asked for, a folder that takes no new file
// (read-only, unwritable, immutable), a file that cannot be replaced
// (immutable or append-only).
Target prepare_target(const QString& named, TargetUse use);

// A document written to its target: into a new file beside it, moved over
// it by commit(); straight into a device or pipe. Whatever is not committed
// is removed with the object. Failures carry the system's own text ("No
// space left on device").
class TargetFile {
public:
    explicit TargetFile(const Target& target);
    ~TargetFile();
    TargetFile(const TargetFile&) = delete;
    TargetFile& operator=(const TargetFile&) = delete;
    void write(const QByteArray& bytes);
    void commit();

private:
    Target target_;
    QString fresh_;
    int fd_ = -1;
};

// Writes the bytes to the named target as one document (prepare_target, then TargetFile).
void write_document(const QString& named, const QByteArray& bytes);

// Removes the new files that killed runs of this program left beside the
// target: only names new_file_beside makes, and only when the process whose
// id the name carries is gone.
void remove_leftovers_beside(const QString& target);

// ---- Files the program reads ----

// What the program reads from a file the user names (an import file, a
// script, a picture) is held in memory whole; a file larger than this is
// refused before a byte of it is read.
inline constexpr qint64 default_input_limit = qint64(512) * 1024 * 1024;

// The limit in force; tests lower it rather than make a file of 512 MB.
qint64 input_limit();
void set_input_limit(qint64 bytes);

// The bytes of a regular file no larger than input_limit(). Throws FileError
// for a folder, a device, a pipe (never waiting on one) and a file over the
// limit, and stops reading at the limit should the file grow meanwhile.
QByteArray read_input_file(const QString& path);

}  // namespace zorvik
