// SPDX-License-Identifier: GPL-3.0-or-later
#include "files/pattern_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "pattern_fixture.h"
#include "processes.h"

namespace gridlume::testing {
namespace {

using nlohmann::json;

// Checks reading and saving pattern files against real files in temporary folders. One busy
// document is the common reference: it goes through a synth and back, its text is damaged in one
// way per table row to check the exact refusal message, and it is saved under injected failures,
// links, permissions and changed file names. The tables feed parameterized tests, so a new case is
// normally a new row. Throughout, a refused read must leave the synth alone and a failed save must
// leave the old file alone.
void WriteText(const std::string& path, const std::string& text) {
    ASSERT_TRUE(WriteFileReplacing(path, text).ok());
}

// A synth that has played for a while: a note sounds, the sequencer stands mid-pattern, one slot
// is stored and the board has been drawn on.
class PlayedSynth : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(harness_.StartUp());
        Synth& synth = harness_.synth();
        for (int step = 0; step < kSteps; ++step) synth.pattern().SetValue(StepLane::Tone, step, 9);
        synth.transport().SetSpeed(50);
        synth.presets().Store(2);
        synth.board().ClickSwatch(0);
        synth.board().Press(1, 500, 2000);
        synth.board().Move(900, 2100);
        synth.board().Release(1);
        synth.transport().Play();
        harness_.Advance(173);
        // Connected last, so that the stroke drawn above is not counted and any later count comes
        // from the test itself.
        synth.board().cleared.Connect([this] { ++board_changes_; });
        synth.board().segment_drawn.Connect([this](const TraceSegment&) { ++board_changes_; });
        synth.board().trace_replaced.Connect([this](const Trace&) { ++board_changes_; });
    }

    SynthHarness harness_;
    TempDir dir_;
    int board_changes_ = 0;
};

TEST_F(PlayedSynth, WhatIsSavedComesBackWholeAndTheRunningStateStays) {
    Synth& synth = harness_.synth();
    // Applying the document first makes the saved contents known, so the capture after opening can
    // be compared with the same document.
    ApplyDocument(BusyDocument(), synth);
    const std::string path = dir_.path() + "/song.gridlume";
    ASSERT_TRUE(SavePatternFile(path, CaptureDocument(synth)).ok());

    // Change everything the file holds.
    synth.Reset();
    synth.transport().SetSpeed(400);
    // The document leaves slot 0 empty and fills slot 1, so opening has to clear one slot as well
    // as fill another.
    synth.presets().Store(0);
    // Stops at the settings the file stores, as the others would not be brought back by opening
    // it.
    for (int i = 0; i < kSavedKeySettings; ++i) {
        synth.keyboard_settings().SetValue(static_cast<KeySetting>(i), 1);
    }
    harness_.Advance(3);
    // Taken after the changes and the advance, right before opening, so a difference afterwards
    // can only come from the open.
    const UntouchedState before = Untouched(synth);
    int slot_notices = 0;
    synth.presets().changed.Connect([&slot_notices] { ++slot_notices; });

    const Result<PatternDocument> opened = OpenPatternFile(path, synth);
    ASSERT_TRUE(opened.ok()) << opened.why();
    EXPECT_EQ(CaptureDocument(synth), BusyDocument());
    EXPECT_TRUE(synth.presets().load_visible(1));
    EXPECT_FALSE(synth.presets().load_visible(0));  // stored before the load, empty in the file
    EXPECT_GE(slot_notices, 1);                     // so the "L" buttons follow
    EXPECT_EQ(Untouched(synth), before);
    // The board shows what was opened, in place of the stroke drawn before, and the edits made
    // before it cannot be undone into the opened file.
    EXPECT_EQ(synth.board().trace(), TraceOfPattern(synth.pattern()));
    EXPECT_FALSE(synth.history().can_undo());
    EXPECT_TRUE(synth.transport().lamp_on());
}

// The text is a function, so a row's file is built when its test runs and not while the table is
// initialized. The fault is the message without the path and colon that the test puts in front.
struct BadFile {
    const char* name;
    std::function<std::string()> text;
    const char* fault;
};

