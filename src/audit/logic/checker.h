#pragma once
// The audit's checks over one snapshot of a bank. Each group of checks has
// its own file: the tables and settings (check_settings.cpp), the tickets
// (check_tickets.cpp) and the questions (check_questions.cpp).
#include "audit/logic/audit.h"
#include "audit/logic/audit_words.h"
#include "audit/logic/snapshot.h"

#include <QList>
#include <QSet>
#include <QString>
#include <algorithm>
#include <utility>

namespace zorvik::audit {

class Checker {
public:
    explicit Checker(const Snapshot& s) : s_(s)
    {
        for (const auto& [uid, discipline] : s_.numbers)
            if (uid.is_integer() && is_code(discipline, editor_discipline))
                questions_.append(uid.as_integer());
        std::sort(questions_.begin(), questions_.end());
        in_bank_ = QSet<qint64>(questions_.begin(), questions_.end());
    }

    Audit run()
    {
        Audit a;
        check_tables();
        check_discipline();
        check_duration();
        check_rules();
        a.tickets = check_tickets();
        check_questions();
        check_other_questions();
        a.questions = questions_.size();
        a.findings = std::move(out_);
        return a;
    }

private:
    void blocking(const QString& text) { out_.append({Severity::Blocking, text}); }
    void warning(const QString& text) { out_.append({Severity::Warning, text}); }
    void note(const QString& text) { out_.append({Severity::Note, text}); }

    void check_tables();
    void check_discipline();

    // Blocking text for a table whose rows sit under other codes only;
    // what: the subject with its verb, it: the pronoun that stands for it.
    void only_elsewhere(const QString& what, const QString& it, const QList<SqlValue>& others, const char* table);
    void check_duration();
    static QString rule_name(int index, const trial::EvalRule& r);
    void check_rules();

    // Returns how many tickets discipline 1 has.
    qint64 check_tickets();

    // A ticket much smaller or larger than the usual one gives its student a
    // different exam: each question weighs more or less in the grade.
    void check_sizes(const QList<std::pair<QString, qsizetype>>& sizes);
    void check_questions();
    void check_question(qint64 n);

    // A text whose part the page reads as a tag and so never shows.
    static QString swallowed_text(const QString& where, const QString& piece, const QString& menu);

    // Only the first address of a text is named; the rest are counted.
    static QString link_text(const QString& where, const QStringList& urls);
    void check_numbering(const QString& q, const QList<Variant>& variants, const SqlValue& bingo);

    // count: the question's variants, or -1 when the bank has no variant table.
    void check_bingo(const QString& q, const SqlValue& bingo, qsizetype count);
    void check_other_questions();

    const Snapshot& s_;
    QList<qint64> questions_;
    QSet<qint64> in_bank_;
    QList<Finding> out_;
};

}  // namespace zorvik::audit
