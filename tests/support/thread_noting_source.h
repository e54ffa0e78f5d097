// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>

#include "allocation_count.h"
#include "sound/frame_source.h"

namespace gridlume::testing {

// The engine as an output's callback reaches it, noting the thread that first asks it for
// anything (see NoteThisThread): that is the output's audio thread, whatever its library names
// it. Everything else goes to the engine unchanged.
class ThreadNotingSource final : public FrameSource {
  public:
    explicit ThreadNotingSource(FrameSource& engine) : engine_(engine) {}

    void Render(std::int16_t* out, int frames, int device_rate) override {
        NoteThisThread();
        engine_.Render(out, frames, device_rate);
    }
    void TakeMidi(const std::uint8_t* bytes, std::size_t size) override {
        NoteThisThread();
        engine_.TakeMidi(bytes, size);
    }
    bool TryRest() override {
        NoteThisThread();
        return engine_.TryRest();
    }
    RestWake* rest_wake() override { return engine_.rest_wake(); }

  private:
    FrameSource& engine_;
};

}  // namespace gridlume::testing
