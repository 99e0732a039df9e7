/*
 * Runs the teacher's side of an exam: it opens an exam core over a working database and a results
 * file, puts an HTTP server in front of that core, and shows the class as students join and
 * answer. The core's event callback pushes into a shared inbox. A 250 ms timer drains the inbox
 * into the students model, a 2 s timer reconciles the whole snapshot, and a 1 s timer repaints the
 * countdown. Each button handler calls the core inside guarded, so an exception becomes a warning
 * box instead of leaving the event loop, and then calls refresh. Nothing but file picking works
 * until btnOpen_Click sets core_. close_exam stops the timers and detaches the callback before it
 * releases the server and then the core.
 */
#include "exam/exam_window.h"

#include "analysis/exam_analysis.h"
#include "analysis/logic/item_analysis.h"

#include "core/file_replace.h"
#include "exam/logic/exam_core.h"
#include "exam/logic/roster.h"
#include "exam/qr_code.h"
#include "exam/server/http_server.h"
#include "exam/students_model.h"
#include "store/value.h"
#include "widgets/prompts.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <algorithm>
#include <exception>

namespace zorvik::exam {

namespace {

// Box title for every warning raised while building the item analysis, kept apart from the
// window's own title().
const QString analysis_title = QStringLiteral("Аналіз результатів іспиту");

// Takes the font by value and returns the changed copy, so the widget's own font is untouched; for
// example, 10 pt with factor 1.4 gives a 14 pt font.
QFont scaled(QFont f, double factor, bool bold)
{
    f.setPointSizeF(f.pointSizeF() * factor);
    f.setBold(bold);
    return f;
}

// The grading rules the exam uses, as the teacher set them in the bank.
QString rules_text(const WorkDb& w)
{
    // The first line is always the time per ticket; after it comes either one line per grading
    // rule or a single note that no grade will be given when the bank has no rules.
    QStringList lines;
    lines << QStringLiteral("Час на білет: %1").arg(StudentsModel::clock_text(w.seconds));
    if (w.rules.isEmpty()) {
        lines << QStringLiteral("Правил оцінювання немає: оцінку не виставлено.");
    } else {
        lines << QStringLiteral("Оцінювання (відсоток правильних):");
        for (const trial::EvalRule& r : w.rules) {
            // One rule per line as its range and grade name, each value passed through page_text.
            QString line = QStringLiteral("%1–%2 %: %3")
                               .arg(page_text(r.min_value), page_text(r.max_value), page_text(r.eval_name));
            // A pass marker is added only when passed holds an integer 1 or 0; any other value,
            // such as a non-integer, adds no marker.
            if (r.passed.is_integer() && r.passed.as_integer() == 1)
                line += QStringLiteral(" (склав)");
            else if (r.passed.is_integer() && r.passed.as_integer() == 0)
                line += QStringLiteral(" (не склав)");
            lines << line;
        }
    }
    // Joined with newlines for a plain-text label, so each rule shows on its own line.
    return lines.join(u'\n');
}

// The results as they stand, copied by SQLite itself into a private file.
// The live file is never opened here by anything but SQLite: closing any
// other descriptor of it in this process would drop the locks the server's
// connection holds on it.
void copy_results(const QString& live, const QString& copy)
{
    // Read-only, so this connection never takes a write lock that the server's connection would
    // have to wait for.
    SQLite::Database db(sqlite_file_name(live), SQLite::OPEN_READONLY);
    // When the server's connection holds a write lock, the copy waits up to 5000 ms for it and
    // then fails with SQLite::Exception, which btnAnalysis_Click turns into a readable message.
    db.setBusyTimeout(5000);
    // VACUUM INTO has SQLite write a consistent copy of the whole database to the bound path
    // within one read transaction, so the copy never holds half of a write.
    SQLite::Statement st(db, "vacuum into ?");
    st.bind(1, copy.toStdString());
    st.exec();
}

}  // namespace

// Runs action and turns anything it throws into a warning box titled box_title: a std::exception
// shows its what() decoded as UTF-8, and any other throwable shows a generic text saying the exam
// goes on. The override cursor is restored first, so the box does not sit under a wait cursor. No
// exception leaves this function, which matters because one escaping a Qt handler ends the process
// and the server with it.
template <class F> void ExamWindow::guarded(const QString& box_title, F&& action)
{
    try {
        action();
    } catch (const std::exception& e) {
        QApplication::restoreOverrideCursor();
        prompts().warning(this, box_title, QString::fromUtf8(e.what()));
    } catch (...) {
        QApplication::restoreOverrideCursor();
        prompts().warning(this, box_title, QStringLiteral("Дію не виконано: невідома помилка. Іспит триває."));
    }
}

// Builds the widgets, layouts, connections and timers, but opens no exam. inbox_ is created here
// and lives as long as the window, so the core's callback can hold it weakly.
ExamWindow::ExamWindow(const QString& listen, QWidget* parent)
    : QWidget(parent), listen_(listen), inbox_(std::make_shared<EventInbox>())
{
    setWindowTitle(title());

    work_edit_ = new QLineEdit;
    work_edit_->setReadOnly(true);
    results_edit_ = new QLineEdit;
    results_edit_->setReadOnly(true);
    work_button_ = new QPushButton(QStringLiteral("Обрати…"));
    results_button_ = new QPushButton(QStringLiteral("Обрати…"));
    open_ = new QPushButton(QStringLiteral("Відкрити іспит"));
    // Disabled until both paths are filled; show_controls recomputes this on every refresh.
    open_->setEnabled(false);

    // Both files on one line: the height goes to the class.
    auto* files = new QHBoxLayout;
    files->addWidget(new QLabel(QStringLiteral("Робоча база:")));
    files->addWidget(work_edit_, 1);
    files->addWidget(work_button_);
    files->addSpacing(8);
    files->addWidget(new QLabel(QStringLiteral("Результати:")));
    files->addWidget(results_edit_, 1);
    files->addWidget(results_button_);
    files->addSpacing(8);
    files->addWidget(open_);

    // Where students connect, readable from the back of a classroom.
    address_label_ = new QLabel;
    // Plain text, so an address or file name containing markup characters is shown as written.
    address_label_->setTextFormat(Qt::PlainText);
    address_label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    address_label_->setFont(scaled(font(), 1.4, true));
    address_label_->setWordWrap(true);
    qr_label_ = new QLabel;
    // Fixed 200 by 200; btnOpen_Click scales the QR image to exactly this size.
    qr_label_->setFixedSize(200, 200);
    qr_label_->setAlignment(Qt::AlignCenter);
    code_label_ = new QLabel;
    code_label_->setTextFormat(Qt::PlainText);
    code_label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    code_label_->setFont(scaled(font(), 3.5, true));
    code_label_->setAlignment(Qt::AlignCenter);
    status_label_ = new QLabel;
    status_label_->setTextFormat(Qt::PlainText);
    status_label_->setWordWrap(true);
    rules_label_ = new QLabel;
    rules_label_->setTextFormat(Qt::PlainText);
    rules_label_->setWordWrap(true);
    hide_ = new QCheckBox(QStringLiteral("Не показувати оцінку студентам"));
    retake_ = new QCheckBox(QStringLiteral("Дозволити повторну спробу тим, хто завершив"));
    after_end_ = new QCheckBox(QStringLiteral("Результати — лише після завершення іспиту"));
    after_end_->setToolTip(QStringLiteral("Студенти бачать свій результат лише після «Завершити іспит»"));
    roster_ = new QPushButton(QStringLiteral("Список класу…"));
    roster_->setToolTip(QStringLiteral("Файл CSV «ім'я,група»: приєднатися зможуть лише студенти зі списку"));
    not_joined_title_ = new QLabel;
    not_joined_title_->setTextFormat(Qt::PlainText);
    not_joined_ = new QListWidget;
    not_joined_->setSelectionMode(QAbstractItemView::NoSelection);
    not_joined_->setMaximumHeight(80);
    // Both stay hidden until show_not_joined finds a roster in a snapshot.
    not_joined_title_->hide();
    not_joined_->hide();

    auto* connect_box = new QGroupBox(QStringLiteral("Студенти відкривають у браузері"));
    auto* connect_column = new QVBoxLayout(connect_box);
    connect_column->setSpacing(4);
    connect_column->addWidget(address_label_);
    connect_column->addWidget(qr_label_, 0, Qt::AlignHCenter);
    connect_column->addWidget(new QLabel(QStringLiteral("Код іспиту:")));
    connect_column->addWidget(code_label_);
    connect_column->addWidget(status_label_);
    connect_column->addWidget(rules_label_);
    connect_column->addWidget(not_joined_title_);
    connect_column->addWidget(not_joined_);
    connect_column->addStretch(1);
    connect_column->addWidget(roster_, 0, Qt::AlignLeft);
    connect_column->addWidget(hide_);
    connect_column->addWidget(retake_);
    connect_column->addWidget(after_end_);
    // As wide as its longest switch, so none is cut off.
    int column_width = 300;
    // Each checkbox's size hint plus 30 px of margin, floored at 300; for example, a hint of 340
    // px gives a column 370 px wide.
    for (const QCheckBox* b : {hide_, retake_, after_end_})
        column_width = std::max(column_width, b->sizeHint().width() + 30);
    connect_box->setFixedWidth(column_width);

    // The table shows the model through a proxy that sorts on SortRole, compares locale-aware so
    // names sort in their alphabet, and re-sorts as rows change. The selection therefore holds
    // proxy indexes, and selected_attempt reads AttemptRole through them.
    model_ = new StudentsModel(this);
    sorted_ = new QSortFilterProxyModel(this);
    sorted_->setSourceModel(model_);
    sorted_->setSortRole(StudentsModel::SortRole);
    sorted_->setSortLocaleAware(true);
    sorted_->setDynamicSortFilter(true);
    table_ = new QTableView;
    table_->setModel(sorted_);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setTabKeyNavigation(false);
    table_->setWordWrap(false);
    table_->verticalHeader()->setVisible(false);
    // Compact rows: a class of thirty fits without scrolling on a laptop screen.
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Row height is the font height plus 3 px and never grows with content.
    table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() + 3);
    // Widths fixed from the texts a column can hold: measuring every row's
    // contents on each change would cost the window a core with a large class.
    QHeaderView* header = table_->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setSectionResizeMode(StudentsModel::Name, QHeaderView::Stretch);
    header->setHighlightSections(false);
    const QFontMetrics fm = table_->fontMetrics();
    // The widest sample plus 24 px for padding and the sort arrow; for example, samples 40 px and
    // 70 px wide give a column 94 px wide.
    const auto width_of = [&](const QStringList& samples) {
        int w = 0;
        for (const QString& t : samples)
            w = std::max(w, fm.horizontalAdvance(t));
        return w + 24;
    };
    table_->setColumnWidth(StudentsModel::Group, width_of({QStringLiteral("Група"), QStringLiteral("ННННН-0000")}));
    table_->setColumnWidth(StudentsModel::Ticket, width_of({QStringLiteral("Білет"), QStringLiteral("0000")}));
    table_->setColumnWidth(StudentsModel::Answers, width_of({QStringLiteral("Відповіді"), QStringLiteral("00 з 00")}));
    table_->setColumnWidth(StudentsModel::TimeLeft, width_of({QStringLiteral("Залишилось"), QStringLiteral("000:00")}));
    {
        // The waiting state is shown in bold.
        QFont bold = table_->font();
        bold.setBold(true);
        // Measured in bold, because the waiting state is drawn bold and is the longest text this
        // column holds.
        table_->setColumnWidth(StudentsModel::State,
                               QFontMetrics(bold).horizontalAdvance(QStringLiteral("чекає дозволу продовжити")) + 24);
    }
    table_->setColumnWidth(StudentsModel::Percent, width_of({QStringLiteral("Відсоток"), QStringLiteral("100%")}));
    table_->setColumnWidth(StudentsModel::Grade, width_of({QStringLiteral("Оцінка"), QStringLiteral("задовільно")}));
    // Joining order until the teacher sorts by a column.
    header->setSortIndicator(-1, Qt::AscendingOrder);
    table_->setSortingEnabled(true);

