// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/windows/main_window.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QSignalBlocker>

#include "ui/widgets/artwork.h"
#include "ui/widgets/indicator_row.h"
#include "ui/windows/edit_actions.h"
#include "ui/windows/exit_question.h"

namespace gridlume::ui {

namespace {

// In layout units, which Px turns into pixels. The outer width of 8340 leaves 8340 - 8130 = 210
// units for the left and right frame together.
constexpr int kClientWidth = 8130;
// The width the window asks for with its frame, once it is shown.
constexpr int kOuterWidth = 8340;
// Box k of the main window's indicator row is `Picture4_<k + kFirstIndicatorBox>`.
constexpr int kFirstIndicatorBox = 32;
constexpr int kClientHeight = 7635;
constexpr Rgb kButtonCyan{0, 192, 192};
constexpr Rgb kButtonGreen{0, 192, 0};
constexpr Rgb kHelpYellow{192, 192, 0};
constexpr Rgb kExitRed{255, 0, 0};
constexpr Rgb kStoreGreen{0, 128, 0};

// One row of a button table. The window is held as a pointer to a member of ToolWindows, so the
// tables can be constants and the actual window is looked up when the button is clicked.
struct ShowButton {
    const char* name;
    const char* caption;
    int x;
    ToolWindow* ToolWindows::*window;
    const char* tip;
};

// The header's show buttons, all 375 wide.
constexpr ShowButton kHeaderShows[] = {
    {"Command20", "osc", 4440, &ToolWindows::oscillator_window, "Show the oscillator step window"},
    {"Command18", "mod", 4920, &ToolWindows::modulation_window, "Show the modulation step window"},
    {"Command19", "vol", 5400, &ToolWindows::envelope_window,
     "Show the volume envelope step window"},
    {"Command21", "kbd", 5880, &ToolWindows::keyboard_window, "Show the keyboard sound settings"},
    {"Command2", "vu", 6360, &ToolWindows::meter_window, "Show the scopes and level meters"},
    {"Command22", "help", 6960, &ToolWindows::help,
     "Show the help window; F1 opens the user guide"},
};

// The swatch panel's group buttons.
constexpr ShowButton kGroupShows[] = {
    {"Command16", "osc", 378, &ToolWindows::oscillator_window, "Show the oscillator step window"},
    {"Command17", "mod", 2775, &ToolWindows::modulation_window, "Show the modulation step window"},
    {"Command3", "vol", 5172, &ToolWindows::envelope_window,
     "Show the volume envelope step window"},
};

// The index is the number the drawing board knows the lane by; it also forms the label's object
// name.
struct Swatch {
    int index;
    const char* caption;
    int x;
};

// Left to right on the screen; the element numbers follow the lanes' colours, not this order.
constexpr Swatch kSwatches[] = {
    {0, "Tone", 720}, {1, "Osc1", 1440},   {2, "Osc2", 2160},  {3, "AM1", 3120}, {6, "AM2", 3840},
    {4, "FM", 4560},  {8, "Attack", 5640}, {7, "Decay", 6360}, {5, "VOL", 7080},
};

// Indexed by preset slot, like the load names below, so both arrays need an entry for each of the
// kPresetSlots slots.
constexpr const char* kStoreNames[] = {"Command4",  "Command6",  "Command8",
                                       "Command10", "Command12", "Command14"};
constexpr const char* kLoadNames[] = {"Command5",  "Command7",  "Command9",
                                      "Command11", "Command13", "Command15"};

QString SpeedText(int ms) {
    return QStringLiteral("%1 ms").arg(ms);
}

}  // namespace

// Builds the controls in stacking order and connects them to the synth, which is held by reference
// and must outlive the window. The show buttons are created here but stay without effect until
// SetToolWindows connects them.
MainWindow::MainWindow(Synth& synth)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint), synth_(synth) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Quorvel Gridlume Synth"));
    setWindowIcon(AppIcon());
    PaintBlack(this);
    setFixedSize(Px(kClientWidth), Px(kClientHeight));
    PlaceOnScreen(this, 375, 945);
    // The default ending, in place before anything can call EndProgram; SetEndProgram replaces it.
    end_program_ = [] { QCoreApplication::exit(0); };

    BuildLines();
    BuildHeader();
    BuildTransport();
    BuildPresets();
    BuildBoard();
    BuildSwatches();
    BuildSpeedControl();
    holders_ = std::make_unique<HiddenHolders>(synth_, this);
    BuildAllNotesOff();
    InstallEditActions(this, synth_.history());
}

