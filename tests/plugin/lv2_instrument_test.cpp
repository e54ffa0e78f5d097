// SPDX-License-Identifier: GPL-3.0-or-later
// The built bundle in a lilv host of the test's own, frame-exact and without a sound server:
// MIDI, the host's tempo and transport, state, the pattern file parameter, and the render.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "audio_analysis.h"
#include "files/offline_render.h"
#include "files/pattern_document.h"
#include "files/pattern_file.h"
#include "files/synth_document.h"
#include "keyboard/keyboard_settings.h"
#include "lv2_host.h"
#include "processes.h"
#include "sequencer/step_transport.h"
#include "synth/document_messages.h"
#include "synth/engine.h"

namespace gridlume::testing {
namespace {

constexpr double kHarmonicHz = 30.625;

Lv2World& World() {
    static Lv2World world;
    return world;
}

// A pattern of short notes: every step in `sounding` plays `tone` with the fastest attack and a
// fast decay, so each is a blip of some 25 ms in silence; every other step is a rest.
PatternDocument Blips(int tone, const std::vector<int>& sounding) {
    PatternDocument document;
    for (int step = 0; step < kSteps; ++step) {
        const bool sounds = std::find(sounding.begin(), sounding.end(), step) != sounding.end();
        document.lanes[static_cast<int>(StepLane::Tone)][step] =
            static_cast<std::int16_t>(sounds ? 24 - tone : kRestTone);
        document.lanes[static_cast<int>(StepLane::Osc1)][step] = 0;  // sine
        document.lanes[static_cast<int>(StepLane::Osc2)][step] = 0;  // stepped sine
        document.lanes[static_cast<int>(StepLane::AM1)][step] = 100;
        document.lanes[static_cast<int>(StepLane::AM2)][step] = 100;
        document.lanes[static_cast<int>(StepLane::FM)][step] = 100;
        document.lanes[static_cast<int>(StepLane::VOL)][step] = 10;
        document.lanes[static_cast<int>(StepLane::Decay)][step] = 5;
        document.lanes[static_cast<int>(StepLane::Attack)][step] = 25;
    }
    document.keyboard = {0, 0, 100, 100, 100, 10, 10, 25};
    return document;
}

std::vector<int> AllSteps() {
    std::vector<int> steps(kSteps);
    for (int i = 0; i < kSteps; ++i) steps[i] = i;
    return steps;
}

// Frames where sound begins after at least `gap` frames of exact silence.
std::vector<std::int64_t> Onsets(const std::vector<float>& samples, int gap = 200) {
    std::vector<std::int64_t> onsets;
    int silent = gap;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (samples[i] == 0.0f) {
            ++silent;
            continue;
        }
        if (silent >= gap) onsets.push_back(static_cast<std::int64_t>(i));
        silent = 0;
    }
    return onsets;
}

std::vector<float> Slice(const std::vector<float>& samples, std::size_t from, std::size_t count) {
    return {samples.begin() + from, samples.begin() + std::min(samples.size(), from + count)};
}

class Lv2Instrument : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(World().plugin(), nullptr) << "the bundle was not found on LV2_PATH";
    }

    std::unique_ptr<Lv2Host> Host(double rate) {
        auto host = std::make_unique<Lv2Host>(World(), rate);
        EXPECT_TRUE(host->ok());
        host->Activate();
        return host;
    }

    std::string WriteFile(const std::string& name, const std::string& text) {
        const std::string path = dir_.path() + "/" + name;
        std::ofstream(path) << text;
        return path;
    }

    std::string WritePattern(const std::string& name, const PatternDocument& document) {
        return WriteFile(name, SerializePatternDocument(document));
    }

    // Asks for a pattern file in one block; the worker reads it, and the next block applies it.
    void LoadFile(Lv2Host& host, const std::string& path) {
        host.Run(256, {host.SetPatternFile(0, path)});
        host.Run(256);
    }

    TempDir dir_;
};

