#include "exam/exam_window.h"

#include "analysis/exam_analysis.h"

#include "exam/logic/exam_core.h"
#include "exam/qr_code.h"
#include "exam/server/http_server.h"
#include "widgets/prompts.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace zorvik::exam {

namespace {

const QStringList columns = {
    QStringLiteral("Ім'я"),      QStringLiteral("Група"),       QStringLiteral("Білет"),   QStringLiteral("Відповіді"),
    QStringLiteral("Залишилось"), QStringLiteral("Стан"),        QStringLiteral("Відсоток"), QStringLiteral("Оцінка"),
};

QString state_text(const StudentRow& s)
{
    if (s.awaiting_approval)
        return QStringLiteral("чекає дозволу продовжити");
    switch (s.state) {
    case AttemptState::Joined:
        return QStringLiteral("ще не витягнув білет");
    case AttemptState::Answering:
        return QStringLiteral("відповідає");
    case AttemptState::Finished:
        return QStringLiteral("завершив");
    }
    return {};
}

QString clock_text(qint64 seconds)
{
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString number_text(const std::optional<qint64>& v)
{
    return v ? QString::number(*v) : QString();
}

// A plain-text cell: whatever a student typed stays text, never markup.
void set_cell(QTableWidget* t, int row, int column, const QString& text)
{
    QTableWidgetItem* item = t->item(row, column);
    if (!item) {
        item = new QTableWidgetItem;
        item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        t->setItem(row, column, item);
    }
    if (item->text() != text)
        item->setText(text);
}

QFont scaled(QFont f, double factor, bool bold)
{
    f.setPointSizeF(f.pointSizeF() * factor);
    f.setBold(bold);
    return f;
}

}  // namespace

ExamWindow::ExamWindow(const QString& listen, QWidget* parent)
    : QWidget(parent), listen_(listen)
{
    setWindowTitle(title());

    work_edit_ = new QLineEdit;
    work_edit_->setReadOnly(true);
    results_edit_ = new QLineEdit;
    results_edit_->setReadOnly(true);
    work_button_ = new QPushButton(QStringLiteral("Обрати…"));
    results_button_ = new QPushButton(QStringLiteral("Обрати…"));
    open_ = new QPushButton(QStringLiteral("Відкрити іспит"));
    open_->setEnabled(false);

    auto* files = new QGridLayout;
    files->addWidget(new QLabel(QStringLiteral("Робоча база:")), 0, 0);
    files->addWidget(work_edit_, 0, 1);
    files->addWidget(work_button_, 0, 2);
    files->addWidget(new QLabel(QStringLiteral("Результати:")), 1, 0);
    files->addWidget(results_edit_, 1, 1);
    files->addWidget(results_button_, 1, 2);
    files->addWidget(open_, 0, 3, 2, 1);
    files->setColumnStretch(1, 1);

    // Where students connect, readable from the back of a classroom.
    address_label_ = new QLabel;
    address_label_->setTextFormat(Qt::PlainText);
    address_label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    address_label_->setFont(scaled(font(), 1.4, true));
    address_label_->setWordWrap(true);
    qr_label_ = new QLabel;
    qr_label_->setFixedSize(220, 220);
    qr_label_->setAlignment(Qt::AlignCenter);
    code_label_ = new QLabel;
    code_label_->setTextFormat(Qt::PlainText);
    code_label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    code_label_->setFont(scaled(font(), 4.0, true));
    code_label_->setAlignment(Qt::AlignCenter);
    status_label_ = new QLabel;
    status_label_->setTextFormat(Qt::PlainText);
    status_label_->setWordWrap(true);

    auto* connect_box = new QGroupBox(QStringLiteral("Студенти відкривають у браузері"));
    auto* connect_column = new QVBoxLayout(connect_box);
    connect_column->addWidget(address_label_);
    connect_column->addWidget(qr_label_, 0, Qt::AlignHCenter);
    connect_column->addWidget(new QLabel(QStringLiteral("Код іспиту:")));
    connect_column->addWidget(code_label_);
    connect_column->addWidget(status_label_);
    connect_column->addStretch(1);
    connect_box->setFixedWidth(300);

    table_ = new QTableWidget(0, int(columns.size()));
    table_->setHorizontalHeaderLabels(columns);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->verticalHeader()->setVisible(false);
    // A class of thirty fits without scrolling on a laptop screen.
    table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() + 6);
    table_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int c = 1; c < columns.size(); ++c)
        table_->horizontalHeader()->setSectionResizeMode(c, QHeaderView::ResizeToContents);

    start_ = new QPushButton(QStringLiteral("Почати іспит"));
    finish_ = new QPushButton(QStringLiteral("Завершити іспит"));
    approve_ = new QPushButton(QStringLiteral("Дозволити продовжити"));
    analysis_ = new QPushButton(QStringLiteral("Аналіз питань"));
    analysis_->setToolTip(QStringLiteral("Які питання не спрацювали: за завершеними спробами з файлу результатів"));
    approve_->setToolTip(QStringLiteral("Обраний студент відкрив іспит в іншому браузері: дозволити йому продовжити там свою спробу"));
    hide_ = new QCheckBox(QStringLiteral("Не показувати оцінку студентам"));
    retake_ = new QCheckBox(QStringLiteral("Дозволити повторну спробу тим, хто завершив"));
    // None of them is a default button: Enter in the window presses nothing
    // the teacher did not aim at.
    for (QPushButton* b : {work_button_, results_button_, open_, start_, finish_, approve_, analysis_})
        b->setAutoDefault(false);

    auto* controls = new QHBoxLayout;
    controls->addWidget(start_);
    controls->addWidget(finish_);
    controls->addSpacing(16);
    controls->addWidget(approve_);
    controls->addStretch(1);
    controls->addWidget(analysis_);
    auto* switches = new QHBoxLayout;
    switches->addWidget(hide_);
    switches->addWidget(retake_);
    switches->addStretch(1);

    problems_ = new QListWidget;
    problems_->setMaximumHeight(90);
    problems_->setSelectionMode(QAbstractItemView::NoSelection);

    auto* right = new QVBoxLayout;
    right->addLayout(controls);
    right->addLayout(switches);
    right->addWidget(table_, 1);
    right->addWidget(new QLabel(QStringLiteral("Проблеми робочої бази:")));
    right->addWidget(problems_);

    auto* body = new QHBoxLayout;
    body->addWidget(connect_box);
    body->addLayout(right, 1);

    auto* root = new QVBoxLayout(this);
    root->addLayout(files);
    root->addLayout(body, 1);

    connect(work_button_, &QPushButton::clicked, this, &ExamWindow::btnWork_Click);
    connect(results_button_, &QPushButton::clicked, this, &ExamWindow::btnResults_Click);
    connect(open_, &QPushButton::clicked, this, &ExamWindow::btnOpen_Click);
    connect(start_, &QPushButton::clicked, this, &ExamWindow::btnStart_Click);
    connect(finish_, &QPushButton::clicked, this, &ExamWindow::btnFinish_Click);
    connect(approve_, &QPushButton::clicked, this, &ExamWindow::btnApprove_Click);
    connect(analysis_, &QPushButton::clicked, this, &ExamWindow::btnAnalysis_Click);
    connect(hide_, &QCheckBox::toggled, this, &ExamWindow::chkHide_Toggled);
    connect(retake_, &QCheckBox::toggled, this, &ExamWindow::chkRetake_Toggled);
    connect(table_, &QTableWidget::itemSelectionChanged, this, &ExamWindow::refresh);

    // Time left ticks and students arrive without the teacher touching anything.
    timer_ = new QTimer(this);
    timer_->setInterval(500);
    connect(timer_, &QTimer::timeout, this, &ExamWindow::refresh);

    // Fits the screen it opens on, down to a 1366x768 school laptop with its panel.
    const QRect avail = (parent ? parent->screen() : QGuiApplication::primaryScreen())->availableGeometry();
    setMinimumSize(std::min(900, avail.width()), std::min(560, avail.height()));
    resize(std::min(1300, avail.width() - 20), std::min(720, avail.height() - 40));
    refresh();
}

