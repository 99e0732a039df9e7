#pragma once
#include "exam/logic/exam_core.h"

#include <QAbstractTableModel>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <atomic>
#include <mutex>

namespace zorvik::exam {

// Events of the server core on their way to the window. The core calls
// push() on its own threads; it takes a short lock and returns, so a window
// that is frozen (a box left open, a locked screen) never holds up a
// request. The window takes what arrived a few times a second.
class EventInbox {
public:
    void push(const ExamEvent& e);
    // Everything pushed since the last take, oldest first.
    QList<ExamEvent> take();
    bool empty() const { return !pending_.load(std::memory_order_acquire); }

private:
    std::mutex mu_;
    QList<ExamEvent> events_;
    std::atomic<bool> pending_{false};
};

// The class as the teacher's table shows it: one row per attempt, in joining
// order. A change touches its own row only; the time left is worked out when
// a row is painted, from the deadline the row last brought, so the countdown
// moves without the model changing every second.
class StudentsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Name, Group, Ticket, Answers, TimeLeft, State, Percent, Grade, ColumnCount };
    // What sorting compares: numbers as numbers, the time left by deadline.
    static constexpr int SortRole = Qt::UserRole + 1;
    // The attempt number of a row, on every column.
    static constexpr int AttemptRole = Qt::UserRole + 2;

    explicit StudentsModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // One attempt's row as an event brought it: a new attempt is appended,
    // a known one changes in place (and only when something shown differs).
    // from_event: the row may be older than one a snapshot brought already.
    void apply(const StudentRow& row, bool from_event = true);
    // The whole class from a snapshot, for what comes without an event (an
    // answer's count); rows are compared and only differing ones change.
    void reconcile(const QList<StudentRow>& rows);
    void clear();

    const StudentRow* row_of(qint64 attempt) const;
    const StudentRow& at(int row) const { return rows_[row].row; }
    int waiting_approval() const;
    int running() const;
    bool any_counting() const;  // a row whose countdown moves

    static QString state_text(const StudentRow& s);
    static QString clock_text(qint64 seconds);

private:
    struct Entry {
        StudentRow row;
        qint64 deadline_ms = 0;  // on the window's own monotonic clock, while answering
    };
    qint64 now_ms() const { return clock_.elapsed(); }
    qint64 seconds_left(const Entry& e) const;
    bool same_shown(const Entry& e, const StudentRow& r) const;
    void set(int index, const StudentRow& r);

    QList<Entry> rows_;
    QHash<qint64, int> index_;  // attempt -> row
    QElapsedTimer clock_;
};

}  // namespace zorvik::exam
