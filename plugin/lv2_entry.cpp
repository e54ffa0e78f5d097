// SPDX-License-Identifier: GPL-3.0-or-later
// The C entry points a host finds in the bundle's library, each handing on to one Instrument.
#include <lv2/core/lv2.h>
#include <lv2/state/state.h>
#include <lv2/worker/worker.h>

#include <cstring>
#include <new>

#include "plugin/instrument.h"
#include "plugin/uris.h"

namespace gridlume {
namespace {

// The cast is valid because Instantiate hands the host an Instrument pointer as the handle, and
// the host passes that same pointer back to every other entry point.
Instrument* Of(LV2_Handle handle) {
    return static_cast<Instrument*>(handle);
}

LV2_Handle Instantiate(const LV2_Descriptor*, double rate, const char*,
                       const LV2_Feature* const* features) {
    auto* instrument = new (std::nothrow) Instrument(rate, features);
    // A failed allocation skips this test and is returned as null below, so the host sees the same
    // failure as for an instrument left without a URID map.
    if (instrument != nullptr && !instrument->ok()) {
        delete instrument;
        return nullptr;
    }
    return instrument;
}

void ConnectPort(LV2_Handle handle, std::uint32_t port, void* data) {
    Of(handle)->ConnectPort(port, data);
}

void Activate(LV2_Handle handle) {
    Of(handle)->Activate();
}

void Run(LV2_Handle handle, std::uint32_t frames) {
    Of(handle)->Run(frames);
}

void Deactivate(LV2_Handle handle) {
    Of(handle)->Deactivate();
}

// Ends the ownership that Instantiate gave to the host; the handle must not be used afterwards.
void Cleanup(LV2_Handle handle) {
    delete Of(handle);
}

LV2_State_Status Save(LV2_Handle handle, LV2_State_Store_Function store, LV2_State_Handle state,
                      std::uint32_t, const LV2_Feature* const*) {
    return Of(handle)->Save(store, state);
}

LV2_State_Status Restore(LV2_Handle handle, LV2_State_Retrieve_Function retrieve,
                         LV2_State_Handle state, std::uint32_t, const LV2_Feature* const*) {
    return Of(handle)->Restore(retrieve, state);
}

LV2_Worker_Status Work(LV2_Handle handle, LV2_Worker_Respond_Function respond,
                       LV2_Worker_Respond_Handle respond_handle, std::uint32_t size,
                       const void* data) {
    return Of(handle)->Work(respond, respond_handle, size, data);
}

LV2_Worker_Status WorkResponse(LV2_Handle handle, std::uint32_t size, const void* data) {
    return Of(handle)->WorkResponse(size, data);
}

const LV2_State_Interface kState = {Save, Restore};
// The null is the optional end_run callback: nothing has to happen after a block's responses are
// delivered.
const LV2_Worker_Interface kWorker = {Work, WorkResponse, nullptr};

// The tables returned are static, so the host may keep the pointers; null tells it that the
// extension is not supported.
const void* ExtensionData(const char* uri) {
    if (std::strcmp(uri, LV2_STATE__interface) == 0) return &kState;
    if (std::strcmp(uri, LV2_WORKER__interface) == 0) return &kWorker;
    return nullptr;
}

// Filled by position, so the order must stay that of LV2_Descriptor.
const LV2_Descriptor kDescriptor = {GRIDLUME_LV2_URI, Instantiate, ConnectPort,  Activate, Run,
                                    Deactivate,       Cleanup,     ExtensionData};

}  // namespace
}  // namespace gridlume

// Hosts count up from index 0 until they get null: 0 yields the instrument and 1 ends the search.
extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(std::uint32_t index) {
    return index == 0 ? &gridlume::kDescriptor : nullptr;
}
