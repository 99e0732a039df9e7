#pragma once
// What the audit reads: every table it looks at, read once, in one read
// transaction, into memory.
#include "audit/logic/audit.h"
#include "store/bank.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <optional>

namespace zorvik::audit {

struct PictureRow {
    bool present = false;  // a row holding something other than NULL
    PictureCheck check;
};

struct TicketRow {
    SqlValue number;
    SqlValue discipline;
    SqlValue question;
};

struct CodedValue {
    SqlValue discipline;
    SqlValue value;
};

struct CodedRule {
    SqlValue discipline;
    trial::EvalRule rule;
};

struct Snapshot {
    QSet<QString> tables;
    QSet<QString> views;
    QList<std::pair<SqlValue, SqlValue>> numbers;  // uid, discipline
    QHash<qint64, std::optional<QString>> texts;
    QHash<qint64, PictureRow> pictures;
    QHash<qint64, QList<Variant>> variants;
    QHash<qint64, SqlValue> bingos;
    QList<TicketRow> bilets;
    QList<CodedRule> rules;
    QList<CodedValue> durations;
    QList<CodedValue> disciplines;  // uid, name
    // The codes whose name, duration and rules the trial test and the
    // runner read for discipline 1 (setting_discipline), found in the same
    // read; 1 where a table is missing.
    qint64 name_code = 1;
    qint64 duration_code = 1;
    qint64 rules_code = 1;

    bool has(const char* table) const { return tables.contains(QString::fromLatin1(table)); }
};

// Reads the bank at path without changing it. Throws BankError when the file
// is no bank.
Snapshot read_snapshot(const QString& path);

}  // namespace zorvik::audit