// Serves both as the text that most rows damage and as the expected contents after a successful
// save of the busy document.
std::string GoodText() {
    return SerializePatternDocument(BusyDocument());
}

// Goes through a parsed document, which cannot hold the same key twice and is written out in the
// library's own layout. Rows that need a duplicate key or a known byte position therefore work on
// the text instead.
std::function<std::string()> Edited(std::function<void(json&)> edit) {
    return [edit] {
        json document = json::parse(GoodText());
        edit(document);
        return document.dump();
    };
}

// The good text with its first occurrence of `from` replaced by `to`.
std::function<std::string()> Replaced(std::string from, std::string to) {
    // Relies on the exact spacing the serializer writes. If the text is not found, the replace
    // throws out_of_range, so a changed layout fails the row instead of testing an undamaged file.
    return [from, to] {
        std::string text = GoodText();
        return text.replace(text.find(from), from.size(), to);
    };
}

// The good text with `members` written first in its top-level object.
std::function<std::string()> Prefixed(std::string members) {
    // Drops the opening brace of the good text and writes a new one, so the members must end with
    // a comma. Their byte positions are then known: in {"swing": 1e309 the brace is byte 1 and the
    // key, colon and space take bytes 2 to 10, which puts the number at byte 11.
    return [members] { return "{" + members + GoodText().substr(1); };
}

