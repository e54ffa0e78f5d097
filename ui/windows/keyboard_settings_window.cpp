// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/windows/keyboard_settings_window.h"

#include <QSignalBlocker>

#include "ui/widgets/controls.h"
#include "ui/windows/edit_actions.h"

namespace gridlume::ui {

namespace {

// Left to right on the window; the order differs from the order start-up writes them in.
constexpr KeySetting kVisibleOrder[] = {
    KeySetting::Shape1, KeySetting::Shape2, KeySetting::AM1,   KeySetting::AM2,
    KeySetting::FM,     KeySetting::Attack, KeySetting::Decay, KeySetting::Volume,
};

// Indexed by the numeric value of KeySetting, not by place on the window, so the entries must stay
// in the enumerators' order.
constexpr const char* kNames[kKeySettingCount] = {
    "Slidertl1", "Sliderw21", "Slideramsp1", "Slideramsp21", "Sliderfm1",
    "VScroll1",  "slider1",   "Slidera",     "Slidercut1",   "Slidercut21",
};

// Picks the settings whose sliders are built as PointerSlider; the constructor's later static_cast
// relies on this covering Shape1 and Shape2.
bool IsWaveSlider(KeySetting slider) {
    return slider == KeySetting::Shape1 || slider == KeySetting::Shape2;
}

}  // namespace

// Every slider writes its setting when its value changes and is set again when the core reports a
// change. The starting values and the label are read from the settings directly, because the
// signals report later changes alone.
KeyboardSettingsWindow::KeyboardSettingsWindow(Synth& synth, QWidget* owner)
    : ToolWindow(owner, QStringLiteral("Gridlume Synth Keyboard Control"), 5310, 2280, 1935, 10665,
                 true),
      settings_(synth.keyboard_settings()) {
    EditHistory& history = synth.history();
    setObjectName(QStringLiteral("frmkeys"));
    new LineWidget(this, 240, 240, 5040, 240, 3, kFrameCyan);
    new LineWidget(this, 240, 1800, 5040, 1800, 3, kFrameCyan);
    new LineWidget(this, 240, 240, 240, 1800, 3, kFrameCyan);
    new LineWidget(this, 5040, 240, 5040, 1800, 3, kFrameCyan);

    // Builds one slider from its KeySettingInfo and files it in sliders_ under the setting's
    // number, where the value_changed handler looks it up. The pointer is returned so that the
    // caller can hide the slider.
    const auto make = [this, &history](KeySetting which, const QRect& rect) {
        const KeySettingInfo& info = InfoOf(which);
        QSlider* slider = IsWaveSlider(which) ? new PointerSlider(this) : new QSlider(this);
        MakeMinimumAtTop(slider);
        slider->setObjectName(QLatin1String(kNames[static_cast<int>(which)]));
        slider->setRange(info.min, info.max);
        slider->setSingleStep(1);
        slider->setPageStep(5);
        slider->setTickPosition(QSlider::TicksRight);
        slider->setTickInterval(info.tick_every);
        // The style draws ticks a shade darker than the window colour, which on black is black.
        QPalette palette = slider->palette();
        palette.setColor(QPalette::Window, QColor(224, 224, 224));
        slider->setPalette(palette);
        // Set after the range, because QSlider clamps a value to the range it has at that moment,
        // and before the connection below, so that showing the starting value does not write it
        // back to the settings.
        slider->setValue(settings_.Value(which));
        slider->setGeometry(rect);
        connect(slider, &QSlider::valueChanged, this,
                [this, which](int value) { settings_.SetValue(which, value); });
        MakeDragOneStep(slider, history);
        sliders_[static_cast<int>(which)] = slider;
        return slider;
    };

    for (int i = 0; i < 8; ++i) {
        const KeySetting which = kVisibleOrder[i];
        // The slider's centre is x + 127.5, and the 585 wide caption starting at x - 165 has the
        // same centre. The last slider, i = 7, starts at 360 + 4200 = 4560 and ends at 4815,
        // inside the frame line at 5040.
        const int x = 360 + 600 * i;
        make(which, UnitsRect(x, 480, 255, 855));
        MakeCaption(this, QLatin1String(InfoOf(which).caption), kCaptionGreen, TahomaFont(8.25),
                    UnitsRect(x - 165, 1440, 585, 255), Qt::AlignHCenter | Qt::AlignTop);
    }
    // Out of reach past the right edge; keyboard notes read their start-up values.
    make(KeySetting::Cut1, UnitsRect(6240, 480, 255, 855))->hide();
    // Both cut sliders are built although hidden, so that sliders_ has an entry when value_changed
    // reports one of these settings.
    make(KeySetting::Cut2, UnitsRect(6840, 480, 255, 855))->hide();

    // Between the two wave-shape sliders' captions, where it can be seen while either moves.
    lblvalue_ = MakeCaption(this, QString(), kCaptionGreen, TahomaFont(8.25),
                            UnitsRect(720, 1920, 375, 255), Qt::AlignHCenter | Qt::AlignTop);
    lblvalue_->setObjectName(QStringLiteral("lblvalue"));
    lblvalue_->setText(QString::fromStdString(settings_.label_caption()));
    lblvalue_->setVisible(settings_.label_visible());

    for (KeySetting which : {KeySetting::Shape1, KeySetting::Shape2}) {
        // Valid because make() created a PointerSlider for exactly these two settings.
        auto* slider = static_cast<PointerSlider*>(sliders_[static_cast<int>(which)]);
        // Moves over the slider count without a button held, as the label's caption follows
        // the pointer over either slider.
        slider->setMouseTracking(true);
        connect(slider, &PointerSlider::pointerPressed, this,
                [this, which] { settings_.WaveSliderPressed(which); });
        connect(slider, &PointerSlider::pointerMoved, this,
                [this, which] { settings_.WaveSliderMoved(which); });
        connect(slider, &PointerSlider::pointerReleased, this,
                [this, which] { settings_.WaveSliderReleased(which); });
    }

    settings_.value_changed.Connect(WhileAlive(this, [this](KeySetting which, std::int16_t value) {
        QSlider* slider = sliders_[static_cast<int>(which)];
        // Without the blocker, setValue would emit valueChanged and send the value the core has
        // just reported back to SetValue. The slider still redraws itself.
        const QSignalBlocker quiet(slider);
        slider->setValue(value);
    }));
    settings_.label_changed.Connect(WhileAlive(this, [this] {
        // Caption and visibility are both read afresh, as the signal carries neither.
        lblvalue_->setText(QString::fromStdString(settings_.label_caption()));
        lblvalue_->setVisible(settings_.label_visible());
    }));

    AddCloseButton(UnitsRect(4200, 1920, 855, 255), QStringLiteral("cmdclose"));
}

}  // namespace gridlume::ui
