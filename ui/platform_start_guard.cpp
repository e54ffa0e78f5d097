// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/platform_start_guard.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QString>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "common/one_line.h"

namespace gridlume::ui {

namespace {

struct HeldMessage {
    QtMsgType type;
    QByteArray category;
    QString text;
};

QtMessageHandler previous_handler = nullptr;
bool guarding = false;
bool platform_up = false;
// Qt may log from a thread of its own (D-Bus, the input devices) while start-up is under way.
std::mutex held_mutex;
std::vector<HeldMessage> held;

bool FromThePlatform(const QByteArray& category) {
    return category.startsWith("qt.qpa");
}

QString FirstLine(const QString& text) {
    return text.section(u'\n', 0, 0).trimmed();
}

void Handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    const std::lock_guard lock(held_mutex);
    if (type == QtFatalMsg) {
        // The platform's first complaint names the cause ("could not connect to display");
        // Qt's closing paragraph only says that it gave up.
        QString cause = FirstLine(text);
        for (const HeldMessage& message : held) {
            if (FromThePlatform(message.category) && message.type != QtDebugMsg &&
                message.type != QtInfoMsg) {
                cause = FirstLine(message.text);
                break;
            }
        }
        if (platform_up) {
            SayLine(FirstLine(text).toStdString());
        } else {
            SayLine("the window system could not be started: " + cause.toStdString());
        }
        // Qt would abort once this handler returns. Start-up is not complete, so nothing the
        // user made exists yet, and the system takes back a sound device that may be open.
        std::_Exit(1);
    }
    held.push_back({type, context.category, text});
}

void StopGuarding() {
    if (!guarding) return;
    qInstallMessageHandler(previous_handler);
    guarding = false;
    const std::lock_guard lock(held_mutex);
    platform_up = false;
}

// Qt goes down a list of platforms ("wayland;xcb" in a Wayland session) and says of each one it
// cannot load or connect that it could not; once one of them has come up, those trials are no
// news to the user. Anything else Qt said while the platform started is kept.
bool AboutAPlatformNotUsed(const HeldMessage& message, const QString& platform) {
    if (message.category == "qt.qpa.plugin") return true;
    return message.category.startsWith("qt.qpa.wayland") &&
           !platform.startsWith(QLatin1String("wayland"));
}

}  // namespace

PlatformStartGuard::PlatformStartGuard() {
    previous_handler = qInstallMessageHandler(&Handle);
    guarding = true;
}

PlatformStartGuard::~PlatformStartGuard() {
    StopGuarding();
    const std::lock_guard lock(held_mutex);
    held.clear();
}

void PlatformStartGuard::PlatformUp() {
    const QString platform = QGuiApplication::platformName();
    const std::lock_guard lock(held_mutex);
    platform_up = true;
    std::erase_if(held, [&platform](const HeldMessage& message) {
        return AboutAPlatformNotUsed(message, platform);
    });
}

void PlatformStartGuard::Started() {
    if (!guarding) return;
    StopGuarding();
    const std::lock_guard lock(held_mutex);
    for (const HeldMessage& message : held) {
        const QMessageLogContext context(nullptr, 0, nullptr, message.category.constData());
        previous_handler(message.type, context, message.text);
    }
    held.clear();
}

}  // namespace gridlume::ui
