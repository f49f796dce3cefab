/*
 * Loads a VST 2.x plug-in from a shared library, drives one instance of it and records the calls
 * it makes back to the host. load() finds the entry point, instantiate() creates the effect and
 * registers it, and the other methods forward to the effect's function pointers or its dispatcher.
 * Calls from the plug-in arrive at recordingCallback(), which looks up the Host and lets answer()
 * record and reply. The effect must be closed before its library is unloaded, so load(), unload()
 * and the destructor all go through close() first.
 */
#include "hosts/Vst2Host.h"

#include <dlfcn.h>
#include <elf.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace vsthost {
namespace {

// The callback has no user pointer, so hosts are found by their record. During the entry point the plug-in
// may call before any record exists (the version question); those calls go to the host being instantiated
// on this thread.
constexpr size_t kMaxHosts = 64;
// A null effect marks a free slot.
struct Registration {
    AEffect* effect = nullptr;
    Host* host = nullptr;
};
std::mutex registryMutex;
std::array<Registration, kMaxHosts> registry{};
// Set only around the entry point call. Being per thread, it keeps hosts that instantiate at the
// same time on different threads apart.
thread_local Host* instantiatingHost = nullptr;

// The machine this host was built for, as an ELF machine number.
#if defined(__x86_64__)
constexpr uint16_t kOwnMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr uint16_t kOwnMachine = EM_AARCH64;
#elif defined(__arm__)
constexpr uint16_t kOwnMachine = EM_ARM;
#elif defined(__i386__)
constexpr uint16_t kOwnMachine = EM_386;
#else
constexpr uint16_t kOwnMachine = EM_NONE;
#endif

std::string machineName(uint16_t machine) {
    switch (machine) {
        case EM_X86_64: return "x86-64";
        case EM_AARCH64: return "aarch64";
        case EM_ARM: return "32-bit ARM";
        case EM_386: return "i386";
        default: return "ELF machine " + std::to_string(machine);
    }
}

// When the file is an ELF object for another machine: the words saying so. The loader's own message for
// that case can be "No such file or directory", which sends a user looking for a file that is there.
std::string foreignMachine(const std::string& path) {
    // Without a known machine of our own there is nothing to compare with.
    if (kOwnMachine == EM_NONE) return {};
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return {};
    // The first 20 bytes are laid out alike in 32-bit and 64-bit ELF files, so one read serves
    // both.
    unsigned char header[EI_NIDENT + 4] = {};  // identification, then e_type and e_machine
    const size_t n = std::fread(header, 1, sizeof header, f);
    std::fclose(f);
    // A short or non-ELF file gives an empty result, and load() then falls back to the loader's
    // message.
    if (n != sizeof header || std::memcmp(header, ELFMAG, SELFMAG) != 0) return {};
    const bool bigEndian = header[EI_DATA] == ELFDATA2MSB;
    const unsigned char* m = header + EI_NIDENT + 2;
    // The file's own byte order applies, not this machine's. A little-endian aarch64 file holds B7
    // 00 here, which reads as 0x00B7, or 183.
    const uint16_t machine = bigEndian ? uint16_t(m[0] << 8 | m[1]) : uint16_t(m[1] << 8 | m[0]);
    if (machine == kOwnMachine) return {};
    return "built for " + machineName(machine) + "; this machine is " + machineName(kOwnMachine);
}

// Takes the first free slot. When all kMaxHosts are in use nothing is stored, and findHost() will
// not find this effect.
void registerHost(AEffect* effect, Host* host) {
    std::lock_guard<std::mutex> lock(registryMutex);
    for (auto& r : registry) {
        if (r.effect == nullptr) {
            r = {effect, host};
            return;
        }
    }
}

void unregisterHost(Host* host) {
    std::lock_guard<std::mutex> lock(registryMutex);
    for (auto& r : registry) {
        if (r.host == host) r = {};
    }
}

Host* findHost(AEffect* effect) {
    if (effect != nullptr) {
        std::lock_guard<std::mutex> lock(registryMutex);
        for (const auto& r : registry) {
            if (r.effect == effect) return r.host;
        }
    }
    // Reached for a null effect or one not registered yet, as during the entry point. Outside
    // instantiate() this is null.
    return instantiatingHost;
}

intptr_t recordingCallback(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    Host* host = findHost(effect);
    // With no host to ask, only the version question gets a real answer, and nothing is recorded.
    if (host == nullptr) return opcode == tev::vst::audioMasterVersion ? Host::kDefaultVersionAnswer : 0;
    return host->answer(effect, opcode, index, value, ptr, opt);
}

constexpr size_t kTextBufferSize = 512;  // far beyond every limit of the interface
constexpr char kGuardByte = '\x7f';

}  // namespace

