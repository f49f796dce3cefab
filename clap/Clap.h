// clap/Clap.h -- our own declarations of the CLAP interface (version 1.2), as far as the plug-in and our
// test host use it: the entry, the plug-in factory, host and plug-in records, the process record with its
// event lists and the event types we send or read, and the extensions audio-ports, note-ports, params,
// state, preset-load and the preset-discovery factory, plus the host's thread-check, params, state and
// preset-load. All plain C records in the interface's field order; the static_asserts at the end pin sizes
// and offsets on 32-bit (armhf) and 64-bit (x86-64, arm64) targets.
//
// Global names with the clap_ prefix, as the interface spells them, so a record reads like its description.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// Lays out the plain C records, constants and identifier strings through which a host and a
// plug-in library call each other. The host starts at the entry record: it asks it for a factory
// by identifier, the factory for a plug-in record, and that record for extension tables, while the
// plug-in asks the host record for the host's tables in the same way. The host, plug-in,
// event-list and stream records carry a void pointer to their implementer's object and hand
// themselves to their functions, so a function can find its object. Field order and sizes are a
// binary contract between separately built programs.
struct clap_version_t {
    uint32_t major;
    uint32_t minor;
    uint32_t revision;
};
inline constexpr clap_version_t kClapVersion{1, 2, 0};
// A host or plug-in of major version 1 speaks this interface.
inline constexpr bool clap_version_is_compatible(clap_version_t v) { return v.major >= 1; }

using clap_id = uint32_t;
// This is 4294967295, which no parameter, port or timer may use as its id. ClapGui keeps it in its
// timer field to mean that no timer is registered.
inline constexpr clap_id CLAP_INVALID_ID = UINT32_MAX;
inline constexpr uint32_t CLAP_NAME_SIZE = 256;
inline constexpr uint32_t CLAP_PATH_SIZE = 1024;

// ---- Host ----
struct clap_host_t {
    clap_version_t clap_version;
    void* host_data;
    const char* name;
    const char* vendor;
    const char* url;
    const char* version;
    // Null means the host lacks the extension. The result has no type: the caller casts it to the
    // record that belongs to the identifier, and the compiler cannot notice a wrong pairing of the
    // two.
    const void* (*get_extension)(const clap_host_t* host, const char* extension_id);  // any thread
    void (*request_restart)(const clap_host_t* host);                                 // any thread
    void (*request_process)(const clap_host_t* host);                                 // any thread
    void (*request_callback)(const clap_host_t* host);  // any thread; answered by on_main_thread
};

// ---- Events ----
struct clap_event_header_t {
    // Lets a reader step over or copy an event of a type it does not know. The sender gives the
    // size of the full record, 40 for a note, not 16 for the header alone.
    uint32_t size;  // bytes of the whole event
    uint32_t time;  // frame offset inside the block
    // Has to be looked at before type, whose numbers count only within their space: 5 is a
    // parameter value in space 0 and may be something else in another.
    uint16_t space_id;
    uint16_t type;
    uint32_t flags;
};
inline constexpr uint16_t CLAP_CORE_EVENT_SPACE_ID = 0;
inline constexpr uint32_t CLAP_EVENT_IS_LIVE = 1u << 0;
inline constexpr uint32_t CLAP_EVENT_DONT_RECORD = 1u << 1;

enum : uint16_t {
    CLAP_EVENT_NOTE_ON = 0,
    CLAP_EVENT_NOTE_OFF = 1,
    CLAP_EVENT_NOTE_CHOKE = 2,
    CLAP_EVENT_NOTE_END = 3,
    CLAP_EVENT_NOTE_EXPRESSION = 4,
    CLAP_EVENT_PARAM_VALUE = 5,
    CLAP_EVENT_PARAM_MOD = 6,
    CLAP_EVENT_PARAM_GESTURE_BEGIN = 7,
    CLAP_EVENT_PARAM_GESTURE_END = 8,
    CLAP_EVENT_TRANSPORT = 9,
    CLAP_EVENT_MIDI = 10,
    CLAP_EVENT_MIDI_SYSEX = 11,
    CLAP_EVENT_MIDI2 = 12,
};

// A reader has to test channel and key for -1 before it uses them as an array index: key 60 with
// channel -1 means key 60 on all channels. The fields before velocity end at byte 26, and six
// bytes of padding follow, since a double starts at a multiple of 8.
struct clap_event_note_t {
    clap_event_header_t header;
    int32_t note_id;  // -1: none
    int16_t port_index;
    int16_t channel;  // 0..15, -1: all
    int16_t key;      // 0..127, -1: all
    double velocity;  // 0..1
};

