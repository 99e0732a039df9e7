/*
 * Wraps ticket generation with two messages to the teacher. Both count the bank's tickets with
 * count_tickets, but they treat a BankError differently: the question before generation is
 * skipped, and the report after it shows the failure text.
 */
#include "tickets/replace_tickets.h"

#include "store/bank.h"
#include "store/system_text.h"
#include "tickets/logic/generation.h"
#include "widgets/prompts.h"

#include <optional>

namespace zorvik {

bool may_replace_tickets(QWidget* parent, const QString& title, const QString& bank)
{
    std::optional<TicketCount> before;
    try {
        before = count_tickets(bank);
    } catch (const BankError&) {
    }
    // Example: 0 tickets, or a count that failed, gives true without asking; 2 tickets asks the
    // question with No as the preset answer.
    return !before || before->tickets == 0
        || prompts().ask_yes_no(parent, title, replace_tickets_question(before->tickets), Prompts::Preset::No);
}

void tell_generated_tickets(QWidget* parent, const QString& title, const QString& bank)
{
    QString made;
    try {
        made = generated_message(count_tickets(bank));
    } catch (const BankError& e) {
        made = QStringLiteral("Білети сформовано, але їх не вдалося перелічити:\n") + explained(e.text());
    }
    prompts().information(parent, title, made);
}

}  // namespace zorvik
