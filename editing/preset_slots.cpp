// SPDX-License-Identifier: GPL-3.0-or-later
#include "editing/preset_slots.h"

namespace gridlume {

namespace {

// Copies the pattern and its step count into numbered slots and back. load_visible_ tells whether
// a slot is filled: Store and Replace set it, while Load and Contents go by it. Store and Load
// ignore a slot number out of range. Store, Load and Replace emit changed last, when the slots
// hold their final content, so a listener can read Contents at once.
bool IsSlot(int slot) {
    return slot >= 0 && slot < kPresetSlots;
}

}  // namespace

PresetSlots::PresetSlots(StepPattern& pattern) : pattern_(pattern) {}

bool PresetSlots::load_visible(int slot) const {
    return IsSlot(slot) && load_visible_[slot];
}

void PresetSlots::Store(int slot) {
    if (!IsSlot(slot)) return;
    load_visible_[slot] = true;
    red_ = slot;
    PresetSlot& copy = slots_[slot];
    for (int step = 0; step < kSteps; ++step) {
        for (StepLane lane : kAllLanes) {
            copy.lanes[static_cast<int>(lane)][step] = pattern_.Value(lane, step);
        }
    }
    copy.step_count = pattern_.step_count();
    changed.Emit();
}

void PresetSlots::Load(int slot) {
    // The "L" button of a slot never stored stays hidden, so such a slot cannot be loaded.
    if (!load_visible(slot)) return;
    red_ = slot;
    const PresetSlot& copy = slots_[slot];
    for (int step = 0; step < kSteps; ++step) {
        for (StepLane lane : kAllLanes) {
            pattern_.SetValue(lane, step, copy.lanes[static_cast<int>(lane)][step]);
        }
    }
    pattern_.SetStepCount(copy.step_count);
    changed.Emit();
}

PresetSlotSet PresetSlots::Contents() const {
    PresetSlotSet contents;
    for (int slot = 0; slot < kPresetSlots; ++slot) {
        // A slot never stored stays an empty optional, which Replace turns back into a hidden
        // slot.
        if (load_visible_[slot]) contents[slot] = slots_[slot];
    }
    return contents;
}

void PresetSlots::Replace(const PresetSlotSet& contents) {
    for (int slot = 0; slot < kPresetSlots; ++slot) {
        load_visible_[slot] = contents[slot].has_value();
        // An empty entry also resets the slot's data.
        slots_[slot] = contents[slot].value_or(PresetSlot{});
    }
    changed.Emit();
}

}  // namespace gridlume
