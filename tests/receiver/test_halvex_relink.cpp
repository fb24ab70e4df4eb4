// The watchdog across a drop and a quick reconnect: the main window's
// reconnect can come within the second after the watchdog dropped a silent
// link, so that no watchdog tick sees the link down in between.
#include "receiver/halvex.h"
#include "support/scriptedreceiver.h"
#include "support/waituntil.h"
#include <gtest/gtest.h>

namespace {

TEST(HalvexRelink, LinkTakenUpBeforeTheNextTickGetsAFullCount)
{
    ScriptedReceiver receiver;
    CHalvex halvex(nullptr);
    halvex.OnSdrConnectionTimer();  // down: full count
    halvex.ConnectToSdr(QHostAddress::LocalHost, receiver.Port());
    ASSERT_TRUE(waitUntil([&] { return halvex.GetSdrStatus() == Connected; }, 10000));
    // The receiver never answers a poll: ticks until the watchdog drops it.
    for (int tick = 0; tick < 10 && halvex.GetSdrStatus() != NotConnected; tick++)
        halvex.OnSdrConnectionTimer();
    ASSERT_EQ(halvex.GetSdrStatus(), NotConnected);

    // Up again before the watchdog's next tick.
    halvex.ConnectToSdr(QHostAddress::LocalHost, receiver.Port());
    ASSERT_TRUE(waitUntil([&] { return halvex.GetSdrStatus() == Connected; }, 10000));
    const int pollsBefore = receiver.messages.count(QByteArray::fromHex("04 20 05 00"));
    halvex.OnSdrConnectionTimer();
    EXPECT_EQ(halvex.GetSdrStatus(), Connected) << "the new link was dropped for the old one's silence";
    EXPECT_TRUE(waitUntil([&] {
        return receiver.messages.count(QByteArray::fromHex("04 20 05 00")) > pollsBefore;
    }, 5000)) << "the new link is polled";
}

} // namespace
