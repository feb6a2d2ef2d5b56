// testrun_report: the verdict words of the test lines, names made safe to print, and the JUnit
// XML report in the form GitLab, GitHub's test reporters and Jenkins read (testsuites, one
// testsuite, a testcase a test with its failure, its DISPLAY output on system-out, its trace
// on system-err and its time).
#include <time.h>
#include <unistd.h>

#include <algorithm>

#include "debugger/testrun/testrun.h"

// Turns test outcomes into text, for terminal lines and for a CI report. write_junit goes over the
// outcomes twice, first for the totals that the enclosing elements carry as attributes, then for
// one testcase each, with every string from a test passed through xml_text. is_utf8 and printable
// stand apart from the report and both step through text by utf8_length, whose 0 means that no
// valid sequence starts here. The two verdict tables are indexed by the enum's value without a
// bounds check, so their order must follow it.
const char* verdict_word(TestVerdict verdict) {
    static constexpr char words[][8] = {"PASS", "FAIL", "FAIL", "TIME", "NOREC", "FAIL", "FAIL", "STOP", "SKIP", "FAIL"};
    return words[verdict];
}

// The failure's type attribute.
static const char* failure_type(TestVerdict verdict) {
    // Indexed like verdict_word's table: the empty strings stand where that one has PASS and SKIP,
    // for which write_junit writes no failure element.
    static constexpr char types[][16] = {"", "failed line", "divergence", "timeout",
                                         "no recording", "bad recording", "not run", "interrupted", "",
                                         "output"};
    return types[verdict];
}

std::string xml_text(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    // Unsigned, so that a byte from 0x80 up fails the ASCII test below and prints as two hex
    // digits instead of sign-extending.
    for (unsigned char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default:
            // XML 1.0 allows no other control character below 0x20, not even as a reference.
            // Non-ASCII bytes are escaped too, so the result is ASCII whatever the input: C3 A9
            // becomes the text \xC3\xA9.
            if ((c >= 0x20 && c < 0x7F) || c == '\n' || c == '\t' || c == '\r') {
                out += static_cast<char>(c);
            } else {
                char hex[8];
                snprintf(hex, sizeof hex, "\\x%02X", c);
                out += hex;
            }
        }
    }
    return out;
}

// outcomes[i] must belong to tests[i], with one outcome for each test; the totals run over
// outcomes, the testcases over tests. The caller keeps ownership of out.
void write_junit(FILE* out, const std::vector<TestCase>& tests, const std::vector<TestOutcome>& outcomes) {
    int count = 0, failures = 0, skipped = 0;
    double total = 0;
    for (const TestOutcome& o : outcomes) {
        // Left out here and in the loop below alike, so that tests= equals the testcases written:
        // 3 passed, 1 skipped and 1 interrupted give tests=4, skipped=1, failures=0.
        if (o.verdict == VERDICT_INTERRUPTED) continue;
        ++count;
        if (o.verdict == VERDICT_SKIPPED) ++skipped;
        else if (o.verdict != VERDICT_PASSED) ++failures;
        total += o.seconds;
    }
    char stamp[32] = "1970-01-01T00:00:00";
    time_t now = time(nullptr);
    struct tm tm_now;
    if (gmtime_r(&now, &tm_now)) strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &tm_now);
    char host[256] = "localhost";
    // One byte short of the array: a truncated name may come back unterminated, and the last byte
    // is still zero from the initializer.
    gethostname(host, sizeof host - 1);
    fprintf(out, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    fprintf(out,
            "<testsuites name=\"tvldebug --test\" tests=\"%d\" failures=\"%d\" errors=\"0\" skipped=\"%d\" "
            "time=\"%.3f\">\n",
            count, failures, skipped, total);
    fprintf(out,
            "  <testsuite name=\"tvldebug\" tests=\"%d\" failures=\"%d\" errors=\"0\" skipped=\"%d\" time=\"%.3f\" "
            "timestamp=\"%s\" hostname=\"%s\">\n",
            count, failures, skipped, total, stamp, xml_text(host).c_str());
    for (size_t i = 0; i < tests.size(); ++i) {
        const TestCase& t = tests[i];
        const TestOutcome& o = outcomes[i];
        if (o.verdict == VERDICT_INTERRUPTED) continue;
        std::string folder = t.name.find('/') == std::string::npos ? "." : t.name.substr(0, t.name.rfind('/'));
        // With no slash, rfind gives npos and npos + 1 wraps to 0, so the whole name is kept.
        // "a/b/c" gives folder "a/b" and base "c"; "c" gives "." and "c".
        std::string base = t.name.substr(t.name.rfind('/') + 1);
        fprintf(out, "    <testcase name=\"%s\" classname=\"%s\" file=\"%s\" time=\"%.3f\">\n", xml_text(base).c_str(),
                xml_text(folder).c_str(), xml_text(t.name).c_str(), o.seconds);
        if (o.verdict == VERDICT_SKIPPED)
            fprintf(out, "      <skipped message=\"%s\"/>\n", xml_text(o.message).c_str());
        else if (o.verdict != VERDICT_PASSED)
            fprintf(out, "      <failure message=\"%s\" type=\"%s\">%s</failure>\n", xml_text(o.message).c_str(),
                    failure_type(o.verdict), xml_text(o.diff.empty() ? o.message : o.message + "\n" + o.diff).c_str());
        if (!o.output.empty() || o.output_cut > 0) {
            std::string cut = o.output_cut > 0 ? "[... " + std::to_string(o.output_cut) + " bytes more not kept]\n" : "";
            fprintf(out, "      <system-out>%s</system-out>\n", xml_text(o.output + cut).c_str());
        }
        if (!o.trace.empty()) fprintf(out, "      <system-err>%s</system-err>\n", xml_text(o.trace).c_str());
        fprintf(out, "    </testcase>\n");
    }
    fprintf(out, "  </testsuite>\n</testsuites>\n");
}

