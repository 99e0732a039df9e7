#include "editor/opener.h"

#include "widgets/prompts.h"

#include <QWidget>

namespace zorvik {

bool Opener::same_bank(QWidget* window, qint64 serial)
{
    if (serial == bank_serial)
        return true;
    prompts().warning(window, window->windowTitle(),
                      QStringLiteral("Нічого не записано: це вікно відкрито для БД, яку вже замінив інший файл.\n")
                          + (dbfile.isEmpty() ? QString() : dbfile + u'\n')
                          + QStringLiteral("Закрийте вікно й відкрийте його знову для БД, що відкрита зараз."));
    return false;
}

bool Opener::may_write(QWidget* window, const QString& file, qint64 serial)
{
    if (!file.isEmpty() && dbfile == file)
        return same_bank(window, serial) && bank_unchanged(window);
    // The editor let this bank go (it was replaced by no bank): a window
    // still open on it has nothing to write to.
    prompts().warning(window, window->windowTitle(),
                      QStringLiteral("Нічого не записано: БД питань, для якої відкрито це вікно, вже закрита в "
                                     "редакторі.\n")
                          + file);
    return false;
}

}  // namespace zorvik
