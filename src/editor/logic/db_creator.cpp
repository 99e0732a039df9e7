#include "editor/logic/db_creator.h"

#include "core/file_replace.h"
#include "core/picture_tag.h"
#include "store/bank.h"
#include "store/replacing.h"
#include "store/schema.h"

#include <QFileInfo>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <functional>
#include <memory>
#include <sqlite3.h>

namespace zorvik {

namespace {

const char* const replace_label = "step - remove old file ";

}  // namespace

std::function<void(const char*)> DB_Creator::before_step;

DB_Creator::DB_Creator(QString path, qint64 code, QString name, QString description, qint64 duration,
                       QList<EvaluationRule> rules)
    : path_(std::move(path)), code_(code), name_(std::move(name)), description_(std::move(description)),
      duration_(duration), rules_(std::move(rules))
{
}

std::pair<bool, QString> DB_Creator::create()
{
    LabelledSteps step(before_step);

    // Refused before anything is built when the old file cannot be replaced
    // (or is no file a bank can be written into); a link is followed, and
    // its file replaced.
    Target target;
    const bool replacing = QFileInfo::exists(path_) || QFileInfo(path_).isSymLink();
    step(replacing ? replace_label : "step 0 ", [&] { target = prepare_target(path_, TargetUse::Database); });

    QString new_file;
    std::unique_ptr<SQLite::Database> db;
    step("step 0 ", [&] {
        new_file = new_file_beside(target.path);
        db = std::make_unique<SQLite::Database>(sqlite_file_name(new_file),
                                                SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE, Bank::busy_timeout_ms);
    });
    auto exec = [&](const char* sql) { return [&db, sql] { db->exec(sql); }; };
    step("step 1 ", exec(schema::identify));
    step("step 2 ", exec(schema::identify_row));
    step("step 3 ", exec(schema::disciplines));
    step("step 4 ", [&] {
        SQLite::Statement st(*db, schema::disciplines_row);
        st.bind(1, static_cast<int64_t>(code_));
        st.bind(2, name_.toStdString());
        st.bind(3, description_.toStdString());
        st.exec();
    });
    step("step 5 ", exec(schema::questions_numbers));
    step("step 6 ", exec(schema::main_question));
    step("step 7 ", exec(schema::main_picture));
    step("step 8 ", exec(schema::main_variants));
    step("step 9 ", exec(schema::main_bingo));
    step("step 10 ", exec(schema::bilets));
    step("step 11 ", exec(schema::evaluations));
    step("step 12 ", exec(schema::duration));
    step("step 13 ", [&] {
        SQLite::Statement st(*db, schema::duration_row);
        st.bind(1, static_cast<int64_t>(code_));
        st.bind(2, static_cast<int64_t>(duration_));
        st.exec();
    });
    step("step 14 ", [&] {
        for (const EvaluationRule& r : rules_) {
            SQLite::Statement st(*db, schema::evaluations_row);
            st.bind(1, static_cast<int64_t>(code_));
            st.bind(2, r.eval_name.toStdString());
            st.bind(3, static_cast<int64_t>(r.min));
            st.bind(4, static_cast<int64_t>(r.max));
            st.bind(5, static_cast<int64_t>(r.passed));
            st.exec();
        }
    });
    step("step 15 ", exec(schema::cover));
    step("step 16 ", [&] {
        SQLite::Statement st(*db, schema::cover_row);
        st.bind(1, 1);
        st.bind(2, img_cover().toStdString());
        st.bind(3, img_cover_a().toStdString());
        st.exec();
    });
    try {
        db.reset();
    } catch (...) {
        // A failure to close changes nothing that was committed.
    }

    // The complete bank, on the disk, takes the target's place in one move;
    // another program's lock on the old bank is waited for and kept until
    // the old file is gone from the path.
    step(replace_label, [&] {
        sync_file(new_file);
        std::unique_ptr<SQLite::Database> hold = QFileInfo::exists(target.path) ? hold_for_replacement(target.path)
                                                                                : nullptr;
        move_into_place(new_file, target.path);
    });
    if (!step.ok() && !new_file.isEmpty())
        remove_new_file(new_file);
    return {step.ok(), step.error()};
}

}  // namespace zorvik