TEST_F(Lv2Instrument, TheControlsHaveTheStandalonesRangesAndStartUpValues) {
    struct Expected {
        const char* symbol;
        int min, max, start;
    };
    std::vector<Expected> expected = {
        {"steps", 1, kSteps, kSteps}, {"speed", kMinSpeedMs, kMaxSpeedMs, 200}, {"sync", 0, 1, 0},
        {"step_length", 4, 32, 16},   {"midi_base", 0, 127 - 23, 48},           {"play", 0, 1, 0},
    };
    const char* keyboard[] = {"osc1", "osc2", "am1", "am2", "fm", "vol", "decay", "attack"};
    for (int i = 0; i < 8; ++i) {
        const KeySettingInfo& info = InfoOf(static_cast<KeySetting>(i));
        expected.push_back({keyboard[i], info.min, info.max, info.startup});
    }
    const LilvPlugin* plugin = World().plugin();
    const std::uint32_t ports = lilv_plugin_get_num_ports(plugin);
    std::vector<float> mins(ports), maxes(ports), defaults(ports);
    lilv_plugin_get_port_ranges_float(plugin, mins.data(), maxes.data(), defaults.data());
    for (const Expected& control : expected) {
        LilvNode* symbol = lilv_new_string(World().world(), control.symbol);
        const LilvPort* port = lilv_plugin_get_port_by_symbol(plugin, symbol);
        lilv_node_free(symbol);
        ASSERT_NE(port, nullptr) << control.symbol;
        const std::uint32_t index = lilv_port_get_index(plugin, port);
        EXPECT_EQ(mins[index], control.min) << control.symbol;
        EXPECT_EQ(maxes[index], control.max) << control.symbol;
        EXPECT_EQ(defaults[index], control.start) << control.symbol;
    }
    EXPECT_EQ(lilv_plugin_get_num_ports(plugin), 3 + expected.size());
}

TEST_F(Lv2Instrument, AMidiNotePlaysItsHarmonicAtEveryRate) {
    for (double rate : {44100.0, 48000.0, 88200.0, 96000.0}) {
        auto host = Host(rate);
        // Base 48 by default: note 56 plays tone 9.
        host->Run(256, {host->Midi(10, 0x90, 56, 100)});
        const std::vector<float> sound = host->Play(static_cast<std::size_t>(rate * 0.3));
        EXPECT_DOUBLE_EQ(
            StrongestHarmonic(ToSamples(sound), static_cast<int>(rate), kHarmonicHz, 24),
            9 * kHarmonicHz)
            << rate;
        EXPECT_GT(Rms(ToSamples(sound)), 100) << rate;
    }
}

TEST_F(Lv2Instrument, TheMidiBaseControlMovesTheNotes) {
    auto host = Host(48000);
    host->SetControl("midi_base", 36);
    host->Run(256, {host->Midi(0, 0x91, 36 + 4, 1)});  // any channel, any velocity above 0
    const std::vector<float> sound = host->Play(48000 * 3 / 10);
    EXPECT_DOUBLE_EQ(StrongestHarmonic(ToSamples(sound), 48000, kHarmonicHz, 24), 5 * kHarmonicHz);
}

TEST_F(Lv2Instrument, AnEventTakesEffectAtItsFrameWhateverTheBlocks) {
    // A note at frame 1000 of one long block sounds exactly as a note at the start of a block
    // that begins at frame 1000.
    auto whole = Host(48000);
    auto split = Host(48000);
    std::vector<float> a = whole->Run(4096, {whole->Midi(1000, 0x90, 60, 90)});
    std::vector<float> b = split->Run(1000);
    const std::vector<float> rest = split->Run(3096, {split->Midi(0, 0x90, 60, 90)});
    b.insert(b.end(), rest.begin(), rest.end());
    EXPECT_EQ(a, b);
    // And the note really came in late: the first 1000 frames are silent.
    EXPECT_TRUE(std::all_of(a.begin(), a.begin() + 1000, [](float x) { return x == 0.0f; }));
    EXPECT_FALSE(std::all_of(a.begin() + 1000, a.end(), [](float x) { return x == 0.0f; }));
}

TEST_F(Lv2Instrument, OtherMidiMessagesAreIgnored) {
    auto host = Host(48000);
    std::vector<HostEvent> events = {
        host->Midi(0, 0x90, 47, 100),  // below the base
        host->Midi(1, 0x90, 72, 100),  // above base + 23
        host->Midi(2, 0xB0, 56, 100),  // a controller
        host->Midi(3, 0xE0, 0, 64),    // pitch bend
        host->Midi(4, 0x80, 56, 0),    // a note-off with nothing sounding
        host->Midi(5, 0x90, 56, 0),    // a note-on of velocity 0 is a release
    };
    host->Run(256, events);
    const std::vector<float> sound = host->Play(48000 / 2);
    EXPECT_TRUE(std::all_of(sound.begin(), sound.end(), [](float x) { return x == 0.0f; }));
}