// Sets a parameter as a whole or for the voices that the four note fields select. With note_id,
// port_index, channel and key all at -1, as ClapGui::deliverEdits sends it, the value is for the
// whole parameter.
struct clap_event_param_value_t {
    clap_event_header_t header;
    clap_id param_id;
    // The pointer the plug-in gave for this parameter in clap_param_info_t, which can spare it a
    // search by id. It may be null, and then param_id has to do.
    void* cookie;
    int32_t note_id;
    int16_t port_index;
    int16_t channel;
    int16_t key;
    // Measured in the parameter's own range, not in 0..1: half way through a linear range of 20 to
    // 220 the event carries 120.
    double value;  // plain
};

// Begin and end of a user's gesture on one parameter (CLAP_EVENT_PARAM_GESTURE_BEGIN, _END).
struct clap_event_param_gesture_t {
    clap_event_header_t header;
    clap_id param_id;
};

struct clap_event_midi_t {
    clap_event_header_t header;
    uint16_t port_index;
    uint8_t data[3];
};

using clap_beattime = int64_t;  // fixed point, CLAP_BEATTIME_FACTOR per quarter note
using clap_sectime = int64_t;   // fixed point, CLAP_SECTIME_FACTOR per second
// This is 2 to the power of 31. One and a half quarter notes are stored as 3221225472, which no
// longer fits a signed 32-bit number, so arithmetic has to stay in int64_t.
inline constexpr double CLAP_BEATTIME_FACTOR = 2147483648.0;
inline constexpr double CLAP_SECTIME_FACTOR = 2147483648.0;
// The first four bits say which fields of the transport are filled in: without this one tempo must
// not be read, and the other three guard the beat positions, the second positions and the time
// signature. The last three bits report what the transport is doing.
inline constexpr uint32_t CLAP_TRANSPORT_HAS_TEMPO = 1u << 0;
inline constexpr uint32_t CLAP_TRANSPORT_HAS_BEATS_TIMELINE = 1u << 1;
inline constexpr uint32_t CLAP_TRANSPORT_HAS_SECONDS_TIMELINE = 1u << 2;
inline constexpr uint32_t CLAP_TRANSPORT_HAS_TIME_SIGNATURE = 1u << 3;
inline constexpr uint32_t CLAP_TRANSPORT_IS_PLAYING = 1u << 4;
inline constexpr uint32_t CLAP_TRANSPORT_IS_RECORDING = 1u << 5;
inline constexpr uint32_t CLAP_TRANSPORT_IS_LOOP_ACTIVE = 1u << 6;

struct clap_event_transport_t {
    clap_event_header_t header;
    // Takes the CLAP_TRANSPORT_ bits. The header has a flags field of its own for the CLAP_EVENT_
    // bits, and since the bit values overlap, mixing the two up still compiles.
    uint32_t flags;
    clap_beattime song_pos_beats;
    clap_sectime song_pos_seconds;
    double tempo;  // beats per minute
    double tempo_inc;
    clap_beattime loop_start_beats;
    clap_beattime loop_end_beats;
    clap_sectime loop_start_seconds;
    clap_sectime loop_end_seconds;
    clap_beattime bar_start;
    int32_t bar_number;
    uint16_t tsig_num;
    uint16_t tsig_denom;
};

// The reader walks from index 0 to size(list) - 1. The pointer from get belongs to the list; space
// and type have to be read from the header before it is cast to a longer record.
struct clap_input_events_t {
    void* ctx;
    uint32_t (*size)(const clap_input_events_t* list);
    const clap_event_header_t* (*get)(const clap_input_events_t* list, uint32_t index);
};

// try_push answers false when the list does not take the event. The caller may build the event on
// its stack, as ClapGui::deliverEdits does, so an implementation has to copy header.size bytes
// before it returns.
struct clap_output_events_t {
    void* ctx;
    bool (*try_push)(const clap_output_events_t* list, const clap_event_header_t* event);
};

// ---- Process ----
struct clap_audio_buffer_t {
    float** data32;
    double** data64;
    uint32_t channel_count;
    uint32_t latency;
    // Bit n tells that channel n holds one value for the whole block, so 3 marks both channels of
    // a stereo pair. It is a hint: the samples are still written out in full.
    uint64_t constant_mask;
};

