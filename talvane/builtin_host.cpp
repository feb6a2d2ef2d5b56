// builtin_host: the simulated HP3000 session. A thread of its own takes what is sent to the
// host, echoes it as a full-duplex host does, runs each command line at the carriage return
// and answers with lines ending in CR LF, then prompts with a colon and DC1.
//
// When $TALVANE_HOST_LOG names a file, every command line the session receives is appended
// to it, one line each, as received.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <thread>

#include "platform/regular_file.h"
#include "talvane/builtin_host.h"
#include "talvane/host_internal.h"

// Plays the host's side of a terminal session. builtin_input appends bytes to a shared buffer and
// wakes session_loop, which feeds them one by one to take_char; a carriage return hands the
// collected line to run_line, which picks the command. Replies go out through say. builtin_start
// resets the session and launches the thread, and builtin_stop wakes and joins it, so the two must
// be called from outside that thread.
constexpr size_t BUILTIN_LINE_MAX = 255;   // longest command line the session keeps
constexpr int BUILTIN_PAUSE_MAX = 3600;

// mu guards input and stop, which the session thread shares with its callers; cv is signalled when
// either calls for attention. running is used only by builtin_start and builtin_stop, and the
// session fields are reset only while no session thread runs.
struct BuiltinSession {
    std::mutex mu;
    std::condition_variable cv;
    std::thread thread;
    std::string input;
    bool stop = false;
    bool running = false;
    // Session state, touched by the session thread only.
    bool logged_on = true;
    BuiltinLogon logon{"MGR", "TALVANE", "PUB"};
    int session_number = 100;
    time_t logon_time = 0;
    std::string line;
    FILE* log = nullptr;
};

static BuiltinSession session;

static void say(const std::string& text) { host_deliver(text.data(), text.size()); }

