// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/platform_start_guard.h"

#include <QByteArray>
#include <QString>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace gridlume::ui {

namespace {

struct HeldMessage {
    QtMsgType type;
    QByteArray category;
    QString text;
};

QtMessageHandler previous_handler = nullptr;
std::vector<HeldMessage> held;

bool FromThePlatform(const QMessageLogContext& context) {
    return context.category != nullptr && std::strncmp(context.category, "qt.qpa", 6) == 0;
}

QString FirstLine(const QString& text) {
    return text.section(u'\n', 0, 0).trimmed();
}

void Handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtFatalMsg) {
        // The platform's first complaint names the cause ("could not connect to display");
        // Qt's closing paragraph only says that it gave up.
        QString cause = FirstLine(text);
        for (const HeldMessage& message : held) {
            if (message.type != QtDebugMsg && message.type != QtInfoMsg) {
                cause = FirstLine(message.text);
                break;
            }
        }
        std::fprintf(stderr, "Gridlume Synth: the window system could not be started: %s\n",
                     cause.toLocal8Bit().constData());
        std::fflush(stderr);
        // Qt would abort once this handler returns; nothing of the program has started yet, so
        // there is nothing to clean up either.
        std::_Exit(1);
    }
    if (FromThePlatform(context)) {
        held.push_back({type, context.category, text});
        return;
    }
    previous_handler(type, context, text);
}

}  // namespace

PlatformStartGuard::PlatformStartGuard() {
    previous_handler = qInstallMessageHandler(&Handle);
}

PlatformStartGuard::~PlatformStartGuard() {
    qInstallMessageHandler(previous_handler);
    for (const HeldMessage& message : held) {
        const QMessageLogContext context(nullptr, 0, nullptr, message.category.constData());
        previous_handler(message.type, context, message.text);
    }
    held.clear();
}

}  // namespace gridlume::ui