// Most rows break one thing in an otherwise good file, so the message can only be about that. The
// messages are compared in full, including how long values are shortened and odd keys are quoted.
const BadFile kBadFiles[] = {
    {"NotJson", [] { return GoodText().substr(0, 200); }, "not JSON (byte 201)"},
    {"NotUtf8", [] { return "{\"format\": \"gridlume-\xff\"}"; }, "not UTF-8 text (byte 21)"},
    {"OverlongUtf8", [] { return "{\"x\": \"\xc0\xaf\"}"; }, "not UTF-8 text (byte 7)"},
    {"TopLevelList", [] { return std::string("[1, 2]"); },
     "not a pattern file: the top level is not an object"},
    // Nesting deep enough to exhaust the stack of anything that walks it recursively.
    {"DeeplyNestedFormat",
     [] {
         // The nested value is spliced in as text, so the test builds no deep document of its own.
         // The message shows it only as [...], without printing what is inside.
         std::string text = GoodText();
         const std::string format = "\"gridlume-pattern\"";
         return text.replace(text.find(format), format.size(),
                             std::string(300000, '[') + std::string(300000, ']'));
     },
     "format is [...], not \"gridlume-pattern\""},
    {"OtherFormat", Edited([](json& d) { d["format"] = "tracker-song"; }),
     "format is \"tracker-song\", not \"gridlume-pattern\""},
    {"NoFormat", Edited([](json& d) { d.erase("format"); }), "format is missing"},
    // Cut short between characters, never inside one.
    {"LongAccentedFormat", Edited([](json& d) {
         // Each accented letter takes two bytes in UTF-8, after a quote and a letter of one byte
         // each, so a cut by bytes alone could split one. The expected text ends after nine whole
         // letters.
         d["format"] = "a\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9";
     }),
     "format is \"a\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9..., "
     "not \"gridlume-pattern\""},
    {"Version2", Edited([](json& d) { d["version"] = 2; }),
     "version is 2; only version 1 can be read"},
    {"MissingLane", Edited([](json& d) { d["pattern"].erase("VOL"); }), "pattern.VOL is missing"},
    {"ExtraLane", Edited([](json& d) { d["pattern"]["Cut"] = d["pattern"]["VOL"]; }),
     "pattern.Cut is not a lane"},
    // A key is named so that it cannot break the one line or drive the terminal.
    {"LaneNamedWithANewline", Edited([](json& d) { d["pattern"]["Bad\nKey"] = 1; }),
     "pattern.\"Bad\\nKey\" is not a lane"},
    {"PresetFieldWithAnEscape", Edited([](json& d) { d["presets"][1]["\x1b[31m"] = 1; }),
     "presets[1].\"\\u001b[31m\" is not a field of a preset"},
    {"KeyboardSliderWithALongName",
     Edited([](json& d) { d["keyboard"][std::string(5000, 'x')] = 1; }),
     "keyboard.xxxxxxxxxxxxxxxxxxxxx... is not a keyboard slider"},
    {"ShortLane", Edited([](json& d) { d["pattern"]["FM"].erase(31); }),
     "pattern.FM is not a list of 32 integers"},
    {"LongLane", Edited([](json& d) { d["pattern"]["Decay"].push_back(3); }),
     "pattern.Decay is not a list of 32 integers"},
    {"LaneNotAList", Edited([](json& d) { d["pattern"]["AM1"] = 5; }),
     "pattern.AM1 is not a list of 32 integers"},
    {"ToneOutOfRange", Edited([](json& d) { d["pattern"]["Tone"][3] = 40; }),
     "pattern.Tone[3] is 40, outside 0..24"},
    {"AttackBelowRange", Edited([](json& d) { d["pattern"]["Attack"][0] = 0; }),
     "pattern.Attack[0] is 0, outside 1..25"},
    {"HugeValue", Edited([](json& d) { d["pattern"]["Osc1"][1] = 18446744073709551615ull; }),
     "pattern.Osc1[1] is 18446744073709551615, outside 0..7"},
    {"NotAnInteger", Edited([](json& d) { d["pattern"]["Decay"][7] = 2.5; }),
     "pattern.Decay[7] is 2.5, not an integer"},
    {"StringValue", Edited([](json& d) { d["pattern"]["Osc2"][2] = "3"; }),
     "pattern.Osc2[2] is \"3\", not an integer"},
    {"StepsAList", Edited([](json& d) { d["steps"] = json::array({3}); }),
     "steps is [...], not an integer"},
    {"StepsZero", Edited([](json& d) { d["steps"] = 0; }), "steps is 0, outside 1..32"},
    {"SpeedTooSlow", Edited([](json& d) { d["speed_ms"] = 1601; }),
     "speed_ms is 1601, outside 1..1600"},
    {"FivePresets", Edited([](json& d) { d["presets"].erase(5); }),
     "presets is not a list of six entries"},
    {"PresetLaneOutOfRange", Edited([](json& d) { d["presets"][1]["pattern"]["VOL"][9] = 101; }),
     "presets[1].pattern.VOL[9] is 101, outside 0..100"},
    {"PresetSteps", Edited([](json& d) { d["presets"][4]["steps"] = 33; }),
     "presets[4].steps is 33, outside 1..32"},
    {"PresetNotAnObject", Edited([](json& d) { d["presets"][0] = 1; }),
     "presets[0] is 1, neither null nor a stored pattern"},
    {"KeyboardMissing", Edited([](json& d) { d["keyboard"].erase("Decay"); }),
     "keyboard.Decay is missing"},
    {"KeyboardOutOfRange", Edited([](json& d) { d["keyboard"]["Attack"] = 26; }),
     "keyboard.Attack is 26, outside 1..25"},
    {"KeyboardExtra", Edited([](json& d) { d["keyboard"]["Expand"] = 1000; }),
     "keyboard.Expand is not a keyboard slider"},
    // A number past a double's range is refused wherever it stands, even under a key that a
    // later version would add and this one skips.
    {"HugeNumberInAnIgnoredKey", Prefixed("\"swing\": 1e309, "),
     "the number 1e309 (byte 11) is too large"},
    {"HugeNegativeNumberInAnIgnoredKey", Prefixed("\"swing\": {\"depth\": -1e400}, "),
     "the number -1e400 (byte 21) is too large"},
    {"HugeLongIntegerInAnIgnoredKey", Prefixed("\"swing\": [" + std::string(400, '9') + "], "),
     "the number 999999999999999999999... (byte 12) is too large"},
    // The whole file is the document: nothing may follow it, not even after a NUL.
    {"NulAndGarbageAfterTheDocument",
     [] {
         std::string text = GoodText();
         // Padding to 8192 bytes puts the NUL at byte 8193, the position in the message. The good
         // text must stay shorter than this, as resize would otherwise cut it.
         text.resize(8192, ' ');
         // The length is given because a string built from the bare literal would end at its
         // leading NUL and add nothing: one NUL and seven letters make 8.
         return text + std::string("\0garbage", 8);
     },
     "not JSON (byte 8193)"},
    // A key given twice is refused rather than the last one winning unseen.
    {"FormatTwice", Prefixed("\"format\": \"x\", "), "format is given more than once"},
    {"LaneTwice", Replaced("\"VOL\": [", "\"VOL\": [0], \"VOL\": ["),
     "pattern.VOL is given more than once"},
    {"PresetStepsTwice", Replaced("{\"steps\": 8", "{\"steps\": 8, \"steps\": 8"),
     "presets[1].steps is given more than once"},
    {"TwiceInsideAnIgnoredKey", Prefixed("\"later\": [0, {\"b\": 1, \"b\": 2}], "),
     "later[1].b is given more than once"},
    {"OverOneMebibyte", [] { return GoodText() + std::string(1024 * 1024, ' '); },
     "the file is larger than 1 MiB"},
};

