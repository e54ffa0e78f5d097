// SPDX-License-Identifier: GPL-3.0-or-later
// The undo history after a long session: 1,000 steps of strokes, slider runs, resets and preset
// stores, what they take in memory, and how long undoing and redoing all of them takes.
#include <benchmark/benchmark.h>

#include "sound/clock.h"
#include "sound/offline_sound_device.h"
#include "synth/synth.h"

namespace gridlume {
namespace {

constexpr int kSteps1000 = 1000;

// One session's worth of edits: a quarter each of whole-board strokes (a move per step), preset
// stores of what the stroke drew, slider runs and resets.
void Edit(Synth& synth, int turn) {
    switch (turn % 4) {
        case 0: {
            DrawingBoard& board = synth.board();
            board.ClickSwatch(turn % 9);
            board.Press(kLeftButton, 0, 100 + turn % 4000);
            for (int step = 0; step < kSteps; ++step) {
                board.Move(kUnitsPerStep * step + 10, 100 + (turn * 7 + step * 31) % 4800);
            }
            board.Release(kLeftButton);
            break;
        }
        case 1:
            synth.StorePreset(turn % kPresetSlots);
            break;
        case 2:
            synth.history().Seal();
            for (int key = 0; key < 5; ++key) {
                synth.pattern().SetValue(StepLane::AM1, turn % kSteps, (turn + key * 11) % 101);
            }
            break;
        case 3:
            synth.Reset();
            break;
    }
}

void BM_ThousandStepsOfHistory(benchmark::State& state) {
    OfflineSoundDevice device;
    SteadyClock clock;
    Synth synth(device, clock);
    synth.StartUp();
    for (int turn = 0; turn < kSteps1000; ++turn) Edit(synth, turn);
    for (auto _ : state) {
        while (synth.history().Undo()) {
        }
        while (synth.history().Redo()) {
        }
    }
    state.counters["steps"] = static_cast<double>(synth.history().undo_steps());
    state.counters["history_MiB"] = static_cast<double>(synth.history().bytes()) / (1 << 20);
    state.counters["trace_MiB"] =
        static_cast<double>(synth.board().trace().capacity() * sizeof(TraceSegment)) / (1 << 20);
}
BENCHMARK(BM_ThousandStepsOfHistory)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace gridlume
