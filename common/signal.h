// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <utility>
#include <vector>

namespace gridlume {

// A minimal change notice: the core announces, views listen. Connecting allocates, so views
// connect once while they are built; emitting never allocates.
// UI thread only.
template <typename... Args>
class Signal {
  public:
    using Slot = std::function<void(Args...)>;

    void Connect(Slot slot) { slots_.push_back(std::move(slot)); }

    void Emit(Args... args) const {
        for (const Slot& slot : slots_) slot(args...);
    }

  private:
    std::vector<Slot> slots_;
};

}  // namespace gridlume
