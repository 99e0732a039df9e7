/*
 * Reads and writes row 1 of the bank's cover table and builds the HTML preview of its two
 * pictures. Each call opens its own connection through guarded, so failures reach callers as
 * BankError. Nothing inserts the row: write_cover only updates an existing one.
 */
#include "tickets/logic/cover.h"

#include "store/bank.h"
#include "store/connection.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

namespace zorvik {

CoverPictures read_cover(const QString& path)
{
    return guarded([&] {
        auto db = open_connection(path);
        SQLite::Statement st(db, "select pic_active, pic_normal from cover where uid=1");
        CoverPictures out;
        // A single step: when there is no row 1, row_exists stays false and both pictures stay
        // absent.
        if (st.executeStep()) {
            out.row_exists = true;
            // The columns are converted separately, so one picture can be present while the other
            // is absent.
            out.active = opt_text(st.getColumn(0));
            out.normal = opt_text(st.getColumn(1));
        }
        return out;
    });
}

bool write_cover(const QString& path, const QString& active, const QString& normal)
{
    return guarded([&] {
        auto db = open_connection(path);
        SQLite::Statement st(db, "update cover set pic_active = ?, pic_normal = ? where uid=1");
        st.bind(1, active.toStdString());
        st.bind(2, normal.toStdString());
        // exec() counts changed rows; with no row 1 this is 0, so the call returns false and the
        // table is left as it was.
        return st.exec() > 0;
    });
}

QString cover_page(const std::optional<QString>& normal, const std::optional<QString>& active)
{
    // Pictures are pasted into the page as they are, so each must already be an HTML fragment. The
    // parameters run normal, active, the reverse of write_cover's order.
    const QString nbsp = QStringLiteral("&nbsp");
    return QStringLiteral("<html>\n"
                          "  <body>\n"
                          "    <table>\n"
                          "      <tr>\n"
                          "        <td>\n"
                          "          зворотня сторона білету в нормальному стані\n"
                          "        </td>\n"
                          "      </tr>\n"
                          "      <tr>\n"
                          "        <td>\n")
        + normal.value_or(nbsp)
        + QStringLiteral("\n"
                         "        </td>"
                         "      </tr>\n"
                         "      <tr>\n"
                         "        <td>\n"
                         "          зворотня сторона білету в активному стані\n"
                         "        </td>\n"
                         "      </tr>\n"
                         "      <tr>\n"
                         "        <td>\n")
        + active.value_or(nbsp)
        + QStringLiteral("\n"
                         "        </td>\n"
                         "      </tr>\n"
                         "    </table>\n"
                         "  </body>\n"
                         "</html>\n");
}

}  // namespace zorvik
