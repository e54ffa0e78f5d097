// SPDX-License-Identifier: GPL-3.0-or-later
// The bundle in Debian's console jalv on a JACK server of the test's own (the dummy driver under
// a private name): a JACK MIDI note into the plugin's control port is heard at its pitch on the
// plugin's output, recorded by the test's own JACK client.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio_analysis.h"
#include "jack_probe.h"
#include "processes.h"

namespace gridlume::testing {
namespace {

constexpr const char* kUri = "https://www.gridlume.example.org/lv2/gridlume-synth";

TEST(Jalv, AJackMidiNoteIsHeardAtItsPitchOnThePluginsOutput) {
    PrivateJack jack(48000, 256);
    ASSERT_TRUE(jack.ready());
    jack.UseInThisProcess();
    JackProbe probe(3.0);
    ASSERT_TRUE(probe.ok());

    TempDir dir;
    std::vector<std::string> env = jack.ClientEnv();
    env.push_back("HOME=" + dir.path());
    env.push_back("LV2_PATH=" + std::string(GRIDLUME_BUILD_DIR) + "/lv2:/usr/lib/lv2");
    const std::string log = dir.path() + "/jalv.log";
    // The console jalv ends at the end of its input, so its input is a pipe that stays open;
    // both live in the child's process group and go with it.
    Child jalv({"sh", "-c",
                std::string("sleep 600 | exec jalv -x -n gridlume-jalv -c midi_base=36 ") + kUri},
               env, log);
    const std::string control = "gridlume-jalv:control";
    const std::string out = "gridlume-jalv:out";
    // The ports are there as soon as jalv registers them, but JACK connects them only once it
    // has activated its client, a moment later; so the connections are what is waited for.
    bool midi_in = false;
    bool audio_out = false;
    for (int wait = 0; wait < 200 && !(midi_in && audio_out); ++wait) {
        ASSERT_TRUE(jalv.running()) << ReadFile(log);
        midi_in = midi_in || (probe.HasPort(control) && probe.Connect(probe.midi_out(), control));
        audio_out = audio_out || (probe.HasPort(out) && probe.Connect(out, probe.audio_in()));
        if (!(midi_in && audio_out)) SleepMs(50);
    }
    ASSERT_TRUE(midi_in && audio_out) << ReadFile(log);

    probe.StartRecording();
    SleepMs(300);
    const std::vector<std::int16_t> before = probe.StopRecording();
    EXPECT_EQ(Rms(before), 0) << "silent before the note";

    probe.StartRecording();
    ASSERT_NE(probe.SendMidi(0x90, 36 + 11, 100), 0u) << "the note never went out";
    SleepMs(400);
    const std::vector<std::int16_t> heard = probe.StopRecording();
    ASSERT_GT(heard.size(), 9600u);
    // Base 36 set on jalv's command line: note 47 plays tone 12.
    EXPECT_DOUBLE_EQ(StrongestHarmonic(heard, probe.rate(), 30.625, 24), 12 * 30.625);
    EXPECT_GT(Rms(heard), 100);
    EXPECT_TRUE(jalv.running()) << ReadFile(log);
    jalv.Stop();
}

}  // namespace
}  // namespace gridlume::testing
