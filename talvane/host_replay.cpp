// host_replay: a host that plays the host side of a recording back. It waits until the
// client has sent what the recording says was sent next, then delivers what the host
// answered, at the recorded pace (or faster). The first thing the client does that the
// recording does not expect drops the link; so does the end of the recorded connection.
#include <strings.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "talvane/host_internal.h"
#include "talvane/host_record.h"
#include "talvane/journal.h"

using Clock = std::chrono::steady_clock;

struct Replay {
    std::mutex mu;
    std::condition_variable cv;
    double speed = 1;
    bool exact = false;
    std::string path;                  // the recording last played, and which connection
    int section = 0;                   // of it (a reset moves on to the next one)
    std::vector<RecordEvent> events;
    std::vector<std::string> expected; // per send event: its bytes as compared
    size_t next = 0;                   // the next event to play
    std::string pending;               // bytes the client sent, not yet matched
    bool pending_after_cr = false;     // the byte before `pending` was a carriage return
    bool at_client_event = false;      // the replay waits for the client (send, put, get)
    bool running = false;
    bool stop = false;
    bool finished = false;             // diverged or at the end: the link is dropped
    std::string first_divergence;      // of this talvane
    std::string divergence;            // of the connection that plays
    Clock::time_point anchor_time;     // when the last client event (or the open) happened
    int64_t anchor_ms = 0;             // and its offset in the recording
    std::thread thread;
};

static Replay rp;

// Line ends as compared: CR LF, CR and LF all become one LF, across the pieces of a stream
// (`after_cr` carries the state). `ends[i]` is where output byte i ends in `raw`.
static std::string normalise(const std::string& raw, bool after_cr, std::vector<size_t>* ends) {
    std::string out;
    for (size_t i = 0; i < raw.size(); ++i) {
        char c = raw[i];
        bool lf_after_cr = c == '\n' && after_cr;
        after_cr = c == '\r';
        if (lf_after_cr) continue;
        out.push_back(c == '\r' ? '\n' : c);
        if (ends) ends->push_back(i + 1);
    }
    return out;
}

void replay_configure(double speed, bool exact) {
    std::lock_guard<std::mutex> lock(rp.mu);
    rp.speed = speed;
    rp.exact = exact;
    rp.path.clear();
    rp.first_divergence.clear();
    rp.divergence.clear();
}

std::string replay_first_divergence() {
    std::lock_guard<std::mutex> lock(rp.mu);
    return rp.first_divergence;
}

std::string replay_divergence() {
    std::lock_guard<std::mutex> lock(rp.mu);
    return rp.divergence;
}

static std::string where(const RecordEvent& ev) {
    return rp.path + ":" + std::to_string(ev.line);
}

// Ends the replay (lock held); the caller drops the link once it has let go of the lock.
static void finish(const std::string& journal_text) {
    rp.finished = true;
    rp.at_client_event = false;
    rp.cv.notify_all();
    journal_line(journal_text);
}

// The client did something the recording does not expect at `ev` (lock held).
static void diverge(const RecordEvent& ev, const std::string& did) {
    std::string expected;
    if (ev.kind == REC_SEND) expected = record_quote(ev.text);
    else if (ev.kind == REC_GET || ev.kind == REC_GET_MISSING) expected = "a download of " + record_quote(ev.text);
    else expected = "an upload of " + record_quote(ev.text);
    std::string text = "replay diverged at " + where(ev) + ": expected " + expected + ", sent " + did;
    finish(text + "; host link dropped");
    if (rp.divergence.empty()) rp.divergence = text;
    if (rp.first_divergence.empty()) {
        rp.first_divergence = text;
        fprintf(stderr, "talvane: %s\n", text.c_str());
        fflush(stderr);
    }
}

static bool is_client_event(RecordKind k) {
    return k == REC_SEND || k == REC_PUT || k == REC_PUT_REFUSED || k == REC_GET ||
           k == REC_GET_MISSING;
}

// A client event has happened as recorded: the pace counts from now (lock held).
static void client_event_done() {
    rp.anchor_time = Clock::now();
    rp.anchor_ms = rp.events[rp.next].ms;
    ++rp.next;
    rp.at_client_event = false;
    rp.cv.notify_all();
}