void MainWindow::BuildAllNotesOff() {
    // A note whose Decay holds would sound on after "stop" until another key ends it; Escape
    // ends it from whichever of the program's windows has the focus.
    auto* silence = new QAction(this);
    silence->setObjectName(QStringLiteral("allNotesOff"));
    silence->setShortcut(QKeySequence(Qt::Key_Escape));
    silence->setShortcutContext(Qt::ApplicationShortcut);
    connect(silence, &QAction::triggered, this, [this] { synth_.keyboard().AllNotesOff(); });
    // A QAction's shortcut works only once the action belongs to a widget, and this one has no
    // menu or button to give it one.
    addAction(silence);
}

MainWindow::~MainWindow() = default;

// Each line is given by its two end points in layout units, then its thickness and colour.
void MainWindow::BuildLines() {
    // Created first, so that every control lies above them.
    new LineWidget(this, 3240, 105, 7920, 105, 1, kBrightCyan);
    new LineWidget(this, 3240, 375, 7920, 375, 1, kBrightCyan);
    // The transport group and the keyboard box, each framed 2 pixels clear of its controls.
    for (const auto& [left, right] : {std::pair{2850, 4245}, std::pair{4650, 6045}}) {
        // The transport controls reach from 2880 to 3600 + 615 = 4215 and the lines stand at 2850
        // and 4245, 30 units clear on either side. Moving the controls means moving these numbers
        // too.
        new LineWidget(this, left, 690, right, 690, 4, kFrameCyan);
        new LineWidget(this, left, 1125, right, 1125, 4, kFrameCyan);
        new LineWidget(this, left, 690, left, 1125, 4, kFrameCyan);
        new LineWidget(this, right, 690, right, 1125, 4, kFrameCyan);
    }
    // The preset block.
    new LineWidget(this, 6450, 480, 7935, 480, 2, kFrameCyan);
    new LineWidget(this, 6450, 1080, 7935, 1080, 2, kFrameCyan);
    new LineWidget(this, 6450, 480, 6450, 1080, 2, kFrameCyan);
    new LineWidget(this, 7935, 480, 7935, 1080, 2, kFrameCyan);
    // The drawing board's frame, just outside the board.
    new LineWidget(this, 210, 1290, 7965, 1290, 4, kCaptionGreen);
    new LineWidget(this, 210, 6285, 7965, 6285, 4, kCaptionGreen);
    new LineWidget(this, 210, 1290, 210, 6285, 4, kCaptionGreen);
    new LineWidget(this, 7965, 1290, 7965, 6285, 4, kCaptionGreen);
    // The swatch panel and its three groups.
    new LineWidget(this, 360, 6480, 7800, 6480, 2, kFrameCyan);
    new LineWidget(this, 360, 7440, 7800, 7440, 2, kFrameCyan);
    // Four uprights make three groups: the two inner ones, at 2760 and 5160, part the swatches
    // into Tone to Osc2, AM1 to FM and Attack to VOL.
    for (int x : {360, 2760, 5160, 7800}) new LineWidget(this, x, 6480, x, 7440, 2, kFrameCyan);
}

// Creates a button as a child of this window, so Qt deletes it with the window. It connects
// nothing: the caller has to connect clicked.
ColourButton* MainWindow::AddButton(const QString& name, const QString& caption, Rgb colour,
                                    double points, const QRect& rect, const QString& tip) {
    auto* button = new ColourButton(caption, colour, points, this);
    button->setObjectName(name);
    button->setGeometry(rect);
    button->setToolTip(tip);
    return button;
}

