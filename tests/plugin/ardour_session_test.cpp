// SPDX-License-Identifier: GPL-3.0-or-later
// A real DAW: Debian's Ardour 7 made to run headless on its Dummy back-end. ardour7-lua makes a
// session with a MIDI track holding Gridlume Synth and a pattern loaded into it from an LV2
// preset, so the session keeps the pattern in the plugin's state; ardour7-export renders the
// session from that state. The steps must sound at the session's tempo and at their pitch.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "audio_analysis.h"
#include "files/pattern_document.h"
#include "processes.h"

namespace gridlume::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kUri = "https://www.gridlume.example.org/lv2/gridlume-synth";
constexpr int kRate = 48000;
constexpr int kTone = 9;
constexpr std::chrono::seconds kArdourBound{120};

// Every step plays tone 9 as a blip of some 25 ms in silence.
PatternDocument EveryStepABlip() {
    PatternDocument document;
    for (int step = 0; step < kSteps; ++step) {
        auto set = [&](StepLane lane, int value) {
            document.lanes[static_cast<int>(lane)][step] = static_cast<std::int16_t>(value);
        };
        set(StepLane::Tone, 24 - kTone);
        set(StepLane::Osc1, 0);
        set(StepLane::Osc2, 0);
        set(StepLane::AM1, 100);
        set(StepLane::AM2, 100);
        set(StepLane::FM, 100);
        set(StepLane::VOL, 10);
        set(StepLane::Decay, 5);
        set(StepLane::Attack, 25);
    }
    document.keyboard = {0, 0, 100, 100, 100, 10, 10, 25};
    // A stored slot, as the plugin's window stores one, that the session must keep too.
    PresetSlot slot{document.lanes, 23};
    slot.lanes[static_cast<int>(StepLane::FM)].fill(77);
    document.presets[3] = slot;
    return document;
}

std::string TurtleString(const std::string& text) {
    std::string quoted;
    for (char c : text) {
        if (c == '\\' || c == '"') quoted += '\\';
        if (c == '\n') {
            quoted += "\\n";
            continue;
        }
        quoted += c;
    }
    return "\"" + quoted + "\"";
}

// An LV2 bundle of one preset of the plugin whose state is `document`.
void WritePresetBundle(const std::string& folder, const PatternDocument& document) {
    fs::create_directories(folder);
    const std::string prefixes =
        "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
        "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
        "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
        "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n";
    std::ofstream(folder + "/manifest.ttl")
        << prefixes << "<urn:gridlume:test:blips> a pset:Preset ; lv2:appliesTo <" << kUri
        << "> ; rdfs:seeAlso <blips.ttl> .\n";
    std::ofstream(folder + "/blips.ttl")
        << prefixes << "<urn:gridlume:test:blips> a pset:Preset ; lv2:appliesTo <" << kUri
        << "> ;\n  rdfs:label \"Every step a blip\" ;\n  state:state [ <" << kUri << "#document> "
        << TurtleString(SerializePatternDocument(document)) << " ] .\n";
}

// The left channel of a 16-bit WAV.
std::vector<std::int16_t> ReadLeft(const std::string& path, int* rate) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) return {};
    std::vector<std::int16_t> frames(static_cast<std::size_t>(info.frames * info.channels));
    sf_readf_short(file, frames.data(), info.frames);
    sf_close(file);
    *rate = info.samplerate;
    std::vector<std::int16_t> left;
    for (std::size_t i = 0; i < frames.size(); i += static_cast<std::size_t>(info.channels)) {
        left.push_back(frames[i]);
    }
    return left;
}

std::vector<std::int64_t> Onsets(const std::vector<std::int16_t>& samples) {
    std::vector<std::int64_t> onsets;
    int silent = 200;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (samples[i] == 0) {
            ++silent;
            continue;
        }
        if (silent >= 200) onsets.push_back(static_cast<std::int64_t>(i));
        silent = 0;
    }
    return onsets;
}

struct SessionTempo {
    int bpm;
    std::int64_t frames_per_step;  // a sixteenth note at 48 kHz
};

class ArdourSession : public ::testing::TestWithParam<SessionTempo> {
  protected:
    void SetUp() override {
        for (const char* tool : {"ardour7-lua", "ardour7-export"}) {
            ASSERT_EQ(RunCommand({"sh", "-c", std::string("command -v ") + tool}).status, 0)
                << tool << " is not installed; scripts/install-deps.sh --test installs it";
        }
    }

    // Ardour keeps its settings under HOME; a folder of the test's own keeps them away from the
    // user's.
    std::vector<std::string> Env(const std::string& lv2_path) const {
        return {"HOME=" + dir_.path() + "/home", "XDG_CONFIG_HOME=" + dir_.path() + "/config",
                "XDG_CACHE_HOME=" + dir_.path() + "/cache", "LV2_PATH=" + lv2_path};
    }

