// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/log/log.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace gridlume::testing {

inline constexpr const char* kGridlumeUri = "https://www.gridlume.example.org/lv2/gridlume-synth";
inline constexpr const char* kGridlumeEditsUri =
    "https://www.gridlume.example.org/lv2/gridlume-synth#Edits";
inline constexpr const char* kGridlumeMessagesUri =
    "https://www.gridlume.example.org/lv2/gridlume-synth#messages";
inline constexpr const char* kGridlumeDocumentUri =
    "https://www.gridlume.example.org/lv2/gridlume-synth#document";

// The plugin's control ports by symbol, with their index in the bundle's TTL.
struct ControlPort {
    const char* symbol;
    std::uint32_t index;
};

// A lilv world that has loaded what LV2_PATH names, with one URID map for every instance made
// from it. Built once per test program.
class Lv2World {
  public:
    Lv2World();
    ~Lv2World();
    Lv2World(const Lv2World&) = delete;
    Lv2World& operator=(const Lv2World&) = delete;

    LilvWorld* world() { return world_; }
    const LilvPlugin* plugin() const { return plugin_; }
    LV2_URID Map(const char* uri);
    const char* Unmap(LV2_URID urid);
    LV2_URID_Map* map() { return &map_; }
    LV2_URID_Unmap* unmap() { return &unmap_; }

  private:
    LilvWorld* world_ = nullptr;
    const LilvPlugin* plugin_ = nullptr;
    std::mutex mutex_;
    std::map<std::string, LV2_URID> ids_;
    std::vector<std::string> uris_;
    LV2_URID_Map map_{};
    LV2_URID_Unmap unmap_{};
};

// One event for the plugin's control input, at a frame of the next block.
struct HostEvent {
    std::uint32_t frame;
    std::vector<std::uint8_t> atom;  // a whole LV2_Atom: header and body
};

// A host of one instance, frame-exact and single-threaded: its worker runs between blocks,
// requests first, then responses, so a file asked for in one block is applied at the start of
// the next. Everything the instance does inside Run is done with buffers made beforehand, so a
// test may count allocations around it.
class Lv2Host {
  public:
    Lv2Host(Lv2World& world, double rate, std::uint32_t max_block = 4096);
    ~Lv2Host();
    Lv2Host(const Lv2Host&) = delete;
    Lv2Host& operator=(const Lv2Host&) = delete;

    bool ok() const { return instance_ != nullptr; }
    LilvInstance* instance() { return instance_; }
    void Activate();
    void Deactivate();

    void SetControl(const char* symbol, float value);
    float Control(const char* symbol) const;

    // Runs one block of `frames` with these events and returns its samples.
    std::vector<float> Run(std::uint32_t frames, const std::vector<HostEvent>& events = {});
    // Run in three parts, for a test that calls run() on a thread of its own: the input and
    // output buffers made ready, the plugin's run() alone, and the output read and the worker
    // run.
    void Prepare(std::uint32_t frames, const std::vector<HostEvent>& events);
    void RunPrepared(std::uint32_t frames);
    std::vector<float> Finish(std::uint32_t frames);
    // Runs the worker's requests and responses queued by the last block.
    void RunWorker();
    // Renders `frames` in blocks of `block`, no events.
    std::vector<float> Play(std::size_t frames, std::uint32_t block = 256);

    // Lines the plugin logged, in order.
    const std::vector<std::string>& log() const { return log_; }
    // The patch:Set paths the plugin announced on its notify port.
    const std::vector<std::string>& announced_files() const { return announced_; }

    // Events, as atoms.
    HostEvent Midi(std::uint32_t frame, std::uint8_t status, std::uint8_t note,
                   std::uint8_t velocity);
    HostEvent Position(std::uint32_t frame, double bar, double bar_beat, double bpm, double speed,
                       double beats_per_bar = 4);
    HostEvent SetPatternFile(std::uint32_t frame, const std::string& path);
    HostEvent GetPatternFile(std::uint32_t frame);
    // The plugin's window's edits, packed messages as its window library sends them; and the
    // window's request for the whole document.
    HostEvent Edits(std::uint32_t frame, const std::vector<std::uint64_t>& words);
    HostEvent GetDocument(std::uint32_t frame);
    // The packed messages an atom of the notify port carries to the window; empty for any other.
    std::vector<std::uint64_t> EditsIn(const LV2_Atom& atom);

    // Restores a document as a state of one property would, through the plugin's own state
    // interface: `text` under the document key, with the given type (atom:String when 0).
    int RestoreDocument(const std::string& text, std::uint32_t type = 0);

    // The document the plugin's own state interface saves now, as a host's thread would ask for
    // it while another runs the plugin; empty when it stored none.
    std::string SaveDocument();

    // lilv_state round trip: the instance's state now, and a restore of one.
    LilvState* SaveState();
    void RestoreState(const LilvState* state);

    // Whether the last block's run() asked the worker for anything.
    bool worker_pending() const { return request_count_ > 0 || response_count_ > 0; }

    static const std::vector<ControlPort>& Controls();

    // Shown every event of the notify port after each block, as a host hands them to a UI.
    std::function<void(const LV2_Atom&)> notify_observer;
    // Told just before the plugin's run() starts (true) and just after it returns (false).
    std::function<void(bool)> run_observer;

  private:
    struct Message {
        std::uint32_t size = 0;
        std::array<std::uint8_t, 8192> bytes{};
    };
    static LV2_Worker_Status Schedule(LV2_Worker_Schedule_Handle handle, std::uint32_t size,
                                      const void* data);
    static LV2_Worker_Status Respond(LV2_Worker_Respond_Handle handle, std::uint32_t size,
                                     const void* data);
    static int Printf(LV2_Log_Handle handle, LV2_URID type, const char* format, ...);
    static int VPrintf(LV2_Log_Handle handle, LV2_URID type, const char* format, va_list args);
    static const void* PortValue(const char* symbol, void* self, std::uint32_t* size,
                                 std::uint32_t* type);
    static void SetPortValue(const char* symbol, void* self, const void* value, std::uint32_t size,
                             std::uint32_t type);
    // An atom object of `type` in a buffer of `capacity` bytes, its keys forged by `body`.
    template <typename Body>
    HostEvent ForgedObject(std::uint32_t frame, std::size_t capacity, LV2_URID type, Body body);
    void ReadNotify();

    Lv2World& world_;
    std::uint32_t max_block_;
    LilvInstance* instance_ = nullptr;
    const LV2_Worker_Interface* worker_ = nullptr;
    bool active_ = false;

    std::array<float, 32> controls_{};
    std::vector<float> out_;
    std::vector<std::uint8_t> control_in_;
    std::vector<std::uint8_t> notify_;

    std::array<Message, 16> requests_{};
    std::size_t request_count_ = 0;
    std::array<Message, 16> responses_{};
    std::size_t response_count_ = 0;

    LV2_Worker_Schedule schedule_{};
    LV2_Log_Log log_feature_{};
    std::vector<std::string> log_;
    std::vector<std::string> announced_;
    LV2_Feature map_feature_{};
    LV2_Feature unmap_feature_{};
    LV2_Feature schedule_feature_{};
    LV2_Feature log_feature_entry_{};
    std::array<const LV2_Feature*, 5> features_{};
    LV2_Atom_Forge forge_{};
};

// Mono 16-bit samples of a float block, as the engine made them (float = int16 / 32768).
std::vector<std::int16_t> ToSamples(const std::vector<float>& block);

}  // namespace gridlume::testing
