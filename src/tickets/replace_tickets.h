#pragma once
#include <QString>

class QWidget;

namespace zorvik {

// Generation throws every ticket of the bank away, those composed by hand
// too, so when the bank holds any the teacher is asked first ("У БД уже є
// 2 білети. Замінити їх?", No preset). True when generation may go on. A
// bank whose tickets cannot be counted is asked nothing: the generation then
// tells its own failure.
bool may_replace_tickets(QWidget* parent, const QString& title, const QString& bank);

// Tells what generation made: "Білети сформовано: 3, у них питань разом: 5."
void tell_generated_tickets(QWidget* parent, const QString& title, const QString& bank);

}  // namespace zorvik
