/*
 * Turns each ExamEvent into the one line the teacher's terminal prints. Every student-typed text
 * (names, groups, addresses, grades) and every alarm text passes through terminal_safe before it
 * joins the line.
 */
#include "exam/logic/exam_core_impl.h"

// The teacher's terminal lines of the core's events.
namespace zorvik::exam {

// Delegates to replace_controls, with '?' as the character it puts in place of what it takes out.
QString terminal_safe(const QString& text)
{
    return replace_controls(text, u'?');
}

QString ExamEvent::line() const
{
    // Name and group are cleaned separately, so the parentheses added here stay as they are.
    const QString who = terminal_safe(student.name) + QStringLiteral(" (") + terminal_safe(student.group) + u')';
    switch (kind) {
    case Kind::Joined:
        return QStringLiteral("joined: ") + who;
    case Kind::Resumed:
        return QStringLiteral("resumed: ") + who;
    case Kind::ApprovalAsked: {
        // Request number 0 is the default, so an ApprovalAsked without a filled request falls back
        // to the plain student line.
        if (request.request == 0)
            return QStringLiteral("asks to resume from another browser: ") + who;
        const QString r = QString::number(request.request);
        const QString rwho = terminal_safe(request.name) + QStringLiteral(" (") + terminal_safe(request.group) + u')';
        // With an attempt, the device asks to continue that attempt. Without one it asks for a new
        // attempt, and the line quotes new_attempts_per_address (3) as the count already started.
        if (request.attempt)
            return QStringLiteral("request ") + r + QStringLiteral(": ") + rwho
                + QStringLiteral(" asks to continue attempt ") + QString::number(*request.attempt)
                + QStringLiteral(" from ") + terminal_safe(request.address) + QStringLiteral(" (approve ") + r + u')';
        return QStringLiteral("request ") + r + QStringLiteral(": ") + rwho
            + QStringLiteral(" asks for a new attempt from ") + terminal_safe(request.address)
            + QStringLiteral(", which has started ") + QString::number(new_attempts_per_address)
            + QStringLiteral(" already (approve ") + r + u')';
    }
    case Kind::RequestRefused:
        if (request.request == 0)
            return QStringLiteral("request refused: ") + who;
        return QStringLiteral("request ") + QString::number(request.request) + QStringLiteral(" refused: ")
            + terminal_safe(request.name) + QStringLiteral(" (") + terminal_safe(request.group)
            + QStringLiteral(") from ") + terminal_safe(request.address);
    case Kind::Closed:
        return QStringLiteral("closed without a ticket: ") + who;
    case Kind::Voided:
        return QStringLiteral("voided: attempt ") + QString::number(student.attempt) + u' ' + who;
    case Kind::NotOnRoster:
        return QStringLiteral("not on the class list: ") + who + QStringLiteral(" from ") + terminal_safe(address);
    case Kind::ExamEnded:
        return QStringLiteral("exam ended: %1 graded, %2 closed without a ticket").arg(graded).arg(closed);
    case Kind::ExamReopened:
        return QStringLiteral("exam reopened");
    case Kind::TicketDrawn:
        // A TicketDrawn row without a ticket prints as ticket 0.
        return QStringLiteral("ticket ") + QString::number(student.ticket.value_or(0)) + QStringLiteral(": ") + who;
    case Kind::ResultsGone:
    case Kind::AddressHeldBack:
    case Kind::LowDiskSpace:
        return terminal_safe(detail);
    case Kind::Finished: {
        // A missing right or percent prints as 0, e.g. "finished: NAME (GROUP) 4/5 80%", followed
        // by the grade when there is one.
        QString s = QStringLiteral("finished: ") + who + u' ' + QString::number(student.right.value_or(0)) + u'/'
            + QString::number(student.total) + u' ' + QString::number(student.percent.value_or(0)) + u'%';
        if (student.grade)
            s += u' ' + terminal_safe(*student.grade);
        return s;
    }
    }
    // Reached only for a Kind value outside the enumerators, which then prints just the student.
    return who;
}

}  // namespace zorvik::exam
