#pragma once
#include "editor/logic/db_creator.h"

#include <QList>
#include <QString>
#include <optional>
#include <utility>

namespace zorvik {

// The two grading scales a new bank can start with.
enum class RuleScale { PassFail, FivePoint };

// One row of a grading scale as a new bank form first shows it: the fixed
// grade label, the three numbers as the entries hold them, and the label
// that names the row when one of its numbers is not an integer.
struct RuleRowDefault {
    QString grade;
    QString min;
    QString max;
    QString passed;
    QString step_label;
};

// The rows of a scale, from the top.
const QList<RuleRowDefault>& rule_rows(RuleScale scale);

// The three numbers of one row as the user typed them.
struct RuleEntries {
    QString min;
    QString max;
    QString passed;
};

// The entries of a scale exactly as its defaults fill them.
QList<RuleEntries> default_entries(RuleScale scale);

// Either the rules, in row order, or the message of the first row that does
// not convert: its step label, a line break and the conversion error.
struct CriteriaResult {
    bool ok = false;
    QList<EvaluationRule> rules;
    QString message;
};

// Reads the rows of one scale; `rows` holds one entry triple per row of
// rule_rows(scale). No relation between the numbers is enforced.
CriteriaResult read_evaluation_rules(RuleScale scale, const QList<RuleEntries>& rows);

// What the user typed for a new bank, before any check.
struct NewBankFields {
    QString path;
    QString code;
    QString name;
    QString description;
    QString duration;
};

// A new bank's values once every check passed.
struct NewBank {
    QString path;
    qint64 code = 0;
    QString name;
    QString description;
    qint64 duration = 0;
    QList<EvaluationRule> rules;
};

// Either the bank to create or every failed check's message, each followed
// by a line break, in the order file, code, name, rules, duration.
struct NewBankCheck {
    std::optional<NewBank> bank;
    QString messages;
};

NewBankCheck check_new_bank(const NewBankFields& fields, const CriteriaResult& rules);

// Runs the creation procedure: the ok flag and the error text naming the
// failed step. An existing file at the path is replaced, and only by a
// complete bank; a failure leaves it as it was.
std::pair<bool, QString> create_bank(const NewBank& bank);

}  // namespace zorvik
