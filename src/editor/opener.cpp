#include "editor/opener.h"

#include "widgets/prompts.h"

#include <QWidget>

namespace zorvik {

bool Opener::may_write(QWidget* window, const QString& file)
{
    if (!file.isEmpty() && dbfile == file)
        return bank_unchanged(window);
    // The editor let this bank go (it was replaced by no bank): a window
    // still open on it has nothing to write to.
    prompts().warning(window, window->windowTitle(),
                      QStringLiteral("Нічого не записано: БД питань, для якої відкрито це вікно, вже закрита в "
                                     "редакторі.\n")
                          + file);
    return false;
}

}  // namespace zorvik