// The call slots and event buffers are set up here so that record() never allocates and
// processEvents() need not for up to kEventCapacity events.
Host::Host() : slots(new Slot[kCallCapacity]) {
    eventRecords.reserve(kEventCapacity);
    eventList.reserve(offsetof(tev::VstEvents, events) + kEventCapacity * sizeof(tev::VstEvent*));
}

Host::~Host() {
    close();
    unload();
}

tev::HostCallbackFunction Host::callback() { return &recordingCallback; }

std::string Host::pluginPathFromEnvironment() {
    const char* path = std::getenv("ORVIK_PLUGIN");
    return path != nullptr ? std::string(path) : std::string();
}

bool Host::load(const std::string& libraryPath) {
    close();
    unload();
    errorText.clear();
    libraryPathText = libraryPath;
    if (libraryPath.empty()) {
        errorText = "no plug-in path given (set ORVIK_PLUGIN)";
        return false;
    }
    // Clears an older message, so that the one read after a failure belongs to this call.
    dlerror();
    // RTLD_NOW makes unresolved symbols fail here instead of at a later call. RTLD_LOCAL keeps the
    // plug-in's symbols from serving libraries loaded afterwards.
    library = dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* why = dlerror();
        const std::string foreign = foreignMachine(libraryPath);
        errorText = "cannot load " + libraryPath + ": " +
                    (!foreign.empty() ? foreign : why != nullptr ? std::string(why) : std::string("unknown reason"));
        return false;
    }
    dlerror();
    void* symbol = dlsym(library, "VSTPluginMain");
    if (symbol == nullptr) {
        const char* why = dlerror();
        // The message is copied before dlclose(), which may overwrite the loader's text.
        errorText = "no VSTPluginMain in " + libraryPath + (why != nullptr ? std::string(": ") + why : std::string());
        dlclose(library);
        library = nullptr;
        return false;
    }
    entry = reinterpret_cast<EntryPoint>(symbol);
    return true;
}

bool Host::instantiate(bool withCallback) {
    // A Host has one instance at a time, so an earlier one is closed first.
    close();
    errorText.clear();
    if (entry == nullptr) {
        errorText = "no plug-in loaded";
        return false;
    }
    // The plug-in may call back before entry() returns, when its effect is not in the registry
    // yet; findHost() then falls back on this pointer.
    instantiatingHost = this;
    void* result = entry(withCallback ? &recordingCallback : nullptr);
    instantiatingHost = nullptr;
    if (result == nullptr) {
        errorText = "VSTPluginMain returned no plug-in";
        return false;
    }
    aeffect = static_cast<AEffect*>(result);
    registerHost(aeffect, this);
    return true;
}

bool Host::open(const std::string& libraryPath) { return load(libraryPath) && instantiate(true); }

void Host::close() {
    if (aeffect == nullptr) return;
    AEffect* closing = aeffect;
    // The registration is removed only after effClose, so calls the plug-in makes while closing
    // still reach this host and are recorded.
    closing->dispatcher(closing, tev::vst::effClose, 0, 0, nullptr, 0.0f);
    aeffect = nullptr;
    unregisterHost(this);
}

