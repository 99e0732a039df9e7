#include "widgets/picture_file.h"

#include "widgets/prompts.h"

#include <QFileInfo>
#include <QImageReader>

namespace zorvik {

bool accept_picture_file(QWidget* parent, const QString& title, const QString& path)
{
    const QFileInfo info(path);
    // A file that cannot be read at all is reported by the reading itself.
    if (!info.isFile() || !info.isReadable())
        return true;
    const QString name = info.fileName();
    // Read from the bytes, not the name: a photo saved as ".txt" is still one.
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    if (!reader.canRead()
        && !prompts().ask_yes_no(parent, title,
                                 QStringLiteral("Файл \"") + name
                                     + QStringLiteral("\" не є малюнком, який програма може показати.\n"
                                                      "Все одно взяти його як малюнок?"),
                                 Prompts::Preset::No))
        return false;
    if (info.size() > large_picture_bytes
        && !prompts().ask_yes_no(parent, title,
                                 QStringLiteral("Малюнок \"") + name + QStringLiteral("\" займає ")
                                     + QString::number(double(info.size()) / (1024 * 1024), 'f', 1)
                                     + QStringLiteral(" МБ (більше 1 МБ): сторінки з ним відкриватимуться повільно.\n"
                                                      "Все одно взяти його?"),
                                 Prompts::Preset::No))
        return false;
    return true;
}

}  // namespace zorvik