// Everything for one call of process. The record, its buffers and its lists belong to the host and
// are valid for that call, so no pointer from it may be kept. The frame count can change from call
// to call within the limits given to activate.
struct clap_process_t {
    int64_t steady_time;  // -1: not available
    uint32_t frames_count;
    const clap_event_transport_t* transport;  // null when free-running
    const clap_audio_buffer_t* audio_inputs;
    clap_audio_buffer_t* audio_outputs;
    uint32_t audio_inputs_count;
    uint32_t audio_outputs_count;
    const clap_input_events_t* in_events;
    const clap_output_events_t* out_events;
};

using clap_process_status = int32_t;
enum : int32_t {
    CLAP_PROCESS_ERROR = 0,
    CLAP_PROCESS_CONTINUE = 1,
    CLAP_PROCESS_CONTINUE_IF_NOT_QUIET = 2,
    CLAP_PROCESS_TAIL = 3,
    CLAP_PROCESS_SLEEP = 4,
};

// ---- Plug-in ----
struct clap_plugin_descriptor_t {
    clap_version_t clap_version;
    const char* id;
    const char* name;
    const char* vendor;
    const char* url;
    const char* manual_url;
    const char* support_url;
    const char* version;
    const char* description;
    const char* const* features;  // null-terminated
};

// The calls nest: init, activate, start_processing, any number of process calls, stop_processing,
// deactivate, destroy. Sample rate and frame limits hold from activate to deactivate, and that
// pair runs on the main thread, so memory that depends on them can be taken and released there.
struct clap_plugin_t {
    const clap_plugin_descriptor_t* desc;
    void* plugin_data;
    bool (*init)(const clap_plugin_t* plugin);     // main thread
    void (*destroy)(const clap_plugin_t* plugin);  // main thread
    bool (*activate)(const clap_plugin_t* plugin, double sample_rate, uint32_t min_frames_count,
                     uint32_t max_frames_count);       // main thread
    void (*deactivate)(const clap_plugin_t* plugin);  // main thread
    bool (*start_processing)(const clap_plugin_t* plugin);  // audio thread
    void (*stop_processing)(const clap_plugin_t* plugin);   // audio thread
    void (*reset)(const clap_plugin_t* plugin);             // audio thread
    clap_process_status (*process)(const clap_plugin_t* plugin, const clap_process_t* process);  // audio thread
    const void* (*get_extension)(const clap_plugin_t* plugin, const char* id);  // any thread
    void (*on_main_thread)(const clap_plugin_t* plugin);                        // main thread
};

struct clap_plugin_factory_t {
    uint32_t (*get_plugin_count)(const clap_plugin_factory_t* factory);
    const clap_plugin_descriptor_t* (*get_plugin_descriptor)(const clap_plugin_factory_t* factory, uint32_t index);
    const clap_plugin_t* (*create_plugin)(const clap_plugin_factory_t* factory, const clap_host_t* host,
                                          const char* plugin_id);
};
inline constexpr char CLAP_PLUGIN_FACTORY_ID[] = "clap.plugin-factory";

struct clap_plugin_entry_t {
    clap_version_t clap_version;
    bool (*init)(const char* plugin_path);
    void (*deinit)();
    const void* (*get_factory)(const char* factory_id);
};

// ---- Audio ports ----
inline constexpr char CLAP_EXT_AUDIO_PORTS[] = "clap.audio-ports";
inline constexpr char CLAP_PORT_STEREO[] = "stereo";
inline constexpr uint32_t CLAP_AUDIO_PORT_IS_MAIN = 1u << 0;

// Filled by the plug-in into memory the caller provides. The name is stored in the record, so it
// has to be cut to 255 bytes and ended with a zero, whereas port_type is a pointer and must lead
// to text that outlives the call, such as CLAP_PORT_STEREO.
struct clap_audio_port_info_t {
    clap_id id;
    char name[CLAP_NAME_SIZE];
    uint32_t flags;
    uint32_t channel_count;
    const char* port_type;
    clap_id in_place_pair;
};

struct clap_plugin_audio_ports_t {
    uint32_t (*count)(const clap_plugin_t* plugin, bool is_input);
    bool (*get)(const clap_plugin_t* plugin, uint32_t index, bool is_input, clap_audio_port_info_t* info);
};

// ---- Note ports ----
inline constexpr char CLAP_EXT_NOTE_PORTS[] = "clap.note-ports";
inline constexpr uint32_t CLAP_NOTE_DIALECT_CLAP = 1u << 0;
inline constexpr uint32_t CLAP_NOTE_DIALECT_MIDI = 1u << 1;
inline constexpr uint32_t CLAP_NOTE_DIALECT_MIDI_MPE = 1u << 2;
inline constexpr uint32_t CLAP_NOTE_DIALECT_MIDI2 = 1u << 3;

