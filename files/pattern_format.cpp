// SPDX-License-Identifier: GPL-3.0-or-later
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/one_line.h"
#include "files/pattern_document.h"
#include "keyboard/keyboard_settings.h"
#include "sequencer/step_transport.h"

namespace gridlume {

namespace {

using nlohmann::json;

constexpr const char* kFormat = "gridlume-pattern";
constexpr int kVersion = 1;

// The first byte offset at which `text` stops being well-formed UTF-8, or none.
std::optional<std::size_t> FirstBadUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        int length = 0;
        std::uint32_t code = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2;
            code = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            code = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            code = lead & 0x07;
        } else {
            return i;
        }
        if (i + length > text.size()) return i;
        for (int k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return i;
            code = (code << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and code points past Unicode's end are not UTF-8 either.
        constexpr std::uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            return i;
        }
        i += length;
    }
    return std::nullopt;
}

// Cut to at most 24 bytes, never inside a UTF-8 sequence, so that the message stays valid text.
std::string CutShort(std::string text) {
    if (text.size() <= 24) return text;
    std::size_t end = 21;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
    return text + "...";
}

// A value as the fault message shows it, cut short so that one line stays one line. A list or an
// object is only sketched: dumping one walks it recursively, and a file may nest thousands of
// levels deep within its 1 MiB.
std::string Shown(const json& value) {
    if (value.is_array()) return value.empty() ? "[]" : "[...]";
    if (value.is_object()) return value.empty() ? "{}" : "{...}";
    return CutShort(value.dump());
}

// An unknown key as the fault message names it: as written when it is a plain word, else quoted
// with its escapes, so that a newline or a terminal control sequence in a key cannot break the
// one line or colour the terminal.
std::string KeyShown(const std::string& key) {
    bool plain = !key.empty();
    for (const char c : key) {
        const auto byte = static_cast<unsigned char>(c);
        plain = plain && byte > 0x20 && byte < 0x7F && c != '"' && c != '\\';
    }
    return plain ? CutShort(key) : CutShort(Quoted(key));
}

// Reads `value` as an integer in min..max, or says why it is not one.
std::optional<std::int16_t> RangedInteger(const json& value, int min, int max,
                                          const std::string& where, std::string& fault) {
    if (!value.is_number_integer()) {
        fault = where + " is " + Shown(value) + ", not an integer";
        return std::nullopt;
    }
    bool inside = false;
    if (value.is_number_unsigned()) {
        // JSON text gives every number without a sign as unsigned, so both bounds count here.
        const std::uint64_t number = value.get<std::uint64_t>();
        inside = (min <= 0 || number >= static_cast<std::uint64_t>(min)) &&
                 number <= static_cast<std::uint64_t>(max);
    } else {
        const std::int64_t number = value.get<std::int64_t>();
        inside = number >= min && number <= max;
    }
    if (!inside) {
        fault = where + " is " + Shown(value) + ", outside " + std::to_string(min) + ".." +
                std::to_string(max);
        return std::nullopt;
    }
    return static_cast<std::int16_t>(value.get<std::int64_t>());
}

bool ReadLanes(const json& object, const std::string& where, LaneValues& lanes,
               std::string& fault) {
    if (!object.is_object()) {
        fault = where + " is " + Shown(object) + ", not an object of nine lanes";
        return false;
    }
    for (const auto& [key, unused] : object.items()) {
        bool known = false;
        for (StepLane lane : kAllLanes) known = known || key == InfoOf(lane).caption;
        if (!known) {
            fault = where + "." + KeyShown(key) + " is not a lane";
            return false;
        }
    }
    for (StepLane lane : kAllLanes) {
        const LaneInfo& info = InfoOf(lane);
        const std::string lane_where = where + "." + info.caption;
        const auto found = object.find(info.caption);
        if (found == object.end()) {
            fault = lane_where + " is missing";
            return false;
        }
        if (!found->is_array() || found->size() != kSteps) {
            fault = lane_where + " is not a list of " + std::to_string(kSteps) + " integers";
            return false;
        }
        for (int step = 0; step < kSteps; ++step) {
            const std::optional<std::int16_t> value =
                RangedInteger((*found)[step], info.min, info.max,
                              lane_where + "[" + std::to_string(step) + "]", fault);
            if (!value) return false;
            lanes[static_cast<int>(lane)][step] = *value;
        }
    }
    return true;
}

