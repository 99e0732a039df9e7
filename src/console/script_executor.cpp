#include "console/script_executor.h"

#include "editor/opener.h"
#include "console/logic/script_file.h"
#include "console/logic/statements.h"
#include "core/background_job.h"
#include "core/file_replace.h"
#include "widgets/html_view.h"
#include "widgets/modal_window.h"
#include "widgets/prompts.h"
#include "widgets/relative_layout.h"
#include "widgets/text_box.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <thread>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>

namespace zorvik {

namespace {

QPushButton* tool_button(QWidget* parent, const QPixmap& icon, const QString& text)
{
    auto* b = new QPushButton(QIcon(icon), text, parent);
    b->setIconSize(icon.size());
    b->setFont(QFont(QStringLiteral("Courier"), 14));
    b->setFocusPolicy(Qt::TabFocus);
    return b;
}

// Escape closes the program's windows, but in the editor it would throw away
// a script that may be hours of work: there it does nothing.
class KeepEscape : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        return static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape;
    }
};

}  // namespace

Script_Executor::Script_Executor(Opener* parent, const QString& dbfile)
    : QWidget(parent->opener_window()), dbfile(dbfile), opener_(parent)
{
    bank_serial_ = opener_->bank_serial;
    dress_window(this, QSize(1000, 800), title);
    auto* layout = new RelativeLayout(this);

    auto* toolbar = new QWidget(this);
    auto* row = new QHBoxLayout(toolbar);
    row->setContentsMargins(2, 2, 2, 2);
    row->setSpacing(4);
    btnOpen = tool_button(toolbar, parent->iOpen, QStringLiteral("Завантажити"));
    btnSave = tool_button(toolbar, parent->iSave, QStringLiteral("Зберегти"));
    btnClear = tool_button(toolbar, parent->iClear, QStringLiteral("Очистити"));
    btnRun = tool_button(toolbar, parent->iRun, QStringLiteral("Виконати"));
    run_icon_ = btnRun->icon();
    btnClose = tool_button(toolbar, parent->iExit, QStringLiteral("Закрити"));
    row->addWidget(btnOpen);
    row->addWidget(btnSave);
    row->addWidget(btnClear);
    row->addStretch(1);
    lblRunning = new QLabel(toolbar);
    lblRunning->setFont(QFont(QStringLiteral("Courier"), 12));
    row->addWidget(lblRunning);
    row->addWidget(btnRun);
    row->addWidget(btnClose);
    layout->add(toolbar, 0, 0, 1, 0.05);

    editor = new QPlainTextEdit(this);
    editor->setLineWrapMode(QPlainTextEdit::NoWrap);
    editor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    editor->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QPalette pal = editor->palette();
    pal.setColor(QPalette::Base, QColor(0xf0, 0xf0, 0xd0));
    editor->setPalette(pal);
    editor->installEventFilter(new KeepEscape(editor));
    layout->add(editor, 0, 0.05, 1, 0.45);

    // Made before the window is first shown: a web view added to a shown
    // window would make Qt recreate the native window.
    web = make_html_view(this);
    web->hide();
    layout->add(web, 0, 0.5, 1, 0.5);

    connect(btnOpen, &QPushButton::clicked, this, &Script_Executor::btnOpen_Click);
    connect(btnSave, &QPushButton::clicked, this, &Script_Executor::btnSave_Click);
    connect(btnClear, &QPushButton::clicked, this, &Script_Executor::btnClear_Click);
    connect(btnRun, &QPushButton::clicked, this, &Script_Executor::btnRun_Click);
    connect(btnClose, &QPushButton::clicked, this, &Script_Executor::btnClose_Click);

    show_modal(this);
    editor->setFocus();
}

void Script_Executor::replace_text(const QString& text)
{
    QTextCursor c(editor->document());
    c.select(QTextCursor::Document);
    c.insertText(text);
    c.movePosition(QTextCursor::Start);
    editor->setTextCursor(c);
}

