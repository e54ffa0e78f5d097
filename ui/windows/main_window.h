// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <array>
#include <functional>
#include <memory>

#include "synth/synth.h"
#include "ui/widgets/controls.h"
#include "ui/widgets/drawing_board_view.h"
#include "ui/widgets/piano_box.h"
#include "ui/windows/hidden_holders.h"
#include "ui/windows/tool_window.h"

namespace gridlume::ui {

// The tool windows the main window's buttons show.
struct ToolWindows {
    ToolWindow* oscillator_window = nullptr;  // "osc"
    ToolWindow* modulation_window = nullptr;  // "mod"
    ToolWindow* envelope_window = nullptr;    // "vol"
    ToolWindow* meter_window = nullptr;       // "vu"
    ToolWindow* keyboard_window = nullptr;    // "kbd"
    ToolWindow* help = nullptr;               // "help"
};

// `Form1`, the main window: the header with the window buttons, the transport band with the
// keyboard box, the preset block, the drawing board with its step indicators, the swatch panel
// and the speed control. It has no close box; "E&xit" asks before the program ends.
class MainWindow : public QWidget {
    Q_OBJECT
  public:
    explicit MainWindow(Synth& synth);
    ~MainWindow() override;

    void SetToolWindows(const ToolWindows& windows);
    // How the program ends once the sound device has been released, after a Yes to the exit
    // question or when the platform closes the window. By default it leaves the event loop at
    // once, which ends the program.
    void SetEndProgram(std::function<void()> end) { end_program_ = std::move(end); }
    // What Exit asks; true ends the program. The plain exit question by default.
    void SetExitQuestion(std::function<bool()> ask) { ask_exit_ = std::move(ask); }
    // What a close from outside (the window manager, the session) asks first; true ends the
    // program. By default nothing is asked.
    void SetCloseQuestion(std::function<bool()> ask) { ask_close_ = std::move(ask); }
    // Ends the program without a question: a termination signal. Recording and the sound
    // output are finished on the way out all the same.
    void EndProgram();
    // Gives the shown window its outer width of 8340 units. The window manager owns the frame,
    // so the width is honoured only when the frame is known and it leaves the client area whole.
    void ApplyOuterWidth();
    // Names who sets the steps' pace on the play lamp's tooltip.
    void ShowSyncSource(const QString& source);
    // While an outside source sets the pace, the speed slider cannot be moved.
    void SetSpeedFromOutside(bool outside);
    // While an outside source starts and stops the steps, the play lamp shows whether they play.
    void ShowOutsidePlaying(bool playing);

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void BuildLines();
    void BuildHeader();
    void BuildTransport();
    void BuildPresets();
    void BuildBoard();
    void BuildSwatches();
    void BuildSpeedControl();
    void BuildAllNotesOff();
    ColourButton* AddButton(const QString& name, const QString& caption, Rgb colour, double points,
                            const QRect& rect, const QString& tip);
    void RefreshPresets();
    void AskExit();

    Synth& synth_;
    ToolWindows tools_;
    std::function<void()> end_program_;
    std::function<bool()> ask_exit_;
    std::function<bool()> ask_close_;
    bool ending_ = false;
    std::unique_ptr<HiddenHolders> holders_;
    ColourBox* lamp_ = nullptr;
    std::array<ColourBox*, kPresetSlots> preset_boxes_{};
    std::array<ColourButton*, kPresetSlots> load_buttons_{};
    QSlider* speed_ = nullptr;
    QLabel* speed_value_ = nullptr;
    // The show buttons, connected once the tool windows exist.
    std::array<QPushButton*, 9> show_buttons_{};
};

}  // namespace gridlume::ui