TEST_F(Lv2Instrument, AllNotesOffEndsTheSoundingNoteAtOnce) {
    for (std::uint8_t controller : {123, 120}) {
        auto host = Host(48000);
        host->SetControl("decay", 1);  // a long tail that would sound for a second and more
        host->Run(256, {host->Midi(0, 0x90, 60, 100)});
        EXPECT_GT(Rms(ToSamples(host->Play(4800))), 100);
        host->Run(256, {host->Midi(10, 0xB5, controller, 0)});
        const std::vector<float> after = host->Play(4800);
        EXPECT_TRUE(std::all_of(after.begin(), after.end(), [](float x) { return x == 0.0f; }))
            << "controller " << int{controller};
    }
}

// A host that reports its position at the start of every block, worked out from its own frames,
// rolling at 120 bpm and from frame 96000 (beat 4, step 16 in sixteenths) at 150 bpm.
std::vector<float> PlayTempoChange(Lv2Host& host, std::size_t frames) {
    std::vector<float> all;
    for (std::size_t start = 0; start < frames; start += 256) {
        double beats = 0;
        double bpm = 120;
        if (start < 96000) {
            beats = static_cast<double>(start) / 24000.0;
        } else {
            bpm = 150;
            beats = 4 + static_cast<double>(start - 96000) / 19200.0;
        }
        const double bar = std::floor(beats / 4);
        const std::vector<float> block =
            host.Run(256, {host.Position(0, bar, beats - bar * 4, bpm, 1)});
        all.insert(all.end(), block.begin(), block.end());
    }
    return all;
}

TEST_F(Lv2Instrument, StepsFollowTheHostsTempoAt120AndThen150Bpm) {
    auto host = Host(48000);
    LoadFile(*host, WritePattern("blips.gridlume", Blips(9, AllSteps())));
    const std::vector<float> sound = PlayTempoChange(*host, 48000 * 4);
    // The steps begin where their beats fall: every 6000 frames at 120 bpm, then every 4800.
    std::vector<std::int64_t> expected;
    for (std::int64_t frame = 0; frame < 96000; frame += 6000) expected.push_back(frame);
    for (std::int64_t frame = 96000; frame < 48000 * 4; frame += 4800) expected.push_back(frame);
    const std::vector<std::int64_t> heard = Onsets(sound);
    ASSERT_EQ(heard.size(), expected.size());
    // A step's note is heard once its attack has reached a generator pass: within the two
    // millisecond boundaries after the step's frame.
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_GE(heard[i], expected[i]) << "step " << i;
        EXPECT_LE(heard[i], expected[i] + 96) << "step " << i;
    }
    EXPECT_DOUBLE_EQ(
        StrongestHarmonic(ToSamples(Slice(sound, heard[3], 1000)), 48000, kHarmonicHz, 24),
        9 * kHarmonicHz);
}

TEST_F(Lv2Instrument, TheStepLengthControlSetsTheNoteValueOfAStep) {
    const std::vector<std::pair<int, std::int64_t>> cases = {
        {4, 24000}, {8, 12000}, {16, 6000}, {32, 3000}};
    for (const auto& [note_value, frames_per_step] : cases) {
        auto host = Host(48000);
        host->SetControl("step_length", static_cast<float>(note_value));
        LoadFile(*host, WritePattern("blips.gridlume", Blips(5, AllSteps())));
        std::vector<float> sound = host->Run(256, {host->Position(0, 0, 0, 120, 1)});
        const std::vector<float> rest = host->Play(48000 * 2 - 256);
        sound.insert(sound.end(), rest.begin(), rest.end());
        const std::vector<std::int64_t> heard = Onsets(sound, 100);
        ASSERT_EQ(static_cast<std::int64_t>(heard.size()), 96000 / frames_per_step) << note_value;
        for (std::size_t i = 1; i < heard.size(); ++i) {
            EXPECT_NEAR(heard[i] - heard[i - 1], frames_per_step, 48) << note_value;
        }
    }
}

