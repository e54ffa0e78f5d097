// SPDX-License-Identifier: GPL-3.0-or-later
#include "adapters/pulse_audio/realtime_thread.h"

#include <dbus/dbus.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace gridlume {

namespace {

// rtkit grants only to processes that promise, through RLIMIT_RTTIME, that a runaway real-time
// thread is stopped by the kernel; 200 ms is its own ceiling.
constexpr rlim_t kRealtimeBudgetUs = 200'000;

// Returns an empty string when rtkit grants the request, otherwise the reason it did not; the
// caller tests only for emptiness.
std::string AskRtkit(int priority) {
    rlimit budget{};
    // The limit belongs to the whole process, and an unprivileged process cannot raise a hard
    // limit again. So it is only ever lowered: unlimited or 500 ms becomes 200 ms, while a hard
    // limit of 100 ms stays as it is.
    if (getrlimit(RLIMIT_RTTIME, &budget) == 0 &&
        (budget.rlim_max == RLIM_INFINITY || budget.rlim_max > kRealtimeBudgetUs)) {
        budget.rlim_cur = kRealtimeBudgetUs;
        budget.rlim_max = kRealtimeBudgetUs;
        setrlimit(RLIMIT_RTTIME, &budget);
    }
    DBusError error;
    dbus_error_init(&error);
    // A private connection is ours to close; libdbus forbids closing the shared one, which other
    // code in the process may be using.
    DBusConnection* bus = dbus_bus_get_private(DBUS_BUS_SYSTEM, &error);
    if (bus == nullptr) {
        std::string why = std::string("no system bus for rtkit: ") + error.message;
        dbus_error_free(&error);
        return why;
    }
    // By default libdbus ends the process when a bus connection drops.
    dbus_connection_set_exit_on_disconnect(bus, FALSE);
    DBusMessage* call = dbus_message_new_method_call(
        "org.freedesktop.RealtimeKit1", "/org/freedesktop/RealtimeKit1",
        "org.freedesktop.RealtimeKit1", "MakeThreadRealtime");
    std::string why;
    if (call == nullptr) {
        why = "out of memory asking rtkit";
    } else {
        // rtkit identifies threads by kernel id, not pthread_t, so this must run on the thread
        // being promoted.
        dbus_uint64_t thread = static_cast<dbus_uint64_t>(gettid());
        dbus_uint32_t level = static_cast<dbus_uint32_t>(priority);
        dbus_message_append_args(call, DBUS_TYPE_UINT64, &thread, DBUS_TYPE_UINT32, &level,
                                 DBUS_TYPE_INVALID);
        // Blocks for up to 1000 ms. An error reply also comes back as null, with its text in
        // error.
        DBusMessage* reply = dbus_connection_send_with_reply_and_block(bus, call, 1000, &error);
        if (reply == nullptr) {
            why = std::string("rtkit refused: ") + error.message;
            dbus_error_free(&error);
        } else {
            dbus_message_unref(reply);
        }
        dbus_message_unref(call);
    }
    // A private connection must be closed before its last reference goes.
    dbus_connection_close(bus);
    dbus_connection_unref(bus);
    return why;
}

}  // namespace

RealtimeOutcome MakeThisThreadRealtime(int priority) {
    sched_param parameters{};
    parameters.sched_priority = priority;
    // SCHED_RESET_ON_FORK: a child started from this thread never inherits the priority.
    const int direct =
        pthread_setschedparam(pthread_self(), SCHED_FIFO | SCHED_RESET_ON_FORK, &parameters);
    const std::string level = "SCHED_FIFO priority " + std::to_string(priority);
    if (direct == 0) return {true, level};
    // pthread_setschedparam returns its error number instead of setting errno.
    const std::string refused = std::strerror(direct);
    const std::string rtkit = AskRtkit(priority);
    if (rtkit.empty()) return {true, level + " (through rtkit)"};
    return {false, "refused (" + refused + "; " + rtkit + ")"};
}

}  // namespace gridlume
