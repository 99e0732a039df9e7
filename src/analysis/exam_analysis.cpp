/*
 * Shows the item analysis of one or more results files in its own window. open() analyses the
 * files first: on a ResultsError it warns and returns nullptr, otherwise it shows a window
 * parented to the opener. The constructor lays out the widgets and then calls show_figures, which
 * fills the title, the summary line, the question table and the HTML report from figures_. Adding
 * a file re-runs the analysis over all files and calls show_figures again. Saving writes the
 * report page, and connectNotify reveals the hint once question_chosen has a listener.
 */
#include "analysis/exam_analysis.h"

#include "core/file_replace.h"
#include "widgets/html_view.h"
#include "widgets/prompts.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMetaMethod>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

namespace zorvik {

namespace {

const QString title = QStringLiteral("Аналіз результатів іспиту");

// Formats with two decimals and a comma separator, so 0.456 becomes "0,46"; an empty value shows a
// dash.
QString two_places(const std::optional<double>& d)
{
    return d ? QString::number(*d, 'f', 2).replace(u'.', u',') : QStringLiteral("—");
}

// The questions to look at first, most pressing on top, then the rest by number.
QList<const analysis::QuestionStats*> listing_order(const analysis::Analysis& a)
{
    // Starts from needing_attention's list and appends every other question in a.questions order,
    // skipping those already listed.
    QList<const analysis::QuestionStats*> out = analysis::needing_attention(a);
    for (const auto& q : a.questions)
        if (!out.contains(&q))
            out << &q;
    return out;
}

// The window's size, or the screen's available area where that is smaller.
void fit_screen(QWidget* w, QWidget* opener, QSize wanted)
{
    // Without an opener the primary screen is used. The screen can still be null, and then the
    // window is only resized.
    QScreen* screen = opener ? opener->screen() : QGuiApplication::primaryScreen();
    if (!screen) {
        w->resize(wanted);
        return;
    }
    const QRect area = screen->availableGeometry();
    // Room for a window manager's frame and title bar.
    const QSize room(area.width() - 16, area.height() - 40);
    w->resize(wanted.boundedTo(room));
    // The resized window is centred on the available area, not on the opener.
    w->move(area.center() - QPoint(w->width() / 2, w->height() / 2));
}

}  // namespace

Exam_Analysis* Exam_Analysis::open(const QString& results, QWidget* opener)
{
    return open(QStringList{results}, opener);
}

Exam_Analysis* Exam_Analysis::open(const QStringList& results, QWidget* opener)
{
    analysis::Analysis a;
    try {
        // The analysis runs before any window exists, so an unreadable or duplicated file costs
        // only a warning.
        a = analysis::analyse_files(results);
    } catch (const analysis::ResultsError& e) {
        prompts().warning(opener, title, e.text());
        return nullptr;
    }
    // The window is a child of the opener. The Qt::Window flag makes it a separate top-level
    // window, and WA_DeleteOnClose frees it on close.
    auto* w = new Exam_Analysis(results, a, opener);
    w->show();
    w->raise();
    w->activateWindow();
    return w;
}

Exam_Analysis::Exam_Analysis(const QStringList& results, const analysis::Analysis& a, QWidget* opener)
    : QWidget(opener), files_(results), figures_(a)
{
    setWindowFlag(Qt::Window, true);
    setAttribute(Qt::WA_DeleteOnClose);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(6, 6, 6, 6);
    auto* top = new QHBoxLayout;
    summary = new QLabel(this);
    summary->setTextFormat(Qt::PlainText);
    summary->setWordWrap(true);
    btnAdd = new QPushButton(QStringLiteral("Додати результати…"), this);
    btnAdd->setToolTip(QStringLiteral("Додати файл результатів іншої групи, що складала той самий іспит"));
    btnSave = new QPushButton(QStringLiteral("Зберегти звіт…"), this);
    btnClose = new QPushButton(QStringLiteral("Закрити"), this);
    hint = new QLabel(QStringLiteral("Подвійне клацання на питанні у списку відкриває його в редакторі."), this);
    hint->setTextFormat(Qt::PlainText);
    hint->setWordWrap(true);
    // The hint stays hidden until connectNotify sees a listener for question_chosen.
    hint->hide();
    top->addWidget(summary, 1);
    top->addWidget(hint, 1);
    top->addWidget(btnAdd);
    top->addWidget(btnSave);
    top->addWidget(btnClose);
    column->addLayout(top);

    auto* split = new QSplitter(Qt::Horizontal, this);
    questions = new QTableWidget(split);
    questions->setColumnCount(5);
    questions->setHorizontalHeaderLabels({QStringLiteral("№"), QStringLiteral("Питання"), QStringLiteral("Легкість"),
                                          QStringLiteral("Розрізн."), QStringLiteral("Що не так")});
    questions->setEditTriggers(QAbstractItemView::NoEditTriggers);
    questions->setSelectionBehavior(QAbstractItemView::SelectRows);
    questions->setSelectionMode(QAbstractItemView::SingleSelection);
    questions->verticalHeader()->hide();
    questions->setWordWrap(false);

    // Made before the window is first shown: a web view added to a shown
    // window would make Qt recreate the native window.
    report = make_html_view(split);
    split->addWidget(questions);
    split->addWidget(report);
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    split->setSizes({460, 740});
    column->addWidget(split, 1);
    // Called only after every widget, report included, exists, because show_figures writes to all
    // of them.
    show_figures();

    connect(questions, &QTableWidget::cellDoubleClicked, this, &Exam_Analysis::questions_DoubleClick);
    connect(btnAdd, &QPushButton::clicked, this, &Exam_Analysis::btnAdd_Click);
    connect(btnSave, &QPushButton::clicked, this, &Exam_Analysis::btnSave_Click);
    connect(btnClose, &QPushButton::clicked, this, &QWidget::close);
    // Sized last, once the layout is complete.
    fit_screen(this, opener, QSize(1220, 680));
}

void Exam_Analysis::show_figures()
{
    const analysis::Analysis& a = figures_;
    QStringList names;
    for (const QString& f : files_)
        names << QFileInfo(f).fileName();
    setWindowTitle(title + QStringLiteral(" — ") + names.join(QStringLiteral(", ")));

    const analysis::Summary& e = a.exam;
    // With no attempts only a notice is shown. Otherwise the mean gets one decimal and a comma,
    // and the pass rate is a rounded whole percent, so 0.876 shows 88.
    QString line = e.attempts == 0 ? QStringLiteral("Завершених спроб немає.")
                                   : QStringLiteral("Спроб: %1. Середній відсоток: %2. Склали: %3 %.")
                                         .arg(e.attempts)
                                         .arg(QString::number(e.mean, 'f', 1).replace(u'.', u','))
                                         .arg(qRound(e.pass_rate * 100));
    // The file count is prefixed only when more than one file is analysed.
    if (files_.size() > 1)
        line = QStringLiteral("Файлів: %1. ").arg(files_.size()) + line;
    const qsizetype few = analysis::too_few(a).size();
    if (few > 0)
        line += QStringLiteral(" Замало відповідей для %1 з %2 питань — додайте результати інших груп.")
                    .arg(few)
                    .arg(a.questions.size());
    summary->setText(line);

    const auto rows = listing_order(a);
    // The table is cleared and resized each time, because btnAdd_Click calls this again on the
    // same widgets.
    questions->clearContents();
    questions->setRowCount(static_cast<int>(rows.size()));
    for (int r = 0; r < rows.size(); ++r) {
        const analysis::QuestionStats& q = *rows[r];
        QStringList flag_texts;
        for (const analysis::Flag& f : q.flags)
            flag_texts << f.text;
        auto* number = new QTableWidgetItem(QString::number(q.uid));
        // The uid kept under Qt::UserRole is what question_of_row reads back, independent of the
        // displayed text.
        number->setData(Qt::UserRole, q.uid);
        number->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        questions->setItem(r, 0, number);
        // Items show plain text: whatever the file holds is never markup here.
        // The question's own words when the file carries them, its first
        // line in the row and the whole in the tip.
        const bool worded = q.text && !q.text->isEmpty();
        // Shows the first line of the stored text, or the question's desc when the text is absent
        // or empty.
        auto* name = new QTableWidgetItem(worded ? q.text->section(u'\n', 0, 0) : q.desc);
        // A tip that looks like markup would be drawn as such: this one
        // is always the escaped text.
        if (worded)
            name->setToolTip(QStringLiteral("<p style='white-space:pre-wrap'>") + q.text->toHtmlEscaped()
                             + QStringLiteral("</p>"));
        questions->setItem(r, 1, name);
        questions->setItem(r, 2, new QTableWidgetItem(two_places(q.facility)));
        questions->setItem(r, 3, new QTableWidgetItem(two_places(q.discrimination)));
        auto* flags = new QTableWidgetItem(flag_texts.join(u' '));
        flags->setToolTip(flag_texts.join(u'\n'));
        questions->setItem(r, 4, flags);
    }
    questions->resizeColumnsToContents();
    // Column 1 is capped at 180 pixels, since resizeColumnsToContents would widen it to the
    // longest question line.
    questions->setColumnWidth(1, std::min(questions->columnWidth(1), 180));
    questions->setColumnWidth(4, 260);
    // The report page is rebuilt from the same figures as the table.
    report->set_page(analysis::report_html(a));
}

void Exam_Analysis::connectNotify(const QMetaMethod& signal)
{
    // The hint promises what only an opener listening for the choice does.
    if (signal == QMetaMethod::fromSignal(&Exam_Analysis::question_chosen))
        hint->show();
    QWidget::connectNotify(signal);
}

qint64 Exam_Analysis::question_of_row(int row) const
{
    const QTableWidgetItem* item = questions->item(row, 0);
    // A row without an item yields 0.
    return item ? item->data(Qt::UserRole).toLongLong() : 0;
}

void Exam_Analysis::questions_DoubleClick(int row, int)
{
    // Rows without a number item emit nothing.
    if (questions->item(row, 0))
        emit question_chosen(question_of_row(row));
}

void Exam_Analysis::btnAdd_Click()
{
    // An empty path means the teacher cancelled the dialog.
    const QString path = open_results_file(this);
    if (path.isEmpty())
        return;
    // The analysis is made anew over every file, so a question is pooled
    // (or told apart as another version) exactly as the command line does.
    try {
        // figures_ is replaced only on success. The path is appended to files_ only afterwards, so
        // a rejected file leaves the window as it was.
        figures_ = analysis::analyse_files(files_ + QStringList{path});
    } catch (const analysis::ResultsError& e) {
        prompts().warning(this, title, e.text());
        return;
    }
    files_ << path;
    show_figures();
}

void Exam_Analysis::btnSave_Click()
{
    const QString target = prompts().save_file(
        this, {{QStringLiteral("Сторінка HTML"), QStringLiteral("*.html;*.htm")}}, QStringLiteral("html"));
    if (target.isEmpty())
        return;
    // Refuses any target that is one of the analysed results files, so a report can never
    // overwrite its own input.
    for (const QString& f : files_)
        if (is_same_file(target, f)) {
            prompts().warning(this, title, QStringLiteral("Звіт не можна записати поверх файлу результатів."));
            return;
        }
    try {
        // Writes the page currently shown, as UTF-8; a FileError becomes a warning naming the
        // target.
        write_document(target, report->page().toUtf8());
    } catch (const FileError& e) {
        prompts().warning(this, title, QStringLiteral("Не вдалося записати звіт %1: %2").arg(target, e.text()));
    }
}

}  // namespace zorvik