// Compares what the client has sent with send event `i`; true when it matched (and was
// taken), false while it waits for more or after a divergence (lock held).
static bool judge_send(size_t i) {
    const std::string& want = rp.expected[i];
    std::vector<size_t> ends;
    std::string got = rp.exact ? rp.pending : normalise(rp.pending, rp.pending_after_cr, &ends);
    size_t k = std::min(got.size(), want.size());
    if (got.compare(0, k, want, 0, k) != 0) {
        // Said as the bytes compared: whatever the client sent after them is not judged yet.
        size_t compared = rp.exact ? k : ends[k - 1];
        diverge(rp.events[i], record_quote(rp.pending.substr(0, compared)));
        return false;
    }
    if (got.size() < want.size()) return false;
    size_t used = want.empty() ? 0 : rp.exact ? want.size() : ends[want.size() - 1];
    if (used > 0) rp.pending_after_cr = rp.pending[used - 1] == '\r';
    rp.pending.erase(0, used);
    client_event_done();
    return true;
}

// Waits until the recorded offset of event `ev` is due at the replay's speed (lock held);
// false when the replay is stopped meanwhile.
static bool wait_due(std::unique_lock<std::mutex>& lock, const RecordEvent& ev) {
    if (rp.speed > 0) {
        auto late = std::chrono::duration<double, std::milli>((ev.ms - rp.anchor_ms) / rp.speed);
        auto due = rp.anchor_time + std::chrono::duration_cast<Clock::duration>(late);
        rp.cv.wait_until(lock, due, [] { return rp.stop || rp.finished; });
    }
    return !rp.stop && !rp.finished;
}

static void replay_loop() {
    std::unique_lock<std::mutex> lock(rp.mu);
    rp.anchor_time = Clock::now();
    rp.anchor_ms = rp.next < rp.events.size() ? rp.events[rp.next].ms : 0;
    if (rp.next < rp.events.size()) ++rp.next;   // the open that starts the connection
    while (!rp.stop && !rp.finished) {
        if (rp.next >= rp.events.size()) {
            finish("replay: end of the recording " + rp.path + "; host link closed");
            break;
        }
        const RecordEvent& ev = rp.events[rp.next];
        if (ev.kind == REC_RECV || ev.kind == REC_SCREEN) {
            if (!wait_due(lock, ev)) break;
            std::string text = ev.text;
            bool screen = ev.kind == REC_SCREEN;
            ++rp.next;
            lock.unlock();
            if (screen) host_deliver_screen_only(text);
            else host_deliver(text.data(), text.size());
            lock.lock();
        } else if (is_client_event(ev.kind)) {
            rp.at_client_event = true;
            rp.cv.notify_all();
            if (ev.kind == REC_SEND && judge_send(rp.next)) continue;
            // A file event is taken by the client's transfer; bytes sent meanwhile diverge.
            if (ev.kind != REC_SEND && !rp.pending.empty() &&
                !normalise(rp.pending, rp.pending_after_cr, nullptr).empty()) {
                diverge(ev, record_quote(rp.pending));
                break;
            }
            if (!rp.finished) rp.cv.wait(lock);
        } else {
            // hangup, close, end, or the open of the next connection
            finish(std::string(ev.kind == REC_HANGUP ? "replay: the recorded host hung up at "
                                                     : "replay: end of the recorded connection at ") +
                   where(ev) + "; host link closed");
        }
    }
    bool drop = rp.finished && !rp.stop;
    lock.unlock();
    if (drop) host_mark_down();
}

