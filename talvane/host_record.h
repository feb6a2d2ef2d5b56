// host_record: recordings of the host link (format in docs/recording.md) -- writing one while
// the link works (--record, SET RECORD), reading one, and the replay host that plays the
// host side of one back (--host replay:FILE).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr int RECORD_FORMAT_VERSION = 1;
constexpr size_t RECORD_FILE_MAX = 64 * 1024 * 1024;   // a longer recording is refused
constexpr size_t RECORD_TEXT_MAX = 8 * 1024 * 1024;    // the longest text of one event

// --- Writing (host_record.cpp) ---

// Starts recording into `path` (created, or emptied when it exists), ending any recording
// that runs. False with the reason in `error` when the file cannot be created.
bool record_start(const std::string& path, std::string* error);
// Ends the recording (an end line); nothing when none runs.
void record_stop();
// The file being recorded into, empty when none.
std::string record_path();
// SET RECORD: "OFF" (any case) ends the recording, a file name (DOS or native) starts one.
// False for an empty name or a file that cannot be created.
bool record_setting(const std::string& value);

// Hooks of the link core: each writes one event while a recording runs.
void record_link_opened(const std::string& spec);
void record_link_closed();                              // closed by talvane (reset, end)
void record_link_hangup();                              // the host went away
void record_sent(const std::string& bytes);             // to the host, as the client sent it
void record_received(const char* data, size_t size);    // from the host, as it arrived
void record_screen(const std::string& text);            // shown on the screen only
void record_file_put(const std::string& name, const std::string& data, bool ok);
void record_file_get(const std::string& name, const std::string* data);  // null: no such file

// --- Reading (host_record_read.cpp) ---

enum RecordKind {
    REC_OPEN, REC_SEND, REC_RECV, REC_SCREEN, REC_HANGUP, REC_CLOSE, REC_END,
    REC_PUT, REC_PUT_REFUSED, REC_GET, REC_GET_MISSING
};

struct RecordEvent {
    RecordKind kind;
    int64_t ms;          // time offset from the start of the recording
    std::string text;    // open: the host; send, recv, screen: the bytes; put, get: the file name
    std::string data;    // put, get: the file's bytes
    int line;            // line number in the recording
};

// Parses a recording; `name` goes into the messages ("NAME:LINE: what is wrong").
bool record_parse(const std::string& text, const std::string& name,
                  std::vector<RecordEvent>* events, std::string* error);
// Reads and parses a recording file.
bool record_load(const std::string& path, std::vector<RecordEvent>* events, std::string* error);
// A text as recordings write it: double quotes, printable bytes as they are, others escaped.
std::string record_quote(const std::string& bytes);

// --- The replay host (host_replay.cpp) ---

// Sets a replay up afresh (its next start plays the first connection of the recording).
// `speed`: 1 the recorded pace, 2 twice as fast, 0 at once. `exact`: compare what the client
// sends byte for byte instead of after normalising line ends.
void replay_configure(double speed, bool exact);
// Starts playing `path` back: its first connection, or after a reset (a start with the same
// file) the next one. False with the reason when the recording does not parse or has no
// such connection.
bool replay_start(const std::string& path, std::string* error);
void replay_stop();
// Is a replay the host now (between replay_start and replay_stop)?
bool replay_active();
// What the client sends to the host.
void replay_input(const std::string& bytes);
// File transfers against the recording: as the recorded host answered.
bool replay_file_read(const std::string& name, std::string* data);
bool replay_file_write(const std::string& name, const std::string& data);
// The first divergence of this talvane, empty when none.
std::string replay_first_divergence();
// The divergence of the connection that plays (or played last), empty when it has none: what
// the setting REPLAY-DIVERGENCE tells a client whose host line failed.
std::string replay_divergence();