struct clap_note_port_info_t {
    clap_id id;
    uint32_t supported_dialects;
    uint32_t preferred_dialect;
    char name[CLAP_NAME_SIZE];
};

struct clap_plugin_note_ports_t {
    uint32_t (*count)(const clap_plugin_t* plugin, bool is_input);
    bool (*get)(const clap_plugin_t* plugin, uint32_t index, bool is_input, clap_note_port_info_t* info);
};

// ---- Params ----
inline constexpr char CLAP_EXT_PARAMS[] = "clap.params";
inline constexpr uint32_t CLAP_PARAM_IS_STEPPED = 1u << 0;
inline constexpr uint32_t CLAP_PARAM_IS_PERIODIC = 1u << 1;
inline constexpr uint32_t CLAP_PARAM_IS_HIDDEN = 1u << 2;
inline constexpr uint32_t CLAP_PARAM_IS_READONLY = 1u << 3;
inline constexpr uint32_t CLAP_PARAM_IS_BYPASS = 1u << 4;
inline constexpr uint32_t CLAP_PARAM_IS_AUTOMATABLE = 1u << 5;
inline constexpr uint32_t CLAP_PARAM_REQUIRES_PROCESS = 1u << 15;
inline constexpr uint32_t CLAP_PARAM_IS_ENUM = 1u << 16;

// Describes one parameter, found by its index. From then on the id names it, in events and in
// saved automation, so an id has to keep its meaning even if the order of the list changes.
struct clap_param_info_t {
    clap_id id;
    uint32_t flags;
    void* cookie;
    char name[CLAP_NAME_SIZE];
    char module[CLAP_PATH_SIZE];
    double min_value;
    double max_value;
    double default_value;
};

// get_info takes an index below count, while the value and text calls take an id. value_to_text
// may write no more than out_buffer_capacity bytes, the terminating zero included.
struct clap_plugin_params_t {
    uint32_t (*count)(const clap_plugin_t* plugin);                                                 // main thread
    bool (*get_info)(const clap_plugin_t* plugin, uint32_t param_index, clap_param_info_t* info);  // main thread
    bool (*get_value)(const clap_plugin_t* plugin, clap_id param_id, double* out_value);           // main thread
    bool (*value_to_text)(const clap_plugin_t* plugin, clap_id param_id, double value, char* out_buffer,
                          uint32_t out_buffer_capacity);                                            // main thread
    bool (*text_to_value)(const clap_plugin_t* plugin, clap_id param_id, const char* text,
                          double* out_value);                                                       // main thread
    // Active: audio thread, and only when not processing; inactive: main thread.
    void (*flush)(const clap_plugin_t* plugin, const clap_input_events_t* in, const clap_output_events_t* out);
};

inline constexpr uint32_t CLAP_PARAM_RESCAN_VALUES = 1u << 0;
inline constexpr uint32_t CLAP_PARAM_RESCAN_TEXT = 1u << 1;
inline constexpr uint32_t CLAP_PARAM_RESCAN_INFO = 1u << 2;
inline constexpr uint32_t CLAP_PARAM_RESCAN_ALL = 1u << 3;

// request_flush asks the host to call the plug-in's flush or process soon. ClapGui::send uses it
// so that an edit gets through while no block is running.
struct clap_host_params_t {
    void (*rescan)(const clap_host_t* host, uint32_t flags);                    // main thread
    void (*clear)(const clap_host_t* host, clap_id param_id, uint32_t flags);  // main thread
    void (*request_flush)(const clap_host_t* host);                             // any thread but the audio thread
};

// ---- State ----
inline constexpr char CLAP_EXT_STATE[] = "clap.state";

// A loader has to loop, since a read may be short: for 100 bytes that arrive as 60 and 40 it asks
// for 100, then for 40. A zero before the hundredth byte means that the data ended early.
struct clap_istream_t {
    void* ctx;
    // Bytes read, 0 at the end, -1 on error; may read fewer than asked.
    int64_t (*read)(const clap_istream_t* stream, void* buffer, uint64_t size);
};

struct clap_ostream_t {
    void* ctx;
    // Bytes written, -1 on error; may write fewer than asked.
    int64_t (*write)(const clap_ostream_t* stream, const void* buffer, uint64_t size);
};

struct clap_plugin_state_t {
    bool (*save)(const clap_plugin_t* plugin, const clap_ostream_t* stream);       // main thread
    bool (*load)(const clap_plugin_t* plugin, const clap_istream_t* stream);       // main thread
};

