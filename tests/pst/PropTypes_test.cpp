// Multi-valued properties: the one encoder (PropMulti and its text and
// number forms, used by the writer and the MAPI provider) against the one
// decoder (TPropValue::Elements) the reader uses.
#include "pst/PropTypes.h"

#include <gtest/gtest.h>

namespace pst::test {
namespace {

TEST(PropTypes, MultiValuesRoundTripThroughElements) {
    const struct {
        const char* Name;
        TPropValue Value;
        std::vector<TBytes> Elements;
    } kCases[] = {
        {"texts",
         PropMultiText({u"Home", u"", u"\u00C4rger \U0001F600"}),
         {Utf16Bytes(u"Home"), {}, Utf16Bytes(u"\u00C4rger \U0001F600")}},
        {"no texts", PropMultiText({}), {}},
        {"binaries",
         PropMulti(ptMultiFlag | ptBinary, {{1, 2, 3}, {}, {0xFF}}),
         {{1, 2, 3}, {}, {0xFF}}},
        {"numbers",
         PropMultiLong({1, -2, 0x7FFFFFFF}),
         {{1, 0, 0, 0}, {0xFE, 0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF, 0x7F}}},
        {"no numbers", PropMultiLong({}), {}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.Name);
        EXPECT_TRUE(IsMultiValued(c.Value.Type));
        EXPECT_EQ(c.Value.Elements(), c.Elements);
    }
}

// Variable-size elements follow their count and their offsets from the
// value's start; fixed-size ones lie back to back without either.
TEST(PropTypes, MultiValueLayout) {
    EXPECT_EQ(PropMultiText({u"a", u"bc"}).Data,
              (TBytes{2, 0, 0, 0, 12, 0, 0, 0, 14, 0, 0, 0, 'a', 0, 'b', 0, 'c', 0}));
    EXPECT_EQ(PropMultiText({}).Data, (TBytes{0, 0, 0, 0}));
    EXPECT_EQ(PropMultiLong({3, 4}).Data, (TBytes{3, 0, 0, 0, 4, 0, 0, 0}));
    EXPECT_EQ(PropMultiLong({3, 4}).Type, ptMultiFlag | ptLong);
}

}  // namespace
}  // namespace pst::test
