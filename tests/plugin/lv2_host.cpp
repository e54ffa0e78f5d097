// SPDX-License-Identifier: GPL-3.0-or-later
#include "lv2_host.h"

#include <lv2/atom/util.h>
#include <lv2/midi/midi.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/time/time.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace gridlume::testing {

namespace {

// These numbers and the 3 to 16 in Controls() must match the plugin's own port order, since ports
// are connected by index alone.
constexpr std::uint32_t kControlIn = 0;
constexpr std::uint32_t kNotify = 1;
constexpr std::uint32_t kOut = 2;
constexpr std::size_t kAtomBufferBytes = 64 * 1024;

}  // namespace

// Loads every bundle lilv finds, then looks the plugin up by its URI. plugin_ stays null when no
// bundle holds it, which the host's constructor checks. The two feature structs carry this
// object's address, so it must not move while a plugin uses them.
Lv2World::Lv2World() {
    world_ = lilv_world_new();
    lilv_world_load_all(world_);
    LilvNode* uri = lilv_new_uri(world_, kGridlumeUri);
    plugin_ = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world_), uri);
    lilv_node_free(uri);
    map_.handle = this;
    // A lambda without captures converts to the C function pointer LV2 wants; the object comes
    // back through the handle.
    map_.map = [](LV2_URID_Map_Handle self, const char* text) {
        return static_cast<Lv2World*>(self)->Map(text);
    };
    unmap_.handle = this;
    unmap_.unmap = [](LV2_URID_Unmap_Handle self, LV2_URID urid) {
        return static_cast<Lv2World*>(self)->Unmap(urid);
    };
}

// plugin_ belongs to the lilv world and goes with it, so a host made from this world must be
// destroyed first.
Lv2World::~Lv2World() {
    lilv_world_free(world_);
}

// Ids count from 1, because 0 means no id in LV2: the first URI gets 1 and sits at uris_[0], the
// next gets 2. A URI seen before keeps its id. The lock lets a state be saved on one thread while
// another runs the plugin.
LV2_URID Lv2World::Map(const char* uri) {
    std::lock_guard lock(mutex_);
    auto [it, added] = ids_.try_emplace(uri, static_cast<LV2_URID>(uris_.size() + 1));
    if (added) uris_.emplace_back(uri);
    return it->second;
}

// The reverse of Map: id 1 reads uris_[0], while 0 or an id not yet given out yields null. The
// pointer leads into uris_ itself and is used after the lock is released, so a stored string must
// stay where it is.
const char* Lv2World::Unmap(LV2_URID urid) {
    std::lock_guard lock(mutex_);
    if (urid == 0 || urid > uris_.size()) return nullptr;
    return uris_[urid - 1].c_str();
}

// The one table from symbol to port index. The constructor connects what is listed here, and the
// symbol lookups search it, so a new control port needs an entry before a test can reach it.
const std::vector<ControlPort>& Lv2Host::Controls() {
    static const std::vector<ControlPort> controls = {
        {"osc1", 3},  {"osc2", 4},         {"am1", 5},        {"am2", 6},    {"fm", 7},
        {"vol", 8},   {"decay", 9},        {"attack", 10},    {"steps", 11}, {"speed", 12},
        {"sync", 13}, {"step_length", 14}, {"midi_base", 15}, {"play", 16},
    };
    return controls;
}

