/*
 * Compares two readers of numeric command line arguments on the same inputs. The integer reader
 * takes the leading number, gives 0 if there is none and clamps to the int range. The whole number
 * reader wants nothing but digits within surrounding spaces and answers -1 otherwise, so
 * "2147483648" gives intMax from one and -1 from the other.
 */
#include "model/text/SolvaranCommandLineNumbers.h"

#include <gtest/gtest.h>

#include <limits>

TEST (CommandLineNumbers, IntegersReadTheLeadingNumberAndWholeNumbersOnlyDigits)
{
    constexpr auto intMax = std::numeric_limits<int>::max();
    constexpr auto intMin = std::numeric_limits<int>::min();

    struct Case
    {
        const char* value;
        int integer;
        int whole;
    };

    const Case cases[] = {
        { "10", 10, 10 },
        { " 7 ", 7, 7 },
        { "0", 0, 0 },
        { "12abc", 12, -1 },
        { "abc", 0, -1 },
        { "", 0, -1 },
        { "   ", 0, -1 },
        { "-4", -4, -1 },
        { "+5", 5, -1 },
        { "2147483647", intMax, intMax },
        { "2147483648", intMax, -1 },
        { "99999999999", intMax, -1 },
        { "-99999999999", intMin, -1 },
        { "1 2", 1, -1 },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (commandLineInteger (c.value), c.integer) << '"' << c.value << '"';
        EXPECT_EQ (commandLineWholeNumber (c.value), c.whole) << '"' << c.value << '"';
    }
}