// Takes only the parameter interface, because the played synth is already a test fixture and
// TestWithParam would bring in a second Test base.
class RefusedFile : public PlayedSynth, public ::testing::WithParamInterface<BadFile> {};

TEST_P(RefusedFile, IsRefusedWithItsFaultAndChangesNothing) {
    Synth& synth = harness_.synth();
    const std::string path = dir_.path() + "/bad.gridlume";
    WriteText(path, GetParam().text());
    // The capture covers what a file holds and the untouched state covers the rest that is
    // compared, so a document applied in part before its fault was found would show.
    const PatternDocument before = CaptureDocument(synth);
    const UntouchedState untouched = Untouched(synth);

    const Result<PatternDocument> opened = OpenPatternFile(path, synth);
    EXPECT_FALSE(opened.ok());
    EXPECT_EQ(opened.why(), path + ": " + GetParam().fault);
    EXPECT_EQ(CaptureDocument(synth), before);
    EXPECT_EQ(Untouched(synth), untouched);
    // Counts clears, drawn segments and replaced traces, so even a redraw that ends in the same
    // picture fails.
    EXPECT_EQ(board_changes_, 0);
}

// GoogleTest accepts only unique names made of letters and digits here, so row names must follow
// that.
INSTANTIATE_TEST_SUITE_P(OneRowPerFault, RefusedFile, ::testing::ValuesIn(kBadFiles),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PatternFile, ReadsWhatALaterVersionAddsAtTheTopAndRefusesWhatIsNotThere) {
    TempDir dir;
    json later = json::parse(GoodText());
    // An unknown key is skipped only at the top level; inside the pattern, a preset or the
    // keyboard the table above expects a refusal.
    later["swing"] = 12;
    const std::string path = dir.path() + "/later.gridlume";
    WriteText(path, later.dump(2));
    const Result<PatternDocument> read = ReadPatternFile(path);
    ASSERT_TRUE(read.ok()) << read.why();
    EXPECT_EQ(*read, BusyDocument());

    EXPECT_EQ(ReadPatternFile(dir.path() + "/absent.gridlume").why(),
              dir.path() + "/absent.gridlume: No such file or directory");
    // Opening a folder for reading can succeed on Linux, so it needs a message of its own.
    EXPECT_EQ(ReadPatternFile(dir.path()).why(), dir.path() + ": is a folder, not a pattern file");
    // A pipe with no writer: refused at once rather than waited on.
    const std::string pipe = dir.path() + "/pipe.gridlume";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
    EXPECT_EQ(ReadPatternFile(pipe).why(), pipe + ": is not a regular file");
}

