#pragma once
#include <QByteArray>
#include <QString>

namespace zorvik {

// A picture as the bank stores it: an image tag carrying the file's bytes
// unchanged in base64, always declared as jpg whatever they hold.
QString picture_tag(const QByteArray& bytes);

// The tag of a whole file; throws BankError with the file system's text when
// the file cannot be read.
QString pic_to_base64(const QString& path);

// The media type of a picture's bytes ("image/png", "image/gif",
// "image/webp", "image/bmp"), "image/jpeg" for anything else, as the bank
// calls every picture jpg.
QByteArray picture_media_type(const QByteArray& bytes);

// The built-in white and cream ticket backs, as picture tags.
QString img_cover();
QString img_cover_a();

}  // namespace zorvik
