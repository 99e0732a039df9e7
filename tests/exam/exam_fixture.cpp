/*
 * Builds the test bed for the exam core. It writes a work database into a temporary directory with
 * the schema and rows a WorkDbShape describes, and opens a core over it whose clock reads a shared
 * counter the test moves. The constructor writes the work file, open() creates or recreates the
 * core from options(), and call() and join() then route requests through exam::handle against that
 * core. results_dump flattens the results file into text, so a test can compare it before and
 * after a call that must write nothing.
 */
#include "exam/exam_fixture.h"

#include <QFile>
#include <gtest/gtest.h>

namespace zorvik::test {

// Six questions, uids 1 to 6, each with variants "1,2,3," and the SQL literal 2 as its right
// answer. They are dealt two per ticket: ticket 1 holds 1 and 2, ticket 2 holds 3 and 4, ticket 3
// holds 5 and 6.
WorkDbShape default_shape()
{
    WorkDbShape s;
    for (qint64 q = 1; q <= 6; ++q)
        s.questions.append({q, QStringLiteral("1,2,3,"), "2"});
    s.tickets = {{1, {1, 2}}, {2, {3, 4}}, {3, {5, 6}}};
    return s;
}

void write_work_db(const QString& path, const WorkDbShape& shape)
{
    // Removing any old file first means the table creations below never meet existing tables, so
    // the same path can be written twice.
    QFile::remove(path);
    SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db.exec("create table identify_work ( version varchar(50) );");
    SQLite::Statement v(db, "insert into identify_work (version) values (?)");
    v.bind(1, shape.version.toStdString());
    v.exec();
    db.exec("create table disciplines ( uid int primary key not null unique, name varchar( 30 ), description varchar( "
            "300 ) );");
    db.exec("insert into disciplines values (1, 'Фізика', ''), (2, 'Хімія', '')");
    db.exec(
        "create table questions ( uid int primary key not null unique, discipline int references disciplines (uid) "
        "on delete cascade on update cascade, desc varchar(300), question blob, bingo int, variants varchar(70) );");
    db.exec(
        "create table bilets ( number int not null, discipline int references discipline (uid) on delete cascade "
        "on update cascade, num_quest int references question_numbers (uid) on delete cascade on update cascade );");
    db.exec("create table evaluations ( discipline int references disciplines (uid) on delete cascade on update "
            "cascade, eval_name varchar(100), min_value integer, max_value integer, passed integer );");
    db.exec("create table duration ( discipline int references disciplines (uid) on delete cascade on update cascade, "
            "duration_in_seconds int );");
    db.exec("create table cover ( uid INT NOT NULL UNIQUE, pic_active BLOB, pic_normal BLOB );");
    // The bingo value goes in unquoted, so a shape can store a number, null or a quoted string,
    // while variants is always quoted. Both %1 markers take the uid, since arg fills every
    // occurrence of the lowest marker; for uid 3 the description reads 'питання № 3'.
    for (const FixtureQuestion& q : shape.questions) {
        const QString sql =
            QStringLiteral("insert into questions (uid, discipline, desc, question, bingo, variants) "
                           "values (%1, %2, 'питання № %1', '<html><body><p>Питання %1</p></body></html>', %3, '%4')")
                .arg(q.uid)
                .arg(shape.discipline)
                .arg(QString::fromLatin1(q.bingo))
                .arg(q.variants);
        db.exec(sql.toStdString());
    }
    for (const FixtureTicket& t : shape.tickets)
        for (qint64 q : t.questions)
            db.exec(QStringLiteral("insert into bilets values (%1, %2, %3)")
                        .arg(t.number)
                        .arg(shape.discipline)
                        .arg(q)
                        .toStdString());
    // Without rules the evaluations table stays empty. With them, a score of 0 to 59 gets the
    // failing name with passed 0, and 60 to 100 gets the passing one with passed 1.
    if (shape.rules)
        db.exec(
            QStringLiteral("insert into evaluations values (%1, 'незадовільно', 0, 59, 0), (%1, 'добре', 60, 100, 1)")
                .arg(shape.discipline)
                .toStdString());
    db.exec(
        QStringLiteral("insert into duration values (%1, %2)").arg(shape.discipline).arg(shape.duration).toStdString());
    db.exec("insert into cover values (1, 'data:image/jpg;base64,QUNUSVZF', 'data:image/jpg;base64,Tk9STUFM')");
}

// Each query has a fixed order, so two dumps of unchanged tables are equal strings. Every row
// becomes its columns, each followed by '|', and each query ends with a '--' line, so a row moving
// from one table to another still changes the text.
QString results_dump(const QString& path)
{
    SQLite::Database db(path.toStdString(), SQLite::OPEN_READONLY);
    QString out;
    for (const char* sql :
         {"select ended from exam",
          "select id, name, grp, token_hash, ticket, started, deadline, finished, right_count, total, "
          "percent, grade, passed, voided from attempts order by id",
          "select attempt, k, question from attempt_questions order by attempt, k",
          "select id, attempt, question, variant, right, at from answers order by id"}) {
        SQLite::Statement st(db, sql);
        while (st.executeStep()) {
            for (int i = 0; i < st.getColumnCount(); ++i)
                out += QString::fromStdString(st.getColumn(i).getString()) + u'|';
            out += u'\n';
        }
        out += QStringLiteral("--\n");
    }
    return out;
}

// Only the work file is written here; the results path is just named inside the same temporary
// directory and handed to the core through options().
ExamFixture::ExamFixture(const WorkDbShape& shape)
{
    work = dir.filePath(QStringLiteral("work.sqlite3"));
    results = dir.filePath(QStringLiteral("results.sqlite3"));
    write_work_db(work, shape);
}

exam::ExamOptions ExamFixture::options() const
{
    exam::ExamOptions o;
    o.work_db = work;
    o.results = results;
    o.code = code;
    // The lambda holds its own copy of the shared pointer, so the core keeps reading the fixture's
    // counter and sees every later *now += n on its next call.
    auto clock = now;
    o.clock = [clock] { return clock->load(); };
    return o;
}

void ExamFixture::open()
{
    // The old core is destroyed before the new one opens the same files, so a reopen acts as a
    // runner restart rather than two cores side by side.
    core.reset();
    core = exam::ExamCore::open(options());
    // The result is not checked: on an ended exam this call is refused and drawing stays closed,
    // which the end tests rely on.
    core->set_open_for_drawing(true);
}

exam::ApiResponse ExamFixture::call(const QByteArray& method, const QByteArray& path, const QByteArray& body,
                                    const QByteArray& token, const QString& address)
{
    exam::ApiRequest rq;
    rq.method = method;
    rq.path = path;
    rq.body = body;
    // Another cookie precedes the exam one, so the handler must pick zorvik_exam out of a list; an
    // empty token sends no cookie at all.
    if (!token.isEmpty())
        rq.cookie_header = "theme=dark; zorvik_exam=" + token;
    rq.address = address;
    return exam::handle(*core, rq);
}

QByteArray ExamFixture::join(const QString& name, const QString& group, const QByteArray& token)
{
    const QByteArray body =
        QStringLiteral("{\"name\":\"%1\",\"group\":\"%2\",\"code\":\"424242\"}").arg(name, group).toUtf8();
    const QString address = token.isEmpty() ? QStringLiteral("10.0.1.%1").arg(++devices) : QStringLiteral("10.0.0.5");
    const exam::ApiResponse r = call("POST", "/api/join", body, token, address);
    EXPECT_EQ(r.status, 200) << r.body.toStdString();
    const QByteArray t = set_token(r);
    // A resumed join that sets no new cookie keeps the caller's token.
    return t.isEmpty() ? token : t;
}

QByteArray set_token(const exam::ApiResponse& r)
{
    for (const auto& [name, value] : r.headers)
        if (name == "Set-Cookie" && value.startsWith("zorvik_exam="))
            return value.mid(12, value.indexOf(';') - 12);
    return {};
}

}  // namespace zorvik::test