    start_ = new QPushButton(QStringLiteral("Почати іспит"));
    finish_ = new QPushButton(QStringLiteral("Завершити іспит"));
    approve_ = new QPushButton(QStringLiteral("Дозволити продовжити"));
    void_ = new QPushButton(QStringLiteral("Анулювати спробу"));
    void_->setToolTip(
        QStringLiteral("Спроба обраного студента лишається у файлі, але не оцінюється; він може почати заново"));
    reopen_ = new QPushButton(QStringLiteral("Відновити іспит"));
    reopen_->setToolTip(QStringLiteral("Студенти знову можуть приєднатися; білети видаються після «Почати іспит»"));
    analysis_ = new QPushButton(QStringLiteral("Аналіз питань"));
    analysis_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_I));
    analysis_->setToolTip(
        QStringLiteral("Які питання не спрацювали: за завершеними спробами з файлу результатів (Ctrl+I)"));
    approve_->setToolTip(
        QStringLiteral("Обраний студент відкрив іспит в іншому браузері: дозволити йому продовжити там свою спробу"));
    // None of them is a default button: Enter in the window presses nothing
    // the teacher did not aim at.
    for (QPushButton* b :
         {work_button_, results_button_, open_, start_, finish_, approve_, analysis_, void_, reopen_, roster_})
        b->setAutoDefault(false);

    auto* controls = new QHBoxLayout;
    controls->addWidget(start_);
    controls->addWidget(finish_);
    controls->addWidget(reopen_);
    controls->addSpacing(16);
    controls->addWidget(approve_);
    controls->addWidget(void_);
    controls->addStretch(1);
    controls->addWidget(analysis_);

    notice_label_ = new QLabel;
    notice_label_->setTextFormat(Qt::PlainText);
    notice_label_->setWordWrap(true);
    notice_label_->setFont(scaled(font(), 1.0, true));
    notice_label_->hide();
    // Each request for approval its own row: who, from which address, when.
    requests_ = new QListWidget;
    requests_->setSelectionMode(QAbstractItemView::SingleSelection);
    QPalette waiting = requests_->palette();
    // A pale amber base with black text keeps waiting requests readable under both light and dark
    // themes.
    waiting.setColor(QPalette::Base, QColor(0xff, 0xe8, 0xb0));
    waiting.setColor(QPalette::Text, Qt::black);
    requests_->setPalette(waiting);
    // Hidden until show_requests finds at least one request.
    requests_->hide();

    problems_title_ = new QLabel(QStringLiteral("Проблеми робочої бази:"));
    problems_ = new QListWidget;
    problems_->setMaximumHeight(70);
    problems_->setSelectionMode(QAbstractItemView::NoSelection);
    // Shown only when there is something to see.
    problems_title_->hide();
    problems_->hide();

    auto* right = new QVBoxLayout;
    right->setSpacing(4);
    right->addLayout(controls);
    right->addWidget(notice_label_);
    right->addWidget(requests_);
    right->addWidget(table_, 1);
    right->addWidget(problems_title_);
    right->addWidget(problems_);

    auto* body = new QHBoxLayout;
    body->addWidget(connect_box);
    body->addLayout(right, 1);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(8, 8, 8, 8);
    root->setSpacing(6);
    root->addLayout(files);
    root->addLayout(body, 1);

    // Tab walks the exam buttons in the order they stand on screen.
    setTabOrder(start_, finish_);
    setTabOrder(finish_, reopen_);
    setTabOrder(reopen_, approve_);
    setTabOrder(approve_, void_);
    setTabOrder(void_, analysis_);

    connect(work_button_, &QPushButton::clicked, this, &ExamWindow::btnWork_Click);
    connect(results_button_, &QPushButton::clicked, this, &ExamWindow::btnResults_Click);
    connect(open_, &QPushButton::clicked, this, &ExamWindow::btnOpen_Click);
    connect(start_, &QPushButton::clicked, this, &ExamWindow::btnStart_Click);
    connect(finish_, &QPushButton::clicked, this, &ExamWindow::btnFinish_Click);
    connect(approve_, &QPushButton::clicked, this, &ExamWindow::btnApprove_Click);
    connect(analysis_, &QPushButton::clicked, this, &ExamWindow::btnAnalysis_Click);
    connect(void_, &QPushButton::clicked, this, &ExamWindow::btnVoid_Click);
    connect(reopen_, &QPushButton::clicked, this, &ExamWindow::btnReopen_Click);
    connect(roster_, &QPushButton::clicked, this, &ExamWindow::btnRoster_Click);
    connect(after_end_, &QCheckBox::toggled, this, &ExamWindow::chkAfterEnd_Toggled);
    connect(requests_, &QListWidget::itemSelectionChanged, this, &ExamWindow::show_controls);
    connect(hide_, &QCheckBox::toggled, this, &ExamWindow::chkHide_Toggled);
    connect(retake_, &QCheckBox::toggled, this, &ExamWindow::chkRetake_Toggled);
    // Connected after setModel, because setModel replaces the view's selection model and a
    // connection to the old one would never fire.
    connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this, &ExamWindow::show_controls);

    // Students arrive and answer without the teacher touching anything: the
    // inbox is looked at four times a second (an atomic flag while nothing
    // came), the whole class every two seconds, and the countdown of the
    // rows in view is repainted every second.
    events_timer_ = new QTimer(this);
    // 250 ms is cheap while nothing arrives, because take_events returns at once on an empty
    // inbox.
    events_timer_->setInterval(250);
    connect(events_timer_, &QTimer::timeout, this, &ExamWindow::take_events);
    snapshot_timer_ = new QTimer(this);
    snapshot_timer_->setInterval(2000);
    connect(snapshot_timer_, &QTimer::timeout, this, &ExamWindow::refresh);
    tick_timer_ = new QTimer(this);
    tick_timer_->setInterval(1000);
    connect(tick_timer_, &QTimer::timeout, this, &ExamWindow::tick);

    // Fits the screen it opens on, down to a 1366x768 school laptop with its panel.
    const QRect avail = (parent ? parent->screen() : QGuiApplication::primaryScreen())->availableGeometry();
    // Both minimum and initial size are capped by the available area; for example, a 1366×728 area
    // gives a minimum of 900×560 and an initial size of 1300×688.
    setMinimumSize(std::min(900, avail.width()), std::min(560, avail.height()));
    resize(std::min(1300, avail.width() - 20), std::min(720, avail.height() - 40));
    // With no core this clears the requests, shows the prompt to choose a database and disables
    // every exam control.
    refresh();
}

