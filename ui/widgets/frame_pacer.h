// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace gridlume::ui {

// Brings widgets that the core may change a thousand times a second (the step indicators, the
// marker lines, the play lamp, the meters) up to date at most once per screen frame. A widget
// keeps its new state at once and asks the pacer for a frame; when the frame comes it shows the
// newest state, however many changes came in between. A request after a quiet spell is served
// at once, so a single change shows without a frame's delay. Without requests the pacer does
// not wake up at all.
// UI thread only.
class FramePacer : public QObject {
    Q_OBJECT
  public:
    // How a widget is brought up to date; none means a plain repaint.
    using Apply = void (*)(QWidget*);

    // The application's pacer, made on first use and owned by the application object.
    static FramePacer& Instance();

    // Brings `widget` up to date at the next frame. Asking again before then changes nothing;
    // a widget destroyed meanwhile is passed over.
    void Request(QWidget* widget, Apply apply = nullptr);

    // The length of one frame of the primary screen, in whole milliseconds rounded up, so
    // that the pace never outruns the screen.
    int frame_ms() const { return frame_ms_; }

    // Widgets waiting for the next frame.
    int pending() const { return static_cast<int>(pending_.size()); }

  private:
    explicit FramePacer(QObject* parent);
    void Flush();
    // Where `widget` waits in pending_, or nothing.
    std::optional<std::size_t> FindPending(QWidget* widget) const;

    struct Pending {
        QPointer<QWidget> widget;
        Apply apply;
    };
    std::vector<Pending> pending_;
    // Each waiting widget's place in pending_, by its address, so that a request finds its
    // widget without reading every waiting one: at 1 ms steps some 13,000 requests a second
    // meet a list of a few hundred. Open addressing over a fixed table, so that nothing is
    // allocated; with the table half full the rest are looked for in the list.
    static constexpr std::size_t kSlots = 2048;
    struct Slot {
        QWidget* widget = nullptr;
        std::uint32_t index = 0;
    };
    std::array<Slot, kSlots> slots_{};
    std::vector<Pending> flushing_;
    QTimer timer_;
    QElapsedTimer since_flush_;
    int frame_ms_;
};

}  // namespace gridlume::ui
