#pragma once
#include <QString>
#include <functional>
#include <utility>

namespace zorvik {

// Builds an empty working database for the examination runner: the seven
// tables, the format's version row and the built-in ticket backs.
//
// The runner takes any file at the target for a complete exam, so nothing is
// built at the target itself: the database is made in a new file beside it
// (same folder, a name of its own), filled there, and only a complete file is
// moved over the target in one rename (`put_in_place`). Until then the old
// target stays exactly as it was, and `discard` (or the destructor) removes
// the new file.
class DB_Work_Creator {
public:
    explicit DB_Work_Creator(QString target);
    ~DB_Work_Creator();
    DB_Work_Creator(const DB_Work_Creator&) = delete;
    DB_Work_Creator& operator=(const DB_Work_Creator&) = delete;

    // The ok flag and the error text: the failed step's label, a line break,
    // the error's text and a line break. "step - remove old file " when the
    // target cannot be replaced (a folder, a device or a pipe in its place,
    // a folder that takes no new file, an immutable file); the new file is gone again after a failure.
    std::pair<bool, QString> create();

    // The file being built; empty before `create` and after a failure.
    const QString& new_file() const { return new_file_; }

    // Syncs the new file and renames it over the target; throws FileError
    // with the system's text when the target cannot be replaced (the new file
    // is then removed).
    void put_in_place();
    // Removes the new file, leaving the target as it was.
    void discard();

    // For tests: called with each step's label before the step runs; an
    // exception it throws fails that step with its text.
    static std::function<void(const char* label)> before_step;

private:
    QString target_;
    QString place_;  // the file the target names, through its links
    QString new_file_;
};

}  // namespace zorvik
