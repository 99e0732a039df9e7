#pragma once
#include "editor/opener.h"

#include <QStringList>
#include <QWidget>

namespace zorvik::test {

// An opener without the main window: a plain window holding the state the
// opened windows read, that records every write they ask for instead of
// doing it ("draw 7", "bingo 2", ...). draw_question reads nothing, so a
// test needs no bank unless the window under test reads one itself.
class FakeOpener : public QWidget, public Opener {
public:
    explicit FakeOpener(const QString& bank = {}, const QList<qint64>& numbers = {})
    {
        dbfile = bank;
        quest_nums = numbers;
    }

    QWidget* opener_window() override { return this; }

    QStringList calls;

    void draw_question(qint64 n) override { calls << QStringLiteral("draw %1").arg(n); }
    bool write_from(QWidget*, const std::function<void()>& write) override
    {
        write();
        calls << QStringLiteral("write");
        return true;
    }
    void setBingo(qint64 answer) override { calls << QStringLiteral("bingo %1").arg(answer); }
    void new_question(qint64 n) override { calls << QStringLiteral("new question %1").arg(n); }
    void new_variant(qint64 n, const QString& number, const QString& text) override
    {
        calls << QStringLiteral("new variant %1 %2 %3").arg(n).arg(number, text);
    }
    void edit_variant(qint64 rowid, qint64 n, const QString& number, const QString& text) override
    {
        calls << QStringLiteral("edit variant %1 %2 %3 %4").arg(rowid).arg(n).arg(number, text);
    }
    void del_variant(qint64 rowid) override { calls << QStringLiteral("delete variant %1").arg(rowid); }
    void del_all_variants(qint64 n) override { calls << QStringLiteral("delete variants %1").arg(n); }
    // Set by a test to play a bank another program replaced: every check
    // refuses and is recorded.
    bool bank_replaced = false;
    bool bank_unchanged(QWidget* = nullptr) override
    {
        if (bank_replaced)
            calls << QStringLiteral("bank replaced");
        return !bank_replaced;
    }
    void db_create(const QString& path, qint64 code, const QString& name, const QString&, qint64 duration,
                   const QList<EvaluationRule>& rules) override
    {
        calls << QStringLiteral("create %1 %2 %3 %4 %5").arg(path).arg(code).arg(name).arg(duration).arg(rules.size());
    }
};

}  // namespace zorvik::test