void Host::unload() {
    close();
    if (library != nullptr) dlclose(library);
    library = nullptr;
    // With entry cleared, a later instantiate() reports that no plug-in is loaded instead of
    // calling into an unmapped library.
    entry = nullptr;
}

void Host::setTimeInfo(const tev::VstTimeInfo& info) {
    // While the copy is made the flag is down, and answer() replies 0 to a request for the time.
    timeInfoGiven.store(false);
    timeInfo = info;
    timeInfoGiven.store(true);
}

void Host::record(const HostCall& call) {
    // fetch_add gives each caller its own slot, so concurrent calls need no lock here. The count
    // runs on past the capacity, which is how droppedCalls() knows the excess.
    const size_t at = callCount.fetch_add(1);
    if (at >= kCallCapacity) return;
    slots[at].call = call;
    // Release pairs with the acquire in calls(): whoever sees ready set also sees the complete
    // record.
    slots[at].ready.store(true, std::memory_order_release);
}

std::vector<HostCall> Host::calls() const {
    std::vector<HostCall> out;
    const size_t n = std::min(callCount.load(), kCallCapacity);
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        // A slot may be reserved but not yet filled; it is left out of this copy.
        if (slots[i].ready.load(std::memory_order_acquire)) out.push_back(slots[i].call);
    }
    return out;
}

size_t Host::count(int32_t opcode) const {
    size_t n = 0;
    // Counts stored calls only; those beyond the capacity are missing from the result.
    for (const auto& c : calls()) n += c.opcode == opcode ? 1 : 0;
    return n;
}

size_t Host::droppedCalls() const {
    const size_t n = callCount.load();
    return n > kCallCapacity ? n - kCallCapacity : 0;
}

void Host::clearCalls() {
    const size_t n = std::min(callCount.load(), kCallCapacity);
    // Clears the flags before the slots are given out again, otherwise calls() could take an old
    // record for a new one.
    for (size_t i = 0; i < n; ++i) slots[i].ready.store(false);
    callCount.store(0);
}

intptr_t Host::answer(AEffect* from, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    HostCall call;
    call.opcode = opcode;
    call.index = index;
    call.value = value;
    call.opt = opt;
    // Keeps only whether a pointer came, since what it points to may be gone when the record is
    // read.
    call.ptrGiven = ptr != nullptr;
    call.effectGiven = from != nullptr;
    // Recorded before the switch, so requests answered with 0 show up as well.
    record(call);
    switch (opcode) {
        case tev::vst::audioMasterVersion:
            return versionAnswer.load();
        case tev::vst::audioMasterGetTime:
            // Hands out the address of the host's own member, so it is valid only as long as this
            // Host.
            return timeInfoGiven.load() ? reinterpret_cast<intptr_t>(&timeInfo) : 0;
        default:
            return 0;
    }
}

intptr_t Host::dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    if (aeffect == nullptr || aeffect->dispatcher == nullptr) return 0;
    // Goes through close() so that aeffect and the registration are cleared too; forwarding it
    // would leave both pointing at a closed effect.
    if (opcode == tev::vst::effClose) {
        close();
        return 0;
    }
    return aeffect->dispatcher(aeffect, opcode, index, value, ptr, opt);
}

void Host::setParameter(int32_t index, float value) {
    if (aeffect != nullptr && aeffect->setParameter != nullptr) aeffect->setParameter(aeffect, index, value);
}

float Host::getParameter(int32_t index) {
    if (aeffect == nullptr || aeffect->getParameter == nullptr) return 0.0f;
    return aeffect->getParameter(aeffect, index);
}