ExamWindow::~ExamWindow()
{
    // Stops the timers and detaches the callback before the members go away; close_exam does
    // nothing more when closeEvent has already run it, since both pointers are then empty.
    close_exam();
}

QString ExamWindow::default_results(const QString& work_db)
{
    // completeBaseName drops only the last suffix, so /x/math.exam.sqlite3 gives
    // /x/math.exam.results.sqlite3 in the same folder.
    const QFileInfo f(work_db);
    return f.dir().filePath(f.completeBaseName() + QStringLiteral(".results.sqlite3"));
}

quint16 ExamWindow::port() const
{
    // Zero while no server is running.
    return server_ ? server_->port() : 0;
}

void ExamWindow::open_exam(const QString& work_db, const QString& results)
{
    // Ignored once an exam is open, so a late call cannot replace the running exam.
    if (core_)
        return;
    work_edit_->setText(QFileInfo(work_db).absoluteFilePath());
    // An empty results path falls back to the default beside the work database, worked out from
    // its absolute path.
    results_edit_->setText(results.isEmpty() ? default_results(work_edit_->text())
                                             : QFileInfo(results).absoluteFilePath());
    // btnOpen_Click checks the paths again and shows any refusal in a box over this window.
    btnOpen_Click();
}

void ExamWindow::btnWork_Click()
{
    // An empty path means the teacher cancelled, and nothing changes.
    const QString path = prompts().open_file(this,
                                             {
                                                 {QStringLiteral("Робоча база Zorvik"), QStringLiteral("*.sqlite3")},
                                                 {QStringLiteral("Усі файли"), QStringLiteral("*")},
                                             });
    if (path.isEmpty())
        return;
    work_edit_->setText(QFileInfo(path).absoluteFilePath());
    // Choosing a database resets the results path to its default and drops any earlier choice, so
    // btnResults_Click has to come after this one.
    results_edit_->setText(default_results(work_edit_->text()));
    // Refreshes so the open button and the status text follow the new paths.
    refresh();
}

