/*
 * Feeds the teacher's table with one row per attempt. The core's threads hand events to EventInbox
 * under a mutex, and an atomic flag lets the window ask whether anything waits without locking.
 * StudentsModel keeps rows_ in joining order, and index_ maps each attempt to its position.
 * apply() changes one row or appends a new one, and reconcile() compares a whole snapshot against
 * the rows and starts over if an attempt has vanished. The time left is never stored as a count:
 * set() turns it into a deadline on the model's own monotonic clock, and data() works out the
 * seconds each time a cell is painted.
 */
#include "exam/students_model.h"

#include <QBrush>
#include <QColor>
#include <QFont>
#include <cstdlib>
#include <limits>
#include <utility>

namespace zorvik::exam {

void EventInbox::push(const ExamEvent& e)
{
    std::lock_guard lock(mu_);
    events_.append(e);
    // The flag is set under the same lock as the append, and this release store pairs with the
    // acquire load in empty(), so a true from empty() means the events are there to take.
    pending_.store(true, std::memory_order_release);
}

QList<ExamEvent> EventInbox::take()
{
    std::lock_guard lock(mu_);
    // Cleared under the lock before the swap, so a push that comes after this take sets the flag
    // again and no event is left behind while the flag reads false.
    pending_.store(false, std::memory_order_release);
    return std::exchange(events_, {});
}

namespace {

// The order must match the Column enum, because headerData() indexes this list by section.
const QStringList headers = {
    QStringLiteral("Ім'я"),       QStringLiteral("Група"), QStringLiteral("Білет"),    QStringLiteral("Відповіді"),
    QStringLiteral("Залишилось"), QStringLiteral("Стан"),  QStringLiteral("Відсоток"), QStringLiteral("Оцінка"),
};

// A request to take an attempt over from another device waits for the
// teacher: it must catch the eye in a table of thirty.
const QColor waiting_colour(0xff, 0xd5, 0x80);

// The sort key of the State column: rows awaiting approval come first in ascending order, so they
// gather at the top whatever their state.
int state_order(const StudentRow& s)
{
    if (s.awaiting_approval)
        return 0;
    switch (s.state) {
    case AttemptState::Joined:
        return 1;
    case AttemptState::Answering:
        return 2;
    case AttemptState::Finished:
        return 3;
    case AttemptState::Closed:
        return 4;
    case AttemptState::Voided:
        return 5;
    }
    return 6;
}

}  // namespace

QString StudentsModel::state_text(const StudentRow& s)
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
    case AttemptState::Closed:
        return QStringLiteral("закрито без білета");
    case AttemptState::Voided:
        return QStringLiteral("анульовано");
    }
    return {};
}

// Minutes are not wrapped into hours, so 125 gives "2:05" and 3700 gives "61:40".
QString StudentsModel::clock_text(qint64 seconds)
{
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

StudentsModel::StudentsModel(QObject* parent) : QAbstractTableModel(parent)
{
    clock_.start();
}

int StudentsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(rows_.size());
}

int StudentsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant StudentsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < headers.size())
        return headers[section];
    return {};
}

// Rounds up, so 1500 ms left shows 2 s and 1 ms left shows 1 s; the row reaches 0 only once the
// deadline has passed.
qint64 StudentsModel::seconds_left(const Entry& e) const
{
    const qint64 ms = e.deadline_ms - now_ms();
    return ms <= 0 ? 0 : (ms + 999) / 1000;
}

QVariant StudentsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rows_.size())
        return {};
    const Entry& e = rows_[index.row()];
    const StudentRow& s = e.row;
    // Only an answering row that brought a time left shows a clock; any other row gets an empty
    // cell and the largest sort key.
    const bool counting = s.state == AttemptState::Answering && s.seconds_left.has_value();
    switch (role) {
    case Qt::DisplayRole:
        // Plain text in every cell: whatever a student typed is never markup here.
        switch (index.column()) {
        case Name:
            return s.name;
        case Group:
            return s.group;
        case Ticket:
            return s.ticket ? QString::number(*s.ticket) : QString();
        case Answers:
            return s.total > 0 ? QStringLiteral("%1 з %2").arg(s.answered).arg(s.total) : QString();
        case TimeLeft:
            return counting ? clock_text(seconds_left(e)) : QString();
        case State:
            return state_text(s);
        case Percent:
            return s.percent ? QStringLiteral("%1%").arg(*s.percent) : QString();
        case Grade:
            return s.grade.value_or(QString());
        }
        return {};
    case SortRole:
        switch (index.column()) {
        case Name:
            return s.name;
        case Group:
            return s.group;
        case Ticket:
            return s.ticket ? QVariant(*s.ticket) : QVariant(qint64(-1));
        case Answers:
            return s.answered;
        case TimeLeft:
            // Sorting by the deadline keeps the order steady while every clock ticks down. Rows
            // without a clock get the maximum, so they sort last in ascending order.
            return counting ? e.deadline_ms : std::numeric_limits<qint64>::max();
        case State:
            return state_order(s);
        case Percent:
            return s.percent ? QVariant(*s.percent) : QVariant(qint64(-1));
        case Grade:
            return s.grade.value_or(QString());
        }
        return {};
    case AttemptRole:
        return s.attempt;
    case Qt::BackgroundRole:
        return s.awaiting_approval ? QVariant(QBrush(waiting_colour)) : QVariant();
    case Qt::ForegroundRole:
        return s.awaiting_approval ? QVariant(QBrush(Qt::black)) : QVariant();
    case Qt::FontRole:
        if (s.awaiting_approval && index.column() == State) {
            QFont f;
            f.setBold(true);
            return f;
        }
        return {};
    case Qt::TextAlignmentRole:
        if (index.column() == Ticket || index.column() == TimeLeft || index.column() == Percent)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    default:
        return {};
    }
}

