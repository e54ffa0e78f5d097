// SPDX-License-Identifier: GPL-3.0-or-later
// What a user or a packager gets: `cmake --install` into a scratch DESTDIR, the desktop and
// AppStream validators on what it installed, and the Debian package from `cpack -G DEB`
// unpacked into a throwaway root and run from there.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "processes.h"

namespace gridlume::testing {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;

constexpr seconds kToolBound{300};
const std::string kVersionLine = std::string("Gridlume Synth ") + GRIDLUME_VERSION;

bool Installed(const std::string& tool) {
    return RunCommand({"sh", "-c", "command -v " + tool}).status == 0;
}

// The width and height a PNG's header gives, or 0 x 0 for anything that is not a PNG.
std::array<std::uint32_t, 2> PngSize(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::array<unsigned char, 24> head{};
    in.read(reinterpret_cast<char*>(head.data()), head.size());
    const unsigned char signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (!in || !std::equal(std::begin(signature), std::end(signature), head.begin())) {
        return {0, 0};
    }
    const auto big_endian = [&head](int at) {
        return std::uint32_t{head[at]} << 24 | std::uint32_t{head[at + 1]} << 16 |
               std::uint32_t{head[at + 2]} << 8 | std::uint32_t{head[at + 3]};
    };
    return {big_endian(16), big_endian(20)};
}

struct ExpectedFile {
    const char* path;  // under the prefix
    std::uint32_t png_size = 0;
};

const ExpectedFile kInstalled[] = {
    {"bin/gridlume"},
    {"share/applications/gridlume.desktop"},
    {"share/mime/packages/gridlume.xml"},
    {"share/gridlume/examples/bass-line-rests.gridlume"},
    {"share/gridlume/examples/melody-held-notes.gridlume"},
    {"share/gridlume/examples/modulation-sweep.gridlume"},
    {"share/gridlume/examples/noise-drums.gridlume"},
    {"share/gridlume/examples/six-slots.gridlume"},
    {"share/icons/hicolor/scalable/apps/gridlume.svg"},
    {"share/icons/hicolor/48x48/apps/gridlume.png", 48},
    {"share/icons/hicolor/256x256/apps/gridlume.png", 256},
    {"share/metainfo/org.example.GridlumeSynth.metainfo.xml"},
    {"share/man/man1/gridlume.1.gz"},
    {"share/doc/gridlume/LICENSE"},
    {"share/doc/gridlume/copyright"},
    {"share/doc/gridlume/changelog.Debian.gz"},
    {"lib/lv2/gridlume.lv2/gridlume.so"},
    {"lib/lv2/gridlume.lv2/gridlume_ui.so"},
    {"lib/lv2/gridlume.lv2/manifest.ttl"},
    {"lib/lv2/gridlume.lv2/gridlume.ttl"},
    {"lib/lv2/gridlume.lv2/presets.ttl"},
};

// One `cmake --install` for every test of the suite; installing is what is slow.
class Installation : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        destdir_ = new TempDir;
        install_ = RunCommand({CMAKE_COMMAND, "--install", GRIDLUME_BUILD_DIR},
                              {"DESTDIR=" + destdir_->path()}, kToolBound);
    }
    static void TearDownTestSuite() {
        delete destdir_;
        destdir_ = nullptr;
    }
    void SetUp() override { ASSERT_EQ(install_.status, 0) << install_.output; }

    static fs::path Prefixed(const std::string& path) {
        return fs::path(destdir_->path()) / "usr/local" / path;
    }

    static TempDir* destdir_;
    static CommandResult install_;
};

TempDir* Installation::destdir_ = nullptr;
CommandResult Installation::install_;

TEST_F(Installation, PutsEveryFileUnderTheDefaultPrefix) {
    std::vector<std::string> expected;
    for (const ExpectedFile& file : kInstalled) {
        const fs::path path = Prefixed(file.path);
        expected.push_back(path.string());
        ASSERT_TRUE(fs::is_regular_file(path)) << file.path << " is missing:\n" << install_.output;
        EXPECT_GT(fs::file_size(path), 0u) << file.path;
        if (file.png_size != 0) {
            EXPECT_EQ(PngSize(path), (std::array{file.png_size, file.png_size})) << file.path;
        }
    }
    // Nothing else: a stray test program or library in a user's /usr/local is a fault too.
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(destdir_->path())) {
        if (entry.is_regular_file()) found.push_back(entry.path().string());
    }
    std::sort(expected.begin(), expected.end());
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, expected);
    const CommandResult version = RunCommand({Prefixed("bin/gridlume").string(), "--version"});
    EXPECT_EQ(version.output, kVersionLine + "\n");
}