void ExamWindow::btnResults_Click()
{
    // Proposes the .sqlite3 suffix for the results file.
    const QString path = prompts().save_file(this, {{QStringLiteral("Результати іспиту"), QStringLiteral(".sqlite3")}},
                                             QStringLiteral(".sqlite3"));
    if (path.isEmpty())
        return;
    results_edit_->setText(QFileInfo(path).absoluteFilePath());
    refresh();
}

void ExamWindow::btnOpen_Click()
{
    // Needs both paths and no open exam.
    if (core_ || work_edit_->text().isEmpty() || results_edit_->text().isEmpty())
        return;
    // Opening the core can take a while; the cursor is restored on every path out below.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        ExamOptions o;
        o.work_db = work_edit_->text();
        o.results = results_edit_->text();
        core_ = ExamCore::open(o);
        // The callback holds the inbox only weakly: once the window is gone, lock() fails and the
        // event is dropped instead of being pushed into freed memory.
        std::weak_ptr<EventInbox> inbox = inbox_;
        core_->set_event_callback([inbox](const ExamEvent& e) {
            if (const auto in = inbox.lock())
                in->push(e);
        });
        // The server is built over the core by reference, so the server is always released before
        // the core, here in both catch blocks and in close_exam.
        server_ = std::make_unique<HttpServer>(*core_, listen_);
        // Logs of an earlier exam moved aside before the new file was made.
        alarms_ << core_->notices();
    } catch (const ExamError& e) {
        // On failure the server and then the core are released, and the window goes back to its
        // unopened state with the core's message shown.
        server_.reset();
        core_.reset();
        QApplication::restoreOverrideCursor();
        prompts().warning(this, title(), e.text());
        refresh();
        return;
    } catch (const std::exception& e) {
        server_.reset();
        core_.reset();
        QApplication::restoreOverrideCursor();
        prompts().warning(this, title(), QString::fromUtf8(e.what()));
        refresh();
        return;
    }
    QApplication::restoreOverrideCursor();

    // From here on the server serves: nothing the window shows may undo that.
    guarded(title(), [&] {
        // Failing to show the addresses or the QR code only raises a box; the exam stays open and
        // served.
        const QStringList urls = server_->urls();
        address_label_->setText(urls.join(u'\n'));
        // The first address is the classroom network's (loopback comes last).
        const QImage qr = urls.isEmpty() ? QImage() : qr_image(urls.first(), 1);
        if (!qr.isNull())
            qr_label_->setPixmap(
                QPixmap::fromImage(qr.scaled(qr_label_->size(), Qt::KeepAspectRatio, Qt::FastTransformation)));
    });
    code_label_->setText(core_->code());
    problems_->clear();
    // The work database's problems are listed, and the list and its title are hidden when there
    // are none.
    const QStringList problems = core_->problems();
    problems_->addItems(problems);
    problems_title_->setVisible(!problems.isEmpty());
    problems_->setVisible(!problems.isEmpty());
    rules_label_->setText(rules_text(core_->work_db()));

    // Setting the checkboxes here emits their toggled signals, which write the same values back to
    // the core now that core_ is set.
    const Snapshot s = core_->snapshot();
    hide_->setChecked(s.hide_grades);
    retake_->setChecked(s.allow_retake);
    after_end_->setChecked(s.results_after_end);
    // For a continued exam, attempts and answers are summed for the notice; for example, three
    // attempts with 4, 0 and 2 answers give 3 attempts and 6 answers.
    if (core_->continued()) {
        int answers = 0;
        for (const StudentRow& r : s.students)
            answers += r.answered;
        continued_ = QStringLiteral("Іспит продовжено: %1 спроб, %2 відповідей").arg(s.students.size()).arg(answers);
        // An attempt in the middle of its ticket means tickets were being
        // dealt when the runner stopped ("Завершити іспит" leaves none):
        // the students who have not drawn yet may go on drawing.
        const bool dealing = std::any_of(s.students.begin(), s.students.end(),
                                         [](const StudentRow& r) { return r.state == AttemptState::Answering; });
        // Drawing reopens only when some attempt is mid-ticket and the exam has not ended.
        if (dealing && !s.ended)
            core_->set_open_for_drawing(true);
    }
    // The timers run only after a successful open, so take_events and refresh never run against a
    // half-built exam.
    events_timer_->start();
    snapshot_timer_->start();
    tick_timer_->start();
    refresh();
    // The next thing the teacher does: Space starts the exam.
    if (start_->isEnabled())
        start_->setFocus(Qt::OtherFocusReason);
}

