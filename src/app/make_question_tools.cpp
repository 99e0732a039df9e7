#include "app/make_question.h"

#include "audit/audit_window.h"
#include "export/logic/html_pdf_export.h"
#include "interchange/gift_export_window.h"
#include "interchange/import_window.h"
#include "tickets/fair_bilets.h"
#include "widgets/prompts.h"

// The tools menu: the bank's audit, tickets of equal difficulty, the import
// of GIFT and Aiken files and the export to GIFT, each in a window of its own.

namespace zorvik {

void Make_Question::menu_audit_click()
{
    if (!guards({Guard::Open}))
        return;
    new Audit_Window(this);
}

void Make_Question::menu_fair_tickets_click()
{
    if (!guards({Guard::Open}))
        return;
    new Fair_Bilets(this, dbfile);
}

void Make_Question::menu_import_click()
{
    if (!guards({Guard::Open}))
        return;
    const QString path = prompts().open_file(this,
                                             {
                                                 {QStringLiteral("GIFT, Aiken"), QStringLiteral("*.gift *.txt")},
                                                 {QStringLiteral("Усі файли"), QStringLiteral("*")},
                                             });
    if (path.isEmpty())
        return;
    new Import_Window(this, path);
}

void Make_Question::menu_export_gift_click()
{
    if (!guards({Guard::Open}))
        return;
    const QString name = prompts()
                             .save_file(this, {{QStringLiteral("GIFT"), QStringLiteral(".gift")}},
                                        QStringLiteral(".gift"))
                             .trimmed();
    if (name.isEmpty())
        return;
    if (const auto refusal = refuse_target(dbfile, name)) {
        warn(*refusal);
        return;
    }
    new Gift_Export_Window(this, name);
}

}  // namespace zorvik