    TempDir dir_;
};

TEST_P(ArdourSession, ExportsTheStepsAtTheSessionsTempoFromThePluginsState) {
    const SessionTempo tempo = GetParam();
    const std::string presets = dir_.path() + "/presets";
    WritePresetBundle(presets + "/gridlume-test-presets.lv2", EveryStepABlip());
    const std::string session = dir_.path() + "/session";
    const std::string bundles = std::string(GRIDLUME_BUILD_DIR) + "/lv2";

    std::vector<std::string> make_env = Env(bundles + ":" + presets + ":/usr/lib/lv2");
    make_env.push_back("SESSION_DIR=" + session);
    make_env.push_back("SESSION_BPM=" + std::to_string(tempo.bpm));
    make_env.push_back("PRESET_LABEL=Every step a blip");
    const CommandResult made =
        RunCommand({"ardour7-lua", GRIDLUME_ARDOUR_SCRIPT}, make_env, kArdourBound);
    ASSERT_EQ(made.status, 0) << made.output;
    ASSERT_NE(made.output.find("gridlume-session: Gridlume holds Gridlume Synth at " +
                               std::to_string(tempo.bpm) + " bpm"),
              std::string::npos)
        << made.output;

    // The pattern is in the plugin's state in the session, not only in the preset, and so is
    // the stored slot.
    bool state_holds_pattern = false;
    bool state_holds_slot = false;
    for (const auto& entry : fs::recursive_directory_iterator(session + "/plugins")) {
        if (entry.path().filename() != "state.ttl") continue;
        const std::string state = ReadFile(entry.path().string());
        state_holds_pattern = state.find(std::string(kUri) + "#document") != std::string::npos &&
                              state.find("\"Tone\": [15,15,15") != std::string::npos;
        state_holds_slot = state.find("\"FM\": [77,77,77") != std::string::npos &&
                           state.find("\"steps\": 23") != std::string::npos;
    }
    ASSERT_TRUE(state_holds_pattern) << "no state of the plugin holds the pattern";
    EXPECT_TRUE(state_holds_slot) << "no state of the plugin holds the stored slot";

    // ardour7-lua 7.3 binds no way to add a location, so the session's range (what the export
    // renders: 4 s) goes into the session file here, in the format the session file uses.
    const std::string session_file = session + "/gridlume.ardour";
    std::string xml = ReadFile(session_file);
    const std::size_t empty = xml.find("<Locations/>");
    ASSERT_NE(empty, std::string::npos) << "the new session has locations already";
    const long long four_seconds = 4LL * 282240000;  // superclock ticks
    xml.replace(empty, 12,
                "<Locations><Location id=\"900001\" name=\"session\" start=\"a0\" end=\"a" +
                    std::to_string(four_seconds) +
                    "\" flags=\"IsSessionRange\" locked=\"0\" timestamp=\"0\" cue=\"0\"/>"
                    "</Locations>");
    std::ofstream(session_file) << xml;

    // The export opens the session without the preset bundle: the state alone brings the pattern.
    const std::string wav = dir_.path() + "/export.wav";
    const CommandResult exported = RunCommand({"ardour7-export", "-o", wav, session, "gridlume"},
                                              Env(bundles + ":/usr/lib/lv2"), kArdourBound);
    ASSERT_EQ(exported.status, 0) << exported.output;
    int rate = 0;
    const std::vector<std::int16_t> left = ReadLeft(wav, &rate);
    ASSERT_EQ(rate, kRate) << exported.output;
    ASSERT_EQ(left.size(), 4u * kRate);

    // A step on every sixteenth of the session's tempo from the start, each heard within the
    // two millisecond boundaries after its frame (a sample more where the sine starts at 0).
    const std::vector<std::int64_t> heard = Onsets(left);
    ASSERT_EQ(static_cast<std::int64_t>(heard.size()), 4 * kRate / tempo.frames_per_step)
        << made.output << exported.output;
    for (std::size_t step = 0; step < heard.size(); ++step) {
        const std::int64_t due = static_cast<std::int64_t>(step) * tempo.frames_per_step;
        EXPECT_GE(heard[step], due) << "step " << step;
        EXPECT_LE(heard[step], due + 2 * kRate / 1000 + 4) << "step " << step;
    }
    const std::vector<std::int16_t> note(left.begin() + heard[5], left.begin() + heard[5] + 1000);
    EXPECT_DOUBLE_EQ(StrongestHarmonic(note, kRate, 30.625, 24), kTone * 30.625);
}

INSTANTIATE_TEST_SUITE_P(Tempos, ArdourSession,
                         ::testing::Values(SessionTempo{120, 6000}, SessionTempo{150, 4800}),
                         [](const auto& info) { return std::to_string(info.param.bpm) + "Bpm"; });

}  // namespace
}  // namespace gridlume::testing