const json* Member(const json& object, const char* key, std::string& fault) {
    const auto found = object.find(key);
    if (found == object.end()) {
        fault = std::string(key) + " is missing";
        return nullptr;
    }
    return &*found;
}

bool ReadPreset(const json& value, const std::string& where, std::optional<PresetSlot>& slot,
                std::string& fault) {
    if (value.is_null()) {
        slot.reset();
        return true;
    }
    if (!value.is_object()) {
        fault = where + " is " + Shown(value) + ", neither null nor a stored pattern";
        return false;
    }
    for (const auto& [key, unused] : value.items()) {
        if (key != "steps" && key != "pattern") {
            fault = where + "." + KeyShown(key) + " is not a field of a preset";
            return false;
        }
    }
    PresetSlot copy;
    if (!value.contains("steps")) {
        fault = where + ".steps is missing";
        return false;
    }
    const std::optional<std::int16_t> steps =
        RangedInteger(value["steps"], 1, kSteps, where + ".steps", fault);
    if (!steps) return false;
    copy.step_count = *steps;
    if (!value.contains("pattern")) {
        fault = where + ".pattern is missing";
        return false;
    }
    if (!ReadLanes(value["pattern"], where + ".pattern", copy.lanes, fault)) return false;
    slot = copy;
    return true;
}

bool ReadKeyboard(const json& object, std::array<std::int16_t, kSavedKeySettings>& values,
                  std::string& fault) {
    if (!object.is_object()) {
        fault = "keyboard is " + Shown(object) + ", not an object of eight sliders";
        return false;
    }
    for (const auto& [key, unused] : object.items()) {
        bool known = false;
        for (int i = 0; i < kSavedKeySettings; ++i) {
            known = known || key == InfoOf(static_cast<KeySetting>(i)).caption;
        }
        if (!known) {
            fault = "keyboard." + KeyShown(key) + " is not a keyboard slider";
            return false;
        }
    }
    for (int i = 0; i < kSavedKeySettings; ++i) {
        const KeySettingInfo& info = InfoOf(static_cast<KeySetting>(i));
        const std::string where = std::string("keyboard.") + info.caption;
        const auto found = object.find(info.caption);
        if (found == object.end()) {
            fault = where + " is missing";
            return false;
        }
        const std::optional<std::int16_t> value =
            RangedInteger(*found, info.min, info.max, where, fault);
        if (!value) return false;
        values[i] = *value;
    }
    return true;
}

Failure Refuse(std::string fault) {
    return Failure{std::move(fault)};
}

// Builds the document from the JSON reader's events, so that what the reader's own builder lets
// through in silence becomes a fault: a key given twice in one object, where the last would win
// unseen, and a number too large for a double, which it would throw past every caller.
class DocumentBuilder {
  public:
    explicit DocumentBuilder(json& root) : root_(root) {}

    bool null() { return Add(nullptr); }
    bool boolean(bool value) { return Add(value); }
    bool number_integer(json::number_integer_t value) { return Add(value); }
    bool number_unsigned(json::number_unsigned_t value) { return Add(value); }
    bool number_float(json::number_float_t value, const json::string_t&) { return Add(value); }
    bool string(json::string_t& value) { return Add(std::move(value)); }
    bool binary(json::binary_t& value) { return Add(json::binary(std::move(value))); }
    bool start_object(std::size_t) { return Enter(json::object()); }
    bool end_object() { return Leave(); }
    bool start_array(std::size_t) { return Enter(json::array()); }
    bool end_array() { return Leave(); }