// Save failures, each injected where a real one would strike.
ssize_t WriteHalfThenFail(int fd, const void* data, std::size_t size) {
    // The flag flips on entry, so the first call writes half and the second fails. For 1000 bytes
    // the caller is told 500, has to come back for the rest and then gets ENOSPC, with a partly
    // written file behind it. After the failure the flag is back at its first state.
    static bool failing = false;
    failing = !failing;
    if (!failing) {
        errno = ENOSPC;
        return -1;
    }
    return ::write(fd, data, size / 2);
}
// Sets errno as the real call would, since the expected cause is the system's text for that code.
int FsyncFails(int) {
    errno = EIO;
    return -1;
}
// EXDEV is what rename reports across file systems. It strikes at the last step, when the new
// contents are already written and flushed.
int RenameFails(const char*, const char*) {
    errno = EXDEV;
    return -1;
}

// The calls are the write, flush and rename that the save uses, in that order.
struct FailedSave {
    const char* name;
    FileCalls calls;
    const char* cause;
};

// Each row swaps in one failing call and keeps the other two real, so the save gets as far as that
// step on a real file.
const FailedSave kFailedSaves[] = {
    {"DiskFullPartWay", {&WriteHalfThenFail, &::fsync, &::rename}, "No space left on device"},
    {"FlushFails", {&::write, &FsyncFails, &::rename}, "Input/output error"},
    {"RenameFails", {&::write, &::fsync, &RenameFails}, "Invalid cross-device link"},
};

class SaveThatFails : public ::testing::TestWithParam<FailedSave> {};

TEST_P(SaveThatFails, LeavesTheOldFileByteForByteAndNoTemporaryFile) {
    TempDir dir;
    const std::string path = dir.path() + "/song.gridlume";
    WriteText(path, GoodText());
    PatternDocument changed = BusyDocument();
    // Makes the new text differ from the old, so a save that went through after all would be
    // noticed.
    changed.speed_ms = 999;

    const Status saved = SavePatternFile(path, changed, GetParam().calls);
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.why(), "cannot save " + path + ": " + GetParam().cause);
    EXPECT_EQ(ReadFile(path), GoodText());
    // One entry means only the song is left, so the temporary file was removed.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              1);
}

INSTANTIATE_TEST_SUITE_P(Injected, SaveThatFails, ::testing::ValuesIn(kFailedSaves),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PatternFileSave, IntoAReadOnlyFolderFailsAndKeepsTheOldFile) {
    TempDir dir;
    const std::string folder = dir.path() + "/locked";
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    const std::string path = folder + "/song.gridlume";
    WriteText(path, GoodText());
    // Without write permission on the folder no entry can be made or replaced in it, even though
    // the song itself is writable by its owner.
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
    // Lets another user pass through the outer folder, so that the refusal comes from the locked
    // one.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);

    // The permission bits bind root only through another user, so the save runs as nobody.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child reports through its exit status, because a failed expectation in it would not
    // reach the parent. It leaves with _exit so that it does not run the exit handlers or flush
    // the buffers it shares in copy with the test program.
    if (child == 0) {
        // The group goes first, as a process that has given up root may no longer change it.
        // Status 3 tells a failed switch of user from status 1, a wrong save result. When not
        // started as root, the child keeps its own user.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
        const Status saved = SavePatternFile(path, PatternDocument{});
        const bool expected =
            !saved.ok() && saved.why() == "cannot save " + path + ": Permission denied";
        ::_exit(expected ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_EQ(ReadFile(path), GoodText());
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder),
                            std::filesystem::directory_iterator()),
              1);
    ::chmod(folder.c_str(), 0755);
}

TEST(PatternFileSave, ANewFileFollowsTheUmaskAndAReplacedOneKeepsItsPermissions) {
    TempDir dir;
    const std::string path = dir.path() + "/song.gridlume";
    // The umask belongs to the whole process, so it is set just for this save and put back at
    // once.
    const mode_t old_mask = ::umask(022);
    ASSERT_TRUE(SavePatternFile(path, BusyDocument()).ok());
    ::umask(old_mask);
    struct stat info = {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The mask drops the file type bits. A new file asks for 0666, and 0666 without 022 is 0644.
    EXPECT_EQ(info.st_mode & 07777, 0644u);
    // Neither mode is the 0644 of the new file above, so a replacement that simply got default
    // permissions would fail.
    for (const mode_t mode : {0600u, 0664u}) {
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
        ASSERT_TRUE(SavePatternFile(path, PatternDocument{}).ok());
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, mode);
    }
}