void ExamWindow::btnStart_Click()
{
    // A click before an exam is open does nothing.
    if (!core_)
        return;
    // tell shows the core's refusal text; a success passes silently.
    guarded(title(), [&] { tell(core_->set_open_for_drawing(true)); });
    refresh();
}

void ExamWindow::btnFinish_Click()
{
    if (!core_)
        return;
    guarded(title(), [&] {
        // Confirmation is asked only when attempts are still running, and No is the preset answer.
        const int running = core_->snapshot().running();
        if (running > 0
            && !prompts().ask_yes_no(
                this, title(),
                QStringLiteral("Завершити іспит? Незавершених спроб: %1. Кожну буде оцінено з тими "
                               "відповідями, що вже є, і білети більше не видаватимуться.")
                    .arg(running),
                Prompts::Preset::No))
            return;
        tell(core_->finish_all());
    });
    refresh();
}

void ExamWindow::chkHide_Toggled(bool hide)
{
    // Toggles reach the core only while an exam is open; before that the checkboxes are disabled
    // anyway.
    if (core_)
        guarded(title(), [&] { core_->set_hide_grades(hide); });
}

void ExamWindow::chkRetake_Toggled(bool allow)
{
    if (core_)
        guarded(title(), [&] { core_->set_allow_retake(allow); });
}