struct clap_host_state_t {
    void (*mark_dirty)(const clap_host_t* host);  // main thread
};

// ---- Thread check (host) ----
inline constexpr char CLAP_EXT_THREAD_CHECK[] = "clap.thread-check";

// Both answer for the calling thread. The audio thread is a role, not one fixed thread: a host may
// run process on different threads in turn, so a thread id kept from an earlier call proves
// nothing.
struct clap_host_thread_check_t {
    bool (*is_main_thread)(const clap_host_t* host);
    bool (*is_audio_thread)(const clap_host_t* host);
};

// ---- GUI, timers and file descriptors (the editor) ----
inline constexpr char CLAP_EXT_GUI[] = "clap.gui";
inline constexpr char CLAP_WINDOW_API_X11[] = "x11";

// api says which member of the union is set and has to be compared before one is read;
// guiSetParent does so for x11. That member is an unsigned long like Xlib's window ids, 4 bytes on
// armhf and 8 on the 64-bit targets.
struct clap_window_t {
    const char* api;
    union {
        void* cocoa;
        unsigned long x11;
        void* win32;
        void* ptr;
    };
};

struct clap_gui_resize_hints_t {
    bool can_resize_horizontally;
    bool can_resize_vertically;
    bool preserve_aspect_ratio;
    uint32_t aspect_ratio_width;
    uint32_t aspect_ratio_height;
};

// All on the main thread.
struct clap_plugin_gui_t {
    // The host uses the table in order: is_api_supported, create, the scale and size calls,
    // set_parent, show. destroy ends the editor, and a new create may follow.
    bool (*is_api_supported)(const clap_plugin_t* plugin, const char* api, bool is_floating);
    bool (*get_preferred_api)(const clap_plugin_t* plugin, const char** api, bool* is_floating);
    bool (*create)(const clap_plugin_t* plugin, const char* api, bool is_floating);
    void (*destroy)(const clap_plugin_t* plugin);
    bool (*set_scale)(const clap_plugin_t* plugin, double scale);
    bool (*get_size)(const clap_plugin_t* plugin, uint32_t* width, uint32_t* height);
    bool (*can_resize)(const clap_plugin_t* plugin);
    bool (*get_resize_hints)(const clap_plugin_t* plugin, clap_gui_resize_hints_t* hints);
    bool (*adjust_size)(const clap_plugin_t* plugin, uint32_t* width, uint32_t* height);
    bool (*set_size)(const clap_plugin_t* plugin, uint32_t width, uint32_t height);
    bool (*set_parent)(const clap_plugin_t* plugin, const clap_window_t* window);
    bool (*set_transient)(const clap_plugin_t* plugin, const clap_window_t* window);
    void (*suggest_title)(const clap_plugin_t* plugin, const char* title);
    bool (*show)(const clap_plugin_t* plugin);
    bool (*hide)(const clap_plugin_t* plugin);
};

struct clap_host_gui_t {
    void (*resize_hints_changed)(const clap_host_t* host);                        // main thread
    bool (*request_resize)(const clap_host_t* host, uint32_t width, uint32_t height);  // any thread
    bool (*request_show)(const clap_host_t* host);                                // any thread
    bool (*request_hide)(const clap_host_t* host);                                // any thread
    void (*closed)(const clap_host_t* host, bool was_destroyed);                  // any thread
};

inline constexpr char CLAP_EXT_TIMER_SUPPORT[] = "clap.timer-support";
struct clap_plugin_timer_support_t {
    void (*on_timer)(const clap_plugin_t* plugin, clap_id timer_id);  // main thread
};
struct clap_host_timer_support_t {
    bool (*register_timer)(const clap_host_t* host, uint32_t period_ms, clap_id* timer_id);  // main thread
    bool (*unregister_timer)(const clap_host_t* host, clap_id timer_id);                   // main thread
};

inline constexpr char CLAP_EXT_POSIX_FD_SUPPORT[] = "clap.posix-fd-support";
using clap_posix_fd_flags_t = uint32_t;
inline constexpr clap_posix_fd_flags_t CLAP_POSIX_FD_READ = 1u << 0;
inline constexpr clap_posix_fd_flags_t CLAP_POSIX_FD_WRITE = 1u << 1;
inline constexpr clap_posix_fd_flags_t CLAP_POSIX_FD_ERROR = 1u << 2;
struct clap_plugin_posix_fd_support_t {
    void (*on_fd)(const clap_plugin_t* plugin, int fd, clap_posix_fd_flags_t flags);  // main thread
};
struct clap_host_posix_fd_support_t {
    bool (*register_fd)(const clap_host_t* host, int fd, clap_posix_fd_flags_t flags);  // main thread
    bool (*modify_fd)(const clap_host_t* host, int fd, clap_posix_fd_flags_t flags);    // main thread
    bool (*unregister_fd)(const clap_host_t* host, int fd);                             // main thread
};

