#pragma once
#include <QHash>
#include <QList>
#include <QString>

// The limit on wrong exam codes: an address that sends too many within a
// minute waits a minute before it may try again, so the six digits on the
// board cannot be guessed from the classroom network.
namespace zorvik::exam {

class CodeLimit {
public:
    static constexpr int allowed = 20;  // wrong codes within the window
    static constexpr qint64 window_ms = 60'000;
    static constexpr qint64 block_ms = 60'000;

    // The whole seconds the address still waits at `t` (0: it may try).
    qint64 wait_seconds(const QString& address, qint64 t) const;
    // A wrong code (or a name the class list lacks) from the address at `t`.
    void failed(const QString& address, qint64 t);

private:
    struct Entry {
        QList<qint64> failures;
        qint64 blocked_until = 0;
    };
    QHash<QString, Entry> by_address_;
};

}  // namespace zorvik::exam