// Fills the first places of show_buttons_ in the order of kHeaderShows; BuildSwatches carries on
// from there.
void MainWindow::BuildHeader() {
    AddLogoHeader(this);

    auto* clear = AddButton(QStringLiteral("cmdnew"), QStringLiteral("new"), kButtonCyan, 6.75,
                            UnitsRect(3240, 120, 398, 255),
                            tr("Erase the drawing board; the pattern stays as it is"));
    connect(clear, &QPushButton::clicked, this, [this] { synth_.NewBoard(); });
    auto* reset = AddButton(QStringLiteral("cmdreset"), QStringLiteral("reset"), kButtonCyan, 6.75,
                            UnitsRect(3720, 120, 495, 255),
                            tr("Set every step of the pattern back to its defaults"));
    connect(reset, &QPushButton::clicked, this, [this] { synth_.Reset(); });

    int shown = 0;
    for (const ShowButton& show : kHeaderShows) {
        // Told apart by which member the row points to, so a new row comes out green unless it is
        // given a case here.
        const Rgb colour = show.window == &ToolWindows::meter_window ? kBrightCyan
                           : show.window == &ToolWindows::help       ? kHelpYellow
                                                                     : kButtonGreen;
        show_buttons_[shown++] =
            AddButton(QLatin1String(show.name), QLatin1String(show.caption), colour, 6.75,
                      UnitsRect(show.x, 120, 375, 255), tr(show.tip));
    }
    auto* quit = AddButton(QStringLiteral("cmdexit"), QStringLiteral("E&xit"), kExitRed, 8.25,
                           UnitsRect(7440, 120, 495, 255), tr("End Gridlume Synth (Alt+X)"));
    connect(quit, &QPushButton::clicked, this, &MainWindow::AskExit);
}

// Wires play and stop to the sequencer and creates the lamp, which must exist before
// ShowSyncSource or ShowOutsidePlaying is called.
void MainWindow::BuildTransport() {
    StepTransport& sequencer = synth_.transport();
    auto* play =
        AddButton(QStringLiteral("cmdplay"), QStringLiteral("play"), kGreen, 8.25,
                  UnitsRect(2880, 720, 615, 375), tr("Play the pattern from its first step"));
    // The capture refers to the transport object itself, not to the local name, so it stays valid
    // after this method returns for as long as the synth lives.
    connect(play, &QPushButton::clicked, this, [&sequencer] { sequencer.Play(); });
    // Starts from the present state, as lamp_changed tells of later changes alone.
    lamp_ = new ColourBox(this, sequencer.lamp_on() ? kGreen : kBlack);
    lamp_->setObjectName(QStringLiteral("Picture3"));
    lamp_->setGeometry(UnitsRect(3480, 720, 135, 375));
    ShowSyncSource(tr("the sequencer's own speed"));
    sequencer.lamp_changed.Connect(
        WhileAlive(lamp_, [this](bool on) { lamp_->SetColour(on ? kGreen : kBlack); }));
    auto* stop = AddButton(QStringLiteral("cmdstop"), QStringLiteral("stop"), kCloseRed, 8.25,
                           UnitsRect(3600, 720, 615, 375), tr("Stop the pattern"));
    connect(stop, &QPushButton::clicked, this, [&sequencer] { sequencer.Stop(); });

    auto* keys = new PianoBox(synth_.keyboard(), this);
    keys->setGeometry(UnitsRect(4680, 720, 1335, 375));
    keys->setToolTip(
        tr("Click here, then play the bottom two letter rows, laid out like a piano and playing "
           "harmonics 1 to 12 of 30.625 Hz: Z S X D C V G B H N J M on a US keyboard, the keys "
           "in the same places on any other"));
}

// Builds a column for each slot: the indicator box on top, the store button below it and the load
// button at the bottom.
void MainWindow::BuildPresets() {
    PresetSlots& presets = synth_.presets();
    for (int k = 0; k < kPresetSlots; ++k) {
        // The columns are 240 apart but 255 wide, so neighbours share a 15 unit edge: slot 0
        // covers 6480 to 6735 and slot 1 starts at 6720.
        const int x = 6480 + 240 * k;
        preset_boxes_[k] = new ColourBox(this);
        preset_boxes_[k]->setObjectName(QStringLiteral("Picpre_%1").arg(k));
        preset_boxes_[k]->setGeometry(UnitsRect(x, 480, 255, 135));
        preset_boxes_[k]->SetOutline(QColor(64, 64, 64));
        auto* store = AddButton(QLatin1String(kStoreNames[k]), QStringLiteral("S"), kStoreGreen,
                                8.25, UnitsRect(x, 600, 255, 255),
                                tr("Store the whole pattern in slot %1").arg(k + 1));
        // The slot is captured by value because k changes with each turn of the loop. The core
        // counts slots from 0, while the tooltips show k + 1.
        connect(store, &QPushButton::clicked, this, [this, k] { synth_.StorePreset(k); });
        load_buttons_[k] = AddButton(QLatin1String(kLoadNames[k]), QStringLiteral("L"), kButtonCyan,
                                     8.25, UnitsRect(x, 840, 255, 195),
                                     tr("Load the pattern stored in slot %1").arg(k + 1));
        connect(load_buttons_[k], &QPushButton::clicked, this, [this, k] { synth_.LoadPreset(k); });
    }
    presets.changed.Connect(WhileAlive(this, [this] { RefreshPresets(); }));
    // Run once by hand to show the slots as they are now; after that the changed signal calls it.
    RefreshPresets();
}