// ---- Preset discovery factory and preset load ----
inline constexpr char CLAP_PRESET_DISCOVERY_FACTORY_ID[] = "clap.preset-discovery-factory/2";
// A second name for the same factory: entryFactory returns one record for both, so a host that
// asks by either name finds the presets.
inline constexpr char CLAP_PRESET_DISCOVERY_FACTORY_ID_COMPAT[] = "clap.preset-discovery-factory/draft-2";
inline constexpr char CLAP_EXT_PRESET_LOAD[] = "clap.preset-load/2";
inline constexpr char CLAP_EXT_PRESET_LOAD_COMPAT[] = "clap.preset-load.draft/2";

enum : uint32_t {
    CLAP_PRESET_DISCOVERY_LOCATION_FILE = 0,
    CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN = 1,  // presets inside the plug-in; the location text is null
};
inline constexpr uint32_t CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT = 1u << 0;
inline constexpr uint32_t CLAP_PRESET_DISCOVERY_IS_USER_CONTENT = 1u << 1;

struct clap_universal_plugin_id_t {
    const char* abi;  // "clap"
    const char* id;
};

using clap_timestamp = uint64_t;  // seconds since 1970; 0: unknown

// Works as a stream of calls: begin_preset opens a preset, and the calls after it describe that
// one until the next begin_preset. A false from begin_preset tells the provider to stop.
// providerMetadata builds its load keys in a local array, so a receiver has to copy them.
struct clap_preset_discovery_metadata_receiver_t {
    void* receiver_data;
    void (*on_error)(const clap_preset_discovery_metadata_receiver_t* receiver, int32_t os_error,
                     const char* error_message);
    bool (*begin_preset)(const clap_preset_discovery_metadata_receiver_t* receiver, const char* name,
                         const char* load_key);
    void (*add_plugin_id)(const clap_preset_discovery_metadata_receiver_t* receiver,
                          const clap_universal_plugin_id_t* plugin_id);
    void (*set_soundpack_id)(const clap_preset_discovery_metadata_receiver_t* receiver, const char* soundpack_id);
    void (*set_flags)(const clap_preset_discovery_metadata_receiver_t* receiver, uint32_t flags);
    void (*add_creator)(const clap_preset_discovery_metadata_receiver_t* receiver, const char* creator);
    void (*set_description)(const clap_preset_discovery_metadata_receiver_t* receiver, const char* description);
    void (*set_timestamps)(const clap_preset_discovery_metadata_receiver_t* receiver, clap_timestamp creation_time,
                           clap_timestamp modification_time);
    void (*add_feature)(const clap_preset_discovery_metadata_receiver_t* receiver, const char* feature);
    void (*add_extra_info)(const clap_preset_discovery_metadata_receiver_t* receiver, const char* key,
                           const char* value);
};

struct clap_preset_discovery_filetype_t {
    const char* name;
    const char* description;
    const char* file_extension;
};

struct clap_preset_discovery_location_t {
    uint32_t flags;
    const char* name;
    uint32_t kind;
    const char* location;
};

struct clap_preset_discovery_soundpack_t {
    uint32_t flags;
    const char* id;
    const char* name;
    const char* description;
    const char* homepage_url;
    const char* vendor;
    const char* image_path;
    clap_timestamp release_timestamp;
};

struct clap_preset_discovery_indexer_t {
    clap_version_t clap_version;
    const char* name;
    const char* vendor;
    const char* url;
    const char* version;
    void* indexer_data;
    bool (*declare_filetype)(const clap_preset_discovery_indexer_t* indexer,
                             const clap_preset_discovery_filetype_t* filetype);
    bool (*declare_location)(const clap_preset_discovery_indexer_t* indexer,
                             const clap_preset_discovery_location_t* location);
    bool (*declare_soundpack)(const clap_preset_discovery_indexer_t* indexer,
                              const clap_preset_discovery_soundpack_t* soundpack);
    const void* (*get_extension)(const clap_preset_discovery_indexer_t* indexer, const char* extension_id);
};