void Script_Executor::btnOpen_Click()
{
    const QString path = prompts().open_file(this,
                                             {
                                                 {QStringLiteral("файли SQL"), QStringLiteral("*.sql")},
                                                 {QStringLiteral("Усі файли"), QStringLiteral("*")},
                                             });
    if (path.isEmpty())
        return;
    // Read and decoded whole before the editor is touched: a file that cannot
    // be read leaves the teacher's unsaved script in place.
    QString text;
    try {
        text = read_script(path);
    } catch (const FileError& e) {
        prompts().warning(this, title, QStringLiteral("Помилка при відкритті файлу:\n ") + e.text());
        return;
    }
    replace_text(text);
}

void Script_Executor::btnSave_Click()
{
    const QString path = prompts().save_file(this, {{QStringLiteral("SQL"), QStringLiteral(".sql")}},
                                             QStringLiteral(".sql"));
    if (path.isEmpty())
        return;
    try {
        write_script(path, text_box_content(editor), dbfile);
    } catch (const FileError& e) {
        prompts().warning(this, title, QStringLiteral("Помилка при запису у файл:\n ") + e.text());
    }
}

void Script_Executor::btnClear_Click()
{
    replace_text(QString());
}

Script_Executor::~Script_Executor()
{
    stop();
}

void Script_Executor::btnRun_Click()
{
    // While a script runs the same button stops it.
    if (running_) {
        control_->interrupt();
        return;
    }
    const QStringList statements = prepare(text_box_content(editor));
    if (statements.isEmpty())
        return;
    // The script stays in the editor for the file the editor reads now.
    if (!opener_->may_write(this, dbfile, bank_serial_))
        return;
    // A statement may run for long (a recursive query, a lock another
    // program holds): it runs on a thread of its own, so the window keeps
    // answering and its close box or "Зупинити" can interrupt it.
    job_ = std::make_shared<BackgroundJob>(this);
    control_ = std::make_shared<RunControl>();
    set_running(true);
    // The last run's result is not this one's: the pane is empty until this
    // run ends.
    show_result(QString());
    auto job = job_;
    auto control = control_;
    const QString bank = dbfile;
    const QPointer<Script_Executor> self(this);
    std::thread([job, control, bank, statements, self] {
        const StatementsOutcome out = run_statements(bank, statements, control.get());
        job->post([self, out] {
            if (self)
                self->finished(out);
        });
    }).detach();
}

void Script_Executor::finished(const StatementsOutcome& out)
{
    set_running(false);
    job_.reset();
    control_.reset();
    // Every run shows its own outcome, so an earlier result never stays
    // on the pane as if it were this run's.
    show_result(out.result ? out.result->html : nothing_ran_page());
    if (out.others_skipped)
        prompts().warning(this, title, skipped_warning());
}

void Script_Executor::set_running(bool on)
{
    running_ = on;
    btnRun->setText(on ? QStringLiteral("Зупинити") : QStringLiteral("Виконати"));
    // The run arrow beside "Зупинити" would say the opposite of what it does.
    btnRun->setIcon(on ? QIcon() : run_icon_);
    lblRunning->setText(on ? QStringLiteral("Скрипт виконується...") : QString());
    btnOpen->setEnabled(!on);
    btnClear->setEnabled(!on);
    if (on)
        setCursor(Qt::BusyCursor);
    else
        unsetCursor();
}

void Script_Executor::stop()
{
    if (!running_)
        return;
    // The statement ends at once and its connection closes, so the bank is
    // not left locked behind a closed window; nothing reaches the window.
    job_->cancel();
    control_->interrupt();
    running_ = false;
}

void Script_Executor::btnClose_Click()
{
    close();
}

void Script_Executor::show_result(const QString& page)
{
    html = page;
    web->set_page(html);
    web->show();
}

void Script_Executor::closeEvent(QCloseEvent* event)
{
    stop();
    emit closed();
    QWidget::closeEvent(event);
}

}  // namespace zorvik
