// figures_io: the line figures as files -- the profile (JSON, written by a batch run and
// read back and added up by the runner) and the lcov tracefile of the coverage.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>

#include "debugger/testrun/testrun.h"

using nlohmann::json;

// Turns the figures map into text in two forms, and one of them back into a map. line_json builds
// the rows of both the full listing and the slowest lines; add_profile reads only the listing,
// through helpers that turn a missing or mistyped figure into zero or false. The result goes
// through add_figures, so repeated calls on one map give totals that write_lcov or write_profile
// can print. The format string ties writer and reader: a profile with another one is refused.
static const char PROFILE_FORMAT[] = "tvldebug-profile 1";

static double seconds_of(uint64_t ns) { return static_cast<double>(ns) / 1e9; }
// Seconds times 1e9 can land just under the whole number, where truncating would lose a
// nanosecond, hence the rounding. Anything but a positive number gives 0.
static uint64_t ns_of(const json& seconds) {
    double s = seconds.is_number() ? seconds.get<double>() : 0.0;
    return s > 0 ? static_cast<uint64_t>(std::llround(s * 1e9)) : 0;
}

// A script's name: "path" for display (the dump writes bytes that are not UTF-8 as U+FFFD),
// and its bytes as numbers in "path_bytes" when it is not UTF-8.
static void name_json(json& object, const std::string& path) {
    object["path"] = path;
    if (is_utf8(path)) return;
    json bytes = json::array();
    for (unsigned char c : path) bytes.push_back(c);
    object["path_bytes"] = bytes;
}

// The name of a script read back: its bytes when given (each a number 0..255), else "path";
// false when it has neither.
static bool name_of(const json& object, std::string& path) {
    auto bytes = object.find("path_bytes");
    if (bytes != object.end() && bytes->is_array()) {
        path.clear();
        for (const json& b : *bytes) {
            if (!b.is_number_unsigned() || b.get<uint64_t>() > 255) return false;
            path += static_cast<char>(b.get<uint64_t>());
        }
        return true;
    }
    auto text = object.find("path");
    if (text == object.end() || !text->is_string()) return false;
    path = text->get<std::string>();
    return true;
}

static json line_json(const std::string* path, int32_t number, const LineFigures& f) {
    json line = json::object();
    if (path) name_json(line, *path);
    line["line"] = number;
    line["count"] = f.count;
    line["seconds"] = seconds_of(f.ns);
    line["wait_seconds"] = seconds_of(f.wait_ns);
    if (!path) {
        line["executable"] = f.executable;
        if (f.is_if) line["branches"] = json::array({f.branch_true, f.branch_false});
    }
    return line;
}

void write_profile(FILE* out, const RunFigures& figures) {
    json scripts = json::array();
    for (const auto& [path, lines] : figures) {
        json rows = json::array();
        for (const auto& [number, f] : lines) rows.push_back(line_json(nullptr, number, f));
        json script = json::object();
        name_json(script, path);
        script["lines"] = rows;
        scripts.push_back(script);
    }
    json slowest = json::array();
    for (const SlowLine& s : slowest_lines(figures, 10)) slowest.push_back(line_json(&s.path, s.line, *s.figures));
    json doc = {{"format", PROFILE_FORMAT}, {"scripts", scripts}, {"slowest", slowest}};
    std::string text = doc.dump(1, ' ', false, json::error_handler_t::replace);
    fputs(text.c_str(), out);
    fputc('\n', out);
}

// A member of an object that is a scalar (a number, a string, a bool); null when it has
// none or it is no scalar.
static json scalar(const json& object, const char* name) {
    auto it = object.find(name);
    return it == object.end() || it->is_structured() ? json() : *it;
}

// A member of an object that is an array; nullptr when it has none or it is no array.
static const json* array_member(const json& object, const char* name) {
    auto it = object.find(name);
    return it == object.end() || !it->is_array() ? nullptr : &*it;
}

// The parser stores non-negative integers as unsigned, so a negative or fractional count becomes
// 0.
static uint64_t count_of(const json& v) { return v.is_number_unsigned() ? v.get<uint64_t>() : 0; }

