#pragma once
#include "core/text_rules.h"
#include "exam/logic/exam_core.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <optional>

// Who may join an exam, and how a typed name is compared with the class
// list and with the attempts already held.
namespace zorvik::exam {

// The key a name is compared by: Unicode NFC, spaces run together, letters
// in any case, every apostrophe of Ukrainian typing (’ ʼ ` ´ ') as one.
QString name_key(const QString& name);
// The key a group is compared by: as a name, and spaces, hyphens, dashes,
// dots and underscores left out ("КН-11" = "кн 11" = "КН11").
QString group_key(const QString& group);

// Reads a class list: a UTF-8 CSV of name,group, one student a row. A first
// row naming its columns (name/ім'я/ПІБ, group/група) is a header, so the
// CSV of `zorvik exam-results` reads back too. Throws ExamError with a
// message for the teacher when the file cannot be used.
QList<RosterEntry> read_roster(const QString& path);
QList<RosterEntry> parse_roster(const QByteArray& bytes, const QString& path);

// The class list as the core looks names up in it.
class Roster {
public:
    explicit Roster(const QList<RosterEntry>& entries);
    // The entry that admits this name and group (its own spelling), or none.
    std::optional<RosterEntry> match(const QString& name, const QString& group) const;
    const QList<RosterEntry>& entries() const { return entries_; }

private:
    QList<RosterEntry> entries_;
    QHash<QString, QList<qsizetype>> by_name_;
};

}  // namespace zorvik::exam