intptr_t Host::processEvents(const std::vector<HostEvent>& events) {
    // Sized before any address is taken, as the list below points into this vector. Both buffers
    // are members, so the events stay in place after the call, until the next processEvents().
    eventRecords.assign(events.size(), tev::VstMidiEvent{});
    // The list has room for at least two pointers, even with no event or one.
    const size_t pointerCount = events.size() < 2 ? 2 : events.size();
    eventList.assign(offsetof(tev::VstEvents, events) + pointerCount * sizeof(tev::VstEvent*), 0);
    auto* list = reinterpret_cast<tev::VstEvents*>(eventList.data());
    list->numEvents = int32_t(events.size());
    tev::VstEvent** pointers = list->events;
    for (size_t i = 0; i < events.size(); ++i) {
        tev::VstMidiEvent& e = eventRecords[i];
        e.type = events[i].type;
        e.byteSize = int32_t(sizeof(tev::VstMidiEvent));
        e.deltaFrames = events[i].offset;
        e.midiData[0] = char(events[i].status);
        e.midiData[1] = char(events[i].data1);
        e.midiData[2] = char(events[i].data2);
        pointers[i] = reinterpret_cast<tev::VstEvent*>(&e);
    }
    return dispatch(tev::vst::effProcessEvents, 0, 0, list);
}

void Host::processReplacing(float** inputs, float** outputs, int32_t frames) {
    if (aeffect != nullptr && aeffect->processReplacing != nullptr) {
        aeffect->processReplacing(aeffect, inputs, outputs, frames);
    }
}

std::vector<uint8_t> Host::getChunk() {
    void* data = nullptr;
    // The plug-in writes the address of its data into data and answers the size in bytes. The
    // bytes are then copied, so the result does not depend on the plug-in's buffer.
    const intptr_t size = dispatch(tev::vst::effGetChunk, 0, 0, &data);
    if (size <= 0 || data == nullptr) return {};
    const auto* bytes = static_cast<const uint8_t*>(data);
    return std::vector<uint8_t>(bytes, bytes + size);
}

bool Host::setChunk(const void* data, size_t size) {
    // The interface takes a non-const pointer, hence the cast. Any nonzero answer counts as
    // success.
    return dispatch(tev::vst::effSetChunk, 0, intptr_t(size), const_cast<void*>(data)) != 0;
}

std::string Host::descriptor() {
    char* text = nullptr;
    const intptr_t length = vendorRequest(tev::request::kDescriptor, &text);
    if (length <= 0 || text == nullptr) return {};
    // Built from the answered length, so the text needs no terminator.
    return std::string(text, size_t(length));
}

std::vector<float> Host::readValues() {
    if (aeffect == nullptr || aeffect->numParams <= 0) return {};
    std::vector<float> values(size_t(aeffect->numParams), 0.0f);
    const intptr_t n = vendorRequest(tev::request::kReadValues, values.data());
    if (n <= 0) return {};
    // The answer can shorten the list but not lengthen it: with 12 parameters, an answer of 10
    // gives 10 values and one of 20 gives 12.
    values.resize(std::min(values.size(), size_t(n)));
    return values;
}

intptr_t Host::loadValues(const std::vector<float>& plainValues) {
    // The request is a 32-bit count followed by the floats, in this machine's byte order: three
    // values make 16 bytes. An empty list sends the count alone.
    std::vector<unsigned char> request(4 + 4 * plainValues.size());
    const int32_t count = int32_t(plainValues.size());
    std::memcpy(request.data(), &count, 4);
    if (!plainValues.empty()) std::memcpy(request.data() + 4, plainValues.data(), 4 * plainValues.size());
    return vendorRequest(tev::request::kLoadValues, request.data());
}

std::string Host::textOf(int32_t opcode, int32_t index) {
    char buffer[kTextBufferSize];
    // Zeroed first, so an opcode the plug-in ignores gives an empty string.
    std::memset(buffer, 0, sizeof buffer);
    buffer[sizeof buffer - 1] = kGuardByte;
    dispatch(opcode, index, 0, buffer);
    // Ends the text inside the buffer even when the plug-in wrote no terminator, which limits the
    // result to 511 characters.
    buffer[sizeof buffer - 1] = 0;
    return std::string(buffer);
}

}  // namespace vsthost
