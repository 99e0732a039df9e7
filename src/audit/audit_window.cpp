/*
 * Runs the bank's audit as a background job and shows its report page, its findings list, and
 * buttons to add exam results or save the report. start() launches the job with the results files
 * asked for, and done() or failed() is called back only while the window still exists, checked
 * through a QPointer. asked_ holds the files of the running audit and becomes results_ only in
 * done(), so failed() can tell a failed addition of results from a failed first audit.
 * Double-clicking a finding that names a question makes it current in the opener, but only while
 * the opener still has the same bank open.
 */
#include "audit/audit_window.h"

#include "core/file_replace.h"
#include "editor/opener.h"
#include "export/logic/html_pdf_export.h"
#include "tickets/logic/fair_tickets.h"
#include "widgets/html_view.h"
#include "widgets/modal_window.h"
#include "widgets/prompts.h"
#include "widgets/relative_layout.h"

#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>

namespace zorvik {

namespace {

// Gives the prefix shown before each finding; a value outside the three cases gets no prefix.
QString severity_mark(audit::Severity s)
{
    switch (s) {
    case audit::Severity::Blocking:
        return QStringLiteral("[блокує] ");
    case audit::Severity::Warning:
        return QStringLiteral("[увага] ");
    case audit::Severity::Note:
        return QStringLiteral("[до відома] ");
    }
    return {};
}

}  // namespace

// Takes only the first match: a finding naming question 12 and then question 4 gives 12. The regex
// is compiled once, and digits too many for qint64 fail toLongLong and give nullopt.
std::optional<qint64> question_named(const QString& finding)
{
    static const QRegularExpression re(QStringLiteral("питання № (\\d+)"));
    const QRegularExpressionMatch m = re.match(finding);
    if (!m.hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 n = m.captured(1).toLongLong(&ok);
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

// Builds and shows the whole window before start({}), so the busy bar is on screen while the first
// audit runs without any results files.
Audit_Window::Audit_Window(Opener* opener)
    : QWidget(opener->opener_window()), dbfile(opener->dbfile), opener_(opener),
      job_(std::make_shared<BackgroundJob>(this))
{
    dress_window(this, QSize(880, 600), title);
    const QFont courier(QStringLiteral("Courier"), 12);

    // Made before the window is first shown (see HtmlView); hidden until the
    // report is there.
    web = make_html_view(this);
    web->hide();
    lblState = new QLabel(QStringLiteral("Аудит банку триває..."), this);
    lblState->setFont(courier);
    lblState->setAlignment(Qt::AlignCenter);
    lstFindings = new QListWidget(this);
    lstFindings->setFont(courier);
    lstFindings->setWordWrap(true);
    lstFindings->setToolTip(QStringLiteral("Подвійний клік на знахідці з номером питання робить це питання поточним"));
    pb = new QProgressBar(this);
    // Busy while the one read of the bank runs: there is nothing to count.
    pb->setRange(0, 0);
    pb->setTextVisible(false);
    btnResults = new QPushButton(QStringLiteral("Додати результати…"), this);
    btnResults->setToolTip(QStringLiteral("Додати файл результатів попереднього іспиту: аудит назве білети, "
                                          "очікуваний відсоток яких більш ніж на 10 пунктів від середнього"));
    btnSave = new QPushButton(QStringLiteral("Зберегти звіт…"), this);
    btnClose = new QPushButton(QStringLiteral("Закрити"), this);
    btnResults->setFont(courier);
    btnSave->setFont(courier);
    btnClose->setFont(courier);
    // Both buttons stay disabled until done() enables them, so nothing can be added or saved while
    // a run is going.
    btnResults->setEnabled(false);
    btnSave->setEnabled(false);

    auto* layout = new RelativeLayout(this);
    // The page and the state label share the top 60 percent; only one of them is visible at a
    // time, and done() swaps them.
    layout->add(web, 0, 0, 1, 0.6);
    layout->add(lblState, 0, 0, 1, 0.6);
    layout->add(lstFindings, 0, 0.6, 1, 0.32);
    layout->add(pb, 0, 0.92, 1, 0.03);
    layout->add(btnResults, 0, 0.95, 0.36, 0.05);
    layout->add(btnSave, 0.36, 0.95, 0.32, 0.05);
    layout->add(btnClose, 0.68, 0.95, 0.32, 0.05);

    connect(btnResults, &QPushButton::clicked, this, &Audit_Window::btnResults_Click);
    connect(btnSave, &QPushButton::clicked, this, &Audit_Window::btnSave_Click);
    connect(btnClose, &QPushButton::clicked, this, &Audit_Window::btnClose_Click);
    connect(lstFindings, &QListWidget::itemDoubleClicked, this, &Audit_Window::finding_dbl_click);

    show_modal(this);
    btnClose->setFocus();
    start({});
}

// Cancels a run still going; any callback that arrives after this finds the QPointer null and does
// nothing.
Audit_Window::~Audit_Window()
{
    job_->cancel();
}

// Resets finished_ first, so btnResults_Click refuses while this run goes. The worker captures
// copies of the path and the list, so it never touches the window's members from the other thread.
void Audit_Window::start(const QStringList& results)
{
    finished_ = false;
    asked_ = results;
    btnResults->setEnabled(false);
    btnSave->setEnabled(false);
    pb->setRange(0, 0);
    const QString path = dbfile;
    const QPointer<Audit_Window> self(this);
    run_in_background(
        job_, [path, results] { return audit_with_results(path, results); },
        [self](const audit::Audit& a) {
            if (self)
                self->done(a);
        },
        [self](const QString& text) {
            if (self)
                self->failed(text);
        });
}

void Audit_Window::done(const audit::Audit& a)
{
    finished_ = true;
    results_ = asked_;
    result = a;
    html = audit::report_page(QFileInfo(dbfile).fileName(), a);
    web->set_page(html);
    web->show();
    lblState->hide();
    lstFindings->clear();
    for (const audit::Finding& f : a.findings) {
        auto* item = new QListWidgetItem(severity_mark(f.severity) + f.text, lstFindings);
        // Marks the findings that name a question.
        if (question_named(f.text))
            item->setData(Qt::UserRole, true);
    }
    // The placeholder names no question, so a double click on it does nothing.
    if (a.findings.isEmpty())
        new QListWidgetItem(QStringLiteral("Все добре..."), lstFindings);
    QStringList names;
    for (const QString& f : results_)
        names << QFileInfo(f).fileName();
    // Example: with results files a/x.sqlite and b/y.sqlite, the title gets " — x.sqlite,
    // y.sqlite" appended.
    setWindowTitle(names.isEmpty() ? title : title + QStringLiteral(" — ") + names.join(QStringLiteral(", ")));
    pb->setRange(0, 1);
    pb->setValue(1);
    btnResults->setEnabled(true);
    btnSave->setEnabled(true);
}

void Audit_Window::failed(const QString& text)
{
    finished_ = true;
    pb->setRange(0, 1);
    // A failed run that tried new files while an earlier report exists was an addition of results.
    // That report, results_ and the buttons stay as they were; otherwise the first audit failed
    // and the buttons stay disabled.
    if (asked_ != results_ && result) {
        // A results file that could not be read leaves the report it would
        // have joined as it was.
        pb->setValue(1);
        btnResults->setEnabled(true);
        btnSave->setEnabled(true);
        prompts().warning(this, title, QStringLiteral("Результати не додано...\n") + text);
        return;
    }
    pb->setValue(0);
    lblState->setText(QStringLiteral("Аудит не вдався..."));
    prompts().warning(this, title, QStringLiteral("Аудит не вдався...\n") + text);
}

void Audit_Window::btnResults_Click()
{
    if (!finished_)
        return;
    const QString path = open_results_file(this);
    if (path.isEmpty())
        return;
    // Refuses the bank itself and any file already added, compared with is_same_file rather than
    // by text.
    if (is_same_file(path, dbfile)) {
        prompts().warning(this, title, QStringLiteral("Обраний файл - це сам банк питань, а не результати іспиту..."));
        return;
    }
    for (const QString& f : results_)
        if (is_same_file(path, f)) {
            prompts().warning(this, title, QStringLiteral("Цей файл результатів уже додано..."));
            return;
        }
    // The new file joins the earlier ones, and the whole audit runs again over all of them.
    start(results_ + QStringList{path});
}

void Audit_Window::btnSave_Click()
{
    // Empty until the first audit finishes.
    if (html.isEmpty())
        return;
    const QString name = prompts()
                             .save_file(this, {{QStringLiteral("HTML"), QStringLiteral(".html")}},
                                        QStringLiteral(".html"))
                             .trimmed();
    if (name.isEmpty())
        return;
    if (const auto refusal = refuse_target(dbfile, name)) {
        prompts().warning(this, title, *refusal);
        return;
    }
    const ExportOutcome outcome = export_page(html, name, ExportType::Html);
    if (!outcome.done)
        prompts().warning(this, title, QStringLiteral("Звіт не збережено...\n") + outcome.text);
}

void Audit_Window::finding_dbl_click(QListWidgetItem* item)
{
    if (!item)
        return;
    const std::optional<qint64> n = question_named(item->text());
    if (!n)
        return;
    // The editor may have opened another bank since; its list is what counts.
    const qsizetype index = opener_->dbfile == dbfile ? opener_->quest_nums.indexOf(*n) : -1;
    if (index < 0) {
        prompts().warning(this, title, QStringLiteral("Питання № %1 немає у списку питань редактора...").arg(*n));
        return;
    }
    // cur_quest is set before drawing, so it has already moved even when the draw throws.
    opener_->cur_quest = static_cast<int>(index);
    try {
        opener_->draw_question(*n);
    } catch (const BankError& e) {
        warn_failure(this, title, QStringLiteral("Щось пішло не так...\n"), e.text());
    }
}

void Audit_Window::btnClose_Click()
{
    // Taken before close(), so nothing is read from this window once it has closed.
    QWidget* main = opener_->opener_window();
    close();
    main->activateWindow();
}

}  // namespace zorvik