// The value of `key` in the [Desktop Entry] group, or "" when it has none.
std::string DesktopEntryValue(const std::string& text, const std::string& key) {
    std::istringstream lines(text);
    bool in_entry = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with('[')) in_entry = line == "[Desktop Entry]";
        if (in_entry && line.starts_with(key + "=")) return line.substr(key.size() + 1);
    }
    return {};
}

// What a menu does with the entry: it starts the program its Exec names, found on the PATH of
// the prefix, and draws the icon its Icon names from the hicolor theme at the sizes a menu
// asks for. A renamed program or icon would leave an entry that starts nothing or shows none.
TEST_F(Installation, TheMenuEntryFindsItsProgramAndItsIcon) {
    const std::string entry = ReadFile(Prefixed("share/applications/gridlume.desktop").string());
    const std::string exec = DesktopEntryValue(entry, "Exec");
    const std::string program = exec.substr(0, exec.find(' '));
    ASSERT_FALSE(program.empty()) << entry;
    EXPECT_EQ(program.find('/'), std::string::npos) << "Exec should name the program, not a path";
    EXPECT_TRUE(fs::is_regular_file(Prefixed("bin/" + program))) << exec;

    // Where a menu files it: among the sound and video programs, under audio, MIDI and music.
    EXPECT_EQ(DesktopEntryValue(entry, "Categories"), "AudioVideo;Audio;Midi;Music;");

    const std::string icon = DesktopEntryValue(entry, "Icon");
    ASSERT_FALSE(icon.empty()) << entry;
    for (const char* file : {"scalable/apps/{}.svg", "48x48/apps/{}.png", "256x256/apps/{}.png"}) {
        std::string path = file;
        path.replace(path.find("{}"), 2, icon);
        EXPECT_TRUE(fs::is_regular_file(Prefixed("share/icons/hicolor/" + path))) << path;
    }

    // The software centre finds the entry through the metadata's launchable, and the program
    // through its binary.
    const std::string metainfo =
        ReadFile(Prefixed("share/metainfo/org.example.GridlumeSynth.metainfo.xml").string());
    EXPECT_NE(metainfo.find("<launchable type=\"desktop-id\">gridlume.desktop</launchable>"),
              std::string::npos);
    EXPECT_NE(metainfo.find("<binary>" + program + "</binary>"), std::string::npos);
}

// What a file manager asks: the installed type and desktop entry, in a data folder of their own
// and nothing else, make a pattern file application/x-gridlume by its name and, without the
// name's suffix, by its format line; and the program is the one to open it with.
TEST_F(Installation, APatternFileIsOfItsOwnTypeAndOpensWithTheProgram) {
    for (const char* tool :
         {"xdg-mime", "update-mime-database", "update-desktop-database", "mimetype"}) {
        if (!Installed(tool)) GTEST_SKIP() << tool << " is not installed";
    }
    TempDir data;
    TempDir system_data;  // XDG_DATA_DIRS too, so that the system's own database cannot answer
    fs::create_directories(data.path() + "/mime/packages");
    fs::create_directories(data.path() + "/applications");
    fs::copy_file(Prefixed("share/mime/packages/gridlume.xml"),
                  data.path() + "/mime/packages/gridlume.xml");
    fs::copy_file(Prefixed("share/applications/gridlume.desktop"),
                  data.path() + "/applications/gridlume.desktop");
    ASSERT_EQ(RunCommand({"update-mime-database", data.path() + "/mime"}).status, 0);
    ASSERT_EQ(RunCommand({"update-desktop-database", data.path() + "/applications"}).status, 0);
    const std::vector<std::string> env = {"XDG_DATA_HOME=" + data.path(),
                                          "XDG_DATA_DIRS=" + system_data.path(),
                                          "XDG_CONFIG_HOME=" + data.path() + "/config",
                                          "XDG_CURRENT_DESKTOP",
                                          "DESKTOP_SESSION",
                                          "KDE_FULL_SESSION",
                                          "GNOME_DESKTOP_SESSION_ID"};

    TempDir files;
    const std::string example = Prefixed("share/gridlume/examples/six-slots.gridlume").string();
    const std::string named = files.path() + "/song.gridlume";
    const std::string unnamed = files.path() + "/song";
    fs::copy_file(example, named);
    fs::copy_file(example, unnamed);
    for (const std::string& file : {named, unnamed}) {
        const CommandResult type = RunCommand({"xdg-mime", "query", "filetype", file}, env);
        EXPECT_EQ(type.status, 0) << file;
        EXPECT_EQ(type.output, "application/x-gridlume\n") << file;
    }
    const CommandResult other = RunCommand(
        {"sh", "-c", "printf '{\"format\": \"other\"}' > \"$0\" && xdg-mime query filetype \"$0\"",
         files.path() + "/other"},
        env);
    EXPECT_NE(other.output, "application/x-gridlume\n") << "any JSON would pass for a pattern";
    const CommandResult opener =
        RunCommand({"xdg-mime", "query", "default", "application/x-gridlume"}, env);
    EXPECT_EQ(opener.output, "gridlume.desktop\n");
}

