// SPDX-License-Identifier: GPL-3.0-or-later
// The engine at rest, in virtual time: when it may stop being asked for frames, that a post wakes
// it, and an output that rests on a server's requests, which must neither lose nor delay a single
// message's sound, nor take the drains of its rests for underflows; and an output called every
// period, which plays silence while the engine rests, must not either.
#include <gtest/gtest.h>
#include <poll.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "scripted_sound_device.h"
#include "sound/output_rest.h"
#include "sound/period_rest.h"
#include "sound/recording_ring.h"
#include "sound/render_source.h"
#include "synth/engine_host.h"

namespace gridlume {
namespace {

constexpr int kRate = 44100;
constexpr int kPeriod = 64;

bool WakeReadable(EngineHost& host) {
    pollfd wake{host.rest_wake()->fd(), POLLIN, 0};
    return poll(&wake, 1, 0) == 1 && (wake.revents & POLLIN) != 0;
}

// The engine with the windows' copy of the synth linked to it, as the program runs them.
struct Linked {
    Linked() : host(std::make_unique<EngineHost>(kRate)), model(device, clock) {
        EXPECT_TRUE(host->StartUp().ok());
        EXPECT_TRUE(model.StartUp().ok());
        link.emplace(model, *host);
    }
    void RenderMs(int ms) {
        std::vector<std::int16_t> out(kPeriod);
        for (int frames = 0; frames < kRate * ms / 1000; frames += kPeriod) {
            host->Render(out.data(), kPeriod, kRate);
        }
    }
    std::unique_ptr<EngineHost> host;
    testing::ScriptedSoundDevice device;
    ManualClock clock;
    Synth model;
    std::optional<EngineLink> link;
    RecordingRing ring{4096};
};

struct RestCase {
    const char* name;
    // What the windows (or the program) do before the engine renders `ms`.
    std::function<void(Linked&)> before;
    int ms;
    bool rests;
};

void PrintTo(const RestCase& c, std::ostream* out) {
    *out << c.name;
}

class EngineRest : public ::testing::TestWithParam<RestCase> {};

TEST_P(EngineRest, RestsOnlyWhenNothingCanBeHeardOrShownToChange) {
    Linked linked;
    GetParam().before(linked);
    linked.RenderMs(GetParam().ms);
    EXPECT_EQ(linked.host->TryRest(), GetParam().rests);
}

const RestCase kRestCases[] = {
    {"after start-up, silent for a while", [](Linked&) {}, 200, true},
    {"silent, but not for long enough", [](Linked&) {}, kSilenceBeforeRestMs / 2, false},
    {"a held key",
     [](Linked& l) {
         l.model.keyboard_settings().SetValue(KeySetting::Decay, 0);
         l.model.keyboard().KeyDown('M');
     },
     1000, false},
    {"a key's note, decayed while its key is still down",
     [](Linked& l) { l.model.keyboard().KeyDown('M'); }, 3000, true},
    {"a key's note long over",
     [](Linked& l) {
         l.model.keyboard().KeyDown('M');
         l.RenderMs(100);
         l.model.keyboard().KeyUp();
     },
     3000, true},
    {"the steps playing a silent pattern",
     [](Linked& l) {
         for (int step = 0; step < kSteps; ++step)
             l.model.pattern().SetValue(StepLane::VOL, step, 100);
         l.model.transport().Play();
     },
     500, false},
    {"the steps stopped again",
     [](Linked& l) {
         l.model.transport().Play();
         l.RenderMs(100);
         l.model.transport().Stop();
     },
     3000, true},
    {"the pen down on the board",
     [](Linked& l) {
         // A note long over leaves its tone in the voice, which the pen lifts to a floor.
         l.model.keyboard().KeyDown('M');
         l.RenderMs(3000);
         l.model.keyboard().KeyUp();
         l.model.pattern().SetValue(StepLane::Decay, 0, 20);
         l.model.board().Press(kLeftButton, 100, 100);
     },
     1000, false},
    {"a recording",
     [](Linked& l) {
         l.host->engine().device().SetRecordingTap(&l.ring);
         l.ring.SetArmed(true);
     },
     300, false},
    {"steps led by MIDI clock",
     [](Linked& l) { l.host->SetSync(SyncSource::MidiClock, StepLength::Sixteenth, false); }, 300,
     false},
    {"a message posted since the last callback",
     [](Linked& l) {
         l.RenderMs(200);
         l.model.pattern().SetValue(StepLane::Tone, 3, 7);
     },
     0, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, EngineRest, ::testing::ValuesIn(kRestCases));

TEST(EngineRestWake, APostOrARecordingWakesTheRestingEngineAndNothingElseDoes) {
    Linked linked;
    linked.host->engine().device().SetRecordingTap(&linked.ring);
    linked.ring.SetWake(linked.host->rest_wake());
    linked.RenderMs(200);
    ASSERT_TRUE(linked.host->TryRest());
    EXPECT_FALSE(WakeReadable(*linked.host)) << "woken with nothing posted";
    linked.model.pattern().SetValue(StepLane::Tone, 3, 7);
    EXPECT_TRUE(WakeReadable(*linked.host)) << "a post did not wake the engine";
    linked.host->rest_wake()->Drain();
    EXPECT_FALSE(WakeReadable(*linked.host));
    // Played, the edit is taken and the engine can rest again.
    linked.RenderMs(10);
    ASSERT_TRUE(linked.host->TryRest());
    linked.ring.SetArmed(true);
    EXPECT_TRUE(WakeReadable(*linked.host)) << "a recording did not wake the engine";
    linked.host->rest_wake()->Drain();
    // While it plays, posting writes nothing to wake.
    linked.RenderMs(10);
    linked.model.pattern().SetValue(StepLane::Tone, 4, 7);
    EXPECT_FALSE(WakeReadable(*linked.host));
}

// A sound server in frames, as libpulse shows it to an output: it keeps `buffer` frames queued,
// asks for what is missing once it is a period or more, plays one frame a frame (silence while
// it has none, and after running dry until a period is queued again) and reports each running
// dry once, with the stream position where it happened.
struct Server {
    int buffer = 151;
    std::int64_t queued = 0;
    std::int64_t requested = 0;
    std::int64_t read = 0;  // frames of the stream played
    bool dry = true;
    bool reported = true;  // the stream starts dry, but that is not an underflow
};

// An output that rests on `server`'s requests as the PulseAudio one does. Every message is made
// by `edit` at its virtual frame; what the server plays is `heard`, what the engine rendered
// `rendered`, with each chunk's length and the edits made before it kept to replay.
struct RestingRun {
    explicit RestingRun(
        const std::vector<std::pair<std::int64_t, std::function<void(Synth&)>>>& edits,
        std::int64_t frames) {
        Linked linked;
        RenderSource source;
        source.SetFrameSource(linked.host.get());
        OutputRest rest(&source, 2LL * kRate * kSilenceBeforeRestMs / 1000);
        Server server;
        std::size_t next_edit = 0;
        std::vector<std::int16_t> chunk;
        auto write = [&](std::int64_t count) {
            if (count <= 0) return;
            chunk.resize(static_cast<std::size_t>(count));
            source.Render(chunk.data(), static_cast<int>(count), kRate);
            rendered.insert(rendered.end(), chunk.begin(), chunk.end());
            chunks.push_back({count, edits_before});
            edits_before.clear();
            rest.Wrote(static_cast<std::size_t>(count) * 2);
            server.queued += count;
            server.requested -= count;
        };
        for (std::int64_t now = 0; now < frames; ++now) {
            while (next_edit < edits.size() && edits[next_edit].first == now) {
                edits[next_edit].second(linked.model);
                edits_before.push_back(next_edit);
                ++next_edit;
            }
            if (WakeReadable(*linked.host) && rest.Woken()) write(server.requested);
            const std::int64_t missing = server.buffer - server.queued - server.requested;
            if (missing >= kPeriod) {
                server.requested += missing;
                if (rest.Answer()) write(server.requested);
            }
            if (server.dry && server.queued >= kPeriod) server.dry = false;
            if (!server.dry && server.queued > 0) {
                heard.push_back(rendered[static_cast<std::size_t>(server.read)]);
                ++server.read;
                --server.queued;
                server.reported = false;
            } else {
                heard.push_back(0);
                if (server.queued == 0) server.dry = true;
                if (server.dry && !server.reported) {
                    server.reported = true;
                    if (rest.CountsAsUnderflow(server.read * 2)) ++underflows;
                }
            }
        }
        rests = rest.rests();
    }
    struct Chunk {
        std::int64_t frames;
        std::vector<std::size_t> edits;
    };
    std::vector<std::int16_t> heard;
    std::vector<std::int16_t> rendered;
    std::vector<Chunk> chunks;
    std::vector<std::size_t> edits_before;
    int underflows = 0;
    std::uint64_t rests = 0;
};

TEST(RestingOutput, EveryMessageIsHeardAtOnceAndExactlyAsRenderedWithoutRests) {
    // Key presses at every phase of the server's periods, each note long over before the next.
    std::vector<std::pair<std::int64_t, std::function<void(Synth&)>>> edits;
    std::vector<std::int64_t> presses;
    for (int note = 0; note < 8; ++note) {
        const std::int64_t at = kRate / 2 + note * (kRate + 37 * note);
        presses.push_back(at);
        edits.push_back({at, [](Synth& s) { s.keyboard().KeyDown('M'); }});
        edits.push_back({at + kRate / 30, [](Synth& s) { s.keyboard().KeyUp(); }});
    }
    const RestingRun run(edits, kRate * 9);
    ASSERT_GT(run.rests, 0u) << "the output never rested";
    EXPECT_EQ(run.underflows, 0) << "a rest's drain was taken for the stream running dry";

    // Each press is heard as soon after its edit as the engine's own frames have it after the
    // frame it took the message at: the rest ended at once, and the server had run dry, so
    // nothing queued stood before it.
    const auto sound = [](const std::vector<std::int16_t>& samples, std::int64_t from) {
        const auto first = std::find_if(samples.begin() + from, samples.end(),
                                        [](std::int16_t s) { return s != 0; });
        return first == samples.end() ? std::int64_t{-1} : first - samples.begin();
    };
    for (std::size_t note = 0; note < presses.size(); ++note) {
        std::int64_t taken_at = -1;
        std::int64_t start = 0;
        for (const RestingRun::Chunk& chunk : run.chunks) {
            if (std::find(chunk.edits.begin(), chunk.edits.end(), 2 * note) != chunk.edits.end()) {
                taken_at = start;
            }
            start += chunk.frames;
        }
        ASSERT_GE(taken_at, 0) << "press " << note << " never reached the engine";
        const std::int64_t rendered = sound(run.rendered, taken_at);
        const std::int64_t heard = sound(run.heard, presses[note]);
        ASSERT_GE(rendered, 0) << "press " << note << " made no sound";
        ASSERT_GE(heard, 0) << "press " << note << " was never heard";
        EXPECT_EQ(heard - presses[note], rendered - taken_at)
            << "press " << note << " was heard late";
    }

    // The engine's frames are those of an engine that never rested, given the same messages
    // before the same frames.
    Linked reference;
    std::vector<std::int16_t> expected;
    for (const RestingRun::Chunk& chunk : run.chunks) {
        for (const std::size_t edit : chunk.edits) edits[edit].second(reference.model);
        std::vector<std::int16_t> out(static_cast<std::size_t>(chunk.frames));
        reference.host->Render(out.data(), static_cast<int>(chunk.frames), kRate);
        expected.insert(expected.end(), out.begin(), out.end());
    }
    ASSERT_EQ(run.rendered.size(), expected.size());
    EXPECT_TRUE(run.rendered == expected) << "a rest changed what the engine rendered";
    EXPECT_NE(std::count(expected.begin(), expected.end(), 0), std::ssize(expected));
}

// MIDI bytes the output reads in a period, at their frames in it.
struct MidiAt {
    int frame;
    std::array<std::uint8_t, 3> bytes;
};

// An output called every period that hands the engine its MIDI events at their frames between
// chunks, as the JACK output does with its MIDI port.
class MidiAtFrames final : public ChunkedOutput {
  public:
    void Period(std::vector<MidiAt> events, std::int16_t* out) {
        events_ = std::move(events);
        next_ = 0;
        out_ = out;
    }
    void BeforeChunk(LoopMixer&, int) override {}
    void TakeChunk(const std::int16_t* samples, int first_frame, int count) override {
        std::copy_n(samples, count, out_ + first_frame);
    }
    int BeforeEngineChunk(FrameSource& engine, int first_frame, int count) override {
        for (; next_ < events_.size(); ++next_) {
            if (events_[next_].frame > first_frame) {
                return std::min(count, events_[next_].frame - first_frame);
            }
            engine.TakeMidi(events_[next_].bytes.data(), events_[next_].bytes.size());
        }
        return count;
    }

  private:
    std::vector<MidiAt> events_;
    std::size_t next_ = 0;
    std::int16_t* out_ = nullptr;
};

// What reaches the engine at one period: the windows' edits made before it, and its MIDI events.
struct PeriodInput {
    std::vector<std::function<void(Synth&)>> edits;
    std::vector<MidiAt> midi;
};

constexpr int kCalledPeriod = 256;

// Plays `periods` periods through an output that rests on PeriodRest, or never rests; `input`
// says what reaches the engine at each. `heard` is every period's frames, silence or rendered;
// `rendered` the engine's own, with the input of each rendered period kept to replay.
struct CalledRun {
    CalledRun(const std::function<PeriodInput(int)>& input, int periods, bool resting) {
        Linked linked;
        RenderSource source;
        source.SetFrameSource(linked.host.get());
        PeriodRest rest(resting ? &source : nullptr);
        MidiAtFrames output;
        std::vector<std::int16_t> period(kCalledPeriod);
        for (int p = 0; p < periods; ++p) {
            PeriodInput in = input(p);
            for (const auto& edit : in.edits) edit(linked.model);
            if (rest.Skip(!in.midi.empty())) {
                heard.insert(heard.end(), kCalledPeriod, std::int16_t{0});
                continue;
            }
            output.Period(in.midi, period.data());
            source.RenderInChunks(output, kCalledPeriod, kRate);
            heard.insert(heard.end(), period.begin(), period.end());
            rendered.insert(rendered.end(), period.begin(), period.end());
            played.push_back(p);
        }
        rests = rest.rests();
    }
    std::vector<std::int16_t> heard;
    std::vector<std::int16_t> rendered;
    std::vector<int> played;  // the periods the engine rendered, in order
    std::uint64_t rests = 0;
};

TEST(CalledEveryPeriod, KeysAndMidiNotesSoundInTheirPeriodExactlyAsWithoutRests) {
    // Key presses at period starts and MIDI notes at every phase of a period, each note long over
    // before the next, so that the engine rests between them.
    constexpr int kPeriodsApart = kRate / kCalledPeriod;  // about a second
    constexpr int kNotes = 8;
    const auto input = [](int p) {
        PeriodInput in;
        const int note = p / kPeriodsApart - 1;
        const int into = p % kPeriodsApart;
        if (note < 0 || note >= kNotes) return in;
        if (note % 2 == 0) {
            if (into == 0) in.edits.push_back([](Synth& s) { s.keyboard().KeyDown('M'); });
            if (into == 6) in.edits.push_back([](Synth& s) { s.keyboard().KeyUp(); });
        } else {
            const int frame = (note * 37) % kCalledPeriod;
            if (into == 0) in.midi.push_back({frame, {0x90, 60, 100}});
            if (into == 6) in.midi.push_back({frame, {0x80, 60, 0}});
        }
        return in;
    };
    const int periods = (kNotes + 2) * kPeriodsApart;
    const CalledRun run(input, periods, true);
    ASSERT_GT(run.rests, 0u) << "the output never rested";
    ASSERT_LT(run.played.size(), static_cast<std::size_t>(periods) / 2)
        << "the engine rendered most periods although it stood still";

    // The engine played what one that never rested plays, given the same input before the same
    // periods: its clock stood still through the silent ones.
    const CalledRun replayed([&](int i) { return input(run.played[static_cast<std::size_t>(i)]); },
                             static_cast<int>(run.played.size()), false);
    ASSERT_EQ(replayed.rests, 0u);
    EXPECT_TRUE(run.rendered == replayed.heard) << "a rest changed what the engine rendered";

    // Every note sounds from the period it came in, as soon after it as the engine has it: the
    // rest ended in that very period. Beside an output that never rests, only the phase of the
    // engine's millisecond within the period may differ.
    const CalledRun always(input, periods, false);
    const auto sound = [](const std::vector<std::int16_t>& samples, std::int64_t from) {
        const auto first = std::find_if(samples.begin() + from, samples.end(),
                                        [](std::int16_t s) { return s != 0; });
        return first == samples.end() ? std::int64_t{-1} : first - samples.begin();
    };
    constexpr std::int64_t kMillisecond = kRate / 1000 + 1;
    for (int note = 0; note < kNotes; ++note) {
        const int period = (note + 1) * kPeriodsApart;
        const auto played = std::find(run.played.begin(), run.played.end(), period);
        ASSERT_NE(played, run.played.end()) << "note " << note << "'s period was left silent";
        const std::int64_t from = std::int64_t{period} * kCalledPeriod;
        const std::int64_t taken_at = (played - run.played.begin()) * kCalledPeriod;
        const std::int64_t heard = sound(run.heard, from);
        const std::int64_t rendered = sound(run.rendered, taken_at);
        const std::int64_t unrested = sound(always.heard, from);
        ASSERT_GE(rendered, 0) << "note " << note << " made no sound";
        ASSERT_GE(unrested, 0) << "note " << note << " made no sound without rests";
        EXPECT_EQ(heard - from, rendered - taken_at) << "note " << note << " was heard late";
        EXPECT_LE(std::abs(heard - unrested), kMillisecond)
            << "note " << note << " was heard at another time than without rests";
    }
    EXPECT_NE(std::count(run.heard.begin(), run.heard.end(), 0), std::ssize(run.heard));
}

TEST(CalledEveryPeriod, APostEndsTheRestAndTheOutputsOwnInputEndsItWithoutTheWakeUp) {
    Linked linked;
    RenderSource source;
    source.SetFrameSource(linked.host.get());
    PeriodRest rest(&source);
    linked.RenderMs(200);
    ASSERT_TRUE(rest.Skip(false));
    EXPECT_TRUE(rest.Skip(false)) << "the rest ended with nothing posted";
    linked.model.pattern().SetValue(StepLane::Tone, 3, 7);
    EXPECT_FALSE(rest.Skip(false)) << "a post did not end the rest";
    linked.host->rest_wake()->Drain();
    linked.RenderMs(10);
    ASSERT_TRUE(rest.Skip(false));
    EXPECT_FALSE(rest.Skip(true)) << "the output's own input did not end the rest";
    EXPECT_FALSE(rest.resting());
    // That rest is over: a post now writes no wake-up that nothing would read.
    linked.model.pattern().SetValue(StepLane::Tone, 4, 7);
    EXPECT_FALSE(WakeReadable(*linked.host));
    EXPECT_EQ(rest.rests(), 2u);
}

}  // namespace
}  // namespace gridlume
