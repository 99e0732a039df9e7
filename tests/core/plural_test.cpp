/*
 * count_form picks among three forms by the last digits of the absolute value: a last digit of 1
 * (but not 11) takes the first, 2–4 (but not 12–14) the second, and everything else, zero
 * included, the third.
 */
#include "core/plural.h"

#include <gtest/gtest.h>

using namespace zorvik;

TEST(CountForm, TakesTheFormTheNumberCallsFor)
{
    const QString one = QStringLiteral("білет");
    const QString few = QStringLiteral("білети");
    const QString many = QStringLiteral("білетів");
    const struct {
        qint64 n;
        QString form;
    } cases[] = {
        {0, many},   {1, one},    {2, few},       {4, few},  {5, many},  {11, many},
        {12, many},  {14, many},  {21, one},      {22, few}, {25, many}, {101, one},
        {111, many}, {112, many}, {1000001, one}, {-1, one}, {-3, few},  {-11, many},
    };
    for (const auto& c : cases)
        EXPECT_EQ(count_form(c.n, one, few, many), c.form) << c.n;
}
