// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace gridlume::testing {

// Counts every call to malloc, calloc, realloc, memalign and operator new made on the threads a
// test watches, keeping the call stacks of the first ones. Linking allocation_count.cpp replaces
// those functions for the whole process, so it goes only into an executable of its own, built
// with its symbols exported (the stacks name the counting's own frames through them) and without
// a sanitizer, which replaces them itself.

// Whether the calling thread is one whose allocations count. Called inside malloc, so it must
// not allocate; it may keep what it learns about its thread in a thread_local.
using WatchedThread = bool (*)();

// A thread found by what it runs rather than by its name: the first to call NoteThisThread (an
// output's audio thread asking the engine for frames, say) until ForgetNotedThread. Lock-free,
// no allocation.
void NoteThisThread();
void ForgetNotedThread();
bool ThreadNoted();
// Whether the calling thread is the noted one: a WatchedThread.
bool OnNotedThread();

// Forgets what was counted and counts from now on on the threads `watched` picks. Loads the
// unwinder first, so that its own first allocation is not counted.
void StartCounting(WatchedThread watched);
void StopCounting();
// How many allocations were counted, kept stacks or not.
long CountedAllocations();

// Whose the counted allocations are: ours when any frame of the stack, past the counting
// itself, lies in this executable, where all of our code is linked (our callback, the engine, and
// whatever a library does inside the calls they make); the library's own otherwise (its main
// loop allocating by itself, say). Allocations past the kept stacks cannot be told apart, so they
// count as ours.
struct Whose {
    long ours = 0;
    long library = 0;
    std::string described;  // each stack's innermost named frames, one a line
};
// `library` names the library in the description, e.g. "libpulse".
Whose Attribute(const std::string& library);

// Fails the running test if any counted allocation was ours, listing the stacks; the library's
// own are printed, not failed.
void ExpectNoneOfOurs(const std::string& library);

}  // namespace gridlume::testing