TEST_F(Lv2Instrument, ALocateLandsOnTheStepItsBeatGives) {
    // Bar 3, beat 2.5 in sixteenths is step (3 * 4 + 2.5) / 0.25 = 58, which is step 26 of 32.
    // Only step 26 sounds, so a locate a step early or late would be heard as silence.
    auto host = Host(48000);
    LoadFile(*host, WritePattern("one.gridlume", Blips(7, {26})));
    std::vector<float> sound = host->Run(256, {host->Position(0, 0, 0, 120, 1)});
    const std::vector<float> before = host->Play(9984);
    sound.insert(sound.end(), before.begin(), before.end());
    ASSERT_TRUE(std::all_of(sound.begin(), sound.end(), [](float x) { return x == 0.0f; }));
    const std::vector<float> after = host->Run(256, {host->Position(100, 3, 2.5, 120, 1)});
    const std::vector<float> later = host->Play(48000);
    std::vector<float> located(after);
    located.insert(located.end(), later.begin(), later.end());
    const std::vector<std::int64_t> heard = Onsets(located, 100);
    ASSERT_FALSE(heard.empty());
    EXPECT_GE(heard[0], 100);
    EXPECT_LE(heard[0], 100 + 96);
    EXPECT_DOUBLE_EQ(
        StrongestHarmonic(ToSamples(Slice(located, heard[0], 1000)), 48000, kHarmonicHz, 24),
        7 * kHarmonicHz);
    // The next time step 26 comes round is 32 steps later: beyond this second.
    EXPECT_EQ(heard.size(), 1u);
}

TEST_F(Lv2Instrument, AStoppedTransportIsSilentOnceTheEnvelopeEnds) {
    auto host = Host(48000);
    LoadFile(*host, WritePattern("blips.gridlume", Blips(9, AllSteps())));
    std::vector<float> rolling = host->Run(256, {host->Position(0, 0, 0, 120, 1)});
    const std::vector<float> more = host->Play(24000);
    rolling.insert(rolling.end(), more.begin(), more.end());
    EXPECT_GE(Onsets(rolling).size(), 4u);
    // Stopped one millisecond after step 4 began, while its note sounds.
    host->Run(256, {host->Position(0, 0, 1.0 + 48.0 / 24000, 120, 0)});
    host->Play(48000 / 50);  // the envelope: a few milliseconds
    const std::vector<float> stopped = host->Play(48000 * 2);
    EXPECT_TRUE(std::all_of(stopped.begin(), stopped.end(), [](float x) { return x == 0.0f; }));
    // Rolling again from where it stood plays on.
    host->Run(256, {host->Position(0, 0, 1.5, 120, 1)});
    EXPECT_FALSE(Onsets(host->Play(48000 / 2)).empty());
}

TEST_F(Lv2Instrument, FreeModePlaysThePatternsOwnSpeedFromPlay) {
    auto host = Host(48000);
    host->SetControl("sync", 1);
    LoadFile(*host, WritePattern("blips.gridlume", Blips(9, AllSteps())));
    EXPECT_TRUE(Onsets(host->Play(48000)).empty()) << "nothing plays before Play";
    host->SetControl("play", 1);
    host->SetControl("speed", 100);
    const std::vector<float> sound = host->Play(48000);
    const std::vector<std::int64_t> heard = Onsets(sound, 100);
    ASSERT_GE(heard.size(), 9u);
    for (std::size_t i = 1; i < heard.size(); ++i) {
        EXPECT_NEAR(heard[i] - heard[i - 1], 4800, 48);
    }
    // A host transport means nothing in Free mode.
    host->Run(256, {host->Position(0, 0, 0, 120, 0)});
    EXPECT_FALSE(Onsets(host->Play(48000 / 2)).empty());
    host->SetControl("play", 0);
    host->Play(48000 / 20);
    const std::vector<float> stopped = host->Play(48000);
    EXPECT_TRUE(std::all_of(stopped.begin(), stopped.end(), [](float x) { return x == 0.0f; }));
}