// Reads the state of every slot anew instead of tracking what changed. At most one box is red, and
// all are black when red_indicator() matches no slot.
void MainWindow::RefreshPresets() {
    const PresetSlots& presets = synth_.presets();
    for (int k = 0; k < kPresetSlots; ++k) {
        load_buttons_[k]->setVisible(presets.load_visible(k));
        preset_boxes_[k]->SetColour(presets.red_indicator() == k ? kRed : kBlack);
    }
}

void MainWindow::BuildBoard() {
    auto* board = new DrawingBoardView(synth_.board(), this);
    board->setGeometry(UnitsRect(240, 1320, kBoardWidth, kBoardHeight));

    BuildIndicatorRow(this, synth_.transport().display(), kFirstIndicatorBox,
                      [](int k) { return UnitsRect(240 + 240 * k, 6240, 255, 75); });
}

// Builds the colour swatches with their captions, then the group buttons that open the same
// windows as "osc", "mod" and "vol" in the header.
void MainWindow::BuildSwatches() {
    DrawingBoard& board = synth_.board();
    for (const Swatch& swatch : kSwatches) {
        auto* label = new ClickLabel(this);
        label->setObjectName(QStringLiteral("lblcolor_%1").arg(swatch.index));
        label->setGeometry(UnitsRect(swatch.x, 6600, 495, 495));
        label->setFrameStyle(QFrame::Box | QFrame::Plain);
        // The colour is read from the board once, here; nothing in this class updates it later.
        label->setStyleSheet(QStringLiteral("background-color: %1; border: 1px solid #a0a0a0;")
                                 .arg(ToQColor(board.swatch_colour(swatch.index)).name()));
        label->setToolTip(tr("Draw the %1 lane with this colour").arg(swatch.caption));
        label->setCursor(Qt::PointingHandCursor);
        // The lane's own number, not its place on the screen: "AM2" is the fifth swatch from the
        // left but passes 6.
        const int index = swatch.index;
        connect(label, &ClickLabel::clicked, this, [&board, index] { board.ClickSwatch(index); });
        MakeCaption(this, QLatin1String(swatch.caption), kCaptionGreen, TahomaFont(8.25),
                    UnitsRect(swatch.x - 120, 7200, 735, 240), Qt::AlignHCenter | Qt::AlignTop);
    }
    // Carries on after the header's six buttons, so the three here take places 6 to 8 and fill the
    // nine of show_buttons_. Another row in either table needs a larger array.
    int shown = std::size(kHeaderShows);
    for (const ShowButton& show : kGroupShows) {
        show_buttons_[shown++] =
            AddButton(QLatin1String(show.name), QLatin1String(show.caption), kButtonGreen, 8.25,
                      UnitsRect(show.x, 7185, 375, 226), tr(show.tip));
    }
}

