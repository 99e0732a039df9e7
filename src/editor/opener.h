#pragma once
#include "editor/logic/db_creator.h"
#include "store/bank.h"
#include "store/value.h"

#include <QList>
#include <QPixmap>
#include <QString>
#include <functional>

class QWidget;

namespace zorvik {

// What the windows of the editor, the tickets, the trial, the exports and the
// console need of the window that opened them: the open bank, the question
// list and where the editor stands in it, and the few writes that must
// redraw the editor's page. The main window is the one implementation; a
// test may give a small one of its own. Windows keep this, never the main
// window's class, so the rooms below the application never reach up.
class Opener {
public:
    virtual ~Opener() = default;

    // The window that opened the others: their Qt parent, the window that
    // takes the grab and the focus back when they close, and the one whose
    // title names the editor's message boxes.
    virtual QWidget* opener_window() = 0;

    QString dbfile;
    // Grows whenever the editor takes up a file or lets one go: a window
    // keeps the value it was opened with, and once they differ the bank it
    // shows is not the one the editor has, even under the same name.
    qint64 bank_serial = 0;
    QList<qint64> quest_nums;
    int cur_quest = 0;
    const QString title = QStringLiteral("Roro Zorvik - Редактор питань (Схема 1)");
    const qint64 discipline = 1;
    // The current question's answer as the pane shows it.
    SqlValue main_bingo = SqlValue::integer(0);

    // Decoded once by the main window and lent to the windows it opens.
    QPixmap iPlus, iMinus, iDel, iOpen, iSave, iClear, iRun, iExit, iPrev2, iNext2, iStop2;

    Bank bank() const { return Bank(dbfile); }
    // The number of the current question; only valid with a non-empty list.
    qint64 current_number() const { return quest_nums.at(cur_quest); }

    // Shows question n and names it in the title; throws BankError when a
    // read fails.
    virtual void draw_question(qint64 n) = 0;
    // Runs a window's own write; a failure is told under that window's title
    // and the window keeps what the teacher entered (false). After a write
    // the current question is redrawn (true).
    virtual bool write_from(QWidget* window, const std::function<void()>& write) = 0;
    // The writes of the question and variant windows: each tells its own
    // failure and redraws the current question.
    virtual void setBingo(qint64 answer) = 0;
    virtual void new_question(qint64 n) = 0;
    virtual void new_variant(qint64 n, const QString& number, const QString& text) = 0;
    virtual void edit_variant(qint64 rowid, qint64 n, const QString& number, const QString& text) = 0;
    virtual void del_variant(qint64 rowid) = 0;
    virtual void del_all_variants(qint64 n) = 0;
    // Whether the bank file is still the one the editor opened. When another
    // program has replaced or removed it, says so, reads the file now at the
    // path (or lets the bank go) and answers false: the write that asked
    // must not happen. The teacher is told over `asking`, the window whose
    // write it was (the editor's own when absent).
    virtual bool bank_unchanged(QWidget* asking = nullptr) = 0;
    // Whether a window opened on the bank `file` (when bank_serial was
    // `serial`) may write to it now: the editor still has that bank open and
    // it is still the file it opened.
    // On false the teacher has been told why, under `window` when the
    // editor no longer has that bank.
    bool may_write(QWidget* window, const QString& file, qint64 serial);
    // Whether a window opened when bank_serial was `serial` still shows the
    // bank the editor has. On false it has been told, under the window,
    // that nothing was written; it keeps refusing, so what the teacher typed
    // for one file never lands in another.
    bool same_bank(QWidget* window, qint64 serial);

    // Creates the bank with the new bank form's values and opens it; on a
    // failure the bank open before stays open.
    virtual void db_create(const QString& path, qint64 code, const QString& name, const QString& description,
                           qint64 duration, const QList<EvaluationRule>& rules) = 0;
};

}  // namespace zorvik
