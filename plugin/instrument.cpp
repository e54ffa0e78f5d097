// SPDX-License-Identifier: GPL-3.0-or-later
#include "plugin/instrument.h"

#include <lv2/atom/util.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <type_traits>

#include "files/pattern_file.h"
#include "files/synth_document.h"
#include "keyboard/keyboard_settings.h"
#include "keyboard/midi_notes.h"

namespace gridlume {

namespace {

// Runs the synth engine as an LV2 instrument. Run() handles each block in order: it takes
// documents that arrived, applies ports that moved, renders audio in pieces up to each control
// event and acts on that event, then reports to the window through the notify port. Files are read
// and freed in Work(), which trades LoadedPatternFile pointers with Run() so that the audio thread
// does neither. Save() and Restore() meet Run() through the published_ copy and the restored_ slot
// with its flag.
constexpr std::uint32_t Index(PluginPort port) {
    return static_cast<std::uint32_t>(port);
}

// What the control ports hold before a host moves them: the standalone's start-up values.
constexpr std::array<int, kPluginPorts> kControlDefaults = {
    0,
    0,
    0,  // the atom ports and the audio output have none
    0,
    0,
    100,
    100,
    100,
    10,  // Osc1, Osc2, AM1, AM2, FM, VOL
    10,
    25,  // Decay, Attack
    kSteps,
    200,  // step count, speed
    static_cast<int>(SyncMode::Host),
    static_cast<int>(StepLength::Sixteenth),
    48,
    0,  // MIDI base, Play
};

// How often at most the window is told what plays.
constexpr int kScreenFramesPerSecond = 60;

// The room a whole document takes as edits, with the object around it.
constexpr std::uint32_t kDocumentBytes = kDocumentWords * sizeof(std::uint64_t) + 128;

// The highest base that still lets all 24 tones be reached with a MIDI note.
constexpr int kMaxMidiBase = 127 - (kMidiTones - 1);

// What the worker is asked to do; the first four bytes of every message.
enum class WorkKind : std::uint32_t {
    Load,         // followed by the file's path, without its terminating zero
    Free,         // followed by a LoadedPatternFile* that run() has finished with
    NameTooLong,  // a path too long to pass on, to be reported
};

// Reads a number whichever of the four atom types the sender used. The size is checked before each
// read, so a body shorter than its type needs gives an empty result, as do a null atom and any
// other type.
std::optional<double> NumberOf(const LV2_Atom* atom, const Uris& uris) {
    if (atom == nullptr) return std::nullopt;
    const void* body = atom + 1;
    if (atom->type == uris.atom_Float && atom->size >= sizeof(float)) {
        return *static_cast<const float*>(body);
    }
    if (atom->type == uris.atom_Double && atom->size >= sizeof(double)) {
        return *static_cast<const double*>(body);
    }
    if (atom->type == uris.atom_Int && atom->size >= sizeof(std::int32_t)) {
        return *static_cast<const std::int32_t*>(body);
    }
    if (atom->type == uris.atom_Long && atom->size >= sizeof(std::int64_t)) {
        return static_cast<double>(*static_cast<const std::int64_t*>(body));
    }
    return std::nullopt;
}

}  // namespace

// Finds the host's features, then brings the engine up and publishes a first document. The worker
// and the log are optional, the URID map is not: without it the constructor returns early, with
// uris_ still null and the engine not started.
Instrument::Instrument(double rate, const LV2_Feature* const* features)
    : engine_(static_cast<int>(std::lround(rate))),
      follower_(static_cast<int>(std::lround(rate))),
      midi_(engine_.synth().keyboard(), kControlDefaults[Index(PluginPort::MidiBase)]) {
    LV2_Log_Log* log = nullptr;
    for (int i = 0; features != nullptr && features[i] != nullptr; ++i) {
        if (std::strcmp(features[i]->URI, LV2_URID__map) == 0) {
            map_ = static_cast<LV2_URID_Map*>(features[i]->data);
        } else if (std::strcmp(features[i]->URI, LV2_WORKER__schedule) == 0) {
            schedule_ = static_cast<LV2_Worker_Schedule*>(features[i]->data);
        } else if (std::strcmp(features[i]->URI, LV2_LOG__log) == 0) {
            log = static_cast<LV2_Log_Log*>(features[i]->data);
        }
    }
    lv2_log_logger_init(&logger_, map_, log);
    if (map_ == nullptr) {
        Log("the host offers no URID map, which the instrument needs");
        return;
    }
    uris_ = std::make_unique<Uris>(map_);
    lv2_atom_forge_init(&forge_, map_);
    if (const Status started = engine_.StartUp(); !started.ok()) Log(started.why());
    // Undo belongs to the window that edits (the host's, or the plugin's own), not to run(),
    // where recording each change would allocate.
    engine_.synth().history().SetRecording(false);
    // Ports still at their defaults then count as already applied, so the first ApplyControls()
    // writes only those the host has set otherwise.
    applied_ = kControlDefaults;
    // At 48000 frames a second this is 800 frames; the lower bound of 1 covers rates below 60.
    view_interval_ = std::max<std::int64_t>(1, engine_.rate() / kScreenFramesPerSecond);
    // Lets Save() find a document before the first Run().
    published_.Publish(CaptureDocument(engine_.synth()));
    if (schedule_ == nullptr) {
        Log("the host offers no worker, so the pattern file parameter cannot load files");
    }
}

// Frees what the worker was not asked to free: a file that arrived but was not applied yet, and
// the spent ones still in the list. A pointer handed over by ScheduleFree() has left the list and
// belongs to the worker's message.
Instrument::~Instrument() {
    delete arrived_file_;
    for (std::size_t i = 0; i < spent_count_; ++i) delete spent_[i];
}

void Instrument::ConnectPort(std::uint32_t port, void* data) {
    if (port < kPluginPorts) ports_[port] = static_cast<float*>(data);
}

void Instrument::Activate() {}

void Instrument::Deactivate() {}

void Instrument::Log(const std::string& line) {
    lv2_log_error(&logger_, "Gridlume Synth: %s\n", line.c_str());
}

void Instrument::Run(std::uint32_t frames) {
    block_start_ = engine_.frame();
    rendered_ = 0;
    out_ = ports_[Index(PluginPort::Out)];

    notifying_ = false;
    if (auto* notify = reinterpret_cast<LV2_Atom_Sequence*>(ports_[Index(PluginPort::Notify)])) {
        // The host gives the buffer's capacity as the sequence's size.
        lv2_atom_forge_set_buffer(&forge_, reinterpret_cast<std::uint8_t*>(notify),
                                  notify->atom.size);
        notifying_ = lv2_atom_forge_sequence_head(&forge_, &notify_frame_, 0) != 0;
    }

    // Has to come before ApplyControls(): it marks the ports' present values as applied, or port
    // values that disagree would overwrite the document just taken in the same block.
    TakeDocuments();
    if (announce_pattern_file_) {
        WritePatternFileNotice(0);
        announce_pattern_file_ = false;
    }
    ApplyControls();
    // A restored state, a pattern file or host automation: the window's copy follows.
    if (document_changed_) send_document_ = true;

    // Events are read after the check above, so edits coming from the window set document_changed_
    // for publishing without the document being sent back on their account.
    if (const auto* control =
            reinterpret_cast<const LV2_Atom_Sequence*>(ports_[Index(PluginPort::Control)])) {
        LV2_ATOM_SEQUENCE_FOREACH(control, event) {
            // An event's frame is held between what is already rendered and the block's end, since
            // rendering cannot go back: after an event at 64, one stamped 10 is handled at 64.
            const auto at = static_cast<std::uint32_t>(
                std::clamp<std::int64_t>(event->time.frames, rendered_, frames));
            RenderTo(at);
            HandleEvent(*event, block_start_ + at);
        }
    }
    RenderTo(frames);

    if (send_document_) WriteDocument();
    WriteView(frames);
    if (notifying_) lv2_atom_forge_pop(&forge_, &notify_frame_);
    // Published after all events, so the copy Save() reads includes this block's changes from
    // documents, ports and edits.
    if (document_changed_) {
        published_.Publish(CaptureDocument(engine_.synth()));
        document_changed_ = false;
    }
    ScheduleFree();
}

// Applies a restored state first and an arrived file second, so the file wins when both wait in
// the same block.
void Instrument::TakeDocuments() {
    // acquire: the document written before the flag was raised is all there.
    if (restored_waiting_.load(std::memory_order_acquire)) {
        ApplyDocument(restored_, engine_.synth());
        KeepControlsAsTheyStand();
        // release: the host's thread may write the slot again once it sees this.
        restored_waiting_.store(false, std::memory_order_release);
        document_changed_ = true;
    }
    if (arrived_file_ != nullptr) {
        ApplyDocument(arrived_file_->document, engine_.synth());
        KeepControlsAsTheyStand();
        const std::size_t size = std::min(arrived_file_->path.size(), pattern_file_.size() - 1);
        std::memcpy(pattern_file_.data(), arrived_file_->path.data(), size);
        pattern_file_[size] = '\0';
        pattern_file_size_ = static_cast<std::uint32_t>(size);
        announce_pattern_file_ = true;
        document_changed_ = true;
        Retire(arrived_file_);
        arrived_file_ = nullptr;
    }
}

void Instrument::KeepControlsAsTheyStand() {
    // A document applied wins over the control ports that stand for what it holds (the
    // keyboard's sliders, the step count, the speed) until one of them is moved: a state's port
    // values and its document may disagree, and the document is what was played.
    for (PluginPort port : {PluginPort::Osc1, PluginPort::Osc2, PluginPort::AM1, PluginPort::AM2,
                            PluginPort::FM, PluginPort::Volume, PluginPort::Decay,
                            PluginPort::Attack, PluginPort::StepCount, PluginPort::Speed}) {
        const float* value = ports_[Index(port)];
        if (value != nullptr && std::isfinite(*value)) {
            // Rounded as in ApplyControls(), so the comparison there finds no move. With a
            // document speed of 150 and the port at 200, this stores 200 and the speed stays 150
            // until the port reads something else, such as 210.
            applied_[Index(port)] = static_cast<int>(std::lround(*value));
        }
    }
}

void Instrument::Retire(LoadedPatternFile* file) {
    // A list full means the host's worker has taken no message for many cycles; the file is
    // then left unfreed rather than freed on the audio thread.
    if (spent_count_ < spent_.size()) spent_[spent_count_++] = file;
}

// Hands the spent files to the worker, last one first. The message is the kind followed by the
// pointer's own bytes, 12 in all where pointers take 8, and the file belongs to the worker's side
// once the host accepts it.
void Instrument::ScheduleFree() {
    if (schedule_ == nullptr) return;
    const auto kind = WorkKind::Free;
    while (spent_count_ > 0) {
        LoadedPatternFile* spent = spent_[spent_count_ - 1];
        std::memcpy(work_message_.data(), &kind, sizeof kind);
        std::memcpy(work_message_.data() + sizeof kind, &spent, sizeof spent);
        if (schedule_->schedule_work(schedule_->handle, sizeof kind + sizeof spent,
                                     work_message_.data()) != LV2_WORKER_SUCCESS) {
            return;  // the next cycle tries again
        }
        // Dropped from the list only once the message is accepted: sooner would lose the pointer
        // on a refusal, and keeping it would have the file freed twice.
        --spent_count_;
    }
}

// Acts only on ports whose rounded value differs from the one last applied, so a port left alone
// does not undo what a document or an edit has set since. Unconnected ports and NaN or infinite
// values are passed over.
void Instrument::ApplyControls() {
    Synth& synth = engine_.synth();
    for (std::uint32_t port = Index(PluginPort::Osc1); port < kPluginPorts; ++port) {
        if (ports_[port] == nullptr || !std::isfinite(*ports_[port])) continue;
        const int value = static_cast<int>(std::lround(*ports_[port]));
        if (value == applied_[port]) continue;
        // Holds the value as the host gave it, before any clamping below; a port resting out of
        // range is thus applied once, not in every block.
        applied_[port] = value;
        const auto which = static_cast<PluginPort>(port);
        switch (which) {
            case PluginPort::StepCount:
                synth.pattern().SetStepCount(std::clamp(value, 1, kSteps));
                document_changed_ = true;
                break;
            case PluginPort::Speed:
                synth.transport().SetSpeed(value);
                document_changed_ = true;
                break;
            case PluginPort::Sync:
                SetSync(value == static_cast<int>(SyncMode::Free) ? SyncMode::Free
                                                                  : SyncMode::Host);
                break;
            case PluginPort::StepLength:
                if (const auto length = StepLengthFor(value)) step_length_ = *length;
                break;
            case PluginPort::MidiBase:
                // The top is 127 - 23 = 104: with that base the 24th tone falls on note 127, the
                // highest MIDI has.
                midi_.SetBase(std::clamp(value, 0, kMaxMidiBase));
                break;
            case PluginPort::Play:
                break;  // below, once the mode is known
            default:
                // The keyboard window's sliders, in KeySetting order from Osc1 on.
                synth.keyboard_settings().SetValue(
                    static_cast<KeySetting>(port - Index(PluginPort::Osc1)), value);
                document_changed_ = true;
                break;
        }
    }
    // Decided after the loop, which may have changed the mode. In Host mode the Play port is
    // recorded but not acted on; switching to Free with Play at 1 starts the transport here,
    // because SetSync() has cleared free_playing_.
    if (sync_ == SyncMode::Free) {
        const bool play = applied_[Index(PluginPort::Play)] != 0;
        if (play != free_playing_) {
            free_playing_ = play;
            if (play) {
                synth.transport().Play();
            } else {
                synth.transport().Stop();
            }
        }
    }
}

// Stops the transport before the clock changes hands, so the old mode's playing does not run on
// into the new one. Going to Host while the host already rolls joins at the step for the present
// frame instead of waiting for the next start.
void Instrument::SetSync(SyncMode mode) {
    if (mode == sync_) return;
    StepTransport& transport = engine_.synth().transport();
    transport.Stop();
    free_playing_ = false;
    sync_ = mode;
    const std::int64_t now = block_start_ + rendered_;
    if (sync_ == SyncMode::Host && follower_.rolling()) {
        transport.Follow(follower_.StepAt(now, step_length_));
        onset_cursor_ = now;
    }
}

void Instrument::HandleEvent(const LV2_Atom_Event& event, std::int64_t at) {
    const Uris& uris = *uris_;
    if (event.body.type == uris.midi_MidiEvent) {
        midi_.Receive(reinterpret_cast<const std::uint8_t*>(&event.body + 1), event.body.size);
        return;
    }
    if (event.body.type != uris.atom_Object && event.body.type != uris.atom_Blank) return;
    const auto& object = reinterpret_cast<const LV2_Atom_Object&>(event.body);
    if (object.body.otype == uris.time_Position) {
        HandlePosition(object, at);
    } else if (object.body.otype == uris.patch_Set) {
        HandlePatchSet(object);
    } else if (object.body.otype == uris.patch_Get) {
        HandlePatchGet(object);
    } else if (object.body.otype == uris.edits) {
        HandleEdits(object);
    }
}

void Instrument::HandlePosition(const LV2_Atom_Object& object, std::int64_t at) {
    const Uris& uris = *uris_;
    const LV2_Atom* bar = nullptr;
    const LV2_Atom* bar_beat = nullptr;
    const LV2_Atom* beat_unit = nullptr;
    const LV2_Atom* beats_per_bar = nullptr;
    const LV2_Atom* bpm = nullptr;
    const LV2_Atom* speed = nullptr;
    lv2_atom_object_get(&object, uris.time_bar, &bar, uris.time_barBeat, &bar_beat,
                        uris.time_beatUnit, &beat_unit, uris.time_beatsPerBar, &beats_per_bar,
                        uris.time_beatsPerMinute, &bpm, uris.time_speed, &speed, 0);

    // What the message leaves out is carried on from the last position.
    TransportPosition position = follower_.PositionAt(at);
    if (auto value = NumberOf(bar, uris)) position.bar = *value;
    if (auto value = NumberOf(bar_beat, uris)) position.bar_beat = *value;
    if (auto value = NumberOf(beat_unit, uris)) position.beat_unit = *value;
    if (auto value = NumberOf(beats_per_bar, uris)) position.beats_per_bar = *value;
    if (auto value = NumberOf(bpm, uris)) position.bpm = *value;
    if (auto value = NumberOf(speed, uris)) position.speed = *value;

    // Read before Anchor() replaces the position. Only a change between stopped and rolling starts
    // or stops the transport; a position sent while rolling just moves the anchor that later
    // onsets are reckoned from.
    const bool was_rolling = follower_.rolling();
    follower_.Anchor(position);
    // The position is kept in Free mode as well, so SetSync() can join a rolling host at once.
    if (sync_ != SyncMode::Host) return;
    StepTransport& transport = engine_.synth().transport();
    if (follower_.rolling() && !was_rolling) {
        transport.Follow(follower_.StepAt(at, step_length_));
        onset_cursor_ = at;
    } else if (!follower_.rolling() && was_rolling) {
        transport.Stop();
    }
}

// Only passes the path on to the worker, because reading a file here would hold up the audio
// thread that Run() is on.
void Instrument::HandlePatchSet(const LV2_Atom_Object& object) {
    const Uris& uris = *uris_;
    const LV2_Atom* property = nullptr;
    const LV2_Atom* value = nullptr;
    lv2_atom_object_get(&object, uris.patch_property, &property, uris.patch_value, &value, 0);
    if (property == nullptr || property->type != uris.atom_URID ||
        reinterpret_cast<const LV2_Atom_URID*>(property)->body != uris.pattern_file) {
        return;
    }
    if (value == nullptr || value->type != uris.atom_Path || schedule_ == nullptr) return;
    const char* path = static_cast<const char*>(LV2_ATOM_BODY_CONST(value));
    const std::size_t size = strnlen(path, value->size);
    WorkKind kind = WorkKind::Load;
    std::uint32_t message_size = sizeof kind;
    if (size + sizeof kind <= work_message_.size()) {
        std::memcpy(work_message_.data() + sizeof kind, path, size);
        message_size += static_cast<std::uint32_t>(size);
    } else {
        kind = WorkKind::NameTooLong;
    }
    // Written last, because a path that does not fit turns the message into a bare NameTooLong of
    // four bytes.
    std::memcpy(work_message_.data(), &kind, sizeof kind);
    schedule_->schedule_work(schedule_->handle, message_size, work_message_.data());
}

// A request naming no property gets the pattern file's path, if one has been loaded; only one
// naming the document brings the full document and view. Those two are just marked here and
// written at the end of Run().
void Instrument::HandlePatchGet(const LV2_Atom_Object& object) {
    const Uris& uris = *uris_;
    const LV2_Atom* property = nullptr;
    lv2_atom_object_get(&object, uris.patch_property, &property, 0);
    const bool asks_for_file =
        property == nullptr ||
        (property->type == uris.atom_URID &&
         reinterpret_cast<const LV2_Atom_URID*>(property)->body == uris.pattern_file);
    if (asks_for_file && pattern_file_size_ > 0) WritePatternFileNotice(rendered_);
    // The window opening: the whole document and all it shows, whatever it showed before.
    if (property != nullptr && property->type == uris.atom_URID &&
        reinterpret_cast<const LV2_Atom_URID*>(property)->body == uris.document) {
        send_document_ = true;
        view_asked_ = true;
    }
}

void Instrument::HandleEdits(const LV2_Atom_Object& object) {
    const Uris& uris = *uris_;
    const LV2_Atom* messages = nullptr;
    lv2_atom_object_get(&object, uris.messages, &messages, 0);
    if (messages == nullptr || messages->type != uris.atom_Vector) return;
    const auto* vector = reinterpret_cast<const LV2_Atom_Vector*>(messages);
    if (vector->body.child_type != uris.atom_Long ||
        vector->body.child_size != sizeof(std::int64_t))
        return;
    const std::uint32_t count =
        (vector->atom.size - sizeof(LV2_Atom_Vector_Body)) / sizeof(std::int64_t);
    ApplyMessages(engine_.synth(), reinterpret_cast<const std::uint64_t*>(&vector->body + 1),
                  count);
    document_changed_ = true;
}

// Sends the whole document and the presets as one vector of packed messages, the form
// HandleEdits() takes in the other direction. Without room for all of it nothing is written, and
// send_document_ stays set.
void Instrument::WriteDocument() {
    if (!notifying_ || forge_.size - forge_.offset < kDocumentBytes) return;  // the next block
    const Uris& uris = *uris_;
    std::array<std::uint64_t, kDocumentWords>& words = document_words_;
    std::size_t count = 0;
    const auto add = [&](const EngineMessage& message) {
        if (count < words.size()) words[count++] = PackMessage(message);
    };
    ForEachDocumentMessage(engine_.synth(), add);
    ForEachPresetMessage(engine_.synth(), add);
    LV2_Atom_Forge_Frame object{};
    lv2_atom_forge_frame_time(&forge_, rendered_ > 0 ? rendered_ - 1 : 0);
    lv2_atom_forge_object(&forge_, &object, 0, uris.edits);
    lv2_atom_forge_key(&forge_, uris.messages);
    lv2_atom_forge_vector(&forge_, sizeof(std::int64_t), uris.atom_Long,
                          static_cast<std::uint32_t>(count), words.data());
    lv2_atom_forge_pop(&forge_, &object);
    send_document_ = false;
}

// Sends the window what plays, at most once per view_interval_ frames. From 800 with blocks of
// 256, the count goes 544, 288, 32, -224, and the fourth block may send. If nothing changed the
// count is not reset, so a later change goes out in the block where it is seen.
void Instrument::WriteView(std::uint32_t frames) {
    frames_to_view_ -= frames;
    if (frames_to_view_ > 0 || !notifying_) return;
    Synth& synth = engine_.synth();
    EngineView now;
    CaptureShown(synth, now);
    const bool playing = synth.transport().lamp_on();
    const std::uint64_t serial = synth.meters().serial();
    const bool meters_new = serial != shown_meter_serial_;
    if (!view_asked_ && !meters_new && playing == shown_playing_ && SameShown(now, shown_)) return;
    // Checked up front for the largest case, meters included, so that the object is not cut off
    // halfway; with too little room the next block tries again.
    const std::uint32_t needed = sizeof(MeterFrame) + 256;
    if (forge_.size - forge_.offset < needed) return;
    const Uris& uris = *uris_;
    const std::array<std::int32_t, 6> values = {now.stepno,
                                                static_cast<std::int32_t>(now.lit),
                                                static_cast<std::int32_t>(now.markers),
                                                now.shape1,
                                                now.shape2,
                                                playing ? 1 : 0};
    LV2_Atom_Forge_Frame object{};
    lv2_atom_forge_frame_time(&forge_, frames > 0 ? frames - 1 : 0);
    lv2_atom_forge_object(&forge_, &object, 0, uris.view);
    lv2_atom_forge_key(&forge_, uris.shown);
    lv2_atom_forge_vector(&forge_, sizeof(std::int32_t), uris.atom_Int, values.size(),
                          values.data());
    if (meters_new || view_asked_) {
        static_assert(std::is_trivially_copyable_v<MeterFrame>);
        lv2_atom_forge_key(&forge_, uris.meters);
        lv2_atom_forge_atom(&forge_, sizeof(MeterFrame), uris.atom_Chunk);
        lv2_atom_forge_write(&forge_, &synth.meters(), sizeof(MeterFrame));
    }
    lv2_atom_forge_pop(&forge_, &object);
    // Remembers what was sent for the SameShown() test. Done only after writing, so a view that
    // found no room still counts as new.
    CaptureShown(synth, shown_);
    shown_meter_serial_ = serial;
    shown_playing_ = playing;
    view_asked_ = false;
    frames_to_view_ = view_interval_;
}

void Instrument::WritePatternFileNotice(std::uint32_t frame) {
    if (!notifying_) return;
    const Uris& uris = *uris_;
    LV2_Atom_Forge_Frame object{};
    if (lv2_atom_forge_frame_time(&forge_, frame) == 0) return;
    lv2_atom_forge_object(&forge_, &object, 0, uris.patch_Set);
    lv2_atom_forge_key(&forge_, uris.patch_property);
    lv2_atom_forge_urid(&forge_, uris.pattern_file);
    lv2_atom_forge_key(&forge_, uris.patch_value);
    lv2_atom_forge_path(&forge_, pattern_file_.data(), pattern_file_size_);
    lv2_atom_forge_pop(&forge_, &object);
}

// In Host mode splits the stretch at each step onset, so that steps start on their own frame. From
// 1000 to 1256 with an onset at 1100, 100 frames are rendered, the step is ticked, onset_cursor_
// becomes 1101, and the next turn renders the other 156 if no further onset falls there. In Free
// mode the stretch is rendered whole.
void Instrument::RenderTo(std::uint32_t target) {
    while (rendered_ < target) {
        const std::int64_t from = block_start_ + rendered_;
        const std::int64_t to = block_start_ + target;
        if (sync_ == SyncMode::Host && follower_.rolling()) {
            if (const auto onset =
                    follower_.NextOnset(std::max(from, onset_cursor_), to, step_length_)) {
                RenderFrames(static_cast<std::uint32_t>(onset->frame - from));
                StepTransport& transport = engine_.synth().transport();
                transport.Locate(onset->step);
                transport.Tick();
                // Without the + 1 the next turn would find the same onset again and not move on.
                onset_cursor_ = onset->frame + 1;
                continue;
            }
        }
        RenderFrames(target - rendered_);
    }
}

void Instrument::RenderFrames(std::uint32_t frames) {
    while (frames > 0) {
        const auto count = std::min<std::uint32_t>(frames, scratch_.size());
        engine_.Render(scratch_.data(), static_cast<int>(count));
        if (out_ != nullptr) {
            for (std::uint32_t i = 0; i < count; ++i) {
                // Scales to the float range: 16384 becomes 0.5 and -32768 becomes -1.0.
                out_[rendered_ + i] = static_cast<float>(scratch_[i]) / 32768.0f;
            }
        }
        rendered_ += count;
        frames -= count;
    }
}

// Saves the document as text. It reads a copy and not the synth itself, which Run() may be
// changing on the audio thread at the same time.
LV2_State_Status Instrument::Save(LV2_State_Store_Function store, LV2_State_Handle handle) {
    if (!ok()) return LV2_STATE_ERR_UNKNOWN;
    // A state restored but not yet taken by run() is what the instrument is about to play.
    const PatternDocument& document =
        restored_waiting_.load(std::memory_order_acquire) ? restored_ : published_.Read();
    const std::string text = SerializePatternDocument(document);
    return store(handle, uris_->document, text.c_str(), text.size() + 1, uris_->atom_String,
                 LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
}

// Checks the saved text here, where parsing may allocate, and leaves applying it to the next
// Run(). A state without a document is accepted and changes nothing; a refused one leaves
// restored_ and its flag as they were.
LV2_State_Status Instrument::Restore(LV2_State_Retrieve_Function retrieve,
                                     LV2_State_Handle handle) {
    if (!ok()) return LV2_STATE_ERR_UNKNOWN;
    std::size_t size = 0;
    std::uint32_t type = 0;
    std::uint32_t flags = 0;
    const void* value = retrieve(handle, uris_->document, &size, &type, &flags);
    if (value == nullptr) return LV2_STATE_SUCCESS;  // a state of port values alone
    if (type != uris_->atom_String) {
        Log("the saved state was refused: its document is not text");
        return LV2_STATE_ERR_BAD_TYPE;
    }
    const char* text = static_cast<const char*>(value);
    const Result<PatternDocument> parsed =
        ParsePatternDocument(std::string_view(text, strnlen(text, size)));
    if (!parsed.ok()) {
        Log("the saved state was refused: " + parsed.why());
        return LV2_STATE_ERR_UNKNOWN;
    }
    restored_ = *parsed;
    // release: run() sees the whole document once it sees the flag.
    restored_waiting_.store(true, std::memory_order_release);
    return LV2_STATE_SUCCESS;
}

// Runs on the host's worker, away from the audio thread, where reading files, allocating and
// freeing may take their time. The kind is copied out with memcpy because `data` need not be
// aligned for it.
LV2_Worker_Status Instrument::Work(LV2_Worker_Respond_Function respond,
                                   LV2_Worker_Respond_Handle handle, std::uint32_t size,
                                   const void* data) {
    WorkKind kind{};
    if (size < sizeof kind) return LV2_WORKER_ERR_UNKNOWN;
    std::memcpy(&kind, data, sizeof kind);
    const auto* rest = static_cast<const char*>(data) + sizeof kind;
    switch (kind) {
        case WorkKind::Load: {
            const std::string path(rest, size - sizeof kind);
            const Result<PatternDocument> parsed = ReadPatternFile(path);
            if (!parsed.ok()) {
                Log(parsed.why());
                return LV2_WORKER_SUCCESS;
            }
            auto* loaded = new LoadedPatternFile{*parsed, path};
            // Only the pointer travels, so the message stays a few bytes however large the
            // document. Once accepted, the file belongs to the instrument; if not, it is still
            // owned here and freed.
            if (respond(handle, sizeof loaded, &loaded) != LV2_WORKER_SUCCESS) {
                delete loaded;
                Log(path + ": the host could not hand the file to the instrument");
            }
            return LV2_WORKER_SUCCESS;
        }
        case WorkKind::Free: {
            LoadedPatternFile* spent = nullptr;
            if (size < sizeof kind + sizeof spent) return LV2_WORKER_ERR_UNKNOWN;
            std::memcpy(&spent, rest, sizeof spent);
            delete spent;
            return LV2_WORKER_SUCCESS;
        }
        case WorkKind::NameTooLong:
            Log("a pattern file's name longer than 4095 bytes was refused");
            return LV2_WORKER_SUCCESS;
    }
    return LV2_WORKER_ERR_UNKNOWN;
}

// Keeps the file for TakeDocuments() at the start of the next Run() instead of applying it here. A
// message of any size other than a pointer's is refused.
LV2_Worker_Status Instrument::WorkResponse(std::uint32_t size, const void* data) {
    LoadedPatternFile* loaded = nullptr;
    if (size != sizeof loaded) return LV2_WORKER_ERR_UNKNOWN;
    std::memcpy(&loaded, data, sizeof loaded);
    // Two files in one cycle: the later one wins, the earlier goes back unapplied.
    if (arrived_file_ != nullptr) Retire(arrived_file_);
    arrived_file_ = loaded;
    return LV2_WORKER_SUCCESS;
}

}  // namespace gridlume