    bool key(json::string_t& key) {
        Container& object = open_.back();
        if (object.value->contains(key)) {
            const std::string where = PathOfOpen();
            fault_ =
                (where.empty() ? "" : where + ".") + KeyShown(key) + " is given more than once";
            return false;
        }
        object.key = std::move(key);
        return true;
    }

    bool parse_error(std::size_t byte, const std::string& token, const json::exception& error) {
        // 406: a number past a double's range, which the reader gives at its last character.
        if (error.id == 406) {
            const std::size_t first = byte >= token.size() ? byte - token.size() + 1 : 1;
            fault_ = "the number " + CutShort(token) + " (byte " + std::to_string(first) +
                     ") is too large";
        } else {
            fault_ = "not JSON (byte " + std::to_string(byte) + ")";
        }
        return false;
    }

    const std::string& fault() const { return fault_; }

  private:
    // An object or a list being read, and in an object the key whose value comes next.
    struct Container {
        json* value;
        std::string key;
    };

    // Where the value being read sits inside the open containers, as the faults name places:
    // "presets[1].pattern".
    std::string PathOfOpen() const {
        std::string path;
        for (std::size_t i = 0; i + 1 < open_.size(); ++i) {
            const Container& outer = open_[i];
            if (outer.value->is_array()) {
                path += "[" + std::to_string(outer.value->size() - 1) + "]";
            } else {
                path += (path.empty() ? "" : ".") + KeyShown(outer.key);
            }
        }
        return path;
    }

    // Only the innermost open container grows, so the pointers to the outer ones stay valid.
    json& Place(json value) {
        if (open_.empty()) {
            root_ = std::move(value);
            return root_;
        }
        json& parent = *open_.back().value;
        if (parent.is_array()) {
            parent.push_back(std::move(value));
            return parent.back();
        }
        json& slot = parent[open_.back().key];
        slot = std::move(value);
        return slot;
    }
    bool Add(json value) {
        Place(std::move(value));
        return true;
    }
    bool Enter(json container) {
        open_.push_back({&Place(std::move(container)), {}});
        return true;
    }
    bool Leave() {
        open_.pop_back();
        return true;
    }

    json& root_;
    std::vector<Container> open_;
    std::string fault_;
};

Result<PatternDocument> ParseChecked(std::string_view text);

// The nine lanes in their canonical order, one per line, indented by `indent`.
std::string LanesText(const LaneValues& lanes, const std::string& indent) {
    std::string text = "{\n";
    for (StepLane lane : kAllLanes) {
        text += indent + "  " + json(InfoOf(lane).caption).dump() + ": " +
                json(lanes[static_cast<int>(lane)]).dump();
        text += lane == StepLane::Attack ? "\n" : ",\n";
    }
    return text + indent + "}";
}

}  // namespace

Result<PatternDocument> ParsePatternDocument(std::string_view text) {
    try {
        return ParseChecked(text);
    } catch (const json::exception&) {
        // Every read above is checked for its type first; should one still be missed, the file
        // is refused rather than the program ended with the work in it.
        return Refuse("not a pattern file this program can read");
    }
}

namespace {

Result<PatternDocument> ParseChecked(std::string_view text) {
    if (text.size() > kMaxPatternFileBytes) return Refuse("the file is larger than 1 MiB");
    if (const std::optional<std::size_t> bad = FirstBadUtf8(text)) {
        return Refuse("not UTF-8 text (byte " + std::to_string(*bad) + ")");
    }
    // The JSON reader takes a NUL for the end of the text and would accept whatever follows it;
    // the whole file is the document, and a NUL belongs nowhere in JSON.
    if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos) {
        return Refuse("not JSON (byte " + std::to_string(nul + 1) + ")");
    }
    json root;
    DocumentBuilder builder(root);
    if (!json::sax_parse(text, &builder)) return Refuse(builder.fault());
    if (!root.is_object()) return Refuse("not a pattern file: the top level is not an object");

