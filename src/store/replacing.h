#pragma once
#include <QString>
#include <functional>
#include <memory>

namespace SQLite {
class Database;
}

namespace zorvik {

// A procedure of labelled steps (creating a bank or a working database): each
// step is tried only while none before it failed, and a failure adds the
// step's label and the error's own text to the error, each on its own line.
class LabelledSteps {
public:
    // `before` runs ahead of every step with its label (tests use it to make a
    // chosen step fail).
    explicit LabelledSteps(std::function<void(const char* label)> before = {}) : before_(std::move(before)) { }
    void operator()(const char* label, const std::function<void()>& action);
    bool ok() const { return ok_; }
    const QString& error() const { return error_; }

private:
    std::function<void(const char*)> before_;
    bool ok_ = true;
    QString error_;
};

// Opens an existing database that a new file is about to replace and holds
// it: a journal or log left beside it is played back into it (and the file
// brought back to a rollback journal), so none is left to be played into the
// new file under the same name; the exclusive lock, kept until the caller lets
// go after the rename, waits for another program in the middle of a
// transaction, and throws SQLite's "database is locked" when that program
// keeps it. A file that is not SQLite, damaged or write-protected has nothing
// to protect: no lock is taken (nullptr).
std::unique_ptr<SQLite::Database> hold_for_replacement(const QString& path);

}  // namespace zorvik
