/*
 * Turns a new-bank form's raw text into a bank to create. rule_rows holds each grading scale's
 * fixed rows and defaults, and read_evaluation_rules converts one scale's typed triples against
 * those rows. check_new_bank joins that result with the other fields and gathers every failed
 * check's message. create_bank passes a checked bank to DB_Creator. The rules must be read before
 * check_new_bank runs, since it takes their result as given.
 */
#include "editor/logic/new_bank.h"

#include "core/text_rules.h"

namespace zorvik {

const QList<RuleRowDefault>& rule_rows(RuleScale scale)
{
    // Function-local statics are built once, so the references returned stay valid for the rest of
    // the program.
    static const QList<RuleRowDefault> pass_fail = {
        {QStringLiteral("Тест здан"), QStringLiteral("90"), QStringLiteral("100"), QStringLiteral("1"),
         QStringLiteral("Система здав/нездав,перший рядок містить помилки")},
        {QStringLiteral("Тест нездан"), QStringLiteral("0"), QStringLiteral("89"), QStringLiteral("0"),
         QStringLiteral("Система здав/нездав,другий рядок містить помилки")},
    };
    static const QList<RuleRowDefault> five_point = {
        {QStringLiteral("5"), QStringLiteral("90"), QStringLiteral("100"), QStringLiteral("1"),
         QStringLiteral("П'ятибальна система,перший рядок містить помилки")},
        {QStringLiteral("4"), QStringLiteral("66"), QStringLiteral("89"), QStringLiteral("1"),
         QStringLiteral("П'ятибальна система,другий рядок містить помилки")},
        {QStringLiteral("3"), QStringLiteral("50"), QStringLiteral("65"), QStringLiteral("1"),
         QStringLiteral("П'ятибальна система,третій рядок містить помилки")},
        {QStringLiteral("2"), QStringLiteral("0"), QStringLiteral("49"), QStringLiteral("0"),
         QStringLiteral("П'ятибальна система,четвертий рядок містить помилки")},
    };
    // Any scale other than PassFail gets the four five-point rows.
    return scale == RuleScale::PassFail ? pass_fail : five_point;
}

QList<RuleEntries> default_entries(RuleScale scale)
{
    QList<RuleEntries> out;
    for (const RuleRowDefault& r : rule_rows(scale))
        out.append({r.min, r.max, r.passed});
    return out;
}

CriteriaResult read_evaluation_rules(RuleScale scale, const QList<RuleEntries>& rows)
{
    const QList<RuleRowDefault>& defs = rule_rows(scale);
    CriteriaResult result;
    for (qsizetype i = 0; i < defs.size(); ++i) {
        // A row the caller did not supply is read as empty entries, and rows past the scale's
        // length are ignored.
        const RuleEntries entries = i < rows.size() ? rows[i] : RuleEntries{};
        // The grade label becomes the rule's name; the loop below fills min, max and passed, in
        // that order.
        EvaluationRule rule{defs[i].grade};
        for (auto [text, target] : {std::pair{&entries.min, &rule.min}, std::pair{&entries.max, &rule.max},
                                    std::pair{&entries.passed, &rule.passed}}) {
            const std::optional<qint64> v = parse_int(*text);
            // The first entry that does not convert ends the whole read, with no partial rule list
            // and ok left false. For example, five-point row 3 with max typed as 6x gives that
            // row's step label, a line break and the conversion error.
            if (!v) {
                result.message = defs[i].step_label + u'\n' + int_error_text(*text);
                result.rules.clear();
                return result;
            }
            *target = *v;
        }
        result.rules.append(rule);
    }
    result.ok = true;
    return result;
}

NewBankCheck check_new_bank(const NewBankFields& fields, const CriteriaResult& rules)
{
    NewBankCheck out;
    NewBank bank;
    bank.path = strip(fields.path);
    if (bank.path.isEmpty())
        out.messages += QStringLiteral("Не задано ім'я файлу БД...\n");
    const std::optional<qint64> code = parse_int(fields.code);
    if (!code)
        out.messages += QStringLiteral("код дисциплины не число...\n");
    bank.name = strip(fields.name);
    if (bank.name.isEmpty())
        out.messages += QStringLiteral("Не вказана назва дисципліни...\n");
    bank.description = strip(fields.description);
    // The rules' message ends with a line break here, like every other one,
    // so that the duration's message starts on its own line.
    if (!rules.ok)
        out.messages += rules.message + u'\n';
    const std::optional<qint64> duration = parse_int(fields.duration);
    if (!duration)
        out.messages += QStringLiteral("Не вказана протяжність тесту...\n");
    // Every check above has already run, so all problems are reported together; code and duration
    // are dereferenced only below, where both parsed.
    if (!out.messages.isEmpty())
        return out;
    bank.code = *code;
    bank.duration = *duration;
    bank.rules = rules.rules;
    out.bank = bank;
    return out;
}

std::pair<bool, QString> create_bank(const NewBank& bank)
{
    return DB_Creator(bank.path, bank.code, bank.name, bank.description, bank.duration, bank.rules).create();
}

}  // namespace zorvik
