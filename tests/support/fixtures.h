#pragma once
#include "widgets/html_view.h"
#include "widgets/prompts.h"

#include <QQueue>
#include <QString>
#include <QTemporaryDir>
#include <QVariant>
#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <gtest/gtest.h>
#include <optional>

// Readable failure messages for Qt texts.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}
inline void PrintTo(const QByteArray& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace zorvik {
class Make_Question;
}

namespace zorvik::test {

// One message box or file dialog as the user would have met it.
struct Box {
    QString kind;  // warning, information, yes_no, ok_cancel, save_changes, open_file, save_file
    QString title;
    QString text;  // for file dialogs: the filters as "name|patterns" joined by "\n"; then "\n" and the suffix
    bool operator==(const Box&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Box& b);

// Records every box and answers from a queue. A question or a file dialog
// that nobody scripted fails the test.
class ScriptedPrompts : public Prompts {
public:
    ScriptedPrompts();
    ~ScriptedPrompts() override;

    void answer_yes(bool yes) { answers_.push_back(yes); }
    void answer_file(const QString& path) { files_.push_back(path); }
    void answer_save(SaveAnswer a) { saves_.push_back(a); }

    QList<Box> boxes;
    // The boxes recorded so far, emptied.
    QList<Box> take();

    void warning(QWidget*, const QString& title, const QString& text) override;
    void information(QWidget*, const QString& title, const QString& text) override;
    bool ask_yes_no(QWidget*, const QString& title, const QString& text, Preset preset = Preset::Yes) override;
    // The preset button of every yes/no question asked, in order.
    QList<Preset> presets;
    bool ask_ok_cancel(QWidget*, const QString& title, const QString& text) override;
    SaveAnswer ask_save(QWidget*, const QString& title, const QString& text) override;
    QString open_file(QWidget*, const QList<FileFilter>& filters) override;
    QString save_file(QWidget*, const QList<FileFilter>& filters, const QString& default_suffix) override;

private:
    bool next_answer(const Box& b);
    QString next_file(const Box& b);
    QList<bool> answers_;
    QList<QString> files_;
    QList<SaveAnswer> saves_;
    Prompts* previous_;
};

// The page stand-in for window tests: keeps the last page it was given.
class RecordingHtmlView : public HtmlView {
public:
    using HtmlView::HtmlView;
    void set_page(const QString& html) override
    {
        page_ = html;
        ++loads;
        emit page_shown(html);
    }
    QString page() const override { return page_; }
    void prepare_pages(const QStringList& pages) override { prepared = pages; }
    int loads = 0;
    QStringList prepared;  // the pages last asked to be drawn ahead

private:
    QString page_;
};

// Installs the recording view for the lifetime of the object.
struct UseRecordingViews {
    UseRecordingViews();
    ~UseRecordingViews();
};

// A temporary folder with bank files made by the program's own creation
// procedure, filled through plain SQL.
class BankDir {
public:
    BankDir();
    QString path(const QString& name) const { return dir_.filePath(name); }
    // A new empty bank (pass/fail rules, discipline 1).
    QString new_bank(const QString& name = QStringLiteral("bank.sqlite3")) const;
    // A new bank holding these question numbers under discipline 1, nothing else.
    QString bank_with(const QList<qint64>& numbers, const QString& name = QStringLiteral("bank.sqlite3")) const;
    QString write_file(const QString& name, const QByteArray& bytes) const;

private:
    QTemporaryDir dir_;
};

// Runs SQL on a file outside the program's own operations.
void exec_sql(const QString& path, const QString& sql);
// The first column of every row of a query, as Qt variants (null for NULL),
// with the storage class kept: qlonglong, double, QString or QByteArray.
QList<QVariant> query_column(const QString& path, const QString& sql);
// SQLite's own verdict on a file ("ok", its findings, or why it cannot be
// read); reading it read-write first rolls back what a killed writer left in
// its journal, as the editor's next open would.
QString integrity(const QString& path);

// Top-level windows of type W that are open now.
template <class W> QList<W*> open_windows()
{
    QList<W*> out;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* t = qobject_cast<W*>(w); t && w->isVisible())
            out.append(t);
    return out;
}

// The command-line companion's outcome.
struct CliRun {
    int status;
    QByteArray out;
    QByteArray err;
};
// With stdout_file, standard output goes to that file (e.g. /dev/full) and
// out stays empty.
CliRun run_cli(const QStringList& args, const QString& stdout_file = {});

// Lets deferred deletions and queued events run.
void settle();

// Whether a window has closed (and so been destroyed) once pending events ran.
template <class W> bool closed(const QPointer<W>& w)
{
    settle();
    return w.isNull();
}

// Waits (by polling the event loop) until pred holds or the timeout ends.
bool wait_for(const std::function<bool()>& pred, int timeout_ms = 20000);

// Opens the bank in the editor through the File menu, as the teacher does;
// the boxes of the open are taken.
class ScriptedPrompts;
void open_in(Make_Question& w, ScriptedPrompts& prompts, const QString& bank);

// Filters an object's events and notes whether one of a given type reached it.
struct EventSeen : QObject {
    explicit EventSeen(QEvent::Type type) : type(type) { }
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == type)
            seen = true;
        return false;
    }
    QEvent::Type type;
    bool seen = false;
};

// Only a window manager closes a window the way its close box does; under X
// with openbox, wmctrl asks it to. Elsewhere there is no close box to press.
bool can_press_close_box();
// Asks the window manager to close w, as its close box does, and waits until
// the request has reached w as a close event.
void close_box(QWidget* w);

}  // namespace zorvik::test