void ExamWindow::btnApprove_Click()
{
    if (!core_)
        return;
    // The request the teacher chose; else the selected student's, when one waits.
    if (const QListWidgetItem* chosen = requests_->currentItem(); chosen && chosen->isSelected()) {
        // The request number comes from the UserRole data that show_requests stored on each row.
        const qint64 request = chosen->data(Qt::UserRole).toLongLong();
        guarded(title(), [&] { tell(core_->approve(request)); });
    } else if (const std::optional<qint64> attempt = selected_attempt()) {
        // Without a chosen request, the selected student's attempt is resumed; the core decides
        // whether it is actually waiting.
        guarded(title(), [&] { tell(core_->approve_resume(*attempt)); });
    }
    refresh();
}

void ExamWindow::btnVoid_Click()
{
    const std::optional<qint64> attempt = selected_attempt();
    // row_of may find no row for the attempt, and then nothing happens.
    const StudentRow* row = attempt ? model_->row_of(*attempt) : nullptr;
    if (!core_ || !row)
        return;
    // Name and group are taken before the box is shown, for its question.
    const QString who = QStringLiteral("%1 (%2)").arg(row->name, row->group);
    guarded(title(), [&] {
        if (!prompts().ask_yes_no(this, title(),
                                  QStringLiteral("Анулювати спробу: %1? Вона лишиться у файлі результатів, але не "
                                                 "буде оцінена, а студент зможе почати іспит заново.")
                                      .arg(who),
                                  Prompts::Preset::No))
            return;
        // Runs only after the teacher confirms; the preset answer is No.
        tell(core_->void_attempt(*attempt));
    });
    refresh();
}

void ExamWindow::btnReopen_Click()
{
    if (!core_)
        return;
    guarded(title(), [&] { tell(core_->reopen()); });
    refresh();
}

void ExamWindow::btnRoster_Click()
{
    if (!core_)
        return;
    const QString path = prompts().open_file(this,
                                             {
                                                 {QStringLiteral("Список класу (ім'я,група)"), QStringLiteral("*.csv")},
                                                 {QStringLiteral("Усі файли"), QStringLiteral("*")},
                                             });
    if (path.isEmpty())
        return;
    guarded(title(), [&] {
        try {
            // A roster file the core cannot read raises ExamError, shown here with its own text;
            // anything else goes on to guarded.
            core_->set_roster(read_roster(path));
        } catch (const ExamError& e) {
            prompts().warning(this, title(), e.text());
        }
    });
    refresh();
}

void ExamWindow::chkAfterEnd_Toggled(bool after_end)
{
    if (core_)
        guarded(title(), [&] { core_->set_results_after_end(after_end); });
}

// Stays silent on success and shows the core's text on refusal.
void ExamWindow::tell(const ActionResult& r)
{
    if (!r.ok)
        prompts().warning(this, title(), r.text);
}

std::optional<qint64> ExamWindow::selected_attempt() const
{
    // The selection is single-row, so the first selected row is the only one; its index is a proxy
    // index, and reading AttemptRole through it reaches the source row.
    const QModelIndexList rows = table_->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return std::nullopt;
    return rows.first().data(StudentsModel::AttemptRole).toLongLong();
}

// Returns at once on an empty inbox, so most timer ticks cost one check.
void ExamWindow::take_events()
{
    if (inbox_->empty())
        return;
    // take() empties the inbox in one batch, so events pushed meanwhile wait for the next tick.
    const QList<ExamEvent> events = inbox_->take();
    bool whole = false;
    for (const ExamEvent& e : events) {
        // Every event updates its student's row, whatever its kind.
        model_->apply(e.student);
        switch (e.kind) {
        // A student refused by the roster becomes an alarm naming them and their address.
        case ExamEvent::Kind::NotOnRoster:
            alarms_ << QStringLiteral("Не зі списку класу, не допущено: %1 (%2), адреса %3")
                           .arg(e.student.name, e.student.group, e.address);
            break;
        case ExamEvent::Kind::ResultsGone:
        case ExamEvent::Kind::AddressHeldBack:
        case ExamEvent::Kind::LowDiskSpace:
            alarms_ << e.detail;
            break;
        // These kinds change the exam's state or its request list, so requests and status are
        // rebuilt once after the loop instead of once per event.
        case ExamEvent::Kind::ExamEnded:
        case ExamEvent::Kind::ExamReopened:
        case ExamEvent::Kind::ApprovalAsked:
        case ExamEvent::Kind::RequestRefused:
            whole = true;
            break;
        default:
            break;
        }
    }
    // The few latest alarms: the line above the table stays a line or two.
    while (alarms_.size() > 3)
        alarms_.removeFirst();
    // A snapshot is taken only when an event needs one and an exam is still open.
    if (whole && core_) {
        const Snapshot s = core_->snapshot();
        show_requests(s);
        show_status();
    }
    // Controls are recomputed after every batch, because a student's row may have started or
    // stopped waiting for approval.
    show_controls();
}

void ExamWindow::refresh()
{
    if (core_) {
        // Events first, then the newer snapshot over them.
        take_events();
        const Snapshot s = core_->snapshot();
        model_->reconcile(s.students);
        show_requests(s);
        show_not_joined(s);
    } else {
        // With no exam there are no requests to show.
        requests_->clear();
        requests_->hide();
    }
    show_status();
    show_controls();
}

