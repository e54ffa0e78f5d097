// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/widgets/frame_pacer.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <cmath>

namespace gridlume::ui {

namespace {

constexpr double kFallbackHz = 60.0;

std::size_t SlotOf(const QWidget* widget, std::size_t slots) {
    // Fibonacci hashing of the address; its low bits are alignment.
    const auto address = reinterpret_cast<std::uintptr_t>(widget);
    return static_cast<std::size_t>((address >> 4) * 0x9E3779B97F4A7C15ull) & (slots - 1);
}

int FrameMs() {
    double hz = kFallbackHz;
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // Virtual and remote displays report 0 or nonsense; they get the common rate.
        if (screen->refreshRate() >= 20.0 && screen->refreshRate() <= 500.0) {
            hz = screen->refreshRate();
        }
    }
    return static_cast<int>(std::ceil(1000.0 / hz));
}

}  // namespace

FramePacer& FramePacer::Instance() {
    static QPointer<FramePacer> instance;
    if (!instance) instance = new FramePacer(QCoreApplication::instance());
    return *instance;
}

FramePacer::FramePacer(QObject* parent) : QObject(parent), frame_ms_(FrameMs()) {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &FramePacer::Flush);
    // Room for every indicator box and marker line changing in one frame, so that requests do
    // not allocate while playing.
    pending_.reserve(512);
    flushing_.reserve(512);
}

std::optional<std::size_t> FramePacer::FindPending(QWidget* widget) const {
    if (pending_.size() >= kSlots / 2) {
        for (std::size_t i = 0; i < pending_.size(); ++i) {
            if (pending_[i].widget == widget) return i;
        }
        return std::nullopt;
    }
    for (std::size_t slot = SlotOf(widget, kSlots); slots_[slot].widget;
         slot = (slot + 1) & (kSlots - 1)) {
        if (slots_[slot].widget == widget) return slots_[slot].index;
    }
    return std::nullopt;
}

void FramePacer::Request(QWidget* widget, Apply apply) {
    if (!widget) return;
    if (const std::optional<std::size_t> found = FindPending(widget)) {
        Pending& pending = pending_[*found];
        // A widget destroyed since its request may have left its address to this one.
        if (pending.widget != widget) pending.widget = widget;
        pending.apply = apply;
        return;
    }
    if (pending_.size() < kSlots / 2) {
        std::size_t slot = SlotOf(widget, kSlots);
        while (slots_[slot].widget) slot = (slot + 1) & (kSlots - 1);
        slots_[slot] = {widget, static_cast<std::uint32_t>(pending_.size())};
    }
    pending_.push_back({widget, apply});
    if (timer_.isActive()) return;
    const qint64 since = since_flush_.isValid() ? since_flush_.elapsed() : frame_ms_;
    if (since >= frame_ms_) {
        Flush();
    } else {
        timer_.start(static_cast<int>(frame_ms_ - since));
    }
}

void FramePacer::Flush() {
    since_flush_.start();
    // Applying may show or hide a widget, which could ask again; those requests wait for the
    // next frame rather than joining this one.
    flushing_.swap(pending_);
    slots_.fill(Slot{});
    for (Pending& pending : flushing_) {
        if (!pending.widget) continue;
        if (pending.apply) {
            pending.apply(pending.widget);
        } else {
            pending.widget->update();
        }
    }
    flushing_.clear();
}

}  // namespace gridlume::ui