// "FRI, DEC 22, 2023,  9:05 AM", the HP3000's way of telling the time.
static std::string mpe_time(time_t t) {
    static const char* const days[] = {"SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT"};
    static const char* const months[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                         "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    tm lt{};
    localtime_r(&t, &lt);
    // Midnight and noon both leave remainder 0 and must show as 12; hour 13 shows as 1.
    int hour = lt.tm_hour % 12 == 0 ? 12 : lt.tm_hour % 12;
    char buf[64];
    snprintf(buf, sizeof buf, "%s, %s %d, %d, %2d:%02d %s", days[lt.tm_wday],
             months[lt.tm_mon], lt.tm_mday, lt.tm_year + 1900, hour, lt.tm_min,
             lt.tm_hour < 12 ? "AM" : "PM");
    return buf;
}

static std::string trim(const std::string& s) {
    size_t a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
    return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

static std::string logon_message() {
    return "HP3000 / MPE V  G.03.05  (BASE G.03.05).  " + mpe_time(time(nullptr)) + "\r\n";
}

static void logoff_message() {
    // Whole minutes, cut and not rounded: 150 seconds count as 2.
    long minutes = static_cast<long>(difftime(time(nullptr), session.logon_time) / 60);
    say("CPU=1. CONNECT=" + std::to_string(minutes) + ". " + mpe_time(time(nullptr)) + "\r\n");
}

// An MPE name: a letter, then up to seven letters or digits.
static bool mpe_name(const std::string& s) {
    if (s.empty() || s.size() > 8 || !isalpha(static_cast<unsigned char>(s[0]))) return false;
    for (char c : s)
        if (!isalnum(static_cast<unsigned char>(c))) return false;
    return true;
}

static void cmd_hello(const std::string& params) {
    std::string p = mpe_upper(trim(params));
    std::string group = "PUB";
    size_t comma = p.find(',');
    if (comma != std::string::npos) {
        group = trim(p.substr(comma + 1));
        p = trim(p.substr(0, comma));
    }
    // Without a dot both names stay empty, and the mpe_name check refuses them along with bad
    // spellings.
    size_t dot = p.find('.');
    std::string user = dot == std::string::npos ? "" : p.substr(0, dot);
    std::string account = dot == std::string::npos ? "" : p.substr(dot + 1);
    if (!mpe_name(user) || !mpe_name(account) || !mpe_name(group)) {
        say("EXPECTED [SESSION NAME,] USER.ACCOUNT [,GROUP]. (CIERR 1424)\r\n");
        return;
    }
    // The old session's farewell comes before logon_time is overwritten, because its connect
    // minutes are counted from that field.
    if (session.logged_on) logoff_message();
    session.logged_on = true;
    session.logon = {user, account, group};
    ++session.session_number;
    session.logon_time = time(nullptr);
    say(logon_message());
}

static void cmd_showme() {
    const BuiltinLogon& l = session.logon;
    long minutes = static_cast<long>(difftime(time(nullptr), session.logon_time) / 60);
    char buf[128];
    snprintf(buf, sizeof buf, "USER: #S%d,%s.%s,%s", session.session_number, l.user.c_str(),
             l.account.c_str(), l.group.c_str());
    std::string who = buf;
    // Pads to 33 columns but leaves at least one blank: "USER: #S101,MGR.TALVANE,PUB" has 27
    // characters and gets 6, while a text of 40 gets 1.
    who.resize(std::max<size_t>(who.size() + 1, 33), ' ');
    say(who + "(NOT IN BREAK)\r\n");
    say("MPE VERSION: HP32033G.03.05.       (BASE G.03.05).\r\n");
    say("CURRENT: " + mpe_time(time(nullptr)) + "\r\n");
    say("LOGON:   " + mpe_time(session.logon_time) + "\r\n");
    say("CPU SECONDS: 1          CONNECT MINUTES: " + std::to_string(minutes) + "\r\n");
    say("$STDIN LDEV: 20         $STDLIST LDEV: 20\r\n");
}

// Waits `seconds` unless the session is being stopped; false when it is.
static bool pause_for(int seconds) {
    std::unique_lock<std::mutex> lock(session.mu);
    return !session.cv.wait_for(lock, std::chrono::seconds(seconds), [] { return session.stop; });
}

static void cmd_pause(const std::string& params) {
    std::string p = trim(params);
    // Six digits at most keep atoi within an int; the limit is then tested on the number, so
    // "003600" passes and "3601" does not.
    bool digits = !p.empty() && p.size() <= 6;
    for (char c : p)
        if (!isdigit(static_cast<unsigned char>(c))) digits = false;
    if (!digits || atoi(p.c_str()) > BUILTIN_PAUSE_MAX) {
        say("PARAMETER MUST BE A NUMBER OF SECONDS FROM 0 TO 3600. (CIERR 9070)\r\n");
        return;
    }
    pause_for(atoi(p.c_str()));
}

// Runs one command line and answers it (the prompt follows in the caller).
static void run_line(const std::string& raw) {
    // The raw line is logged before trimming and before any check, so blank and refused lines
    // appear too; the flush hands each line over at once.
    if (session.log) {
        fwrite(raw.data(), 1, raw.size(), session.log);
        fputc('\n', session.log);
        fflush(session.log);
    }
    std::string text = trim(raw);
    if (text.empty()) return;
    // A comma or semicolon ends the name as a blank does, but stays in the parameters: "LISTF,2"
    // gives LISTF and ",2".
    size_t end = text.find_first_of(" ,;");
    std::string name = mpe_upper(text.substr(0, end));
    std::string params = end == std::string::npos ? "" : text.substr(end);
    params = trim(params);
    // HELLO is tried ahead of the logon check, since it is the way back in after BYE.
    if (name == "HELLO") return cmd_hello(params);
    if (!session.logged_on) {
        say("EXPECTED HELLO, :JOB, :DATA, OR (CMD) AS LOGON. (CIERR 1402)\r\n");
        return;
    }
    if (name == "BYE") {
        logoff_message();
        session.logged_on = false;
    } else if (name == "SHOWTIME") {
        say(mpe_time(time(nullptr)) + "\r\n");
    } else if (name == "SHOWME") {
        cmd_showme();
    } else if (name == "LISTF") {
        say(builtin_listf(session.logon, params));
    } else if (name == "PAUSE") {
        cmd_pause(params);
    } else if (name == "ECHO") {
        // Cut from text rather than from the trimmed params, so extra blanks survive: "ECHO  a"
        // with two blanks answers " a".
        size_t at = text.find_first_of(" ");
        say((at == std::string::npos ? "" : text.substr(at + 1)) + "\r\n");
    } else {
        say("UNKNOWN COMMAND NAME. (CIERR 975)\r\n");
    }
}

// Echo and line editing of one received character.
static void take_char(char c) {
    std::string& line = session.line;
    if (c == '\r') {
        say("\r\n");
        std::string done;
        done.swap(line);
        run_line(done);
        say(":\x11");
    } else if (c == '\b' || c == 0x7F) {
        if (!line.empty()) {
            line.pop_back();
            say("\b \b");
        }
    } else if (static_cast<unsigned char>(c) >= 0x20 && line.size() < BUILTIN_LINE_MAX) {
        line.push_back(c);
        say(std::string(1, c));
    }
    // Line feeds, other control characters and a line beyond its limit are ignored.
}

static void session_loop() {
    host_deliver_screen_only(logon_message() + "TALVANE BUILTIN HOST SESSION.  LOGGED ON AS " +
                             session.logon.user + "." + session.logon.account + "," +
                             session.logon.group + ".\r\n:\x11");
    for (;;) {
        std::string chunk;
        {
            std::unique_lock<std::mutex> lock(session.mu);
            session.cv.wait(lock, [] { return session.stop || !session.input.empty(); });
            if (session.stop) return;
            // Taken in one swap so that commands run without the mutex, and builtin_input can
            // queue typeahead meanwhile.
            chunk.swap(session.input);
        }
        for (char c : chunk) {
            take_char(c);
            std::lock_guard<std::mutex> lock(session.mu);
            // Checked after each character, so a stop during PAUSE drops the rest of the chunk
            // instead of running the commands still in it.
            if (session.stop) return;
        }
    }
}

bool builtin_start(std::string* error) {
    // The old thread must be joined before the fields below are reset, as that is done without the
    // mutex.
    builtin_stop();
    builtin_files_reset();
    session.stop = false;
    session.input.clear();
    session.line.clear();
    session.logged_on = true;
    session.logon = {"MGR", "TALVANE", "PUB"};
    ++session.session_number;
    session.logon_time = time(nullptr);
    const char* log = getenv("TALVANE_HOST_LOG");
    if (log && *log) {
        int fd = regular_file_create(log, true, nullptr);
        session.log = fd < 0 ? nullptr : fdopen(fd, "a");
        if (!session.log) {
            if (fd >= 0) close(fd);
            *error = std::string("cannot open the host log ") + log;
            return false;
        }
    }
    session.running = true;
    session.thread = std::thread(session_loop);
    return true;
}

void builtin_stop() {
    if (!session.running) return;
    {
        // Set under the mutex so that the session thread cannot test stop, miss the change and
        // then sleep through the notify.
        std::lock_guard<std::mutex> lock(session.mu);
        session.stop = true;
    }
    session.cv.notify_all();
    // The join comes before the log is closed, because run_line may still be writing to it.
    session.thread.join();
    session.running = false;
    if (session.log) fclose(session.log);
    session.log = nullptr;
}

void builtin_input(const std::string& bytes) {
    {
        std::lock_guard<std::mutex> lock(session.mu);
        // Input that does not fit is dropped whole, never in part.
        if (session.input.size() + bytes.size() > HOST_BUFFER_MAX) return;   // typeahead full
        session.input += bytes;
    }
    session.cv.notify_all();
}
