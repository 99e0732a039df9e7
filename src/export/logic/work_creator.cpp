#include "export/logic/work_creator.h"

#include "core/file_replace.h"
#include "core/picture_tag.h"
#include "export/logic/work_schema.h"
#include "store/bank.h"
#include "store/replacing.h"

#include <QFileInfo>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <cerrno>
#include <cstring>
#include <memory>
#include <sqlite3.h>

namespace zorvik {

namespace {

}  // namespace

std::function<void(const char*)> DB_Work_Creator::before_step;

DB_Work_Creator::DB_Work_Creator(QString target) : target_(std::move(target))
{
}

DB_Work_Creator::~DB_Work_Creator()
{
    discard();
}

std::pair<bool, QString> DB_Work_Creator::create()
{
    discard();
    LabelledSteps step(before_step);

    // The old file goes only when the new one takes its place; here it is
    // made sure that it can, before anything is built.
    // A link is followed: its file is what the new one replaces.
    step(work_schema::replace_label, [&] { place_ = prepare_target(target_, TargetUse::Database).path; });

    std::unique_ptr<SQLite::Database> db;
    step("step 0 ", [&] {
        new_file_ = new_file_beside(place_);
        db = std::make_unique<SQLite::Database>(sqlite_file_name(new_file_),
                                                SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE, Bank::busy_timeout_ms);
        // Synced once, before it takes the target's place.
        db->exec("pragma synchronous=off");
    });
    auto exec = [&](const char* sql) { return [&db, sql] { db->exec(sql); }; };
    step("step 1 ", exec(work_schema::identify_work));
    step("step 2 ", [&] {
        SQLite::Statement st(*db, work_schema::identify_work_row);
        st.bind(1, work_schema::work_version);
        st.exec();
    });
    step("step 3 ", exec(work_schema::disciplines));
    step("step 4 ", exec(work_schema::questions));
    step("step 5 ", exec(work_schema::bilets));
    step("step 6 ", exec(work_schema::evaluations));
    step("step 7 ", exec(work_schema::duration));
    step("step 8 ", exec(work_schema::cover));
    step("step 9 ", [&] {
        SQLite::Statement st(*db, work_schema::cover_row);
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
    if (!step.ok())
        discard();
    return {step.ok(), step.error()};
}

void DB_Work_Creator::put_in_place()
{
    try {
        sync_file(new_file_);
        const std::unique_ptr<SQLite::Database> hold = hold_for_replacement(place_);
        move_into_place(new_file_, place_);
        new_file_.clear();
    } catch (...) {
        discard();
        throw;
    }
}

void DB_Work_Creator::discard()
{
    if (new_file_.isEmpty())
        return;
    remove_new_file(new_file_);
    new_file_.clear();
}

}  // namespace zorvik