bool add_profile(const std::string& path, RunFigures& into, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read the run's profile " + path;
        return false;
    }
    json doc = json::parse(in, nullptr, false);
    const json* scripts = doc.is_object() ? array_member(doc, "scripts") : nullptr;
    if (doc.is_discarded() || !doc.is_object() || scalar(doc, "format") != PROFILE_FORMAT || !scripts) {
        error = "the run's profile " + path + " is not a tvldebug profile";
        return false;
    }
    RunFigures read;
    for (const json& script : *scripts) {
        std::string name;
        const json* rows = script.is_object() ? array_member(script, "lines") : nullptr;
        if (!rows || !name_of(script, name)) continue;
        ScriptFigures& lines = read[name];
        for (const json& row : *rows) {
            if (!row.is_object()) continue;
            json line = scalar(row, "line"), executable = scalar(row, "executable");
            if (!line.is_number_integer()) continue;
            LineFigures& f = lines[line.get<int32_t>()];
            f.count = count_of(scalar(row, "count"));
            f.ns = ns_of(scalar(row, "seconds"));
            f.wait_ns = ns_of(scalar(row, "wait_seconds"));
            f.executable = executable.is_boolean() && executable.get<bool>();
            const json* branches = array_member(row, "branches");
            if (branches && branches->size() == 2) {
                f.is_if = true;
                f.branch_true = count_of((*branches)[0]);
                f.branch_false = count_of((*branches)[1]);
            }
        }
    }
    add_figures(into, read);
    return true;
}

void add_figures(RunFigures& into, const RunFigures& from) {
    for (const auto& [path, lines] : from) {
        ScriptFigures& script = into[path];
        for (const auto& [number, f] : lines) {
            // A line new to the sum starts with zeros and false: counts of 3 and then 2 give 5.
            LineFigures& sum = script[number];
            sum.count += f.count;
            sum.ns += f.ns;
            sum.wait_ns += f.wait_ns;
            sum.branch_true += f.branch_true;
            sum.branch_false += f.branch_false;
            sum.executable = sum.executable || f.executable;
            sum.is_if = sum.is_if || f.is_if;
        }
    }
}

void write_lcov(FILE* out, const RunFigures& figures, std::vector<std::string>* left_out) {
    for (const auto& [path, lines] : figures) {
        // A record is lines: a line end in the name would cut it (a carriage return, like any
        // other byte, is read as part of the name).
        if (path.find('\n') != std::string::npos) {
            if (left_out) left_out->push_back(path);
            continue;
        }
        fputs("TN:\nSF:", out);
        fwrite(path.data(), 1, path.size(), out);
        fputc('\n', out);
        int found = 0, hit = 0, branches = 0, branches_hit = 0;
        for (const auto& [number, f] : lines) {
            if (!f.is_if) continue;
            // A branch of an IF that never ran is "-": not taken because never reached.
            const uint64_t taken[2] = {f.branch_true, f.branch_false};
            for (int b = 0; b < 2; ++b) {
                if (f.count == 0) fprintf(out, "BRDA:%d,0,%d,-\n", number, b);
                else fprintf(out, "BRDA:%d,0,%d,%llu\n", number, b, static_cast<unsigned long long>(taken[b]));
                ++branches;
                if (taken[b] > 0) ++branches_hit;
            }
        }
        if (branches > 0) fprintf(out, "BRF:%d\nBRH:%d\n", branches, branches_hit);
        for (const auto& [number, f] : lines) {
            if (!f.executable) continue;
            fprintf(out, "DA:%d,%llu\n", number, static_cast<unsigned long long>(f.count));
            ++found;
            if (f.count > 0) ++hit;
        }
        fprintf(out, "LF:%d\nLH:%d\nend_of_record\n", found, hit);
    }
}

// Lines that never ran are left out. The results point into `figures`, which must outlive them.
std::vector<SlowLine> slowest_lines(const RunFigures& figures, size_t limit) {
    std::vector<SlowLine> all;
    for (const auto& [path, lines] : figures)
        for (const auto& [number, f] : lines)
            if (f.count > 0) all.push_back({path, number, &f});
    // Path and line settle equal times, so the order is the same on every run although
    // partial_sort is not stable.
    auto slower = [](const SlowLine& a, const SlowLine& b) {
        if (a.figures->ns != b.figures->ns) return a.figures->ns > b.figures->ns;
        if (a.path != b.path) return a.path < b.path;
        return a.line < b.line;
    };
    // Keeps the sort's middle within the vector: 3 lines with a limit of 10 give n = 3. Beyond n
    // the order is unspecified, so the rest is cut off.
    size_t n = std::min(limit, all.size());
    std::partial_sort(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(n), all.end(), slower);
    all.resize(n);
    return all;
}
