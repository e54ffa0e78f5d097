// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "common/signal.h"
#include "common/timer.h"
#include "sequencer/note_trigger.h"
#include "sequencer/step_pattern.h"

namespace gridlume {

// The five rows of step indicators, in the order a tick paints them. Every row is indexed by
// step 0..31; in the main window (MainWindow) step k is the box `Picture4` k + kMainWindowFirstBox.
enum class IndicatorRow : int { Help = 0, Oscillator = 1, Envelope = 2, Modulation = 3, Main = 4 };
inline constexpr int kIndicatorRows = 5;
inline constexpr int kMainWindowFirstBox = 32;

// The three step windows that carry marker lines, in the order a tick shows or hides them.
enum class MarkerWindow : int { Envelope = 0, Oscillator = 1, Modulation = 2 };
inline constexpr int kMarkerWindows = 3;

// What the step display shows: the indicator boxes (red or black) and the marker lines (shown or
// hidden). Views paint it and repaint on the notices.
// UI thread only.
class StepDisplay {
public:
    bool lit(IndicatorRow row, int step) const;
    bool marker_visible(MarkerWindow window, int step) const;

    void SetLit(IndicatorRow row, int step, bool lit);
    void SetMarker(MarkerWindow window, int step, bool visible);

    Signal<IndicatorRow, int, bool> indicator_changed;
    Signal<MarkerWindow, int, bool> marker_changed;

private:
    std::array<std::array<bool, kSteps>, kIndicatorRows> lit_{};
    std::array<std::array<bool, kSteps>, kMarkerWindows> markers_{};
};

inline constexpr int kMinSpeedMs = 1;
inline constexpr int kMaxSpeedMs = 1600;

// The sequencer clock: "play", "stop", the speed slider and the Timer3 tick.
// UI thread only.
class StepTransport {
public:
    // `run_generator` is the generator pass the tick runs directly at its end. The clock starts
    // Stopped with the step timer's designed interval (75 ms) until SetSpeed is called.
    StepTransport(StepPattern& pattern, NoteEnvelope& envelope, Timer& step_timer,
                   std::function<void()> run_generator);

    void Play();
    void Stop();
    // The speed slider's change notice: clamps into 1..1600 and re-times Timer3.
    void SetSpeed(int ms);
    int speed() const { return speed_; }
    // The Timer3 handler.
    void Tick();

    bool lamp_on() const { return lamp_on_; }
    StepDisplay& display() { return display_; }
    const StepDisplay& display() const { return display_; }

    // The main window's two hidden cut sliders; nothing in the program writes them.
    std::int16_t main_cut1() const { return 0; }
    std::int16_t main_cut2() const { return 0; }

    Signal<bool> lamp_changed;
    Signal<int> speed_changed;

private:
    void LightAll(int step, bool lit);

    StepPattern& pattern_;
    NoteEnvelope& envelope_;
    Timer& step_timer_;
    std::function<void()> run_generator_;
    StepDisplay display_;
    int speed_ = 200;
    bool lamp_on_ = false;
};

}  // namespace gridlume
