/*
 * Pins down which texts ParseInt32 turns into a number and which of two exceptions it throws for
 * the rest: FormatError for malformed text, OverflowError for a well-formed number that does not
 * fit.
 */
#include "platform/win32/errors.h"
#include "platform/win32/number_parse.h"

#include <gtest/gtest.h>

using platform::ParseInt32;

TEST(ParseInt32, AcceptsSignedDecimalsWithSurroundingSpace) {
    const std::pair<const wchar_t*, int32_t> cases[] = {
        {L"10", 10},
        {L"-5", -5},
        {L"+7", 7},
        {L"  42 \t", 42},
        {L"0", 0},
        {L"-0", 0},
        {L"2147483647", 2147483647},
        {L"-2147483648", INT32_MIN},
        {L"0007", 7},
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(ParseInt32(text), value) << text;
}

TEST(ParseInt32, RefusesOtherTextWithFormatError) {
    for (const wchar_t* text :
         {L"", L" ", L"abc", L"1.5", L"1e3", L"- 5", L"5 5", L"0x10", L"+", L"12abc"})
        EXPECT_THROW(ParseInt32(text), platform::FormatError) << text;
}

TEST(ParseInt32, RefusesNumbersBeyond32BitsWithOverflowError) {
    // The first two lie just past INT32_MAX and INT32_MIN; the third is too long even for 64 bits,
    // so a wider integer with a range check would not catch it.
    for (const wchar_t* text : {L"2147483648", L"-2147483649", L"99999999999999999999999"})
        EXPECT_THROW(ParseInt32(text), platform::OverflowError) << text;
}

TEST(ParseInt32, MessageNamesTheText) {
    try {
        ParseInt32(L"bright");
        FAIL();
    } catch (const platform::Error& e) {
        EXPECT_NE(std::string(e.what()).find("bright"), std::string::npos);
    }
}