TEST_F(Lv2Instrument, FreeModeAt44100IsSampleForSampleTheRender) {
    const std::string path = std::string(GRIDLUME_SOURCE_DIR) + "/bench/typical.gridlume";
    const Result<PatternDocument> parsed = ReadPatternFile(path);
    ASSERT_TRUE(parsed.ok()) << parsed.why();
    std::vector<std::int16_t> rendered;
    const Status render = RenderOffline(*parsed, 3.0, [&](std::span<const std::int16_t> block) {
        rendered.insert(rendered.end(), block.begin(), block.end());
        return true;
    });
    ASSERT_TRUE(render.ok()) << render.why();

    auto host = std::make_unique<Lv2Host>(World(), 44100);
    ASSERT_TRUE(host->ok());
    ASSERT_EQ(host->RestoreDocument(ReadFile(path)), 0);
    host->Activate();
    host->SetControl("sync", 1);
    host->SetControl("play", 1);
    // Blocks of an odd length, so that neither the blocks nor the milliseconds line up.
    std::vector<std::int16_t> played = ToSamples(host->Play(rendered.size(), 357));
    ASSERT_EQ(played.size(), rendered.size());
    EXPECT_TRUE(played == rendered);
    EXPECT_GT(Rms(rendered), 100);
}

TEST_F(Lv2Instrument, AStateRestoredIntoASecondInstancePlaysTheSameSamples) {
    auto first = Host(48000);
    PatternDocument document = Blips(11, {0, 3, 5, 6});
    document.presets[2] = PresetSlot{Blips(3, {1}).lanes, 12};
    LoadFile(*first, WritePattern("saved.gridlume", document));
    // Controls moved after the file: the state keeps them in the document and as port values.
    first->SetControl("vol", 40);
    first->SetControl("steps", 7);
    first->Run(256);

    LilvState* state = first->SaveState();
    ASSERT_NE(state, nullptr);
    auto second = std::make_unique<Lv2Host>(World(), 48000);
    ASSERT_TRUE(second->ok());
    second->RestoreState(state);
    second->Activate();
    EXPECT_EQ(second->Control("vol"), 40) << "the host's port values come back too";
    EXPECT_EQ(second->Control("steps"), 7);
    second->Play(768);  // to the frame the first stands at

    // And one with no state, to show that the state is what makes them alike.
    auto fresh = Host(48000);
    fresh->Play(768);

    std::vector<std::vector<float>> sounds;
    for (Lv2Host* host : {first.get(), second.get(), fresh.get()}) {
        host->SetControl("sync", 1);
        host->SetControl("play", 1);
        host->SetControl("speed", 50);
        std::vector<float> sound = host->Run(256, {host->Midi(0, 0x90, 50, 100)});
        const std::vector<float> rest = host->Play(48000 * 2);
        sound.insert(sound.end(), rest.begin(), rest.end());
        sounds.push_back(sound);
    }
    EXPECT_TRUE(sounds[0] == sounds[1]);
    EXPECT_FALSE(sounds[0] == sounds[2]);
    // Seven steps of 50 ms of which four sound: 2 s hold 40 steps, 23 of them notes.
    EXPECT_EQ(Onsets(sounds[1], 100).size(), 23u);

    // Saved again before it has run, a restored state is still the same state.
    LilvState* again = second->SaveState();
    auto third = std::make_unique<Lv2Host>(World(), 48000);
    third->RestoreState(again);
    LilvState* third_state = third->SaveState();
    EXPECT_TRUE(lilv_state_equals(again, third_state));
    lilv_state_free(third_state);
    lilv_state_free(again);
    lilv_state_free(state);
}