void ExamWindow::show_requests(const Snapshot& s)
{
    // Rebuilt only when the requests changed, so a chosen row stays chosen.
    QList<qint64> numbers;
    for (const ApprovalRequest& r : s.requests)
        numbers << r.request;
    QList<qint64> shown;
    for (int i = 0; i < requests_->count(); ++i)
        shown << requests_->item(i)->data(Qt::UserRole).toLongLong();
    if (numbers != shown) {
        const QListWidgetItem* current = requests_->currentItem();
        // 0 stands for no chosen request, and the matching row is selected again after the
        // rebuild.
        const qint64 chosen = current && current->isSelected() ? current->data(Qt::UserRole).toLongLong() : 0;
        requests_->clear();
        for (const ApprovalRequest& r : s.requests) {
            // A request that carries an attempt asks to continue it; one without asks for a new
            // attempt.
            const QString what = r.attempt ? QStringLiteral("продовжити свою спробу")
                                           : QStringLiteral("почати ще одну спробу");
            const QString at =
                QDateTime::fromMSecsSinceEpoch(r.asked_at).toLocalTime().toString(QStringLiteral("HH:mm:ss"));
            auto* item = new QListWidgetItem(
                QStringLiteral("Запит %1: %2 (%3) просить %4 з адреси %5 о %6")
                    .arg(QString::number(r.request), r.name, r.group, what, r.address, at));
            item->setData(Qt::UserRole, r.request);
            requests_->addItem(item);
            if (r.request == chosen) {
                requests_->setCurrentItem(item);
                item->setSelected(true);
            }
        }
    }
    // As high as its rows, up to three: the table keeps the room for the class.
    if (requests_->count() > 0)
        requests_->setFixedHeight(int(std::min(requests_->count(), 3)) * requests_->sizeHintForRow(0)
                                  + 2 * requests_->frameWidth() + 2);
    requests_->setVisible(!s.requests.isEmpty());
}

void ExamWindow::show_not_joined(const Snapshot& s)
{
    // With no roster both are hidden; the list also stays hidden once everyone has joined, and
    // only the title says so.
    not_joined_title_->setVisible(s.has_roster);
    not_joined_->setVisible(s.has_roster && !s.not_joined.isEmpty());
    if (!s.has_roster)
        return;
    not_joined_title_->setText(s.not_joined.isEmpty() ? QStringLiteral("Приєдналися всі зі списку класу.")
                                                      : QStringLiteral("Не приєдналися: %1").arg(s.not_joined.size()));
    QStringList names;
    for (const RosterEntry& e : s.not_joined)
        names << (e.group.isEmpty() ? e.name : QStringLiteral("%1 (%2)").arg(e.name, e.group));
    QStringList shown;
    for (int i = 0; i < not_joined_->count(); ++i)
        shown << not_joined_->item(i)->text();
    // Refilled only when the names change, so the list does not flicker or lose its scroll
    // position every 2 s.
    if (names != shown) {
        not_joined_->clear();
        not_joined_->addItems(names);
    }
}

void ExamWindow::show_status()
{
    // With no exam, the status only says what the teacher must do next: choose a database, or open
    // it.
    if (!core_) {
        status_label_->setText(work_edit_->text().isEmpty()
                                   ? QStringLiteral("Оберіть робочу базу, експортовану редактором.")
                                   : QStringLiteral("Натисніть «Відкрити іспит»."));
        return;
    }
    // Takes its own snapshot, so it can run on its own from take_events.
    const Snapshot s = core_->snapshot();
    QString text = QStringLiteral("Дисципліна: %1\nБілетів: %2, видано: %3\n%4\nНе завершено спроб: %5")
                       .arg(s.discipline_name)
                       .arg(s.tickets)
                       .arg(s.tickets_used)
                       .arg(s.ended                  ? QStringLiteral("Іспит завершено.")
                                : s.open_for_drawing ? QStringLiteral("Білети видаються.")
                                                     : QStringLiteral("Білети не видаються."))
                       .arg(s.running());
    // Closed-without-ticket and voided lines appear only when their counts are above zero.
    if (s.closed_without_ticket() > 0)
        text += QStringLiteral("\nЗакрито без білета: %1").arg(s.closed_without_ticket());
    if (s.voided() > 0)
        text += QStringLiteral("\nАнульовано: %1").arg(s.voided());
    status_label_->setText(text);
    // Start is enabled only while tickets are not being dealt and the exam has not ended; reopen
    // is shown and enabled only after it ends.
    start_->setEnabled(!s.ended && !s.open_for_drawing);
    finish_->setEnabled(!s.ended);
    reopen_->setEnabled(s.ended);
    reopen_->setVisible(s.ended);
    // Blocks signals so this sync does not fire chkAfterEnd_Toggled and write the value back to
    // the core.
    const QSignalBlocker quiet(after_end_);
    after_end_->setChecked(s.results_after_end);
}