struct clap_preset_discovery_provider_descriptor_t {
    clap_version_t clap_version;
    const char* id;
    const char* name;
    const char* vendor;
};

// init comes before get_metadata and declares the locations to the indexer; get_metadata is then
// asked about a location and reports through the receiver. destroy releases the provider together
// with this record.
struct clap_preset_discovery_provider_t {
    const clap_preset_discovery_provider_descriptor_t* desc;
    void* provider_data;
    bool (*init)(const clap_preset_discovery_provider_t* provider);
    void (*destroy)(const clap_preset_discovery_provider_t* provider);
    bool (*get_metadata)(const clap_preset_discovery_provider_t* provider, uint32_t location_kind,
                         const char* location, const clap_preset_discovery_metadata_receiver_t* receiver);
    const void* (*get_extension)(const clap_preset_discovery_provider_t* provider, const char* extension_id);
};

struct clap_preset_discovery_factory_t {
    uint32_t (*count)(const clap_preset_discovery_factory_t* factory);
    const clap_preset_discovery_provider_descriptor_t* (*get_descriptor)(
        const clap_preset_discovery_factory_t* factory, uint32_t index);
    const clap_preset_discovery_provider_t* (*create)(const clap_preset_discovery_factory_t* factory,
                                                      const clap_preset_discovery_indexer_t* indexer,
                                                      const char* provider_id);
};

// The three arguments are those that preset discovery delivered. For presets inside the plug-in
// location is null and load_key alone picks one: providerMetadata gives the program with index 3
// the key "3".
struct clap_plugin_preset_load_t {
    bool (*from_location)(const clap_plugin_t* plugin, uint32_t location_kind, const char* location,
                          const char* load_key);  // main thread
};

struct clap_host_preset_load_t {
    void (*on_error)(const clap_host_t* host, uint32_t location_kind, const char* location, const char* load_key,
                     int32_t os_error, const char* msg);  // main thread
    void (*loaded)(const clap_host_t* host, uint32_t location_kind, const char* location,
                   const char* load_key);  // main thread
};

}  // extern "C"

// ---- Layout checks: the records cross the library boundary as the interface lays them out ----
namespace clapabi {
// The checks know two pointer sizes. The assert after it stops a build for any other, where pick
// would silently choose the 32-bit number.
constexpr size_t kPointer = sizeof(void*);
static_assert(kPointer == 4 || kPointer == 8);
// Chooses the expected number at compile time: pick(12, 16) is 12 on armhf and 16 on the 64-bit
// targets. It is needed where integers and padding stand among the pointers, so that a multiple of
// kPointer does not fit.
constexpr size_t pick(size_t on32, size_t on64) { return kPointer == 8 ? on64 : on32; }
}  // namespace clapabi