TEST_F(Lv2Instrument, EditsMadeInItsWindowPresetStoresIncludedAreKeptInTheSavedSession) {
    // The window's copy, its edits packed as its window library sends them.
    Engine window(48000);
    ASSERT_TRUE(window.StartUp().ok());
    Synth& model = window.synth();
    model.history().SetRecording(true);
    std::vector<std::uint64_t> sent;
    const auto keep = [&](const EngineMessage& m) { sent.push_back(PackMessage(m)); };
    ConnectModelMessages(model, keep);
    ConnectPresetMessages(model, keep);
    model.pattern().SetValue(StepLane::Tone, 4, 9);
    model.pattern().SetStepCount(12);
    model.StorePreset(1);
    model.pattern().SetValue(StepLane::AM2, 20, 61);
    model.StorePreset(4);
    model.pattern().SetValue(StepLane::AM2, 20, 15);
    model.StorePreset(4);
    model.history().Undo();  // slot 4 as first stored
    model.keyboard_settings().SetValue(KeySetting::Decay, 33);

    auto first = Host(48000);
    first->Run(256, {first->Edits(0, sent)});
    LilvState* state = first->SaveState();
    ASSERT_NE(state, nullptr);
    auto second = std::make_unique<Lv2Host>(World(), 48000);
    ASSERT_TRUE(second->ok());
    // What the restored instrument tells a window that opens on it.
    std::vector<std::uint64_t> told;
    second->notify_observer = [&](const LV2_Atom& atom) {
        const std::vector<std::uint64_t> words = second->EditsIn(atom);
        told.insert(told.end(), words.begin(), words.end());
    };
    second->RestoreState(state);
    second->Activate();
    second->Run(256, {second->GetDocument(0)});
    lilv_state_free(state);

    const Result<PatternDocument> saved = ParsePatternDocument(second->SaveDocument());
    ASSERT_TRUE(saved.ok()) << saved.why();
    const PatternDocument expected = CaptureDocument(model);
    ASSERT_TRUE(expected.presets[1].has_value());
    ASSERT_TRUE(expected.presets[4].has_value());
    EXPECT_EQ(expected.presets[4]->lanes[static_cast<int>(StepLane::AM2)][20], 61);
    EXPECT_TRUE(saved->presets == expected.presets);
    EXPECT_TRUE(saved->lanes == expected.lanes);
    EXPECT_EQ(saved->step_count, expected.step_count);
    EXPECT_TRUE(saved->keyboard == expected.keyboard);

    // And the window that opens on the restored session shows the same slots.
    Engine reopened(48000);
    ASSERT_TRUE(reopened.StartUp().ok());
    ASSERT_FALSE(told.empty());
    ApplyMessages(reopened.synth(), told.data(), told.size());
    EXPECT_TRUE(CaptureDocument(reopened.synth()).presets == expected.presets);
}

TEST_F(Lv2Instrument, ARestoredStateMatchesAFreshRenderOfItsDocument) {
    // A session reopened plays exactly as saved: the state of one instance, restored into a new
    // one before it runs, gives the render of the document it holds.
    const PatternDocument document = Blips(13, {0, 2, 4, 9, 17});
    auto first = Host(44100);
    LoadFile(*first, WritePattern("song.gridlume", document));
    LilvState* state = first->SaveState();
    auto reopened = std::make_unique<Lv2Host>(World(), 44100);
    reopened->RestoreState(state);
    lilv_state_free(state);
    reopened->Activate();
    reopened->SetControl("sync", 1);
    reopened->SetControl("play", 1);
    const std::vector<std::int16_t> played = ToSamples(reopened->Play(44100 * 2, 512));

    PatternDocument expected = document;
    std::vector<std::int16_t> rendered;
    ASSERT_TRUE(RenderOffline(expected, 2.0, [&](std::span<const std::int16_t> block) {
                    rendered.insert(rendered.end(), block.begin(), block.end());
                    return true;
                }).ok());
    EXPECT_TRUE(played == rendered);
}

