#pragma once
#include <QString>
#include <QStringList>

// A working database keeps each question as one page: its heading and
// picture, then a list with one item per answer variant. The student's page
// shows the variants as buttons, so the runner takes that list apart again.
namespace zorvik::exam {

struct QuestionParts {
    QString question;  // the page before its list of variants
    // The text of each chooseable variant without its "N. " prefix, in the
    // order of the variant numbers given; empty when the page is not laid
    // out as the export lays it (then question is the whole page).
    QStringList faces;
};

// variants: the numbers of the question's `variants` column, in its order.
// Items without a number (which the student cannot choose) are left out.
QuestionParts split_question_page(const QString& page, const QStringList& variants);

// The question's own part of the page (as the student page shows it, without
// the variants) as plain text, for the results file and the item analysis.
QString question_text(const QString& page, const QStringList& variants);

}  // namespace zorvik::exam
