// test_filter: --filter REGEX -- the tests whose names (as their lines and the summary print
// them) match an ECMAScript regular expression anywhere.
#include <regex>

#include "debugger/testrun/testrun.h"

namespace {

// A longer pattern is refused rather than compiled: the compiler recurses on its nesting.
constexpr size_t FILTER_MAX = 1000;

// ECMAScript, and with libstdc++ in its polynomial mode: a pattern that would take
// exponential time on a name (back-references) is refused when it is compiled, so that no
// filter can make the run hang before it starts.
std::regex compiled(const std::string& pattern) {
#ifdef __GLIBCXX__
    return std::regex(pattern, std::regex::ECMAScript | std::regex_constants::__polynomial);
#else
    return std::regex(pattern, std::regex::ECMAScript);
#endif
}

}  // namespace

std::string filter_problem(const std::string& pattern) {
    if (pattern.size() > FILTER_MAX) return "it is longer than " + std::to_string(FILTER_MAX) + " characters";
    try {
        compiled(pattern);
    } catch (const std::regex_error& e) {
        return e.code() == std::regex_constants::error_complexity ? "back-references are not taken" : e.what();
    }
    return "";
}

std::vector<TestCase> filter_tests(const std::vector<TestCase>& tests, const std::vector<std::string>& patterns) {
    if (patterns.empty()) return tests;
    std::vector<std::regex> filters;
    for (const std::string& p : patterns) filters.push_back(compiled(p));
    std::vector<TestCase> chosen;
    for (const TestCase& t : tests)
        for (const std::regex& f : filters)
            if (std::regex_search(t.name, f)) {
                chosen.push_back(t);
                break;
            }
    return chosen;
}
