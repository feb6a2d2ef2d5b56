// testrun_report: the verdict words of the test lines and the JUnit XML report, in the form
// GitLab, GitHub's test reporters and Jenkins read (testsuites, one testsuite, a testcase a
// test with its failure, its trace on system-err and its time).
#include <time.h>
#include <unistd.h>

#include "debugger/testrun/testrun.h"

// The table is indexed by the verdict, so its order must follow TestVerdict. Several kinds of
// failure share FAIL, and no word is longer than the five columns print_outcome gives it.
const char* verdict_word(TestVerdict verdict) {
    static const char* const words[] = {"PASS", "FAIL", "FAIL", "TIME", "NOREC", "FAIL", "FAIL", "STOP"};
    return words[verdict];
}

// The failure's type attribute.
static const char* failure_type(TestVerdict verdict) {
    // Follows the same order as the words above. The first entry is empty because write_junit adds
    // no failure element to a passed test.
    static const char* const types[] = {"", "failed line", "divergence", "timeout",
                                        "no recording", "bad recording", "not run", "interrupted"};
    return types[verdict];
}

std::string xml_text(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    // Each byte is handled once, so the & of an entity just added is not escaped again. The
    // unsigned type keeps bytes from 0x80 up positive for the range test and the hex format.
    for (unsigned char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default:
            if ((c >= 0x20 && c < 0x7F) || c == '\n' || c == '\t' || c == '\r') {
                out += static_cast<char>(c);
            } else {
                // Control characters, most of which XML 1.0 forbids, and bytes outside ASCII
                // become visible text: the byte 0xC3 is written as \xC3.
                char hex[8];
                snprintf(hex, sizeof hex, "\\x%02X", c);
                out += hex;
            }
        }
    }
    return out;
}

void write_junit(FILE* out, const std::vector<TestCase>& tests, const std::vector<TestOutcome>& outcomes) {
    // The totals belong in the opening tags, so they are summed in a pass of their own. The time
    // is the sum over the tests, which exceeds the time elapsed when several run at once.
    int count = 0, failures = 0;
    double total = 0;
    for (const TestOutcome& o : outcomes) {
        if (o.verdict == VERDICT_INTERRUPTED) continue;
        ++count;
        if (o.verdict != VERDICT_PASSED) ++failures;
        total += o.seconds;
    }
    char stamp[32] = "1970-01-01T00:00:00";
    time_t now = time(nullptr);
    struct tm tm_now;
    if (gmtime_r(&now, &tm_now)) strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &tm_now);
    char host[256] = "localhost";
    // One byte less is offered, so the zero at the end of the array survives even if a long name
    // is cut without a terminator.
    gethostname(host, sizeof host - 1);
    fprintf(out, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    fprintf(out, "<testsuites name=\"tvldebug --test\" tests=\"%d\" failures=\"%d\" errors=\"0\" time=\"%.3f\">\n",
            count, failures, total);
    fprintf(out,
            "  <testsuite name=\"tvldebug\" tests=\"%d\" failures=\"%d\" errors=\"0\" skipped=\"0\" time=\"%.3f\" "
            "timestamp=\"%s\" hostname=\"%s\">\n",
            count, failures, total, stamp, xml_text(host).c_str());
    for (size_t i = 0; i < tests.size(); ++i) {
        const TestCase& t = tests[i];
        // Tests and outcomes are matched by index, so both lists must have the same order and
        // length.
        const TestOutcome& o = outcomes[i];
        if (o.verdict == VERDICT_INTERRUPTED) continue;
        // "a/b/x.tvl" gives the class name "a/b" and the test name "x.tvl"; a name without a slash
        // gets ".".
        std::string folder = t.name.find('/') == std::string::npos ? "." : t.name.substr(0, t.name.rfind('/'));
        std::string base = t.name.substr(t.name.rfind('/') + 1);
        fprintf(out, "    <testcase name=\"%s\" classname=\"%s\" file=\"%s\" time=\"%.3f\">\n", xml_text(base).c_str(),
                xml_text(folder).c_str(), xml_text(t.name).c_str(), o.seconds);
        if (o.verdict != VERDICT_PASSED)
            fprintf(out, "      <failure message=\"%s\" type=\"%s\">%s</failure>\n", xml_text(o.message).c_str(),
                    failure_type(o.verdict), xml_text(o.message).c_str());
        if (!o.trace.empty()) fprintf(out, "      <system-err>%s</system-err>\n", xml_text(o.trace).c_str());
        fprintf(out, "    </testcase>\n");
    }
    fprintf(out, "  </testsuite>\n</testsuites>\n");
}
