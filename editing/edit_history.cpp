// SPDX-License-Identifier: GPL-3.0-or-later
#include "editing/edit_history.h"

#include <algorithm>
#include <utility>

namespace gridlume {

namespace {

// Records edits as steps on an undo stack and plays them back in both directions. Change notices
// reach the Record methods, which write into the step that Current picks; CloseStep then removes
// what cancelled out, drops the redo steps and trims to the budget. Apply goes through the
// objects' setters, so restoring_ keeps the resulting notices from being recorded as new edits. To
// keep bytes_ true, a step's size is subtracted before the step changes and added back afterwards.
template <typename T>
std::size_t HeldBytes(const std::vector<T>& items) {
    // Capacity, not size: a vector keeps its spare room allocated.
    return items.capacity() * sizeof(T);
}

}  // namespace

bool EditHistory::Step::Empty() const {
    return values.empty() && slots.empty() && !stroke_from && !trace_before;
}

std::size_t EditHistory::Step::Bytes() const {
    std::size_t bytes = sizeof(Step) + HeldBytes(values) + HeldBytes(slots) + HeldBytes(stroke);
    if (trace_before) bytes += HeldBytes(*trace_before);
    if (trace_after) bytes += HeldBytes(*trace_after);
    return bytes;
}

EditHistory::EditHistory(StepPattern& pattern, PresetSlots& presets, KeyboardSettings& keyboard,
                         StepTransport& transport, DrawingBoard& board)
    : pattern_(pattern),
      presets_(presets),
      keyboard_(keyboard),
      transport_(transport),
      board_(board) {
    // Shadows come first, so that the first notice already has a before value.
    TakeShadows();
    Listen();
}

void EditHistory::TakeShadows() {
    for (StepLane lane : kAllLanes) {
        for (int step = 0; step < kSteps; ++step) {
            lanes_[static_cast<int>(lane)][step] = pattern_.Value(lane, step);
        }
    }
    step_count_ = pattern_.step_count();
    speed_ = static_cast<std::int16_t>(transport_.speed());
    for (int i = 0; i < kKeySettingCount; ++i)
        keys_[i] = keyboard_.Value(static_cast<KeySetting>(i));
    slots_ = presets_.Contents();
}

void EditHistory::Listen() {
    using Kind = ValueChange::Kind;
    pattern_.lane_changed.Connect([this](StepLane lane, int step, std::int16_t value) {
        std::int16_t& shadow = lanes_[static_cast<int>(lane)][step];
        // The change copies the old shadow before the next line overwrites it. The shadow follows
        // every notice, even one that RecordValue then ignores; otherwise the next edit would get
        // a stale before value.
        const ValueChange change{Kind::Lane, static_cast<std::uint8_t>(lane),
                                 static_cast<std::uint8_t>(step), shadow, value};
        shadow = value;
        RecordValue(change);
    });
    pattern_.step_count_changed.Connect([this](std::int16_t count) {
        const ValueChange change{Kind::StepCount, 0, 0, step_count_, count};
        step_count_ = count;
        RecordValue(change);
    });
    transport_.speed_changed.Connect([this](int ms) {
        const auto speed = static_cast<std::int16_t>(ms);
        const ValueChange change{Kind::Speed, 0, 0, speed_, speed};
        speed_ = speed;
        RecordValue(change);
    });
    keyboard_.value_changed.Connect([this](KeySetting setting, std::int16_t value) {
        std::int16_t& shadow = keys_[static_cast<int>(setting)];
        const ValueChange change{Kind::KeySetting, static_cast<std::uint8_t>(setting), 0, shadow,
                                 value};
        shadow = value;
        RecordValue(change);
    });
    presets_.changed.Connect([this] { RecordSlots(); });
    board_.segment_drawn.Connect([this](const TraceSegment&) { RecordSegment(); });
    board_.trace_replaced.Connect([this](const Trace& before) { RecordTrace(before); });
    board_.stroke_started.Connect([this] {
        if (in_stroke_) EndStep();
        in_stroke_ = true;
        BeginStep();
    });
    board_.stroke_ended.Connect([this] {
        // Without a stroke of its own open, this must not call EndStep, which would close a step
        // that another caller began.
        if (!in_stroke_) return;
        in_stroke_ = false;
        EndStep();
    });
}

// Only the outermost call resets the flags. No step is created here: Current does that at the
// first change, so a pair without edits adds nothing to undo_.
void EditHistory::BeginStep() {
    if (depth_ == 0) {
        step_opened_ = false;
        run_open_ = false;
    }
    ++depth_;
}

void EditHistory::EndStep() {
    if (depth_ == 0) return;
    if (--depth_ > 0) return;
    // Undo and Redo refuse to run while depth_ is above 0, so the back of undo_ is still the step
    // this pair opened.
    if (step_opened_) CloseStep();
    step_opened_ = false;
    run_open_ = false;
    changed.Emit();
}

// Between BeginStep and EndStep the first change opens a step and later ones share it. Outside
// them, a null `single` gets a new step and ends any run. Moving one slider 10, 11, 12 by single
// changes gives one step from 10 to 12; a change to another value then opens a second.
EditHistory::Step& EditHistory::Current(const ValueChange* single) {
    if (depth_ > 0) {
        if (!step_opened_) {
            undo_.emplace_back();
            // Counted while still empty, because the callers subtract the step's size before they
            // add to it.
            bytes_ += undo_.back().Bytes();
            step_opened_ = true;
        }
        return undo_.back();
    }
    // Outside a step only a run of changes to one value joins what came before.
    const bool joins = single != nullptr && run_open_ && !undo_.empty() &&
                       undo_.back().values.size() == 1 && undo_.back().slots.empty() &&
                       undo_.back().values.front().SameValue(*single);
    if (!joins) {
        undo_.emplace_back();
        bytes_ += undo_.back().Bytes();
    }
    run_open_ = single != nullptr;
    return undo_.back();
}

void EditHistory::RecordValue(ValueChange change) {
    if (!recording_ || restoring_ || change.before == change.after) return;
    Step& step = Current(&change);
    bytes_ -= step.Bytes();
    const auto same = std::find_if(step.values.begin(), step.values.end(),
                                   [&change](const ValueChange& v) { return v.SameValue(change); });
    if (same == step.values.end()) {
        step.values.push_back(change);
    } else {
        // Each value has one entry per step, with its first before and its latest after: 10 to 11,
        // then 11 to 15, is kept as 10 to 15.
        same->after = change.after;
    }
    bytes_ += step.Bytes();
    if (depth_ == 0) {
        const bool run = run_open_;
        // A run that came back to where it started is gone; what follows starts afresh.
        run_open_ = CloseStep() && run;
        changed.Emit();
    }
}

// The notice does not say which slot changed, so the slots are compared with the shadow to find
// out.
void EditHistory::RecordSlots() {
    if (!recording_) return;
    const PresetSlotSet now = presets_.Contents();
    std::vector<SlotChange> changes;
    for (int slot = 0; slot < kPresetSlots; ++slot) {
        if (now[slot] != slots_[slot]) changes.push_back({slot, slots_[slot], now[slot]});
    }
    // Updated ahead of the restoring_ check, because an undo also alters the slots and the next
    // store must be compared with its result.
    slots_ = now;
    if (restoring_ || changes.empty()) return;
    Step& step = Current(nullptr);
    bytes_ -= step.Bytes();
    for (SlotChange& change : changes) {
        const auto same =
            std::find_if(step.slots.begin(), step.slots.end(),
                         [&change](const SlotChange& s) { return s.slot == change.slot; });
        if (same == step.slots.end()) {
            step.slots.push_back(std::move(change));
        } else {
            same->after = std::move(change.after);
        }
    }
    bytes_ += step.Bytes();
    if (depth_ == 0) {
        CloseStep();
        changed.Emit();
    }
}

void EditHistory::RecordSegment() {
    if (!recording_ || restoring_) return;
    Step& step = Current(nullptr);
    // The board has already appended the segment, so its index is size() - 1: with 40 segments
    // before the stroke, this stores 40. Later segments of the step leave it alone. The index lies
    // inside Step itself, so bytes_ needs no correction.
    if (!step.stroke_from) step.stroke_from = board_.trace().size() - 1;
    if (depth_ == 0) {
        CloseStep();
        changed.Emit();
    }
}

void EditHistory::RecordTrace(const Trace& before) {
    if (!recording_ || restoring_) return;
    Step& step = Current(nullptr);
    bytes_ -= step.Bytes();
    // Several replacements in one step keep the first picture as before and the last as after.
    if (!step.trace_before) step.trace_before = before;
    step.trace_after = board_.trace();
    bytes_ += step.Bytes();
    if (depth_ == 0) {
        CloseStep();
        changed.Emit();
    }
}

// Expects the step being closed at the back of undo_, already counted in bytes_.
bool EditHistory::CloseStep() {
    Step& step = undo_.back();
    bytes_ -= step.Bytes();
    std::erase_if(step.values, [](const ValueChange& v) { return v.before == v.after; });
    std::erase_if(step.slots, [](const SlotChange& s) { return s.before == s.after; });
    if (step.trace_before && step.trace_before == step.trace_after) {
        step.trace_before.reset();
        step.trace_after.reset();
    }
    // Its size was taken off bytes_ above, so popping needs no further correction. Returning here
    // also spares redo_: a step that cancelled itself out changed nothing that the undone steps
    // build on.
    if (step.Empty()) {
        undo_.pop_back();
        return false;
    }
    bytes_ += step.Bytes();
    // A new edit leaves the undone steps behind for good.
    for (const Step& undone : redo_) bytes_ -= undone.Bytes();
    redo_.clear();
    Trim();
    return true;
}

void EditHistory::Trim() {
    // The newest step stays even if it exceeds the budget alone, so the last edit can still be
    // undone.
    while (bytes_ > kBudgetBytes && undo_.size() > 1) {
        bytes_ -= undo_.front().Bytes();
        undo_.pop_front();
    }
}

void EditHistory::Apply(Step& step, bool forward) {
    using Kind = ValueChange::Kind;
    restoring_ = true;
    const auto put_values = [this, forward](const ValueChange& change) {
        const std::int16_t value = forward ? change.after : change.before;
        switch (change.kind) {
            case Kind::Lane:
                pattern_.SetValue(static_cast<StepLane>(change.which), change.step, value);
                break;
            case Kind::StepCount:
                pattern_.SetStepCount(value);
                break;
            case Kind::Speed:
                transport_.SetSpeed(value);
                break;
            case Kind::KeySetting:
                keyboard_.SetValue(static_cast<KeySetting>(change.which), value);
                break;
        }
    };
    if (forward) {
        std::for_each(step.values.begin(), step.values.end(), put_values);
    } else {
        std::for_each(step.values.rbegin(), step.values.rend(), put_values);
    }
    if (!step.slots.empty()) {
        // Replace overwrites every slot, so it starts from the present contents to leave the slots
        // outside this step as they are.
        PresetSlotSet contents = presets_.Contents();
        for (const SlotChange& change : step.slots) {
            contents[change.slot] = forward ? change.after : change.before;
        }
        presets_.Replace(contents);
    }
    if (!forward && step.trace_before) board_.SetTrace(*step.trace_before);
    // Equality is the normal case for a redo: the stroke was cut off, so the trace ends exactly
    // where it began.
    if (step.stroke_from && *step.stroke_from <= board_.trace().size()) {
        Trace trace = board_.trace();
        const auto from = trace.begin() + static_cast<std::ptrdiff_t>(*step.stroke_from);
        if (forward) {
            trace.insert(trace.end(), step.stroke.begin(), step.stroke.end());
            // Assigning a fresh Trace gives up the storage, which clear() would keep; the segments
            // are on the board again.
            step.stroke = Trace();
        } else {
            // With stroke_from at 40 and 45 segments on the board, segments 40 to 44 move into the
            // step and 40 remain.
            step.stroke.assign(from, trace.end());
            trace.erase(from, trace.end());
        }
        board_.SetTrace(std::move(trace));
    }
    if (forward && step.trace_after) board_.SetTrace(*step.trace_after);
    restoring_ = false;
}

bool EditHistory::Undo() {
    // Not in the middle of a stroke or a drag: its step is not finished yet.
    if (depth_ > 0 || undo_.empty()) return false;
    // Otherwise the next single change could join the older step that now comes to the back of
    // undo_.
    run_open_ = false;
    Step step = std::move(undo_.back());
    undo_.pop_back();
    // Apply moves segments into or out of the step, so its size is taken off first and measured
    // again afterwards.
    bytes_ -= step.Bytes();
    Apply(step, false);
    bytes_ += step.Bytes();
    redo_.push_back(std::move(step));
    changed.Emit();
    return true;
}

bool EditHistory::Redo() {
    if (depth_ > 0 || redo_.empty()) return false;
    run_open_ = false;
    Step step = std::move(redo_.back());
    redo_.pop_back();
    bytes_ -= step.Bytes();
    Apply(step, true);
    bytes_ += step.Bytes();
    // Pushed directly, without CloseStep, which would discard the steps still waiting in redo_.
    undo_.push_back(std::move(step));
    changed.Emit();
    return true;
}

void EditHistory::SetRecording(bool recording) {
    if (recording == recording_) return;
    recording_ = recording;
    // Needed in both directions: RecordSlots leaves its shadow alone while recording is off, so
    // turning it on must take fresh shadows.
    Clear();
}

// Leaves depth_ and in_stroke_ alone, so a BeginStep still open keeps its matching EndStep; its
// next change opens a new step.
void EditHistory::Clear() {
    undo_.clear();
    redo_.clear();
    bytes_ = 0;
    run_open_ = false;
    step_opened_ = false;
    TakeShadows();
    changed.Emit();
}

}  // namespace gridlume