bool replay_start(const std::string& path, std::string* error) {
    replay_stop();
    std::vector<RecordEvent> events;
    if (!record_load(path, &events, error)) return false;
    std::lock_guard<std::mutex> lock(rp.mu);
    int section = path == rp.path ? rp.section + 1 : 0;
    // The connection to play: the section-th open of the recording.
    size_t first = events.size();
    int opens = 0;
    for (size_t i = 0; i < events.size() && first == events.size(); ++i)
        if (events[i].kind == REC_OPEN && opens++ == section) first = i;
    if (first == events.size()) {
        *error = path + ": the recording holds no " +
                 (section ? "further connection (it has " + std::to_string(opens) + ")" : "connection");
        return false;
    }
    rp.section = section;
    rp.path = path;
    rp.next = first;
    rp.events = std::move(events);
    rp.expected.assign(rp.events.size(), std::string());
    bool after_cr = false;
    for (size_t i = 0; i < rp.events.size(); ++i) {
        if (rp.events[i].kind != REC_SEND) continue;
        if (rp.exact) {
            rp.expected[i] = rp.events[i].text;
        } else {
            rp.expected[i] = normalise(rp.events[i].text, after_cr, nullptr);
            after_cr = !rp.events[i].text.empty() && rp.events[i].text.back() == '\r';
        }
    }
    rp.pending.clear();
    rp.divergence.clear();
    rp.pending_after_cr = false;
    rp.at_client_event = false;
    rp.stop = false;
    rp.finished = false;
    rp.running = true;
    journal_line("replay: playing " + path + (rp.section ? " from connection " + std::to_string(rp.section + 1) : ""));
    rp.thread = std::thread(replay_loop);
    return true;
}

void replay_stop() {
    std::thread t;
    {
        std::lock_guard<std::mutex> lock(rp.mu);
        if (!rp.running) return;
        rp.stop = true;
        rp.running = false;
        rp.cv.notify_all();
        t = std::move(rp.thread);
    }
    if (t.joinable()) t.join();
}

bool replay_active() {
    std::lock_guard<std::mutex> lock(rp.mu);
    return rp.running;
}

void replay_input(const std::string& bytes) {
    std::lock_guard<std::mutex> lock(rp.mu);
    if (!rp.running || rp.finished) return;
    if (rp.pending.size() + bytes.size() > HOST_BUFFER_MAX) return;   // typeahead full
    rp.pending += bytes;
    rp.cv.notify_all();
}

// Waits until the replay waits for the client; then the event there is the file transfer
// the client must be making (lock held). Null when the replay has ended.
static const RecordEvent* file_event(std::unique_lock<std::mutex>& lock) {
    for (;;) {
        rp.cv.wait(lock, [] { return !rp.running || rp.finished || rp.at_client_event; });
        if (!rp.running || rp.finished) return nullptr;
        // Bytes the client sent before this transfer come first (the replay thread may not
        // have looked at them yet); once they are taken the replay goes on to the next event.
        if (rp.events[rp.next].kind != REC_SEND || rp.pending.empty() || !judge_send(rp.next))
            break;
    }
    return rp.finished ? nullptr : &rp.events[rp.next];
}

static bool same_data(const std::string& a, const std::string& b) {
    return rp.exact ? a == b : normalise(a, false, nullptr) == normalise(b, false, nullptr);
}

bool replay_file_read(const std::string& name, std::string* data) {
    std::unique_lock<std::mutex> lock(rp.mu);
    const RecordEvent* ev = file_event(lock);
    if (!ev) return false;
    bool ok = false;
    if ((ev->kind == REC_GET || ev->kind == REC_GET_MISSING) && strcasecmp(ev->text.c_str(), name.c_str()) == 0) {
        ok = ev->kind == REC_GET;
        if (ok) *data = ev->data;
        client_event_done();
        return ok;
    }
    diverge(*ev, "a download of " + record_quote(name));
    lock.unlock();
    host_mark_down();
    return false;
}

bool replay_file_write(const std::string& name, const std::string& data) {
    std::unique_lock<std::mutex> lock(rp.mu);
    const RecordEvent* ev = file_event(lock);
    if (!ev) return false;
    if ((ev->kind == REC_PUT || ev->kind == REC_PUT_REFUSED) &&
        strcasecmp(ev->text.c_str(), name.c_str()) == 0 && same_data(ev->data, data)) {
        bool ok = ev->kind == REC_PUT;
        client_event_done();
        return ok;
    }
    diverge(*ev, "an upload of " + record_quote(name) + " (" + std::to_string(data.size()) + " bytes)");
    lock.unlock();
    host_mark_down();
    return false;
}