// Compares every field the table shows. The time left counts as the same within one second,
// because the local countdown and the core's count drift by rounding.
bool StudentsModel::same_shown(const Entry& e, const StudentRow& r) const
{
    const StudentRow& s = e.row;
    if (s.name != r.name || s.group != r.group || s.ticket != r.ticket || s.answered != r.answered || s.total != r.total
        || s.state != r.state || s.awaiting_approval != r.awaiting_approval || s.right != r.right
        || s.percent != r.percent || s.grade != r.grade || s.passed != r.passed
        || s.seconds_left.has_value() != r.seconds_left.has_value())
        return false;
    // The countdown runs on here by itself; only a deadline that moved (a
    // row a second or more off) is news.
    if (r.seconds_left && std::llabs(seconds_left(e) - *r.seconds_left) > 1)
        return false;
    return true;
}

void StudentsModel::set(int index, const StudentRow& r)
{
    // The deadline is rebased only when the row first gets a time left or the reported one is more
    // than a second off. For example, if the local count says 61 and the row says 60, the deadline
    // stays; if the row says 58, it becomes now + 58000 ms.
    Entry& e = rows_[index];
    const bool had_deadline = e.row.seconds_left.has_value();
    e.row = r;
    if (r.seconds_left && (!had_deadline || std::llabs(seconds_left(e) - *r.seconds_left) > 1))
        e.deadline_ms = now_ms() + *r.seconds_left * 1000;
}

void StudentsModel::apply(const StudentRow& given, bool from_event)
{
    // Events of the whole exam (its end, a refused name) carry no attempt.
    if (given.attempt <= 0)
        return;
    StudentRow r = given;
    if (const auto it = index_.constFind(r.attempt); it != index_.constEnd()) {
        const int i = *it;
        const StudentRow& now = rows_[i].row;
        // An event may be taken after a snapshot that is newer than it: an
        // attempt never goes back (finished to answering, fewer answers).
        if (from_event && (int(r.state) < int(now.state) || (r.ticket == now.ticket && r.answered < now.answered))) {
            if (int(r.state) < int(now.state))
                return;
            r.answered = now.answered;
        }
        if (same_shown(rows_[i], r))
            return;
        set(i, r);
        // Only this row's cells are reported changed, so the view repaints nothing else.
        emit dataChanged(index(i, 0), index(i, ColumnCount - 1));
        return;
    }
    const int i = int(rows_.size());
    beginInsertRows({}, i, i);
    rows_.append(Entry{});
    set(i, r);
    // The index entry is added before endInsertRows(), so anything reacting to the insertion finds
    // the attempt through row_of().
    index_.insert(r.attempt, i);
    endInsertRows();
}

void StudentsModel::reconcile(const QList<StudentRow>& rows)
{
    // Attempts stay for the whole exam, so a row that left the core's
    // snapshot means another exam: start over.
    QHash<qint64, int> seen;
    // Only the keys are used: each one is an attempt present in the snapshot.
    seen.reserve(rows.size());
    for (int i = 0; i < rows.size(); ++i)
        seen.insert(rows[i].attempt, i);
    bool gone = false;
    for (const Entry& e : rows_)
        gone = gone || !seen.contains(e.row.attempt);
    // After a clear, applying the snapshot rebuilds the rows in the snapshot's order.
    if (gone)
        clear();
    for (const StudentRow& r : rows)
        apply(r, false);
}

void StudentsModel::clear()
{
    // An already empty model sends no reset to its views.
    if (rows_.isEmpty())
        return;
    beginResetModel();
    rows_.clear();
    index_.clear();
    endResetModel();
}

const StudentRow* StudentsModel::row_of(qint64 attempt) const
{
    const auto it = index_.constFind(attempt);
    // The pointer points into rows_ and stays valid only until the list next changes.
    return it == index_.constEnd() ? nullptr : &rows_[*it].row;
}

int StudentsModel::waiting_approval() const
{
    int n = 0;
    for (const Entry& e : rows_)
        n += e.row.awaiting_approval ? 1 : 0;
    return n;
}

int StudentsModel::running() const
{
    int n = 0;
    for (const Entry& e : rows_)
        n += (e.row.state == AttemptState::Joined || e.row.state == AttemptState::Answering) ? 1 : 0;
    return n;
}

bool StudentsModel::any_counting() const
{
    for (const Entry& e : rows_)
        if (e.row.state == AttemptState::Answering && e.row.seconds_left && seconds_left(e) > 0)
            return true;
    return false;
}

}  // namespace zorvik::exam
