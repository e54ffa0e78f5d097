// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "common/signal.h"
#include "editing/drawing_board.h"
#include "editing/preset_slots.h"
#include "keyboard/keyboard_settings.h"
#include "sequencer/step_pattern.h"
#include "sequencer/step_transport.h"

namespace gridlume {

// Undo and redo for everything the windows edit: the pattern and its step count, the six preset
// slots, the keyboard settings, the speed and the board's trace. It learns of every edit from the
// change notices of those objects and puts values back through their own setters, so whatever
// listens to them (the windows, and the sound through them) sees an undo as ordinary edits.
//
// A step of the history is whatever happens between BeginStep and EndStep (a stroke, a slider
// drag, "reset", a preset store or load), or, outside them, a run of changes to one single value
// (a slider moved by one key after another), until the run is sealed or another value changes.
// The trace is kept as segments: a stroke's step holds where its segments begin, and only an
// undone stroke or an erased trace holds segments of its own.
// UI thread only.
class EditHistory {
  public:
    EditHistory(StepPattern& pattern, PresetSlots& presets, KeyboardSettings& keyboard,
                StepTransport& transport, DrawingBoard& board);
    EditHistory(const EditHistory&) = delete;
    EditHistory& operator=(const EditHistory&) = delete;

    // Everything changed until the matching EndStep is one step. Nested pairs join the outer one.
    void BeginStep();
    void EndStep();
    template <typename Edit>
    void AsOneStep(Edit&& edit) {
        BeginStep();
        edit();
        EndStep();
    }
    // Ends a run of single changes, so that the next change starts a step of its own.
    void Seal() { run_open_ = false; }

    // Each gives false when there was nothing to undo or redo.
    bool Undo();
    bool Redo();
    bool can_undo() const { return !undo_.empty(); }
    bool can_redo() const { return !redo_.empty(); }
    std::size_t undo_steps() const { return undo_.size(); }
    std::size_t redo_steps() const { return redo_.size(); }

    // Forgets every step: what the objects hold now is where the history starts (start-up, an
    // opened file).
    void Clear();

    // Whether edits are recorded; they are from construction on. A synth whose edits are undone
    // elsewhere turns it off (the LV2 instrument, whose window keeps its own history and whose
    // run() must not allocate): then no change is recorded, and every step is forgotten. Turned
    // on again, the history starts from what the objects hold then.
    void SetRecording(bool recording);
    bool recording() const { return recording_; }

    // What the kept steps take in memory, roughly; the oldest steps are dropped beyond kBudget.
    std::size_t bytes() const { return bytes_; }
    static constexpr std::size_t kBudgetBytes = 32u * 1024 * 1024;

    // After a step was recorded, undone or redone, and after Clear.
    Signal<> changed;

  private:
    // One value that a setter takes, before and after the step.
    struct ValueChange {
        enum class Kind : std::uint8_t { Lane, StepCount, Speed, KeySetting };
        Kind kind;
        std::uint8_t which;  // the lane or the keyboard setting
        std::uint8_t step;   // the lane's step
        std::int16_t before;
        std::int16_t after;
        bool SameValue(const ValueChange& other) const {
            return kind == other.kind && which == other.which && step == other.step;
        }
    };
    struct SlotChange {
        int slot;
        std::optional<PresetSlot> before;
        std::optional<PresetSlot> after;
    };
    struct Step {
        std::vector<ValueChange> values;
        std::vector<SlotChange> slots;
        // The stroke's segments start at this index of the trace; when undone, they are kept in
        // `stroke` for the redo.
        std::optional<std::size_t> stroke_from;
        Trace stroke;
        // A trace replaced as a whole ("new").
        std::optional<Trace> trace_before;
        std::optional<Trace> trace_after;
        bool Empty() const;
        std::size_t Bytes() const;
    };

    void Listen();
    void TakeShadows();
    // The step that a change made now belongs to, opened if need be. `single` is the change when
    // it is made outside BeginStep and EndStep.
    Step& Current(const ValueChange* single);
    void RecordValue(ValueChange change);
    void RecordSlots();
    void RecordSegment();
    void RecordTrace(const Trace& before);
    // Drops what the step undid itself; false when nothing was left and the step is gone.
    bool CloseStep();
    void Apply(Step& step, bool forward);
    void Trim();

    StepPattern& pattern_;
    PresetSlots& presets_;
    KeyboardSettings& keyboard_;
    StepTransport& transport_;
    DrawingBoard& board_;

    // What each object held after the last change the history saw: a change notice carries only
    // the new value.
    std::array<std::array<std::int16_t, kSteps>, kLaneCount> lanes_{};
    std::int16_t step_count_ = 0;
    std::int16_t speed_ = 0;
    std::array<std::int16_t, kKeySettingCount> keys_{};
    PresetSlotSet slots_{};

    std::deque<Step> undo_;
    std::deque<Step> redo_;
    std::size_t bytes_ = 0;
    int depth_ = 0;
    bool step_opened_ = false;  // the current BeginStep has a step at the back of undo_
    bool run_open_ = false;     // the back of undo_ is a run of single changes
    bool restoring_ = false;    // changes are an undo's or a redo's own
    bool recording_ = true;
    bool in_stroke_ = false;
};

}  // namespace gridlume
