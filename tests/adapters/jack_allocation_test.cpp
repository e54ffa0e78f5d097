// SPDX-License-Identifier: GPL-3.0-or-later
// The JACK output's process thread, with the engine in its callback, allocates nothing of ours:
// on a JACK server of the test's own (the dummy driver), notes posted from the test's thread and
// notes sent to the output's MIDI port by the test's own JACK client are played, the output
// rests between them and wakes for each, and every call to malloc and operator new on the thread
// that runs the engine is counted, with its stack. One with any frame of this executable on its
// stack (our process callback, the engine, and whatever libjack does inside the calls they make)
// is ours; one libjack's own thread loop makes by itself is counted apart and named. Lives in an
// executable of its own because the counting replaces the allocation functions for the whole
// process.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "adapters/jack_audio/jack_sound_device.h"
#include "allocation_count.h"
#include "jack_probe.h"
#include "processes.h"
#include "synth/engine_host.h"
#include "thread_noting_source.h"

namespace gridlume {
namespace {

using namespace std::chrono_literals;

// As the program does: a write to a server that went away fails rather than ends the process.
const bool kSigpipeIgnored = [] { return signal(SIGPIPE, SIG_IGN) != SIG_ERR; }();

// Note 59 at the engine's default base plays tone 12, as the posted notes do.
constexpr std::uint8_t kNote = 59;
constexpr std::int16_t kTone = 12;

// How many times the output has rested, as --verbose tells it.
int Rests(JackSoundDevice& device) {
    const std::string described = device.Describe();
    const std::size_t at = described.find("rested ");
    if (at == std::string::npos) return -1;
    return std::stoi(described.substr(at + 7));
}

// The output with the engine in its process callback and its MIDI port fed by the test's own
// client. Whether a note sounded is told by the callback itself (the onset probe notes the first
// period that is not silence), which no period the graph drops on a busy machine can hide.
struct JackWithEngine {
    explicit JackWithEngine(testing::JackProbe& sender) : sender(sender) {
        midi->connect = sender.midi_out();
    }

    Status Start() {
        if (Status started = engine->StartUp(); !started.ok()) return started;
        if (!device.SetFrameSource(&noting)) return Failure("the output took no engine");
        if (Status opened = device.InitSound(); !opened.ok()) return opened;
        if (Status playing = device.Play(0); !playing.ok()) return playing;
        return device.Play(1);
    }

    // A short note from the windows' side, then silence long enough for the engine to rest.
    // True when the callback played it.
    bool PostedNote() {
        device.ArmOnsetProbe();
        EXPECT_TRUE(engine->Post(EngineMessage{EngineMessage::Kind::PlayTone, kTone}));
        const bool played = Sounded();
        EXPECT_TRUE(engine->Post(EngineMessage{EngineMessage::Kind::AllNotesOff}));
        std::this_thread::sleep_for(200ms);
        return played;
    }

    // The same note from the MIDI port, read in the process callback.
    bool MidiNote() {
        device.ArmOnsetProbe();
        EXPECT_NE(sender.SendMidi(0x90, kNote, 100), 0u) << "the note-on never went out";
        const bool played = Sounded();
        EXPECT_NE(sender.SendMidi(0x80, kNote, 0), 0u) << "the note-off never went out";
        std::this_thread::sleep_for(200ms);
        return played;
    }

    // Whether the callback has played a period that is not silence since the probe was armed,
    // waiting up to a second for it and letting it sound a little. The note's end waits for it:
    // a busy machine can hold the server back for longer than a note, and an end that reached
    // the engine in the same period as its start would rightly leave it unheard.
    bool Sounded() {
        for (int waited = 0; waited < 1000 && device.onset_ns() == 0; ++waited) {
            std::this_thread::sleep_for(1ms);
        }
        std::this_thread::sleep_for(20ms);
        return device.onset_ns() != 0;
    }

    testing::JackProbe& sender;
    std::unique_ptr<EngineHost> engine = std::make_unique<EngineHost>(44100);
    testing::ThreadNotingSource noting{*engine};
    std::shared_ptr<JackMidiInput> midi = std::make_shared<JackMidiInput>();
    JackSoundDevice device{false, std::chrono::seconds(1), JackStudioTime{}, midi};
};

class JackAllocation : public ::testing::TestWithParam<int> {};

TEST_P(JackAllocation, TheProcessThreadAllocatesNothingAsNotesComeAndTheOutputRestsAndWakes) {
    testing::PrivateJack jack(44100, GetParam());
    ASSERT_TRUE(jack.ready()) << "the private JACK server did not start";
    jack.UseInThisProcess();
    testing::ForgetNotedThread();
    testing::JackProbe sender(0.1);
    ASSERT_TRUE(sender.ok());
    JackWithEngine output(sender);
    const Status started = output.Start();
    ASSERT_TRUE(started.ok()) << started.why();
    ASSERT_EQ(output.midi->sources.load(), 1) << "the MIDI port was not connected to the sender";
    // Whatever the client's first periods and the first notes set up is done by now.
    ASSERT_TRUE(output.PostedNote()) << "a posted note was not played";
    ASSERT_TRUE(output.MidiNote()) << "a MIDI note was not played";
    ASSERT_TRUE(testing::ThreadNoted()) << "the process callback never reached the engine";
    const int rests = Rests(output.device);
    const std::uint64_t periods = output.device.stats().periods;

    constexpr int kRounds = 4;
    testing::StartCounting(testing::OnNotedThread);
    int posted_played = 0;
    int midi_played = 0;
    for (int round = 0; round < kRounds; ++round) {
        posted_played += output.PostedNote() ? 1 : 0;
        midi_played += output.MidiNote() ? 1 : 0;
    }
    testing::StopCounting();

    EXPECT_GT(output.device.stats().periods, periods + 2 * kRounds) << "the callback hardly ran";
    EXPECT_GE(Rests(output.device), rests + 2 * kRounds) << "the output did not rest between notes";
    EXPECT_EQ(posted_played, kRounds) << "posted notes went unplayed";
    EXPECT_EQ(midi_played, kRounds) << "MIDI notes went unplayed";
    testing::ExpectNoneOfOurs("libjack");
    output.device.ReleaseSound();
}

// The shortest period the program is used at, and the default.
INSTANTIATE_TEST_SUITE_P(Periods, JackAllocation, ::testing::Values(64, 256),
                         ::testing::PrintToStringParamName());

TEST(JackAllocation, TheCounterSeesTheThreadThatRunsTheEngine) {
    // A thread that asks the engine for frames first and then allocates once is counted once,
    // so zero above means something.
    EngineHost engine(44100);
    ASSERT_TRUE(engine.StartUp().ok());
    testing::ThreadNotingSource noting(engine);
    testing::ForgetNotedThread();
    testing::StartCounting(testing::OnNotedThread);
    std::thread probe([&] {
        std::int16_t frames[64];
        noting.Render(frames, 64, 44100);
        void* p = ::operator new(16);
        ::operator delete(p);
    });
    probe.join();
    testing::StopCounting();
    EXPECT_EQ(testing::CountedAllocations(), 1);
    // ... and, made by code of this executable, it is ours.
    EXPECT_EQ(testing::Attribute("libjack").ours, 1);
    testing::ForgetNotedThread();
}

}  // namespace
}  // namespace gridlume