TEST_F(Lv2Instrument, EveryFactoryPresetPlaysItsExamplePatternExactly) {
    // The bundle's presets are the example patterns, one each: restored from the preset, the
    // plugin in Free mode at 44100 Hz plays the render of the example file.
    LilvWorld* world = World().world();
    LilvNode* preset_class = lilv_new_uri(world, "http://lv2plug.in/ns/ext/presets#Preset");
    LilvNodes* presets = lilv_plugin_get_related(World().plugin(), preset_class);
    std::vector<std::string> names;
    LILV_FOREACH(nodes, i, presets) {
        const LilvNode* preset = lilv_nodes_get(presets, i);
        lilv_world_load_resource(world, preset);
        LilvState* state = lilv_state_new_from_world(world, World().map(), preset);
        ASSERT_NE(state, nullptr) << lilv_node_as_uri(preset);
        const std::string uri = lilv_node_as_uri(preset);
        const std::string name = uri.substr(uri.find("#preset-") + 8);
        names.push_back(name);

        auto host = std::make_unique<Lv2Host>(World(), 44100);
        host->RestoreState(state);
        lilv_state_free(state);
        host->Activate();
        host->SetControl("sync", 1);
        host->SetControl("play", 1);
        const std::vector<std::int16_t> played = ToSamples(host->Play(44100 * 2, 512));
        EXPECT_TRUE(host->log().empty()) << name << ": " << host->log().front();

        const std::string example =
            std::string(GRIDLUME_SOURCE_DIR) + "/data/examples/" + name + ".gridlume";
        const Result<PatternDocument> document = ReadPatternFile(example);
        ASSERT_TRUE(document.ok()) << document.why();
        std::vector<std::int16_t> rendered;
        ASSERT_TRUE(RenderOffline(*document, 2.0, [&](std::span<const std::int16_t> block) {
                        rendered.insert(rendered.end(), block.begin(), block.end());
                        return true;
                    }).ok());
        EXPECT_TRUE(played == rendered) << name;
    }
    lilv_nodes_free(presets);
    lilv_node_free(preset_class);
    std::sort(names.begin(), names.end());
    std::vector<std::string> examples;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::string(GRIDLUME_SOURCE_DIR) + "/data/examples")) {
        if (entry.path().extension() == ".gridlume") examples.push_back(entry.path().stem());
    }
    std::sort(examples.begin(), examples.end());
    EXPECT_EQ(names, examples) << "one preset for every example";
}

TEST_F(Lv2Instrument, ARefusedStateIsOneLogLineAndChangesNothing) {
    auto host = Host(48000);
    LoadFile(*host, WritePattern("kept.gridlume", Blips(9, AllSteps())));
    const std::size_t lines_before = host->log().size();
    std::string bad = SerializePatternDocument(Blips(9, AllSteps()));
    bad.replace(bad.find("\"steps\": 32"), 11, "\"steps\": 99");
    EXPECT_NE(host->RestoreDocument(bad), 0);
    ASSERT_EQ(host->log().size(), lines_before + 1);
    EXPECT_EQ(host->log().back(),
              "Gridlume Synth: the saved state was refused: steps is 99, outside 1..32");
    EXPECT_NE(host->RestoreDocument("{", World().Map("http://lv2plug.in/ns/ext/atom#Int")), 0);
    ASSERT_EQ(host->log().size(), lines_before + 2);
    EXPECT_EQ(host->log().back(),
              "Gridlume Synth: the saved state was refused: its document is not text");
    // Still the pattern it had: a step every 6000 frames at 120 bpm.
    std::vector<float> sound = host->Run(256, {host->Position(0, 0, 0, 120, 1)});
    const std::vector<float> rest = host->Play(23744);
    sound.insert(sound.end(), rest.begin(), rest.end());
    EXPECT_EQ(Onsets(sound).size(), 4u);
}

TEST_F(Lv2Instrument, ThePatternFileParameterLoadsAFileAndSaysWhichOne) {
    auto host = Host(48000);
    const std::string path = WritePattern("drawn.gridlume", Blips(6, {0}));
    host->Run(256, {host->Position(0, 0, 0, 120, 1)});
    EXPECT_TRUE(host->announced_files().empty());
    LoadFile(*host, path);
    EXPECT_EQ(host->announced_files(), std::vector<std::string>{path});
    EXPECT_TRUE(host->log().empty()) << host->log().front();
    // Step 0 comes round at bar 2 (32 sixteenths), frame 192000 from the start.
    host->Run(256, {host->GetPatternFile(0)});
    EXPECT_EQ(host->announced_files(), (std::vector<std::string>{path, path}));
    const std::vector<float> sound = host->Play(192000 - 4 * 256 + 4800);
    const std::vector<std::int64_t> heard = Onsets(sound);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_DOUBLE_EQ(
        StrongestHarmonic(ToSamples(Slice(sound, heard[0], 1000)), 48000, kHarmonicHz, 24),
        6 * kHarmonicHz);
}