TEST(PatternFileSave, ThroughASymbolicLinkReplacesTheFileAndKeepsTheLink) {
    TempDir dir;
    const std::string file = dir.path() + "/song.gridlume";
    const std::string link = dir.path() + "/link.gridlume";
    WriteText(file, "old");
    // The target is relative, so it has to be resolved from the folder of the link and not from
    // the working directory.
    ASSERT_EQ(::symlink("song.gridlume", link.c_str()), 0);
    ASSERT_TRUE(SavePatternFile(link, BusyDocument()).ok());
    struct stat info = {};
    // lstat looks at the link itself. A rename onto the link's own name would have left a regular
    // file here.
    ASSERT_EQ(::lstat(link.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_EQ(ReadFile(file), GoodText());
}

TEST(PatternFileSave, ThroughALinkToAFileNotMadeYetCreatesThatFileAndKeepsTheLink) {
    TempDir dir;
    const std::string link = dir.path() + "/link.gridlume";
    // The target does not exist, so the save has to follow the link by its text. No opened file is
    // passed in, which is why creating the target is allowed here.
    ASSERT_EQ(::symlink("made.gridlume", link.c_str()), 0);
    ASSERT_TRUE(SavePatternFile(link, BusyDocument()).ok());
    struct stat info = {};
    ASSERT_EQ(::lstat(link.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_EQ(ReadFile(dir.path() + "/made.gridlume"), GoodText());
}

// What may have happened to the name of an opened file before it is saved again.
struct ChangeSinceOpened {
    const char* name;
    // Run in the folder that holds song.gridlume (the file opened), other.gridlume (someone
    // else's file) and link.gridlume (the name the file was opened by, a link to song.gridlume).
    std::function<void(const std::string& folder)> change;
    // Whether the save is expected to go through; if not, both the files and the remembered
    // identity must stay as they were.
    bool saved;
    const char* writes;  // the file a save may write, or empty
};

// The old link is removed first because symlink fails when the name already exists.
void Relink(const std::string& link, const char* to) {
    ASSERT_EQ(::unlink(link.c_str()), 0);
    ASSERT_EQ(::symlink(to, link.c_str()), 0);
}

const ChangeSinceOpened kChangesSinceOpened[] = {
    {"Nothing", [](const std::string&) {}, true, "song.gridlume"},
    {"LinkSwappedToAnotherFile",
     [](const std::string& folder) { Relink(folder + "/link.gridlume", "other.gridlume"); }, false,
     ""},
    {"AnotherFileRenamedOverIt",
     [](const std::string& folder) {
         // The link and the path it leads to stay the same, but another file now stands there, so
         // comparing names would not notice.
         ASSERT_EQ(
             ::rename((folder + "/other.gridlume").c_str(), (folder + "/song.gridlume").c_str()),
             0);
     },
     false, ""},
    {"LinkLeadingNowhere",
     [](const std::string& folder) { Relink(folder + "/link.gridlume", "gone.gridlume"); }, false,
     ""},
    // The same file under another link is still the file that was opened.
    {"LinkSwappedToTheSameFile",
     [](const std::string& folder) {
         // The added /./ gives the link a different text that still resolves to the same file, so
         // the check has to compare files and not paths.
         Relink(folder + "/link.gridlume", (folder + "/./song.gridlume").c_str());
     },
     true, "song.gridlume"},
};

class SaveOfAnOpenedFile : public ::testing::TestWithParam<ChangeSinceOpened> {};

TEST_P(SaveOfAnOpenedFile, WritesTheFileThatWasOpenedOrNothing) {
    TempDir dir;
    const std::string song = dir.path() + "/song.gridlume";
    const std::string other = dir.path() + "/other.gridlume";
    const std::string link = dir.path() + "/link.gridlume";
    WriteText(song, GoodText());
    WriteText(other, "someone else's");
    ASSERT_EQ(::symlink("song.gridlume", link.c_str()), 0);
    FileIdentity read;
    ASSERT_TRUE(ReadPatternFile(link, &read).ok());
    // Passed to the save in both directions: it says which file may be replaced and, after a
    // success, holds the identity of the one written.
    std::optional<FileIdentity> opened = read;

    GetParam().change(dir.path());
    // Recorded after the change, so it holds what the save itself finds. After the rename row only
    // the song is left, hence the check that a file exists.
    std::map<std::string, std::string> before;
    for (const std::string& name : {song, other}) {
        if (std::filesystem::exists(name)) before[name] = ReadFile(name);
    }
    PatternDocument changed = BusyDocument();
    changed.speed_ms = 999;
    const Status saved = SavePatternFile(link, changed, SystemFileCalls(), &opened);
    if (GetParam().saved) {
        ASSERT_TRUE(saved.ok()) << saved.why();
        const std::string written = dir.path() + "/" + GetParam().writes;
        EXPECT_EQ(ReadFile(written), SerializePatternDocument(changed));
        // The next save knows the file just written.
        EXPECT_EQ(opened, IdentityOf(written));
        // The same identity object is used again; a save that did not update it would leave this
        // one comparing against the file already replaced.
        EXPECT_TRUE(SavePatternFile(link, BusyDocument(), SystemFileCalls(), &opened).ok());
        for (const auto& [name, text] : before) {
            if (name != written) {
                EXPECT_EQ(ReadFile(name), text) << name;
            }
        }
    } else {
        ASSERT_FALSE(saved.ok());
        EXPECT_EQ(saved.why(), "cannot save " + link +
                                   ": it now leads to another file than the one opened; Save As "
                                   "can write there");
        // A refusal must not adopt the other file, or a second try would overwrite it.
        EXPECT_EQ(opened, read);
        for (const auto& [name, text] : before) EXPECT_EQ(ReadFile(name), text) << name;
        // Opposite of a first save through a link to a missing file: once a file has been opened
        // by this name, the target is not created.
        EXPECT_FALSE(std::filesystem::exists(dir.path() + "/gone.gridlume"));
    }
    struct stat info = {};
    ASSERT_EQ(::lstat(link.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    // Nothing left beside them: no temporary file.
    EXPECT_LE(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              3);
}

INSTANTIATE_TEST_SUITE_P(OneRowPerChange, SaveOfAnOpenedFile,
                         ::testing::ValuesIn(kChangesSinceOpened),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PatternFileSave, AnOpenedFileRemovedSinceIsSavedAnewUnderItsName) {
    TempDir dir;
    const std::string song = dir.path() + "/song.gridlume";
    WriteText(song, GoodText());
    FileIdentity read;
    ASSERT_TRUE(ReadPatternFile(song, &read).ok());
    std::optional<FileIdentity> opened = read;
    // Here the name itself is gone, not a link that leads elsewhere, so there is no other file to
    // protect and the save goes ahead.
    ASSERT_EQ(::unlink(song.c_str()), 0);
    ASSERT_TRUE(SavePatternFile(song, BusyDocument(), SystemFileCalls(), &opened).ok());
    EXPECT_EQ(ReadFile(song), GoodText());
    // The new file has an identity of its own, which must replace the removed one's for later
    // saves.
    EXPECT_EQ(opened, IdentityOf(song));
}

TEST(PatternFileSave, OntoAFolderOrAPipeSaysSoAndLeavesItAsItWas) {
    TempDir dir;
    EXPECT_EQ(SavePatternFile(dir.path(), BusyDocument()).why(),
              "cannot save " + dir.path() + ": it is a folder");
    const std::string pipe = dir.path() + "/pipe.gridlume";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
    EXPECT_EQ(SavePatternFile(pipe, BusyDocument()).why(),
              "cannot save " + pipe + ": it is not a regular file");
    struct stat info = {};
    ASSERT_EQ(::stat(pipe.c_str(), &info), 0);
    // Replacing by rename would have put a regular file under this name, so the type is checked as
    // well as the message.
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

}  // namespace
}  // namespace gridlume::testing
