#pragma once
#include <QString>
#include <optional>

namespace zorvik {

// The two pictures of a ticket's back side, row 1 of `cover`.
struct CoverPictures {
    bool row_exists = false;
    std::optional<QString> active;  // pic_active; absent when null or no row
    std::optional<QString> normal;  // pic_normal
};

// "select pic_active, pic_normal from cover where uid=1". Throws BankError.
CoverPictures read_cover(const QString& path);

// "update cover set pic_active = ?, pic_normal = ? where uid=1", committed at
// once. Only an existing row 1 changes; returns whether there was one.
// Throws BankError.
bool write_cover(const QString& path, const QString& active, const QString& normal);

// The cover preview page (26 lines, line 12 joined to line 13), the normal
// picture above the active one; "&nbsp" stands for an absent picture.
QString cover_page(const std::optional<QString>& normal, const std::optional<QString>& active);

}  // namespace zorvik