ExamWindow::~ExamWindow()
{
    close_exam();
}

QString ExamWindow::default_results(const QString& work_db)
{
    const QFileInfo f(work_db);
    return f.dir().filePath(f.completeBaseName() + QStringLiteral(".results.sqlite3"));
}

quint16 ExamWindow::port() const
{
    return server_ ? server_->port() : 0;
}

void ExamWindow::open_exam(const QString& work_db, const QString& results)
{
    if (core_)
        return;
    work_edit_->setText(QFileInfo(work_db).absoluteFilePath());
    results_edit_->setText(results.isEmpty() ? default_results(work_edit_->text()) : QFileInfo(results).absoluteFilePath());
    btnOpen_Click();
}

void ExamWindow::btnWork_Click()
{
    const QString path = prompts().open_file(this, {
        {QStringLiteral("Робоча база Zorvik"), QStringLiteral("*.sqlite3")},
        {QStringLiteral("Усі файли"), QStringLiteral("*")},
    });
    if (path.isEmpty())
        return;
    work_edit_->setText(QFileInfo(path).absoluteFilePath());
    results_edit_->setText(default_results(work_edit_->text()));
    refresh();
}

void ExamWindow::btnResults_Click()
{
    const QString path = prompts().save_file(this, {{QStringLiteral("Результати іспиту"), QStringLiteral(".sqlite3")}},
                                             QStringLiteral(".sqlite3"));
    if (path.isEmpty())
        return;
    results_edit_->setText(QFileInfo(path).absoluteFilePath());
    refresh();
}

