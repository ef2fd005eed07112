/*
 * Tests a registry that holds one shared service per interface type. ScopedService installs a
 * replacement for its lifetime and then restores the one it replaced. install swaps in a pointer
 * and returns the previous one. service() on a type with nothing installed ends the process with a
 * message naming the type.
 */
#include "platform/Platform.h"

#include <gtest/gtest.h>

namespace {

struct Greeter
{
    virtual ~Greeter() = default;
    virtual int answer() const = 0;
};

struct FixedGreeter final : Greeter
{
    explicit FixedGreeter(int value)
        : value(value)
    {
    }
    int answer() const override { return value; }
    int value;
};

struct OtherService
{
    int value = 7;
};

} // namespace

TEST(PlatformRegistry, ServicesAreKeyedByInterfaceAndScopedReplacementsRestore)
{
    // Nothing is installed for Greeter at the start, so servicePtr returns null rather than
    // stopping.
    EXPECT_EQ(Platform::servicePtr<Greeter>(), nullptr);

    ScopedService<Greeter> outer(std::make_shared<FixedGreeter>(1));
    ScopedService<OtherService> other(std::make_shared<OtherService>());
    EXPECT_EQ(Platform::service<Greeter>().answer(), 1);
    {
        ScopedService<Greeter> inner(std::make_shared<FixedGreeter>(2));
        EXPECT_EQ(Platform::service<Greeter>().answer(), 2);
        EXPECT_EQ(Platform::service<OtherService>().value, 7);
    }
    EXPECT_EQ(Platform::service<Greeter>().answer(), 1);

    // Installing null takes the outer service out and hands it back. Reinstalling it restores the
    // state that the scoped services found.
    auto previous = Platform::install<Greeter>(nullptr);
    EXPECT_EQ(previous.get(), outer.get().get());
    EXPECT_EQ(Platform::servicePtr<Greeter>(), nullptr);
    Platform::install<Greeter>(previous);
}

TEST(PlatformRegistryDeathTest, AskingForAMissingServiceStopsWithItsName)
{
    // EXPECT_DEATH runs the call in a child process and matches its message against a pattern
    // containing the type's name.
    EXPECT_DEATH(Platform::service<OtherService>(), "no .*OtherService.* installed");
}
