/*
 * Turns the teacher's console lines into calls on ExamCore and renders its replies and snapshots
 * as text. teacher_command splits a line into words, checks the number of arguments, calls one
 * core action and passes the result through terminal_safe; teacher_list renders a Snapshot line by
 * line. Names, groups, grades and addresses that come from students go through terminal_safe
 * before they are printed.
 */
#include "exam/logic/teacher_commands.h"

#include <QDateTime>
#include <QStringList>
#include <algorithm>
#include <optional>

namespace zorvik::exam {

namespace {

// Both the name and the group pass through terminal_safe, since students type them.
QString safe_who(const QString& name, const QString& group)
{
    return terminal_safe(name) + QStringLiteral(" (") + terminal_safe(group) + u')';
}

QString state_text(const StudentRow& r)
{
    switch (r.state) {
    case AttemptState::Joined:
        return QStringLiteral("чекає на білет");
    case AttemptState::Answering:
        // Minutes and zero-padded seconds: 125 seconds left prints as 2:05; a missing ticket or
        // time prints as 0.
        return QStringLiteral("відповідає, білет %1, відповідей %2 з %3, лишилось %4:%5")
            .arg(r.ticket.value_or(0))
            .arg(r.answered)
            .arg(r.total)
            .arg(r.seconds_left.value_or(0) / 60)
            .arg(r.seconds_left.value_or(0) % 60, 2, 10, QLatin1Char('0'));
    case AttemptState::Finished: {
        QString s = QStringLiteral("завершено, білет %1, %2/%3, %4%")
                        .arg(r.ticket.value_or(0))
                        .arg(r.right.value_or(0))
                        .arg(r.total)
                        .arg(r.percent.value_or(0));
        if (r.grade)
            s += QStringLiteral(", ") + terminal_safe(*r.grade);
        return s;
    }
    case AttemptState::Closed:
        return QStringLiteral("закрито без білета (не оцінюється)");
    case AttemptState::Voided:
        return QStringLiteral("скасовано (не оцінюється)");
    }
    // Reached only if the state holds a value outside the listed cases; it then prints an empty
    // state.
    return {};
}

QString clock(qint64 ms)
{
    // The runner machine's local time zone.
    return QDateTime::fromMSecsSinceEpoch(ms).toLocalTime().toString(QStringLiteral("HH:mm:ss"));
}

// A number argument: digits only, so "void 1; rm" or "approve -1" is no number.
std::optional<qint64> number_of(const QStringList& words)
{
    // Exactly one argument must follow the command.
    if (words.size() != 2)
        return std::nullopt;
    const QString& w = words[1];
    // At most 15 digits, so toLongLong never overflows qint64. "approve 0" passes this check, and
    // the core then reports that the number does not exist.
    if (w.isEmpty() || w.size() > 15
        || !std::all_of(w.begin(), w.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return std::nullopt;
    return w.toLongLong();
}

}  // namespace

QString teacher_help()
{
    return QStringLiteral(
        "Команди (одна на рядок):\n"
        "  list       спроби (номер, ім'я, група, стан), запити на дозвіл і хто зі списку групи ще не увійшов\n"
        "  open       відкрити видачу білетів\n"
        "  approve R  дозволити пристрою запиту R продовжити спробу (інші запити цієї спроби відхиляються)\n"
        "  void N     скасувати спробу N: вона лишається у файлі позначеною, не оцінюється, студент починає спочатку\n"
        "  finish     завершити іспит: оцінити всі спроби з білетом, закрити решту\n"
        "  reopen     відновити завершений іспит\n"
        "  help       ця довідка\n"
        "Зупинити сервер: Ctrl+C.");
}

QString teacher_list(const Snapshot& s)
{
    QStringList lines;
    // An ended exam is reported instead of the drawing state.
    if (s.ended)
        lines << QStringLiteral("Іспит завершено.");
    else
        lines << (s.open_for_drawing ? QStringLiteral("Видача білетів відкрита.")
                                     : QStringLiteral("Видача білетів закрита."));
    if (s.students.isEmpty())
        lines << QStringLiteral("Спроб ще немає.");
    for (const StudentRow& r : s.students) {
        QString line =
            QStringLiteral("спроба %1: %2 — %3").arg(r.attempt).arg(safe_who(r.name, r.group), state_text(r));
        if (r.awaiting_approval)
            line += QStringLiteral("; чекає дозволу");
        lines << line;
    }
    for (const ApprovalRequest& q : s.requests) {
        const QString what = q.attempt ? QStringLiteral("спроба %1").arg(*q.attempt) : QStringLiteral("нова спроба");
        lines << QStringLiteral("запит %1: %2 %3 з адреси %4 о %5 (approve %1)")
                     .arg(q.request)
                     .arg(what, safe_who(q.name, q.group), terminal_safe(q.address), clock(q.asked_at));
    }
    if (s.has_roster) {
        if (s.not_joined.isEmpty()) {
            lines << QStringLiteral("Усі зі списку групи увійшли.");
        } else {
            QStringList names;
            for (const RosterEntry& e : s.not_joined)
                names << (e.group.isEmpty() ? terminal_safe(e.name) : safe_who(e.name, e.group));
            lines << QStringLiteral("Не увійшли (%1): ").arg(names.size()) + names.join(QStringLiteral(", "));
        }
    }
    return lines.join(u'\n');
}

QString teacher_command(ExamCore& core, const QString& line)
{
    // simplified collapses whitespace, so extra spaces between words do not matter; command names
    // are compared case-sensitively, so "List" is unknown.
    const QStringList words = line.simplified().split(u' ', Qt::SkipEmptyParts);
    if (words.isEmpty())
        return {};
    const QString& command = words[0];
    // The texts name students as they typed themselves.
    const auto answer = [](const ActionResult& r) { return terminal_safe(r.text); };
    const auto needs_nothing = [&]() -> std::optional<QString> {
        if (words.size() != 1)
            return QStringLiteral("Команда %1 не має аргументів.").arg(command);
        return std::nullopt;
    };
    try {
        if (command == QLatin1String("help"))
            return teacher_help();
        if (command == QLatin1String("list"))
            return needs_nothing().value_or(teacher_list(core.snapshot()));
        if (command == QLatin1String("open")) {
            if (auto why = needs_nothing())
                return *why;
            return answer(core.set_open_for_drawing(true));
        }
        if (command == QLatin1String("finish")) {
            if (auto why = needs_nothing())
                return *why;
            return answer(core.finish_all());
        }
        if (command == QLatin1String("reopen")) {
            if (auto why = needs_nothing())
                return *why;
            return answer(core.reopen());
        }
        if (command == QLatin1String("approve")) {
            const auto r = number_of(words);
            if (!r)
                return QStringLiteral("Вкажіть номер запиту: approve R (номери показує list).");
            return answer(core.approve(*r));
        }
        if (command == QLatin1String("void")) {
            const auto n = number_of(words);
            if (!n)
                return QStringLiteral("Вкажіть номер спроби: void N (номери показує list).");
            return answer(core.void_attempt(*n));
        }
    } catch (const std::exception& e) {
        // The core's actions report their own failures; anything else still
        // must not end the runner that serves the class.
        return QStringLiteral("Команду не виконано: ") + QString::fromUtf8(e.what());
    }
    // The unknown word is echoed through terminal_safe, because anything typed at the console
    // reaches here.
    return QStringLiteral("Невідома команда «%1». Команди: list, open, approve R, void N, finish, reopen, help.")
        .arg(terminal_safe(command));
}

}  // namespace zorvik::exam