void ExamWindow::btnOpen_Click()
{
    if (core_ || work_edit_->text().isEmpty() || results_edit_->text().isEmpty())
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        ExamOptions o;
        o.work_db = work_edit_->text();
        o.results = results_edit_->text();
        core_ = ExamCore::open(o);
        server_ = std::make_unique<HttpServer>(*core_, listen_);
    } catch (const ExamError& e) {
        server_.reset();
        core_.reset();
        QApplication::restoreOverrideCursor();
        prompts().warning(this, title(), e.text());
        refresh();
        return;
    }
    QApplication::restoreOverrideCursor();

    const QStringList urls = server_->urls();
    address_label_->setText(urls.join(u'\n'));
    // The first address is the classroom network's (loopback comes last).
    const QImage qr = urls.isEmpty() ? QImage() : qr_image(urls.first(), 1);
    if (!qr.isNull())
        qr_label_->setPixmap(QPixmap::fromImage(qr.scaled(qr_label_->size(), Qt::KeepAspectRatio, Qt::FastTransformation)));
    code_label_->setText(core_->code());
    problems_->clear();
    const QStringList problems = core_->problems();
    if (problems.isEmpty())
        problems_->addItem(QStringLiteral("немає"));
    else
        problems_->addItems(problems);
    const Snapshot s = core_->snapshot();
    hide_->setChecked(s.hide_grades);
    retake_->setChecked(s.allow_retake);
    timer_->start();
    refresh();
}

void ExamWindow::btnStart_Click()
{
    if (!core_)
        return;
    core_->set_open_for_drawing(true);
    refresh();
}

void ExamWindow::btnFinish_Click()
{
    if (!core_)
        return;
    const int running = core_->snapshot().running();
    if (running > 0
        && !prompts().ask_yes_no(this, title(),
                                 QStringLiteral("Завершити іспит? Незавершених спроб: %1. Кожну буде оцінено з тими "
                                                "відповідями, що вже є, і білети більше не видаватимуться.")
                                     .arg(running),
                                 Prompts::Preset::No))
        return;
    core_->finish_all();
    refresh();
}

void ExamWindow::chkHide_Toggled(bool hide)
{
    if (core_)
        core_->set_hide_grades(hide);
}

void ExamWindow::chkRetake_Toggled(bool allow)
{
    if (core_)
        core_->set_allow_retake(allow);
}

void ExamWindow::btnApprove_Click()
{
    const std::optional<qint64> attempt = selected_attempt();
    if (!core_ || !attempt)
        return;
    core_->approve_resume(*attempt);
    refresh();
}