struct Validator {
    const char* tool;
    std::vector<std::string> argv;  // "{}" stands for the installed file
    const char* file;
};

const Validator kValidators[] = {
    {"desktop-file-validate",
     {"desktop-file-validate", "{}"},
     "share/applications/gridlume.desktop"},
    {"appstreamcli",
     {"appstreamcli", "validate", "--no-net", "{}"},
     "share/metainfo/org.example.GridlumeSynth.metainfo.xml"},
    // -ww turns on every warning, and -z throws the page away: any output is a fault in it.
    {"groff",
     {"sh", "-c", "zcat \"$0\" | groff -man -Tutf8 -ww -z 2>&1 && test -s \"$0\"", "{}"},
     "share/man/man1/gridlume.1.gz"},
};

// gtest names the case by its row, not its bytes.
void PrintTo(const Validator& v, std::ostream* out) {
    *out << v.tool;
}

class InstalledFile : public Installation, public ::testing::WithParamInterface<Validator> {};

TEST_P(InstalledFile, PassesItsValidator) {
    const Validator& v = GetParam();
    // The test command installs every validator, so in CI this never skips.
    if (!Installed(v.tool)) GTEST_SKIP() << v.tool << " is not installed";
    std::vector<std::string> argv = v.argv;
    for (std::string& word : argv) {
        if (word == "{}") word = Prefixed(v.file).string();
    }
    const CommandResult result = RunCommand(argv, {}, kToolBound);
    EXPECT_EQ(result.status, 0) << result.output;
    if (std::string(v.tool) == "groff") {
        EXPECT_EQ(result.output, "");
    }
}

INSTANTIATE_TEST_SUITE_P(Validators, InstalledFile, ::testing::ValuesIn(kValidators),
                         [](const auto& info) {
                             std::string name = info.param.tool;
                             std::erase(name, '-');
                             return name;
                         });

// The files the build makes for an install, under the build folder; the rest come from the
// source tree or from configuring.
const char* const kBuiltForInstall[] = {
    "ui/gridlume",
    "data/icons/48x48/gridlume.png",
    "data/icons/256x256/gridlume.png",
    "adapters/command_line/gridlume.1.gz",
    "data/changelog.Debian.gz",
    "lv2/gridlume.lv2/gridlume.so",
    "lv2/gridlume.lv2/gridlume_ui.so",
};

// A tree configured as the README's install steps do it, and not built: what a user has who
// built only the program, or nothing at all.
class UnbuiltTree : public ::testing::Test {
  protected:
    void SetUp() override {
        const CommandResult configured =
            RunCommand({CMAKE_COMMAND, "-S", GRIDLUME_SOURCE_DIR, "-B", build_.path(), "-G",
                        "Ninja", "-DCMAKE_BUILD_TYPE=Release", "-DGRIDLUME_BUILD_TESTS=OFF",
                        "-DGRIDLUME_BUILD_BENCH=OFF"},
                       {}, kToolBound);
        ASSERT_EQ(configured.status, 0) << configured.output;
    }

    TempDir build_;
};

