#pragma once
#include "analysis/logic/item_analysis.h"

#include <QWidget>

class QLabel;
class QPushButton;
class QTableWidget;

namespace zorvik {

class HtmlView;

// The item analysis of an exam's results files: the report as a page, and
// beside it the list of questions, where a double click on a row tells the
// opener which question the teacher wants to see (question_chosen). Not
// modal, so the editor stays at hand to fix the question. "Додати
// результати…" adds the results file of another group that sat the same
// exam, and the analysis is made anew over all of them.
class Exam_Analysis : public QWidget {
    Q_OBJECT
public:
    // Reads and analyses the results file and shows the window over the
    // opener. A file it cannot read gets a warning with the reason and no
    // window (nullptr).
    static Exam_Analysis* open(const QString& results, QWidget* opener = nullptr);
    static Exam_Analysis* open(const QStringList& results, QWidget* opener = nullptr);

    Exam_Analysis(const QStringList& results, const analysis::Analysis& a, QWidget* opener = nullptr);

    const QStringList& results() const { return files_; }
    const analysis::Analysis& figures() const { return figures_; }

    QLabel* summary;
    QLabel* hint;             // shown once someone listens for question_chosen
    QTableWidget* questions;  // one row per question, the flagged ones first
    HtmlView* report;
    QPushButton *btnAdd, *btnSave, *btnClose;

    // The question number of a row of the list.
    qint64 question_of_row(int row) const;

signals:
    void question_chosen(qint64 uid);

public slots:
    void questions_DoubleClick(int row, int column);
    void btnAdd_Click();
    void btnSave_Click();

protected:
    void connectNotify(const QMetaMethod& signal) override;

private:
    QStringList files_;
    analysis::Analysis figures_;
    // Shows figures_ in the title, the summary line, the list and the page.
    void show_figures();
};

}  // namespace zorvik