// Returns early when the plugin is missing or will not instantiate, leaving no instance; the
// destructor checks for that. The features and ports hold addresses of members, so a host has to
// stay in place for as long as its instance lives.
Lv2Host::Lv2Host(Lv2World& world, double rate, std::uint32_t max_block)
    : world_(world),
      max_block_(max_block),
      out_(max_block),
      control_in_(kAtomBufferBytes),
      notify_(kAtomBufferBytes) {
    if (world_.plugin() == nullptr) return;
    schedule_.handle = this;
    schedule_.schedule_work = Schedule;
    log_feature_.handle = this;
    log_feature_.printf = Printf;
    log_feature_.vprintf = VPrintf;
    map_feature_ = {LV2_URID__map, world_.map()};
    unmap_feature_ = {LV2_URID__unmap, world_.unmap()};
    schedule_feature_ = {LV2_WORKER__schedule, &schedule_};
    log_feature_entry_ = {LV2_LOG__log, &log_feature_};
    // LV2 reads this array up to the null entry. It is kept as a member because saving and
    // restoring state pass it again.
    features_ = {&map_feature_, &unmap_feature_, &schedule_feature_, &log_feature_entry_, nullptr};
    lv2_atom_forge_init(&forge_, world_.map());

    instance_ = lilv_plugin_instantiate(world_.plugin(), rate, features_.data());
    if (instance_ == nullptr) return;
    // Null when the plugin offers no worker; RunWorker then does nothing.
    worker_ = static_cast<const LV2_Worker_Interface*>(
        lilv_instance_get_extension_data(instance_, LV2_WORKER__interface));
    // Every control port starts at its default, as a host sets them.
    const std::uint32_t ports = lilv_plugin_get_num_ports(world_.plugin());
    // lilv writes one default per port, audio and atom ports included, so the array is sized by
    // the port count and not by Controls().
    std::vector<float> defaults(ports, NAN);
    lilv_plugin_get_port_ranges_float(world_.plugin(), nullptr, nullptr, defaults.data());
    for (const ControlPort& port : Controls()) {
        controls_[port.index] = defaults[port.index];
        // The plugin keeps this address and reads the value through it, so SetControl has only to
        // write the float for the next run to see it.
        lilv_instance_connect_port(instance_, port.index, &controls_[port.index]);
    }
    lilv_instance_connect_port(instance_, kControlIn, control_in_.data());
    lilv_instance_connect_port(instance_, kNotify, notify_.data());
    lilv_instance_connect_port(instance_, kOut, out_.data());
}

// LV2 wants an active instance deactivated before it is freed; active_ remembers whether a test
// has already done so.
Lv2Host::~Lv2Host() {
    if (instance_ == nullptr) return;
    if (active_) lilv_instance_deactivate(instance_);
    lilv_instance_free(instance_);
}

void Lv2Host::Activate() {
    lilv_instance_activate(instance_);
    active_ = true;
}

void Lv2Host::Deactivate() {
    lilv_instance_deactivate(instance_);
    active_ = false;
}

// Takes effect at the next run and does not clamp, so a test can send values outside a port's
// range. An unknown symbol throws, so a misspelt name cannot pass unnoticed.
void Lv2Host::SetControl(const char* symbol, float value) {
    for (const ControlPort& port : Controls()) {
        if (std::strcmp(port.symbol, symbol) == 0) {
            controls_[port.index] = value;
            return;
        }
    }
    throw std::invalid_argument(std::string("no control port ") + symbol);
}

float Lv2Host::Control(const char* symbol) const {
    for (const ControlPort& port : Controls()) {
        if (std::strcmp(port.symbol, symbol) == 0) return controls_[port.index];
    }
    throw std::invalid_argument(std::string("no control port ") + symbol);
}

// One whole block. The observer brackets RunPrepared alone, so what the host allocates while
// building the input or copying the output is not counted against the plugin.
std::vector<float> Lv2Host::Run(std::uint32_t frames, const std::vector<HostEvent>& events) {
    Prepare(frames, events);
    if (run_observer) run_observer(true);
    RunPrepared(frames);
    if (run_observer) run_observer(false);
    return Finish(frames);
}

// Must come before each RunPrepared: it rewrites the input sequence and also resets the output
// one, which the previous run has overwritten.
void Lv2Host::Prepare(std::uint32_t frames, const std::vector<HostEvent>& events) {
    // out_ holds max_block_ samples, and the plugin would write past its end in a longer block.
    if (frames > max_block_) throw std::invalid_argument("block longer than the host's");
    // The input sequence, events in frame order.
    lv2_atom_forge_set_buffer(&forge_, control_in_.data(), control_in_.size());
    LV2_Atom_Forge_Frame sequence{};
    // Unit 0 means the time stamps are audio frames. Nothing here sorts the events, so the caller
    // must pass them in order.
    lv2_atom_forge_sequence_head(&forge_, &sequence, 0);
    for (const HostEvent& event : events) {
        lv2_atom_forge_frame_time(&forge_, event.frame);
        // The event already holds its atom header, so it is copied as it is. The forge pads it to
        // 8 bytes: a MIDI event of 8 + 3 = 11 bytes takes up 16.
        lv2_atom_forge_write(&forge_, event.atom.data(),
                             static_cast<std::uint32_t>(event.atom.size()));
    }
    lv2_atom_forge_pop(&forge_, &sequence);
    // The output sequence's size is its capacity until the plugin writes it.
    auto* notify = reinterpret_cast<LV2_Atom_Sequence*>(notify_.data());
    // Type 0 marks the buffer as unwritten, so ReadNotify skips it if the plugin leaves it alone.
    notify->atom.type = 0;
    // The capacity leaves out the atom's own header: 65536 - 8 = 65528 bytes.
    notify->atom.size = static_cast<std::uint32_t>(notify_.size() - sizeof(LV2_Atom));
}