std::optional<qint64> ExamWindow::selected_attempt() const
{
    const QList<QTableWidgetItem*> items = table_->selectedItems();
    if (items.isEmpty())
        return std::nullopt;
    const QTableWidgetItem* first = table_->item(items.first()->row(), 0);
    return first ? std::optional<qint64>(first->data(Qt::UserRole).toLongLong()) : std::nullopt;
}

void ExamWindow::refresh()
{
    const bool open = bool(core_);
    work_button_->setEnabled(!open);
    results_button_->setEnabled(!open && !work_edit_->text().isEmpty());
    open_->setEnabled(!open && !work_edit_->text().isEmpty() && !results_edit_->text().isEmpty());
    hide_->setEnabled(open);
    retake_->setEnabled(open);
    if (!open) {
        start_->setEnabled(false);
        finish_->setEnabled(false);
        approve_->setEnabled(false);
        analysis_->setEnabled(false);
        status_label_->setText(work_edit_->text().isEmpty() ? QStringLiteral("Оберіть робочу базу, експортовану редактором.")
                                                            : QStringLiteral("Натисніть «Відкрити іспит»."));
        return;
    }
    const Snapshot s = core_->snapshot();
    start_->setEnabled(!s.open_for_drawing);
    analysis_->setEnabled(true);
    finish_->setEnabled(s.open_for_drawing || s.running() > 0);
    status_label_->setText(QStringLiteral("Дисципліна: %1\nБілетів: %2, видано: %3\n%4\nНе завершено спроб: %5")
                               .arg(s.discipline_name)
                               .arg(s.tickets)
                               .arg(s.tickets_used)
                               .arg(s.open_for_drawing ? QStringLiteral("Білети видаються.")
                                                       : QStringLiteral("Білети не видаються."))
                               .arg(s.running()));

    const std::optional<qint64> selected = selected_attempt();
    table_->setRowCount(int(s.students.size()));
    bool can_approve = false;
    for (int r = 0; r < s.students.size(); ++r) {
        const StudentRow& st = s.students[r];
        set_cell(table_, r, 0, st.name);
        table_->item(r, 0)->setData(Qt::UserRole, st.attempt);
        set_cell(table_, r, 1, st.group);
        set_cell(table_, r, 2, number_text(st.ticket));
        set_cell(table_, r, 3, st.total > 0 ? QStringLiteral("%1 з %2").arg(st.answered).arg(st.total) : QString());
        set_cell(table_, r, 4, st.seconds_left && st.state == AttemptState::Answering ? clock_text(*st.seconds_left) : QString());
        set_cell(table_, r, 5, state_text(st));
        set_cell(table_, r, 6, st.percent ? QStringLiteral("%1%").arg(*st.percent) : QString());
        set_cell(table_, r, 7, st.grade.value_or(QString()));
        if (selected && *selected == st.attempt && st.awaiting_approval)
            can_approve = true;
    }
    approve_->setEnabled(can_approve);
}

void ExamWindow::btnAnalysis_Click()
{
    // The report reads the results file as it stands: the attempts finished
    // so far, while the exam goes on.
    if (!results_edit_->text().isEmpty())
        Exam_Analysis::open(results_edit_->text(), this);
}

void ExamWindow::close_exam()
{
    timer_->stop();
    if (server_)
        server_->stop();
    server_.reset();
    core_.reset();
}

void ExamWindow::closeEvent(QCloseEvent* event)
{
    if (core_) {
        const int running = core_->snapshot().running();
        if (running > 0
            && !prompts().ask_yes_no(this, title(),
                                     QStringLiteral("Іспит ще триває: незавершених спроб — %1.\nЯкщо закрити вікно, студенти "
                                                    "не зможуть відповідати, доки іспит не відкрито знову з тим самим "
                                                    "файлом результатів; їхні відповіді збережено, а час іде далі.\n"
                                                    "Закрити вікно?")
                                         .arg(running),
                                     Prompts::Preset::No)) {
            event->ignore();
            return;
        }
    }
    close_exam();
    event->accept();
}

}  // namespace zorvik::exam