void ExamWindow::show_controls()
{
    const bool open = bool(core_);
    work_button_->setEnabled(!open);
    // The results chooser waits for a work database, because picking one afterwards resets the
    // results path.
    results_button_->setEnabled(!open && !work_edit_->text().isEmpty());
    open_->setEnabled(!open && !work_edit_->text().isEmpty() && !results_edit_->text().isEmpty());
    hide_->setEnabled(open);
    retake_->setEnabled(open);
    after_end_->setEnabled(open);
    roster_->setEnabled(open);
    analysis_->setEnabled(open);
    // With no exam, every exam button is disabled and the notice line is hidden.
    if (!open) {
        start_->setEnabled(false);
        finish_->setEnabled(false);
        approve_->setEnabled(false);
        void_->setEnabled(false);
        reopen_->setEnabled(false);
        reopen_->hide();
        notice_label_->hide();
        return;
    }
    const std::optional<qint64> selected = selected_attempt();
    const StudentRow* row = selected ? model_->row_of(*selected) : nullptr;
    const QListWidgetItem* request = requests_->currentItem();
    // Enabled on the same two cases btnApprove_Click acts on: a selected request, or a selected
    // student waiting for approval.
    approve_->setEnabled((request && request->isSelected()) || (row && row->awaiting_approval));
    // Any selected attempt that is not already voided can be voided.
    void_->setEnabled(row && row->state != AttemptState::Voided);

    QStringList notes;
    // The larger of the model's waiting count and the request rows; for example, two waiting
    // students and three requests give 3.
    const int waiting = std::max(model_->waiting_approval(), int(requests_->count()));
    if (waiting > 0)
        notes << QStringLiteral("Чекають дозволу продовжити з іншого пристрою: %1. Оберіть рядок і натисніть "
                                "«Дозволити продовжити».")
                     .arg(waiting);
    if (!continued_.isEmpty())
        notes << continued_;
    notes << alarms_;
    const QString text = notes.join(u'\n');
    // setText only when the text changed, so the layout is not redone on every 250 ms tick.
    if (notice_label_->text() != text)
        notice_label_->setText(text);
    notice_label_->setVisible(!text.isEmpty());
}

void ExamWindow::tick()
{
    // Only the countdown column of the rows on screen is painted anew; its
    // text is worked out as it is painted.
    if (!table_->isVisible() || !model_->any_counting())
        return;
    const int x = table_->columnViewportPosition(StudentsModel::TimeLeft);
    // A negative position means the column is not placed in the viewport, and nothing is
    // repainted.
    if (x < 0)
        return;
    // Repaints the full height of that column's strip; at paint time the view asks the model for
    // the current remaining time.
    table_->viewport()->update(QRect(x, 0, table_->columnWidth(StudentsModel::TimeLeft), table_->viewport()->height()));
}

void ExamWindow::btnAnalysis_Click()
{
    // The report reads the results as they stand: the attempts finished so
    // far, while the exam goes on. Whatever goes wrong stays in this window.
    if (!core_)
        return;
    const QString live = core_->results_path();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    guarded(analysis_title, [&] {
        // The copy lives as long as the analysis window: its "Додати
        // результати…" reads it again, never the live file.
        auto tmp = std::make_unique<QTemporaryDir>();
        if (!tmp->isValid())
            throw std::runtime_error(
                (QStringLiteral("Немає місця для копії результатів: ") + tmp->errorString()).toStdString());
        // The copy keeps the live file's name inside the temporary directory.
        const QString copy = tmp->filePath(QFileInfo(live).fileName());
        analysis::Analysis a;
        try {
            // Only the copy is analysed; the live file is touched only by SQLite inside
            // copy_results.
            copy_results(live, copy);
            a = analysis::analyse_file(copy);
        } catch (const analysis::ResultsError& e) {
            QApplication::restoreOverrideCursor();
            prompts().warning(this, analysis_title, e.text());
            return;
        } catch (const SQLite::Exception& e) {
            throw std::runtime_error((QStringLiteral("Не виходить прочитати файл результатів ") + live
                                      + QStringLiteral(": ") + QString::fromUtf8(e.what()))
                                         .toStdString());
        }
        QApplication::restoreOverrideCursor();
        // Parented to this window, so it closes with it.
        auto* w = new Exam_Analysis(QStringList{copy}, a, this);
        // The lambda now owns the temporary directory and deletes it when the analysis window is
        // destroyed, which removes the copy with it.
        QTemporaryDir* kept = tmp.release();
        connect(w, &QObject::destroyed, [kept] { delete kept; });
        w->show();
        w->raise();
        w->activateWindow();
    });
    // Restored once more after guarded, for the case where action returned without restoring it.
    QApplication::restoreOverrideCursor();
}

void ExamWindow::close_exam()
{
    // Timers stop first, so no take_events, refresh or tick runs while the core is being released.
    events_timer_->stop();
    snapshot_timer_->stop();
    tick_timer_->stop();
    if (core_)
        core_->set_event_callback({});
    if (server_)
        server_->stop();
    server_.reset();
    core_.reset();
}

void ExamWindow::closeEvent(QCloseEvent* event)
{
    if (core_) {
        // An ended exam keeps nobody waiting: closing asks nothing.
        const Snapshot s = core_->snapshot();
        // An ended exam counts as nothing running, so the window closes without a question.
        const int running = s.ended ? 0 : s.running();
        if (running > 0
            && !prompts().ask_yes_no(
                this, title(),
                QStringLiteral("Іспит ще триває: незавершених спроб — %1.\nЯкщо закрити вікно, студенти "
                               "не зможуть відповідати, доки іспит не відкрито знову з тим самим "
                               "файлом результатів; їхні відповіді збережено, а час іде далі.\n"
                               "Закрити вікно?")
                    .arg(running),
                Prompts::Preset::No)) {
            // Ignoring the event keeps both the window and the exam running.
            event->ignore();
            return;
        }
    }
    // The exam is closed before the event is accepted, so the server stops while the window still
    // exists.
    close_exam();
    event->accept();
}

}  // namespace zorvik::exam
