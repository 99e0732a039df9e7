#pragma once
// A small working database written with the export's own table statements,
// and a core over it with a clock the test moves.
#include "exam/logic/exam_api.h"
#include "exam/logic/exam_core.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <atomic>
#include <memory>

namespace zorvik::test {

struct FixtureQuestion {
    qint64 uid;
    QString variants;   // "1,2,3,"
    const char* bingo;  // SQL literal: "2", "null", "'x'"
};

struct FixtureTicket {
    qint64 number;
    QList<qint64> questions;
};

struct WorkDbShape {
    QList<FixtureQuestion> questions;
    QList<FixtureTicket> tickets;
    qint64 discipline = 1;
    bool rules = true;  // 0-59 "незадовільно" (0), 60-100 "добре" (1)
    qint64 duration = 600;
    QString version = QStringLiteral("1.0");
};

// The default: three tickets of two questions, variants 1..3, bingo 2.
WorkDbShape default_shape();

void write_work_db(const QString& path, const WorkDbShape& shape);

// SQL rows of the results file's tables, for "nothing changed" checks.
QString results_dump(const QString& path);

struct ExamFixture {
    QTemporaryDir dir;
    QString work;
    QString results;
    std::shared_ptr<std::atomic<qint64>> now = std::make_shared<std::atomic<qint64>>(1'765'000'000'000);
    QString code = QStringLiteral("424242");
    std::unique_ptr<exam::ExamCore> core;

    explicit ExamFixture(const WorkDbShape& shape = default_shape());
    exam::ExamOptions options() const;
    // Opens (or reopens, as a restarted runner) the core; drawing open.
    void open();

    exam::ApiResponse call(const QByteArray& method, const QByteArray& path, const QByteArray& body = {},
                           const QByteArray& token = {}, const QString& address = QStringLiteral("10.0.0.5"));
    // Joins as name/group with the right code and returns the cookie's token.
    // Each join without a token comes from a device of its own (10.0.1.N),
    // as a class's students do; one with a token from the device that has it.
    QByteArray join(const QString& name, const QString& group = QStringLiteral("КН-11"), const QByteArray& token = {});
    int devices = 0;
};

// The cookie value a response sets, empty when none.
QByteArray set_token(const exam::ApiResponse& r);

}  // namespace zorvik::test
