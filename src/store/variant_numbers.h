#pragma once
#include "store/value.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace zorvik {

// Whether question n of the bank at path has a variant numbered `number` as
// the column takes it (a typed "2" is the integer 2, so is "2.0"), leaving
// out the row `except`. Throws BankError.
bool has_variant_number(const QString& path, qint64 n, const SqlValue& number,
                        std::optional<qint64> except = std::nullopt);

// Whether the variant of row `rowid` is numbered `number`, compared the same
// way. Throws BankError.
bool variant_numbered(const QString& path, qint64 rowid, const SqlValue& number);

// The numbers of a question's variants as the working database stores them
// (the export writes every number followed by a comma): "1,2,3," gives 1, 2,
// 3; read back so by the examination runner and the item analysis.
QStringList split_variants(const QString& stored);

}  // namespace zorvik
