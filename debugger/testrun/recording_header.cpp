// recording_header: what a recording's header comments say about its test -- the script's
// parameters (`# parameters:`), a skip and its reason (`# skip:`), whether its output is
// compared (`# output: not compared`) -- and the comment lines that --record keeps when it
// writes the recording anew.
#include <strings.h>

#include <sstream>

#include "debugger/testrun/testrun.h"
#include "platform/regular_file.h"

namespace {

constexpr size_t RECORDING_HEAD = 64 * 1024;   // where a recording's header comments must be
constexpr int HEADER_LINES_MAX = 64;
// The comment the emulator writes at the start of every recording: a new recording has its
// own, so the old one's is not kept.
constexpr char EMULATOR_COMMENT[] = "# host link recording started ";

// `text` without the blanks around it.
std::string trimmed(const std::string& text) {
    size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// The value of `line` after `key` ("" and false when the line is not that comment).
bool comment_value(const std::string& line, const char* key, std::string* value) {
    std::string k = key;
    if (line.compare(0, k.size(), k) != 0) return false;
    *value = trimmed(line.substr(k.size()));
    return true;
}

}  // namespace

bool read_recording_header(const std::string& recording, const std::string& shown, RecordingHeader& header,
                           std::string& error) {
    std::string head;
    RegularFileError why = regular_file_read(recording.c_str(), &head, RECORDING_HEAD);
    if (why != REGULAR_FILE_OK && why != REGULAR_FILE_TOO_LARGE) {
        error = regular_file_message(shown.c_str(), why);
        return false;
    }
    header = RecordingHeader();
    std::stringstream in(head);
    std::string line, value;
    for (int n = 0; n < HEADER_LINES_MAX && std::getline(in, line); ++n) {
        if (n == 0) continue;   // the format line
        if (!line.empty() && line[0] != '#') break;
        if (line.empty()) continue;
        if (line.rfind(EMULATOR_COMMENT, 0) != 0) header.comments.push_back(line);
        if (comment_value(line, "# parameters:", &value)) {
            std::stringstream words(value);
            header.params.clear();
            for (std::string w; words >> w;) header.params.push_back(w);
        } else if (comment_value(line, "# skip:", &value)) {
            header.skipped = true;
            header.skip_reason = value;
        } else if (comment_value(line, "# output:", &value)) {
            if (strcasecmp(value.c_str(), "not compared") != 0) {
                error = shown + ":" + std::to_string(n + 1) + ": \"# output:\" takes \"not compared\", not \"" + value + "\"";
                return false;
            }
            header.output_compared = false;
        }
    }
    return true;
}

std::string with_header_comments(const std::string& made, const std::vector<std::string>& comments) {
    size_t format_end = made.find('\n');
    if (format_end == std::string::npos) return made;
    std::string kept;
    for (const std::string& c : comments) kept += c + "\n";
    std::string out = made;
    out.insert(format_end + 1, kept);
    return out;
}
