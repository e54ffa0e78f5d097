// SPDX-License-Identifier: GPL-3.0-or-later
#include "adapters/midi/source_connections.h"

#include <alsa/asoundlib.h>
#include <jack/jack.h>
#include <unistd.h>

#include <optional>

#include "adapters/jack_clients/jack_clients.h"

namespace gridlume {

namespace {

// A short-lived client, counted among the program's JACK clients like every other; null when
// none may open now or none could.
class JackHelper {
  public:
    // An empty generation leaves client_ null, which is what callers test. JackNoStartServer makes
    // the open fail when no server runs, instead of launching one just to look at ports.
    JackHelper() {
        generation_ = JackClients::BeginOpen();
        if (!generation_) return;
        client_ = jack_client_open("Gridlume Synth connections", JackNoStartServer, nullptr);
    }
    // Closed is told after the client is really closed, and also when jack_client_open failed, so
    // that a BeginOpen that gave a generation is always matched by one Closed.
    ~JackHelper() {
        if (client_ != nullptr) jack_client_close(client_);
        if (generation_) JackClients::Closed(*generation_, false);
    }
    JackHelper(const JackHelper&) = delete;
    JackHelper& operator=(const JackHelper&) = delete;

    jack_client_t* client() const { return client_; }

  private:
    std::optional<JackClients::Generation> generation_;
    jack_client_t* client_ = nullptr;
};

// `flags` picks the direction: JackPortIsOutput gives sources, JackPortIsInput destinations. JACK
// returns null rather than an empty array when nothing matches; the names are copied before the
// array is freed.
std::vector<std::string> JackPorts(jack_client_t* client, unsigned long flags) {
    std::vector<std::string> names;
    const char** ports = jack_get_ports(client, nullptr, JACK_DEFAULT_MIDI_TYPE, flags);
    if (ports == nullptr) return names;
    for (int i = 0; ports[i] != nullptr; ++i) names.emplace_back(ports[i]);
    jack_free(ports);
    return names;
}

// Holds copies, so that it stays valid after the enumeration has moved on to another port.
struct AlsaPort {
    int client;
    int port;
    std::string name;  // "client:port"
};

// Both info records live on this function's stack and are overwritten at each step, so `visit`
// must copy whatever it wants to keep.
template <typename Visit>
void ForEachAlsaPort(snd_seq_t* seq, Visit visit) {
    snd_seq_client_info_t* client_info = nullptr;
    snd_seq_port_info_t* port_info = nullptr;
    snd_seq_client_info_alloca(&client_info);
    snd_seq_port_info_alloca(&port_info);
    // The query looks for the next number above the one set, so -1 starts it at client 0.
    snd_seq_client_info_set_client(client_info, -1);
    while (snd_seq_query_next_client(seq, client_info) >= 0) {
        const int client = snd_seq_client_info_get_client(client_info);
        snd_seq_port_info_set_client(port_info, client);
        // Set back for each client; otherwise the search would go on from where the previous
        // client's ports ended.
        snd_seq_port_info_set_port(port_info, -1);
        while (snd_seq_query_next_port(seq, port_info) >= 0) {
            visit(client_info, port_info);
        }
    }
}

}  // namespace

std::vector<std::string> JackMidiInputsCalled(const std::string& port) {
    std::vector<std::string> found;
    const JackHelper helper;
    jack_client_t* client = helper.client();
    if (client == nullptr) return found;
    // The colon makes the whole port name count: for "in", "a:in" matches and "a:main" does not.
    const std::string suffix = ":" + port;
    for (const std::string& name : JackPorts(client, JackPortIsInput)) {
        // The size test also keeps the subtraction below from wrapping round on names shorter than
        // the suffix.
        if (name.size() > suffix.size() &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
            found.push_back(name);
        }
    }
    return found;
}

std::vector<std::string> ConnectJackSources(const std::string& pattern,
                                            const std::string& destination) {
    std::vector<std::string> connected;
    const JackHelper helper;
    jack_client_t* client = helper.client();
    if (client == nullptr) return connected;
    for (const std::string& source : JackPorts(client, JackPortIsOutput)) {
        if (source.find(pattern) == std::string::npos) continue;
        const int result = jack_connect(client, source.c_str(), destination.c_str());
        // EEXIST means the two were connected already, which counts as success, so a repeated call
        // returns the same names. The connection belongs to the two ports and outlasts the helper
        // client.
        if (result == 0 || result == EEXIST) connected.push_back(source);
    }
    return connected;
}

std::vector<std::string> ConnectAlsaSources(const std::string& pattern, const std::string& port) {
    std::vector<std::string> connected;
    snd_seq_t* seq = nullptr;
    if (snd_seq_open(&seq, "default", SND_SEQ_OPEN_DUPLEX, 0) < 0) return connected;

    // Our port is the one of that name in a client of this process: the sequencer knows every
    // client's process, and RtMidi does not tell its client number.
    std::optional<snd_seq_addr_t> ours;
    // Gathered first and subscribed after the walk, since our own port may turn up later than the
    // sources.
    std::vector<AlsaPort> sources;
    const unsigned readable = SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ;
    ForEachAlsaPort(seq, [&](snd_seq_client_info_t* client_info, snd_seq_port_info_t* port_info) {
        const int client = snd_seq_client_info_get_client(client_info);
        const unsigned caps = snd_seq_port_info_get_capability(port_info);
        const std::string port_name = snd_seq_port_info_get_name(port_info);
        if (snd_seq_client_info_get_pid(client_info) == getpid() && port_name == port &&
            (caps & SND_SEQ_PORT_CAP_WRITE) != 0) {
            // The address points into the reused port_info, so it is copied.
            ours = *snd_seq_port_info_get_addr(port_info);
        }
        // Both capability bits are needed: readable, and open to subscription by others. The
        // system client's timer and announce ports are no instruments.
        if (client != SND_SEQ_CLIENT_SYSTEM && (caps & readable) == readable) {
            sources.push_back(
                {client, snd_seq_port_info_get_port(port_info),
                 std::string(snd_seq_client_info_get_name(client_info)) + ":" + port_name});
        }
    });
    if (ours) {
        for (const AlsaPort& source : sources) {
            if (source.name.find(pattern) == std::string::npos) continue;
            // Keeps a pattern that matches our own client's name from feeding the port from
            // itself.
            if (source.client == ours->client) continue;
            snd_seq_port_subscribe_t* subscription = nullptr;
            snd_seq_port_subscribe_alloca(&subscription);
            snd_seq_addr_t sender{static_cast<unsigned char>(source.client),
                                  static_cast<unsigned char>(source.port)};
            snd_seq_port_subscribe_set_sender(subscription, &sender);
            snd_seq_port_subscribe_set_dest(subscription, &*ours);
            // A refused subscription only leaves its name out; the remaining sources are still
            // tried.
            if (snd_seq_subscribe_port(seq, subscription) >= 0) connected.push_back(source.name);
        }
    }
    snd_seq_close(seq);
    return connected;
}

}  // namespace gridlume
