// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QTextBrowser>
#include <QWidget>

namespace gridlume::ui {

// "Gridlume Synth User Guide": the short manual, shipped in the program's resources and shown
// in a text browser. It is not one of the fixed-layout windows, so it keeps none of their fixed
// sizes: it can be resized, and closing it only hides it. UI thread only.
class UserGuideWindow : public QWidget {
    Q_OBJECT
  public:
    // The guide's page in the resources.
    static constexpr const char* kSource = "qrc:/guide/user_guide.html";

    explicit UserGuideWindow(QWidget* owner);

    // Shows the guide, or brings it to the front when it is already shown.
    void ShowGuide();
    QTextBrowser& text() { return *text_; }

  private:
    QTextBrowser* text_;
};

// Makes F1 show `guide` from every window of the program: the shortcut belongs to `main_window`
// and reaches the whole application.
void InstallGuideShortcut(QWidget* main_window, UserGuideWindow* guide);

}  // namespace gridlume::ui
