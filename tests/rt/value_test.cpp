/*
 * Checks the Value type: how texts and other kinds compare, that arrays are shared by reference,
 * the accessors for callables, objects and numbers, and which C++ types may build a logical.
 */
#include <gtest/gtest.h>
#include <type_traits>

#include "rt/value.h"

using namespace ctb;

namespace {
struct Widget : Object {
    std::string className() const override { return "TWIDGET"; }
};
}  // namespace

// Trailing spaces on either side are ignored, leading spaces are not; compare orders the longer
// text after a matching shorter one.
TEST(Value, ExactTextComparison) {
    EXPECT_TRUE(Value("AB").exactEquals(Value("AB   ")));
    EXPECT_TRUE(Value("AB   ").exactEquals(Value("AB")));
    EXPECT_FALSE(Value("AB").exactEquals(Value("ABC")));
    EXPECT_FALSE(Value("ABC").exactEquals(Value("AB")));
    EXPECT_FALSE(Value(" AB").exactEquals(Value("AB")));
    EXPECT_TRUE(Value("").exactEquals(Value("   ")));
    EXPECT_EQ(Value("AB").compare(Value("AB  ")), 0);
    EXPECT_LT(Value("AB").compare(Value("ABC")), 0);
    EXPECT_GT(Value("AB\x85").compare(Value("AB")), 0);
}

// Values of different types never equal, and nil equals only nil. Numbers compare by value, not by
// their written decimals.
TEST(Value, ComparisonNeedsTheSameType) {
    EXPECT_FALSE(Value(1).exactEquals(Value("1")));
    EXPECT_FALSE(Value().exactEquals(Value(false)));
    EXPECT_TRUE(Value().exactEquals(Value()));
    EXPECT_TRUE(Value(Decimal::parse("1.50").value()).exactEquals(Value(Decimal::parse("1.5").value())));
    EXPECT_TRUE(Value(Date::fromYmd(2024, 1, 1)) == Value(Date::fromYmd(2024, 1, 1)));
    // Two arrays with equal contents are still different values, while a copy of a Value shares
    // its array, so a write through a2 is seen through a.
    Value a = Value::array(2), b = Value::array(2);
    EXPECT_FALSE(a.exactEquals(b));   // arrays by reference
    Value a2 = a;
    a2.asArray()[0] = Value(5);
    EXPECT_TRUE(a.exactEquals(a2));
    EXPECT_EQ(a.asArray()[0].asDecimal(), Decimal(5));
}

// A callable gets its arguments as a span, and this one answers their count. A number's decimals
// come from its text when parsed, so "1.250" gives 3. The wrong accessor throws
// std::bad_variant_access.
TEST(Value, TypesAndAccessors) {
    Value cb = [](std::span<const Value> args) { return Value(static_cast<int>(args.size())); };
    EXPECT_TRUE(cb.isCallable());
    Value args[] = {Value(1), Value("x")};
    EXPECT_EQ(cb(args).asDecimal(), Decimal(2));
    Value obj(std::shared_ptr<Object>(std::make_shared<Widget>()));
    EXPECT_EQ(obj.asObject()->className(), "TWIDGET");
    EXPECT_EQ(obj.typeLetter(), 'O');
    Value n = Value::number(Decimal(3), 10, 2);
    EXPECT_EQ(n.width(), 10);
    EXPECT_EQ(n.decimals(), 2);
    EXPECT_EQ(Value(Decimal::parse("1.250").value()).decimals(), 3);
    EXPECT_THROW(Value("x").asBool(), std::bad_variant_access);
    EXPECT_TRUE(Value("   ").isEmpty());
    EXPECT_FALSE(Value(true).isEmpty());
    EXPECT_TRUE(Value(Date()).isEmpty());
    EXPECT_EQ(Value().typeLetter(), 'U');
}

// Only a bool makes a logical: a pointer that is not a C string (a window,
// a record) does not turn silently into .T.
static_assert(std::is_constructible_v<ctb::Value, bool>);
// Pointers are rejected at compile time, so only bool and C strings among these build a Value.
static_assert(!std::is_constructible_v<ctb::Value, int*>);
static_assert(!std::is_constructible_v<ctb::Value, const ctb::Value*>);
static_assert(!std::is_convertible_v<std::string*, ctb::Value>);
TEST(ValueKinds, LogicalOnlyFromBool) {
    EXPECT_TRUE(ctb::Value(true).isLogical());
    EXPECT_TRUE(ctb::Value("T").isText());
}
