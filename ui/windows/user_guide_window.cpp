// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/windows/user_guide_window.h"

#include <QShortcut>
#include <QUrl>
#include <QVBoxLayout>

#include "ui/widgets/artwork.h"

// The guide's resources sit in a static library, where nothing would pull them into the program
// unless named; Q_INIT_RESOURCE names them, and must be used outside any namespace.
static void LoadGuideResources() {
    Q_INIT_RESOURCE(user_guide);
}

namespace gridlume::ui {

UserGuideWindow::UserGuideWindow(QWidget* owner)
    : QWidget(owner, Qt::Window), text_(new QTextBrowser(this)) {
    LoadGuideResources();
    setObjectName(QStringLiteral("userGuide"));
    setWindowTitle(tr("Gridlume Synth User Guide"));
    setWindowIcon(AppIcon());
    text_->setObjectName(QStringLiteral("userGuideText"));
    text_->setOpenExternalLinks(false);
    // The program's colours, with text light enough to read at length on black.
    text_->setStyleSheet(QStringLiteral(
        "QTextBrowser { background-color: #000000; color: #d8d8d8; border: 0; padding: 6px; }"));
    text_->document()->setDefaultStyleSheet(
        QStringLiteral("h1, h2 { color: #00c000; } a { color: #00c0c0; } "
                       "kbd, code { color: #00ffff; } b { color: #ffffff; }"));
    text_->setSource(QUrl(QString::fromLatin1(kSource)));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(text_);
    resize(600, 640);
}

void UserGuideWindow::ShowGuide() {
    show();
    raise();
    activateWindow();
}

void InstallGuideShortcut(QWidget* main_window, UserGuideWindow* guide) {
    auto* shortcut = new QShortcut(QKeySequence(Qt::Key_F1), main_window);
    shortcut->setObjectName(QStringLiteral("userGuideShortcut"));
    shortcut->setContext(Qt::ApplicationShortcut);
    QObject::connect(shortcut, &QShortcut::activated, guide, &UserGuideWindow::ShowGuide);
}

}  // namespace gridlume::ui
