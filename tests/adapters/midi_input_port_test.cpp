// SPDX-License-Identifier: GPL-3.0-or-later
// The MIDI input port through RtMidi on a JACK server of the test's own (the dummy driver, under
// a private server name), fed from the test's own JACK MIDI port.
#include "adapters/midi/midi_input_port.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "jack_probe.h"
#include "processes.h"

namespace gridlume {
namespace {

TEST(MidiInputPort, OnJackItConnectsToTheSourcesNamedAndHandsTheirNotesOver) {
    testing::PrivateJack jack;
    ASSERT_TRUE(jack.ready());
    jack.UseInThisProcess();
    testing::JackProbe probe;
    ASSERT_TRUE(probe.ok());
    ::testing::internal::CaptureStderr();
    // Made after the capture starts, so that whatever its construction or opening prints is caught
    // as well.
    MidiInputPort port;
    const Status opened = port.Open(MidiSystem::Jack);
    EXPECT_TRUE(opened.ok()) << opened.why();
    EXPECT_EQ(port.system_name(), "JACK");
    // The result lists the ports that were connected, and a name that matches none gives an empty
    // list rather than a failure. This has to come before the note is sent, which otherwise has no
    // way to the port.
    EXPECT_EQ(port.ConnectSources("gridlume-probe"), std::vector<std::string>{probe.midi_out()});
    EXPECT_EQ(port.ConnectSources("no such source"), std::vector<std::string>{});

    // Status 0x93 is a note-on on the fourth channel, so the comparison below also shows that the
    // channel bits come through unchanged.
    ASSERT_NE(probe.SendMidi(0x93, 60, 100), 0u);
    pollfd woken{port.queue().wake_fd(), POLLIN, 0};
    ASSERT_EQ(poll(&woken, 1, 5000), 1) << "the note never arrived";
    // Cleared before popping: done after the queue was emptied, it could wipe out the wake-up of a
    // message that arrived in between.
    port.queue().ClearWake();
    MidiMessage message;
    ASSERT_TRUE(port.queue().Pop(message));
    EXPECT_EQ(message.size, 3);
    EXPECT_EQ(message.bytes, (std::array<std::uint8_t, 3>{0x93, 60, 100}));
    EXPECT_FALSE(port.queue().Pop(message));
    EXPECT_EQ(port.TakeFault(), std::nullopt);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

// libjack waits without a bound for a server that has stopped answering; closing does not.
TEST(MidiInputPort, ClosingDoesNotWaitForAFrozenJackServer) {
    testing::PrivateJack jack;
    ASSERT_TRUE(jack.ready());
    jack.UseInThisProcess();
    MidiInputPort port;
    ASSERT_TRUE(port.Open(MidiSystem::Jack).ok());
    // Frozen only once the port is open, so that closing is the only step that meets a silent
    // server.
    jack.Freeze();
    const auto start = std::chrono::steady_clock::now();
    port.Close();
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 2.0);
    EXPECT_EQ(port.system_name(), "");
    // Closing on purpose does not count as losing the server.
    EXPECT_FALSE(port.Lost());
    // The checks above are EXPECTs, so the server is thawed even when one of them fails.
    jack.Thaw();
}

TEST(MidiInputPort, WithoutAMidiSystemOpeningSaysWhyInOneLineAndNothingElse) {
    setenv("JACK_DEFAULT_SERVER", "gridlume-test-no-such-server", 1);
    // Keeps libjack from starting a server by itself, which would let the opening succeed.
    setenv("JACK_NO_START_SERVER", "1", 1);
    ::testing::internal::CaptureStderr();
    MidiInputPort port;
    const Status opened = port.Open(MidiSystem::Jack);
    EXPECT_FALSE(opened.ok());
    EXPECT_EQ(opened.why(), "no JACK MIDI port could be opened (JACK server not running?)");
    EXPECT_EQ(port.system_name(), "");
    // A port that failed to open can still be asked to connect, and it answers with an empty list
    // and no fault.
    EXPECT_EQ(port.ConnectSources("anything"), std::vector<std::string>{});
    EXPECT_EQ(port.TakeFault(), std::nullopt);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

}  // namespace
}  // namespace gridlume