void MainWindow::BuildSpeedControl() {
    // The hidden holder `sltempo` lies beyond the right edge where nobody can reach it; this
    // slider sits in the free space left of the transport band and drives the same speed.
    StepTransport& sequencer = synth_.transport();
    MakeCaption(this, tr("Speed"), {128, 128, 128}, TahomaFont(8.25), UnitsRect(240, 930, 540, 255),
                Qt::AlignLeft | Qt::AlignVCenter);
    speed_ = new QSlider(Qt::Horizontal, this);
    speed_->setObjectName(QStringLiteral("speedControl"));
    speed_->setRange(kMinSpeedMs, kMaxSpeedMs);
    speed_->setSingleStep(1);
    speed_->setPageStep(5);
    // Set after the range, which would otherwise clamp it, and before valueChanged is connected,
    // so building the slider does not set the speed.
    speed_->setValue(sequencer.speed());
    speed_->setGeometry(UnitsRect(750, 930, 1290, 255));
    speed_->setToolTip(tr("Length of one step in milliseconds"));
    speed_value_ = MakeCaption(this, SpeedText(sequencer.speed()), kCaptionGreen, TahomaFont(8.25),
                               UnitsRect(2070, 930, 720, 255), Qt::AlignLeft | Qt::AlignVCenter);
    speed_value_->setObjectName(QStringLiteral("speedValue"));
    // The slider passes its value to the sequencer and leaves the text alone; the text follows
    // speed_changed, so it shows the speed the sequencer reports.
    connect(speed_, &QSlider::valueChanged, this,
            [&sequencer](int value) { sequencer.SetSpeed(value); });
    MakeDragOneStep(speed_, synth_.history());
    sequencer.speed_changed.Connect(WhileAlive(this, [this](int ms) {
        // Keeps setValue from emitting valueChanged, which would hand the reported speed straight
        // back to SetSpeed.
        const QSignalBlocker quiet(speed_);
        speed_->setValue(ms);
        speed_value_->setText(SpeedText(ms));
    }));
}

// Copies the pointers and connects the show buttons. Meant to be called once, after the
// constructor: each call adds connections, so after a second one a click would call ShowWindow
// twice.
void MainWindow::SetToolWindows(const ToolWindows& windows) {
    tools_ = windows;
    const auto bind = [this](QPushButton* button, ToolWindow* ToolWindows::*member) {
        connect(button, &QPushButton::clicked, this, [this, member] {
            // The window is looked up at the click, through the member pointer; a button whose
            // window is null does nothing.
            if (ToolWindow* window = tools_.*member) window->ShowWindow();
        });
    };
    // Must walk the two tables in the order in which BuildHeader and BuildSwatches filled
    // show_buttons_, or buttons would open the wrong windows.
    int shown = 0;
    for (const ShowButton& show : kHeaderShows) bind(show_buttons_[shown++], show.window);
    for (const ShowButton& show : kGroupShows) bind(show_buttons_[shown++], show.window);
}

void MainWindow::ShowSyncSource(const QString& source) {
    lamp_->setToolTip(tr("Playing in time with: %1").arg(source));
}

// Disabling stops the user's input alone: the slider and its text still follow speed_changed.
void MainWindow::SetSpeedFromOutside(bool outside) {
    speed_->setEnabled(!outside);
}

// Colours the lamp directly without touching the sequencer, so the next lamp_changed from the
// sequencer replaces what is set here.
void MainWindow::ShowOutsidePlaying(bool playing) {
    lamp_->SetColour(playing ? kGreen : kBlack);
}

// Works out the client width that brings the whole window to kOuterWidth. A frame of 150 units
// gives a client width of 8190; one of 240 would give 8100, less than kClientWidth, so the width
// stays as it is. A frame of 0, as before the window is shown, also changes nothing.
void MainWindow::ApplyOuterWidth() {
    const int frame = frameGeometry().width() - geometry().width();
    const int client = Px(kOuterWidth) - frame;
    if (frame > 0 && client >= Px(kClientWidth)) setFixedWidth(client);
}

// Uses the question given to SetExitQuestion, or the plain one if there is none. The close
// question is not asked on this path.
void MainWindow::AskExit() {
    if (ask_exit_ ? ask_exit_() : AskToExit(this)) EndProgram();
}

void MainWindow::EndProgram() {
    // Exit, a close event and a direct call can all lead here, and ending may itself close the
    // window. The flag is set before the shutdown, so a further call returns at once and
    // closeEvent no longer asks.
    if (ending_) return;
    ending_ = true;
    // Released before anything else goes, so the device neither clicks nor hangs on the way out.
    synth_.Shutdown();
    // Calling an empty std::function throws, so an empty one given to SetEndProgram is skipped.
    if (end_program_) end_program_();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // The window has no close box, so this is the window manager or the session ending: release
    // the sound device and end the whole program rather than run on with hidden windows. Unsaved
    // work is asked about first, as Exit asks.
    if (!ending_ && ask_close_ && !ask_close_()) {
        // Ignoring the event keeps the window open, and nothing has been released yet, so the
        // program runs on as before.
        event->ignore();
        return;
    }
    // Returns at once if the program is already ending, in which case the close is simply
    // accepted.
    EndProgram();
    event->accept();
}

}  // namespace gridlume::ui