// Nothing but the plugin's run(), so that a test can call it on a restricted thread while Prepare
// and Finish stay on another. The caller must hand the buffers over between the two.
void Lv2Host::RunPrepared(std::uint32_t frames) {
    lilv_instance_run(instance_, frames);
}

// The block is copied out before the worker runs. What the worker answers reaches the plugin after
// this block, so it can be heard in the next one at the earliest.
std::vector<float> Lv2Host::Finish(std::uint32_t frames) {
    ReadNotify();
    std::vector<float> block(out_.begin(), out_.begin() + frames);
    RunWorker();
    return block;
}

// Plays the part of the host's worker thread, but in step with the blocks: all queued work first,
// then all the answers, so a test gets the same order each time.
void Lv2Host::RunWorker() {
    if (worker_ == nullptr) return;
    const std::size_t requests = request_count_;
    request_count_ = 0;
    for (std::size_t i = 0; i < requests; ++i) {
        worker_->work(lilv_instance_get_handle(instance_), Respond, this, requests_[i].size,
                      requests_[i].bytes.data());
    }
    // The work() calls above filled this queue through Respond. Both counts are cleared before
    // their loops, so a request scheduled from work_response starts at slot 0 and waits for the
    // next Finish.
    const std::size_t responses = response_count_;
    response_count_ = 0;
    for (std::size_t i = 0; i < responses; ++i) {
        worker_->work_response(lilv_instance_get_handle(instance_), responses_[i].size,
                               responses_[i].bytes.data());
    }
    // end_run is optional in LV2. It is called even when there were no answers.
    if (worker_->end_run != nullptr) worker_->end_run(lilv_instance_get_handle(instance_));
}