    std::string fault;
    const json* format = Member(root, "format", fault);
    if (format == nullptr) return Refuse(fault);
    if (!format->is_string() || format->get<std::string>() != kFormat) {
        return Refuse("format is " + Shown(*format) + ", not \"" + kFormat + "\"");
    }
    const json* version = Member(root, "version", fault);
    if (version == nullptr) return Refuse(fault);
    if (!version->is_number_integer() || version->get<std::int64_t>() != kVersion) {
        return Refuse("version is " + Shown(*version) + "; only version 1 can be read");
    }

    PatternDocument document;
    const json* steps = Member(root, "steps", fault);
    if (steps == nullptr) return Refuse(fault);
    const std::optional<std::int16_t> step_count = RangedInteger(*steps, 1, kSteps, "steps", fault);
    if (!step_count) return Refuse(fault);
    document.step_count = *step_count;

    const json* speed = Member(root, "speed_ms", fault);
    if (speed == nullptr) return Refuse(fault);
    const std::optional<std::int16_t> speed_ms =
        RangedInteger(*speed, kMinSpeedMs, kMaxSpeedMs, "speed_ms", fault);
    if (!speed_ms) return Refuse(fault);
    document.speed_ms = *speed_ms;

    const json* pattern = Member(root, "pattern", fault);
    if (pattern == nullptr) return Refuse(fault);
    if (!ReadLanes(*pattern, "pattern", document.lanes, fault)) return Refuse(fault);

    const json* presets = Member(root, "presets", fault);
    if (presets == nullptr) return Refuse(fault);
    if (!presets->is_array() || presets->size() != kPresetSlots) {
        return Refuse("presets is not a list of six entries");
    }
    for (int slot = 0; slot < kPresetSlots; ++slot) {
        if (!ReadPreset((*presets)[slot], "presets[" + std::to_string(slot) + "]",
                        document.presets[slot], fault)) {
            return Refuse(fault);
        }
    }

    const json* keyboard = Member(root, "keyboard", fault);
    if (keyboard == nullptr) return Refuse(fault);
    if (!ReadKeyboard(*keyboard, document.keyboard, fault)) return Refuse(fault);
    // Any other top-level key belongs to a later version and is left alone.
    return document;
}

}  // namespace

std::string SerializePatternDocument(const PatternDocument& document) {
    std::string text = "{\n";
    text += "  \"format\": " + json(kFormat).dump() + ",\n";
    text += "  \"version\": " + std::to_string(kVersion) + ",\n";
    text += "  \"steps\": " + std::to_string(document.step_count) + ",\n";
    text += "  \"speed_ms\": " + std::to_string(document.speed_ms) + ",\n";
    text += "  \"pattern\": " + LanesText(document.lanes, "  ") + ",\n";
    text += "  \"presets\": [\n";
    for (int slot = 0; slot < kPresetSlots; ++slot) {
        const std::optional<PresetSlot>& preset = document.presets[slot];
        if (!preset) {
            text += "    null";
        } else {
            text += "    {\"steps\": " + std::to_string(preset->step_count) +
                    ", \"pattern\": " + LanesText(preset->lanes, "    ") + "}";
        }
        text += slot + 1 < kPresetSlots ? ",\n" : "\n";
    }
    text += "  ],\n";
    text += "  \"keyboard\": {";
    for (int i = 0; i < kSavedKeySettings; ++i) {
        text += json(InfoOf(static_cast<KeySetting>(i)).caption).dump() + ": " +
                std::to_string(document.keyboard[i]);
        text += i + 1 < kSavedKeySettings ? ", " : "";
    }
    text += "}\n}\n";
    return text;
}

}  // namespace gridlume
