#include "editor/logic/db_creator.h"

#include "core/picture_tag.h"
#include "store/bank.h"
#include "store/schema.h"

#include <QFile>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <functional>
#include <memory>

namespace zorvik {

DB_Creator::DB_Creator(QString path, qint64 code, QString name, QString description, qint64 duration,
                       QList<EvaluationRule> rules)
    : path_(std::move(path)), code_(code), name_(std::move(name)), description_(std::move(description)),
      duration_(duration), rules_(std::move(rules))
{
}

std::pair<bool, QString> DB_Creator::create()
{
    QString error;
    bool ok = true;
    auto step = [&](const char* label, const std::function<void()>& action) {
        if (!ok)
            return;
        try {
            action();
        } catch (const std::exception& e) {
            ok = false;
            error += QString::fromUtf8(label) + u'\n' + error_text(e) + u'\n';
        }
    };

    if (QFile::exists(path_)) {
        step("step - remove old file ", [&] {
            QFile f(path_);
            if (!f.remove())
                throw BankError(f.errorString());
        });
    }

    std::unique_ptr<SQLite::Database> db;
    step("step 0 ", [&] {
        db = std::make_unique<SQLite::Database>(path_.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE,
                                                Bank::busy_timeout_ms);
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
    return {ok, error};
}

}  // namespace zorvik