TEST_F(Lv2Instrument, ABadPatternFileIsLoggedOnceAndChangesNothing) {
    struct BadFile {
        std::string name;
        std::string text;  // empty: the file is not there at all
        std::string line;  // what the log says after the folder
    };
    std::string out_of_range = SerializePatternDocument(Blips(9, {0}));
    out_of_range.replace(out_of_range.find("\"Tone\": [15"), 11, "\"Tone\": [40");
    const std::vector<BadFile> cases = {
        {"missing.gridlume", "", "missing.gridlume: No such file or directory"},
        {"range.gridlume", out_of_range, "range.gridlume: pattern.Tone[0] is 40, outside 0..24"},
        {"text.gridlume", "not a pattern", ""},
    };
    for (const BadFile& bad : cases) {
        auto host = Host(48000);
        LoadFile(*host, WritePattern("kept.gridlume", Blips(9, AllSteps())));
        const std::string path =
            bad.text.empty() ? dir_.path() + "/" + bad.name : WriteFile(bad.name, bad.text);
        LoadFile(*host, path);
        ASSERT_EQ(host->log().size(), 1u) << bad.name;
        EXPECT_EQ(host->log()[0].rfind("Gridlume Synth: " + dir_.path() + "/" + bad.name, 0), 0u)
            << host->log()[0];
        if (!bad.line.empty()) {
            EXPECT_EQ(host->log()[0], "Gridlume Synth: " + dir_.path() + "/" + bad.line);
        }
        EXPECT_EQ(host->announced_files().size(), 1u) << "only the good file was announced";
        std::vector<float> sound = host->Run(256, {host->Position(0, 0, 0, 120, 1)});
        const std::vector<float> rest = host->Play(23744);
        sound.insert(sound.end(), rest.begin(), rest.end());
        EXPECT_EQ(Onsets(sound).size(), 4u) << bad.name << ": the kept pattern plays on";
    }
}

TEST_F(Lv2Instrument, TwoInstancesStayApart) {
    auto low = Host(48000);
    auto high = Host(48000);
    LoadFile(*low, WritePattern("low.gridlume", Blips(12, AllSteps())));
    LoadFile(*high, WritePattern("high.gridlume", Blips(17, {0, 8, 16, 24})));
    high->SetControl("step_length", 8);
    std::vector<float> low_sound;
    std::vector<float> high_sound;
    for (int block = 0; block < 48000 / 256; ++block) {
        const std::vector<HostEvent> low_events =
            block == 0 ? std::vector<HostEvent>{low->Position(0, 0, 0, 120, 1)}
                       : std::vector<HostEvent>{};
        const std::vector<HostEvent> high_events =
            block == 0 ? std::vector<HostEvent>{high->Position(0, 0, 0, 150, 1)}
                       : std::vector<HostEvent>{};
        const std::vector<float> a = low->Run(256, low_events);
        const std::vector<float> b = high->Run(256, high_events);
        low_sound.insert(low_sound.end(), a.begin(), a.end());
        high_sound.insert(high_sound.end(), b.begin(), b.end());
    }
    // Low: every sixteenth at 120 bpm. High: steps 0 and 8 of its eighths at 150 bpm.
    EXPECT_EQ(Onsets(low_sound).size(), 8u);
    const std::vector<std::int64_t> high_onsets = Onsets(high_sound);
    ASSERT_EQ(high_onsets.size(), 1u);
    EXPECT_DOUBLE_EQ(StrongestHarmonic(ToSamples(Slice(low_sound, Onsets(low_sound)[2], 1000)),
                                       48000, kHarmonicHz, 24),
                     12 * kHarmonicHz);
    EXPECT_DOUBLE_EQ(StrongestHarmonic(ToSamples(Slice(high_sound, high_onsets[0], 1000)), 48000,
                                       kHarmonicHz, 24),
                     17 * kHarmonicHz);
}

TEST_F(Lv2Instrument, InstancesSurviveEveryOrderOfTheirLifecycle) {
    // Made and freed without running; activated twice over; run after a deactivate and a new
    // activate; deactivated and freed while a note sounds.
    { Lv2Host unused(World(), 48000); }
    {
        Lv2Host host(World(), 48000);
        host.Activate();
        host.Deactivate();
        host.Activate();
        host.Run(256, {host.Midi(0, 0x90, 60, 100)});
        host.Deactivate();
        host.Activate();
        EXPECT_GT(Rms(ToSamples(host.Play(4800))), 100) << "the note sounds on";
        host.Deactivate();
    }
    {
        Lv2Host host(World(), 96000);
        host.Activate();
        host.Run(256, {host.SetPatternFile(0, "/nonexistent/never.gridlume")});
    }
}

}  // namespace
}  // namespace gridlume::testing