size_t utf8_length(const unsigned char* s, size_t n) {
    if (n == 0) return 0;
    if (s[0] < 0x80) return 1;
    // The lead byte gives the length and the range of the second byte (no overlong forms,
    // no surrogates, nothing past U+10FFFF).
    struct Lead {
        unsigned char first, last, length, second_low, second_high;
    };
    static const Lead leads[] = {
        {0xC2, 0xDF, 2, 0x80, 0xBF}, {0xE0, 0xE0, 3, 0xA0, 0xBF}, {0xE1, 0xEC, 3, 0x80, 0xBF},
        {0xED, 0xED, 3, 0x80, 0x9F}, {0xEE, 0xEF, 3, 0x80, 0xBF}, {0xF0, 0xF0, 4, 0x90, 0xBF},
        {0xF1, 0xF3, 4, 0x80, 0xBF}, {0xF4, 0xF4, 4, 0x80, 0x8F},
    };
    for (const Lead& l : leads) {
        if (s[0] < l.first || s[0] > l.last) continue;
        // The length is tested first, so a sequence cut off by the end of the text returns 0
        // without s[1] being read.
        if (n < l.length || s[1] < l.second_low || s[1] > l.second_high) return 0;
        for (size_t i = 2; i < l.length; ++i)
            if ((s[i] & 0xC0) != 0x80) return 0;
        return l.length;
    }
    // Lead bytes 80..C1 and F5..FF match no row.
    return 0;
}

// Empty text counts as valid. The condition sets n before the loop's increment uses it.
bool is_utf8(const std::string& text) {
    const unsigned char* s = reinterpret_cast<const unsigned char*>(text.data());
    for (size_t i = 0, n; i < text.size(); i += n)
        if ((n = utf8_length(s + i, text.size() - i)) == 0) return false;
    return true;
}

std::string printable(const std::string& text) {
    const unsigned char* s = reinterpret_cast<const unsigned char*>(text.data());
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        size_t n = utf8_length(s + i, text.size() - i);
        // C0 controls, DEL, and the C1 controls U+0080..U+009F (C2 80..C2 9F) are escaped,
        // as is every byte that begins no UTF-8 sequence.
        bool control = n == 1 ? s[i] < 0x20 || s[i] == 0x7F : n == 2 && s[i] == 0xC2 && s[i + 1] < 0xA0;
        if (n > 0 && !control) {
            out.append(text, i, n);
            i += n;
            continue;
        }
        // A bad byte has n == 0 but is escaped and stepped over as one, which keeps the loop
        // moving and lets the next byte start afresh: C3 28 becomes \xC3 and "(". A C1 control
        // takes both its bytes: C2 85 becomes \xC2\x85.
        for (size_t k = 0; k < std::max<size_t>(n, 1); ++k) {
            char hex[8];
            snprintf(hex, sizeof hex, "\\x%02X", s[i + k]);
            out += hex;
        }
        i += std::max<size_t>(n, 1);
    }
    return out;
}