static_assert(sizeof(clap_version_t) == 12);
static_assert(offsetof(clap_host_t, host_data) == clapabi::pick(12, 16));
static_assert(offsetof(clap_host_t, get_extension) == clapabi::pick(32, 56));
// Nine pointers follow the 12-byte version: 12 + 9 * 4 = 48 on 32-bit. On 64-bit four bytes of
// padding come first, so it is 16 + 9 * 8 = 88.
static_assert(sizeof(clap_host_t) == clapabi::pick(48, 88));
static_assert(sizeof(clap_event_header_t) == 16);
static_assert(offsetof(clap_event_note_t, note_id) == 16);
static_assert(offsetof(clap_event_note_t, key) == 24);
static_assert(offsetof(clap_event_note_t, velocity) == 32);  // double aligned to 8 on all three targets
static_assert(sizeof(clap_event_note_t) == 40);
// param_id ends at 20, which suits a 4-byte pointer. An 8-byte one moves on to 24 and pushes the
// later fields with it, so value lands at 40 or at 48.
static_assert(offsetof(clap_event_param_value_t, cookie) == clapabi::pick(20, 24));
static_assert(offsetof(clap_event_param_value_t, note_id) == clapabi::pick(24, 32));
static_assert(offsetof(clap_event_param_value_t, value) == clapabi::pick(40, 48));
static_assert(sizeof(clap_event_param_value_t) == clapabi::pick(48, 56));
static_assert(offsetof(clap_event_midi_t, port_index) == 16);
static_assert(offsetof(clap_event_midi_t, data) == 18);
static_assert(sizeof(clap_event_midi_t) == 24);
static_assert(sizeof(clap_event_param_gesture_t) == 20);
static_assert(offsetof(clap_window_t, x11) == clapabi::pick(4, 8));
// The transport's flags end at 20, and the first 64-bit position moves on to 24. Eight fields of 8
// bytes follow without a gap, which puts bar_start at 24 + 64 = 88.
static_assert(offsetof(clap_event_transport_t, song_pos_beats) == 24);
static_assert(offsetof(clap_event_transport_t, tempo) == 40);
static_assert(offsetof(clap_event_transport_t, bar_start) == 88);
static_assert(offsetof(clap_event_transport_t, tsig_num) == 100);
static_assert(sizeof(clap_event_transport_t) == 104);
static_assert(sizeof(clap_input_events_t) == 3 * clapabi::kPointer);
static_assert(sizeof(clap_output_events_t) == 2 * clapabi::kPointer);
static_assert(offsetof(clap_audio_buffer_t, channel_count) == 2 * clapabi::kPointer);
static_assert(offsetof(clap_audio_buffer_t, constant_mask) == clapabi::pick(16, 24));
static_assert(sizeof(clap_audio_buffer_t) == clapabi::pick(24, 32));
static_assert(offsetof(clap_process_t, frames_count) == 8);
static_assert(offsetof(clap_process_t, transport) == clapabi::pick(12, 16));
static_assert(offsetof(clap_process_t, audio_inputs_count) == clapabi::pick(24, 40));
static_assert(offsetof(clap_process_t, in_events) == clapabi::pick(32, 48));
static_assert(sizeof(clap_process_t) == clapabi::pick(40, 64));
static_assert(offsetof(clap_plugin_descriptor_t, id) == clapabi::pick(12, 16));
static_assert(sizeof(clap_plugin_descriptor_t) == clapabi::pick(48, 88));
static_assert(sizeof(clap_plugin_t) == 12 * clapabi::kPointer);
// Nine pointers come before process, so this notices one added or lost ahead of it. Two earlier
// functions swapped would leave the number as it is, so their order has to be watched by hand.
static_assert(offsetof(clap_plugin_t, process) == 9 * clapabi::kPointer);
static_assert(sizeof(clap_plugin_factory_t) == 3 * clapabi::kPointer);
static_assert(offsetof(clap_plugin_entry_t, init) == clapabi::pick(12, 16));
static_assert(sizeof(clap_plugin_entry_t) == clapabi::pick(24, 40));
static_assert(offsetof(clap_audio_port_info_t, flags) == 260);
static_assert(offsetof(clap_audio_port_info_t, port_type) == clapabi::pick(268, 272));
// in_place_pair ends at 276 on 32-bit. On 64-bit it ends at 284, and the pointer's alignment
// rounds the size up to 288.
static_assert(sizeof(clap_audio_port_info_t) == clapabi::pick(276, 288));
static_assert(offsetof(clap_note_port_info_t, name) == 12);
static_assert(sizeof(clap_note_port_info_t) == 268);
static_assert(offsetof(clap_param_info_t, cookie) == 8);
static_assert(offsetof(clap_param_info_t, name) == clapabi::pick(12, 16));
static_assert(offsetof(clap_param_info_t, module) == clapabi::pick(268, 272));
// The two texts take 256 + 1024 = 1280 bytes, from 12 to 1292 or from 16 to 1296. The double after
// them starts at 1296 either way, so the whole record is 1320 bytes on both.
static_assert(offsetof(clap_param_info_t, min_value) == 1296);
static_assert(sizeof(clap_param_info_t) == 1320);
static_assert(sizeof(clap_plugin_params_t) == 6 * clapabi::kPointer);
static_assert(sizeof(clap_istream_t) == 2 * clapabi::kPointer);
static_assert(offsetof(clap_preset_discovery_location_t, kind) == 2 * clapabi::kPointer);
static_assert(sizeof(clap_preset_discovery_location_t) == 4 * clapabi::kPointer);
static_assert(offsetof(clap_preset_discovery_indexer_t, indexer_data) == clapabi::pick(28, 48));
static_assert(sizeof(clap_preset_discovery_indexer_t) == clapabi::pick(48, 88));
static_assert(sizeof(clap_preset_discovery_metadata_receiver_t) == 11 * clapabi::kPointer);
// On 32-bit the flags and six pointers end at 28, and the 64-bit timestamp moves on to 32. On
// 64-bit they end at 8 + 6 * 8 = 56, already a multiple of 8.
static_assert(offsetof(clap_preset_discovery_soundpack_t, release_timestamp) == clapabi::pick(32, 56));
static_assert(sizeof(clap_preset_discovery_provider_descriptor_t) == clapabi::pick(24, 40));