TEST_F(UnbuiltTree, AnInstallNamesEveryMissingFileAndCopiesNothing) {
    TempDir destdir;
    const CommandResult install = RunCommand({CMAKE_COMMAND, "--install", build_.path()},
                                             {"DESTDIR=" + destdir.path()}, kToolBound);
    EXPECT_NE(install.status, 0) << install.output;
    // CMake wraps the message at any space; the names themselves have none.
    std::string message = install.output;
    std::replace(message.begin(), message.end(), '\n', ' ');
    EXPECT_NE(message.find("Nothing was installed"), std::string::npos) << install.output;
    for (const char* built : kBuiltForInstall) {
        EXPECT_NE(message.find(build_.path() + "/" + built), std::string::npos)
            << built << " is not named:\n"
            << install.output;
    }
    EXPECT_TRUE(fs::is_empty(destdir.path())) << "an install that stopped copied files first";
}

// What `cmake --build` builds with no target is everything the install copies, so that the
// README's three steps, or scripts/run.sh followed by an install, never stop halfway.
TEST_F(UnbuiltTree, TheDefaultTargetBuildsEveryFileTheInstallNeeds) {
    const CommandResult graph = RunCommand({"ninja", "-C", build_.path(), "-t", "graph", "all"});
    ASSERT_EQ(graph.status, 0) << graph.output;
    for (const char* built : kBuiltForInstall) {
        EXPECT_NE(graph.output.find("[label=\"" + std::string(built) + "\"]"), std::string::npos)
            << built << " is not made by the default target";
    }
}

// The whole road a Debian user takes: the package builds, lintian finds no error in it, its
// dependencies come from the libraries the program really links, and the program it installs
// runs.
TEST(DebianPackage, BuildsPassesLintianAndRunsFromAThrowawayRoot) {
    for (const char* tool : {"dpkg-deb", "dpkg-shlibdeps"}) {
        if (!Installed(tool)) GTEST_SKIP() << tool << " is not installed";
    }
    TempDir work;
    const CommandResult packed =
        RunCommand({CPACK_COMMAND, "-G", "DEB", "--config", GRIDLUME_BUILD_DIR "/CPackConfig.cmake",
                    "-B", work.path()},
                   {}, kToolBound);
    ASSERT_EQ(packed.status, 0) << packed.output;
    const std::string deb = work.path() + "/gridlume_" + GRIDLUME_VERSION + "-1_amd64.deb";
    ASSERT_TRUE(fs::is_regular_file(deb)) << packed.output;

    const CommandResult depends = RunCommand({"dpkg-deb", "--field", deb, "Depends"});
    for (const char* library : {"libc6", "libqt6widgets6", "libsdl2-2.0-0", "libasound2"}) {
        EXPECT_NE(depends.output.find(library), std::string::npos) << depends.output;
    }

    if (Installed("lintian")) {
        const CommandResult lint =
            RunCommand({"lintian", "--fail-on", "error", deb}, {}, kToolBound);
        EXPECT_EQ(lint.status, 0) << lint.output;
        // The first line counts as much as any other.
        EXPECT_EQ(("\n" + lint.output).find("\nE: "), std::string::npos) << lint.output;
    } else {
        ADD_FAILURE() << "lintian is not installed; scripts/install-deps.sh --test installs it";
    }

    const std::string root = work.path() + "/root";
    const CommandResult unpacked = RunCommand({"dpkg", "-x", deb, root});
    ASSERT_EQ(unpacked.status, 0) << unpacked.output;
    const CommandResult version = RunCommand({root + "/usr/bin/gridlume", "--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.output, kVersionLine + "\n");
    EXPECT_TRUE(fs::is_regular_file(root + "/usr/share/man/man1/gridlume.1.gz"));
    // The instrument's bundle, where hosts look for it, and loadable from there.
    const std::string bundle = root + "/usr/lib/lv2/gridlume.lv2";
    for (const char* file :
         {"manifest.ttl", "gridlume.ttl", "presets.ttl", "gridlume.so", "gridlume_ui.so"}) {
        EXPECT_TRUE(fs::is_regular_file(bundle + "/" + file)) << file;
    }
    if (Installed("lv2info")) {
        const CommandResult info =
            RunCommand({"lv2info", "https://www.gridlume.example.org/lv2/gridlume-synth"},
                       {"LV2_PATH=" + root + "/usr/lib/lv2:/usr/lib/lv2"});
        EXPECT_EQ(info.status, 0) << info.output;
        EXPECT_NE(info.output.find("Binary:            file://" + bundle + "/gridlume.so"),
                  std::string::npos)
            << info.output;
        EXPECT_NE(info.output.find("Melody held notes"), std::string::npos) << info.output;
    }
}

}  // namespace
}  // namespace gridlume::testing