// Runs without events, the last block being cut to fit: 1000 frames in blocks of 256 run as 256,
// 256, 256 and 232. The block must be above 0, or the loop gains no frames, and no longer than
// max_block_.
std::vector<float> Lv2Host::Play(std::size_t frames, std::uint32_t block) {
    std::vector<float> all;
    all.reserve(frames);
    while (all.size() < frames) {
        const auto count =
            static_cast<std::uint32_t>(std::min<std::size_t>(block, frames - all.size()));
        const std::vector<float> part = Run(count);
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// Collects the file paths the plugin announces by patch:Set. They add up in announced_ from block
// to block.
void Lv2Host::ReadNotify() {
    const auto* notify = reinterpret_cast<const LV2_Atom_Sequence*>(notify_.data());
    if (notify->atom.type != world_.Map(LV2_ATOM__Sequence)) return;
    const LV2_URID set = world_.Map(LV2_PATCH__Set);
    const LV2_URID value_key = world_.Map(LV2_PATCH__value);
    LV2_ATOM_SEQUENCE_FOREACH(notify, event) {
        // The observer gets each event before the filters below. The atom lies in notify_, which
        // the next block reuses, so it must copy what it wants to keep.
        if (notify_observer) notify_observer(event->body);
        if (event->body.type != world_.Map(LV2_ATOM__Object)) continue;
        const auto* object = reinterpret_cast<const LV2_Atom_Object*>(&event->body);
        if (object->body.otype != set) continue;
        const LV2_Atom* value = nullptr;
        // The trailing 0 ends the list of keys; a key that is absent leaves value null.
        lv2_atom_object_get(object, value_key, &value, 0);
        if (value != nullptr && value->type == world_.Map(LV2_ATOM__Path)) {
            announced_.emplace_back(static_cast<const char*>(LV2_ATOM_BODY_CONST(value)));
        }
    }
}

// The plugin calls this from inside run(). The data is copied into a slot that already exists,
// because it need not outlive the call. A full queue or too long a message is refused with an
// error, as LV2 allows.
LV2_Worker_Status Lv2Host::Schedule(LV2_Worker_Schedule_Handle handle, std::uint32_t size,
                                    const void* data) {
    auto* self = static_cast<Lv2Host*>(handle);
    if (self->request_count_ == self->requests_.size() || size > Message{}.bytes.size()) {
        return LV2_WORKER_ERR_NO_SPACE;
    }
    Message& message = self->requests_[self->request_count_++];
    message.size = size;
    std::memcpy(message.bytes.data(), data, size);
    return LV2_WORKER_SUCCESS;
}

// The counterpart of Schedule for answers, called from inside work(); RunWorker delivers them once
// all the work is done.
LV2_Worker_Status Lv2Host::Respond(LV2_Worker_Respond_Handle handle, std::uint32_t size,
                                   const void* data) {
    auto* self = static_cast<Lv2Host*>(handle);
    if (self->response_count_ == self->responses_.size() || size > Message{}.bytes.size()) {
        return LV2_WORKER_ERR_NO_SPACE;
    }
    Message& message = self->responses_[self->response_count_++];
    message.size = size;
    std::memcpy(message.bytes.data(), data, size);
    return LV2_WORKER_SUCCESS;
}

int Lv2Host::Printf(LV2_Log_Handle handle, LV2_URID type, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int written = VPrintf(handle, type, format, args);
    va_end(args);
    return written;
}

// A line longer than 2047 characters is cut, though the full length is returned. Storing it
// allocates, so a message logged inside run() would show up in a count of allocations.
int Lv2Host::VPrintf(LV2_Log_Handle handle, LV2_URID, const char* format, va_list args) {
    auto* self = static_cast<Lv2Host*>(handle);
    char line[2048];
    const int written = std::vsnprintf(line, sizeof line, format, args);
    std::string text(line);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    self->log_.push_back(text);
    return written;
}

// Builds a single object with a forge of its own, leaving forge_ to Prepare. The body callback
// writes the properties, and capacity must have room for the headers and padding as well.
template <typename Body>
HostEvent Lv2Host::ForgedObject(std::uint32_t frame, std::size_t capacity, LV2_URID type,
                                Body body) {
    std::vector<std::uint8_t> buffer(capacity);
    LV2_Atom_Forge forge;
    lv2_atom_forge_init(&forge, world_.map());
    lv2_atom_forge_set_buffer(&forge, buffer.data(), buffer.size());
    LV2_Atom_Forge_Frame object{};
    lv2_atom_forge_object(&forge, &object, 0, type);
    body(forge);
    lv2_atom_forge_pop(&forge, &object);
    const auto* atom = reinterpret_cast<const LV2_Atom*>(buffer.data());
    HostEvent event{frame, {}};
    // An atom's size leaves out its header, so that is added: an object without properties has an
    // 8-byte body and makes an event of 16 bytes.
    event.atom.assign(buffer.begin(), buffer.begin() + sizeof(LV2_Atom) + atom->size);
    return event;
}

HostEvent Lv2Host::Midi(std::uint32_t frame, std::uint8_t status, std::uint8_t note,
                        std::uint8_t velocity) {
    std::vector<std::uint8_t> buffer(sizeof(LV2_Atom) + 3);
    auto* atom = reinterpret_cast<LV2_Atom*>(buffer.data());
    atom->size = 3;
    atom->type = world_.Map(LV2_MIDI__MidiEvent);
    buffer[sizeof(LV2_Atom)] = status;
    buffer[sizeof(LV2_Atom) + 1] = note;
    buffer[sizeof(LV2_Atom) + 2] = velocity;
    return {frame, buffer};
}

// The bar is sent as a whole number, cut towards zero: 2.625 goes out as bar 2. Speed 0 is a
// stopped transport and 1 a rolling one.
HostEvent Lv2Host::Position(std::uint32_t frame, double bar, double bar_beat, double bpm,
                            double speed, double beats_per_bar) {
    return ForgedObject(frame, 1024, world_.Map(LV2_TIME__Position), [&](LV2_Atom_Forge& forge) {
        lv2_atom_forge_key(&forge, world_.Map(LV2_TIME__bar));
        lv2_atom_forge_long(&forge, static_cast<std::int64_t>(bar));
        lv2_atom_forge_key(&forge, world_.Map(LV2_TIME__barBeat));
        lv2_atom_forge_float(&forge, static_cast<float>(bar_beat));
        lv2_atom_forge_key(&forge, world_.Map(LV2_TIME__beatUnit));
        lv2_atom_forge_int(&forge, 4);
        lv2_atom_forge_key(&forge, world_.Map(LV2_TIME__beatsPerBar));
        lv2_atom_forge_float(&forge, static_cast<float>(beats_per_bar));
        lv2_atom_forge_key(&forge, world_.Map(LV2_TIME__beatsPerMinute));
        lv2_atom_forge_float(&forge, static_cast<float>(bpm));
        lv2_atom_forge_key(&forge, world_.Map(LV2_TIME__speed));
        lv2_atom_forge_float(&forge, static_cast<float>(speed));
    });
}

HostEvent Lv2Host::SetPatternFile(std::uint32_t frame, const std::string& path) {
    return ForgedObject(
        frame, path.size() + 1024, world_.Map(LV2_PATCH__Set), [&](LV2_Atom_Forge& forge) {
            lv2_atom_forge_key(&forge, world_.Map(LV2_PATCH__property));
            lv2_atom_forge_urid(&forge,
                                world_.Map((std::string(kGridlumeUri) + "#patternFile").c_str()));
            lv2_atom_forge_key(&forge, world_.Map(LV2_PATCH__value));
            // The forge adds the terminating null after the path and counts it in the atom's size.
            lv2_atom_forge_path(&forge, path.c_str(), static_cast<std::uint32_t>(path.size()));
        });
}

// Names no property, unlike GetDocument, which asks for the document by its URI.
HostEvent Lv2Host::GetPatternFile(std::uint32_t frame) {
    return ForgedObject(frame, 1024, world_.Map(LV2_PATCH__Get), [&](LV2_Atom_Forge& forge) {});
}

// Sends the words as one vector of 8-byte integers, the same form that EditsIn reads back.
HostEvent Lv2Host::Edits(std::uint32_t frame, const std::vector<std::uint64_t>& words) {
    return ForgedObject(frame, words.size() * sizeof(std::uint64_t) + 256,
                        world_.Map(kGridlumeEditsUri), [&](LV2_Atom_Forge& forge) {
                            lv2_atom_forge_key(&forge, world_.Map(kGridlumeMessagesUri));
                            lv2_atom_forge_vector(
                                &forge, sizeof(std::uint64_t), world_.Map(LV2_ATOM__Long),
                                static_cast<std::uint32_t>(words.size()), words.data());
                        });
}

HostEvent Lv2Host::GetDocument(std::uint32_t frame) {
    return ForgedObject(frame, 1024, world_.Map(LV2_PATCH__Get), [&](LV2_Atom_Forge& forge) {
        lv2_atom_forge_key(&forge, world_.Map(LV2_PATCH__property));
        lv2_atom_forge_urid(&forge, world_.Map(kGridlumeDocumentUri));
    });
}

// Returns an empty list for any other kind of atom, so an observer can pass it whatever arrives.
// The atom must be the one in the buffer and not a copied header, as its body is read from the
// memory behind it.
std::vector<std::uint64_t> Lv2Host::EditsIn(const LV2_Atom& atom) {
    if (atom.type != world_.Map(LV2_ATOM__Object)) return {};
    const auto& object = reinterpret_cast<const LV2_Atom_Object&>(atom);
    if (object.body.otype != world_.Map(kGridlumeEditsUri)) return {};
    const LV2_Atom* messages = nullptr;
    lv2_atom_object_get(&object, world_.Map(kGridlumeMessagesUri), &messages, 0);
    if (messages == nullptr || messages->type != world_.Map(LV2_ATOM__Vector)) return {};
    const auto* vector = reinterpret_cast<const LV2_Atom_Vector*>(messages);
    if (vector->body.child_size != sizeof(std::uint64_t)) return {};
    const auto* first = reinterpret_cast<const std::uint64_t*>(&vector->body + 1);
    // The size counts the 8-byte vector body before the elements: for three words it is 32, and
    // (32 - 8) / 8 = 3.
    const std::size_t count =
        (vector->atom.size - sizeof(LV2_Atom_Vector_Body)) / sizeof(std::uint64_t);
    return std::vector<std::uint64_t>(first, first + count);
}

// lilv calls this for each port it saves. It hands out the address of the host's own value, or
// null for a symbol not in Controls().
const void* Lv2Host::PortValue(const char* symbol, void* self, std::uint32_t* size,
                               std::uint32_t* type) {
    auto* host = static_cast<Lv2Host*>(self);
    for (const ControlPort& port : Controls()) {
        if (std::strcmp(port.symbol, symbol) == 0) {
            *size = sizeof(float);
            *type = host->world_.Map(LV2_ATOM__Float);
            return &host->controls_[port.index];
        }
    }
    *size = 0;
    *type = 0;
    return nullptr;
}

// The way back when a state is restored: a value that is not a float is ignored, and the rest go
// through SetControl.
void Lv2Host::SetPortValue(const char* symbol, void* self, const void* value, std::uint32_t size,
                           std::uint32_t type) {
    auto* host = static_cast<Lv2Host*>(self);
    if (size != sizeof(float) || type != host->world_.Map(LV2_ATOM__Float)) return;
    float number = 0;
    std::memcpy(&number, value, sizeof number);
    host->SetControl(symbol, number);
}

// The caller owns the state and frees it with lilv_state_free.
LilvState* Lv2Host::SaveState() {
    return lilv_state_new_from_instance(world_.plugin(), instance_, world_.map(), nullptr, nullptr,
                                        nullptr, nullptr, PortValue, this,
                                        LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features_.data());
}

void Lv2Host::RestoreState(const LilvState* state) {
    lilv_state_restore(state, instance_, SetPortValue, this, 0, features_.data());
}

// Calls the plugin's restore directly, without lilv, and returns its status, so a test can offer
// any text. A type other than 0 replaces the usual string type, to see how the plugin takes a
// wrong one.
int Lv2Host::RestoreDocument(const std::string& text, std::uint32_t type) {
    struct Stored {
        LV2_URID key;
        LV2_URID type;
        const std::string* text;
    } stored{world_.Map((std::string(kGridlumeUri) + "#document").c_str()),
             type != 0 ? type : world_.Map(LV2_ATOM__String), &text};
    const auto* state = static_cast<const LV2_State_Interface*>(
        lilv_instance_get_extension_data(instance_, LV2_STATE__interface));
    auto retrieve = [](LV2_State_Handle handle, std::uint32_t key, std::size_t* size,
                       std::uint32_t* value_type, std::uint32_t* flags) -> const void* {
        const auto* kept = static_cast<const Stored*>(handle);
        // Null tells the plugin that nothing is stored under that key.
        if (key != kept->key) return nullptr;
        *size = kept->text->size() + 1;
        *value_type = kept->type;
        *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
        return kept->text->c_str();
    };
    return state->restore(lilv_instance_get_handle(instance_), retrieve, &stored, 0,
                          features_.data());
}

// Calls the plugin's save directly and keeps the document alone; the text stays empty if none is
// stored. The result is gathered in a local, so this can be called on one thread while another
// runs blocks.
std::string Lv2Host::SaveDocument() {
    struct Kept {
        LV2_URID key;
        std::string text;
    } kept{world_.Map((std::string(kGridlumeUri) + "#document").c_str()), {}};
    const auto* state = static_cast<const LV2_State_Interface*>(
        lilv_instance_get_extension_data(instance_, LV2_STATE__interface));
    auto store = [](LV2_State_Handle handle, std::uint32_t key, const void* value, std::size_t size,
                    std::uint32_t, std::uint32_t) -> LV2_State_Status {
        auto* into = static_cast<Kept*>(handle);
        // The stored size counts the terminating null, which is dropped. A size of 0 is skipped,
        // as 0 - 1 would wrap to a huge length.
        if (key == into->key && size > 0) {
            into->text.assign(static_cast<const char*>(value), size - 1);
        }
        return LV2_STATE_SUCCESS;
    };
    state->save(lilv_instance_get_handle(instance_), store, &kept, 0, features_.data());
    return kept.text;
}

// Scales to 16 bits and rounds to nearest: 0.5 gives 16384 and -1.0 gives -32768. The input must
// stay within -1 and 32767/32768 to fit.
std::vector<std::int16_t> ToSamples(const std::vector<float>& block) {
    std::vector<std::int16_t> samples;
    samples.reserve(block.size());
    for (float value : block) {
        samples.push_back(static_cast<std::int16_t>(std::lround(value * 32768.0f)));
    }
    return samples;
}

}  // namespace gridlume::testing
