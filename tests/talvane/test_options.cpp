// talvane's command line in-process: the kinds of the option table at their limits and
// beyond, the other spellings, and the errors of a value missing or not wanted.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "talvane/options.h"

namespace {

// Runs the option parser directly on rows of arguments, with no emulator started. parse() turns
// one row into an argv and returns the verdict, the message and the filled options together as one
// of these. The test then compares an accepted row through its predicate and a refused row through
// its exact message.
struct Parsed {
    bool ok;
    std::string error;
    TalvaneOptions options;
};

// Takes the arguments by value because argv points into their own characters: the program name is
// inserted first, and the vector must not change once the pointers are taken. Parsing starts from
// fresh options on each call, so no row sees another's values.
Parsed parse(std::vector<std::string> args) {
    args.insert(args.begin(), "talvane");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    Parsed p{false, "", {}};
    p.ok = options_parse(static_cast<int>(argv.size()), argv.data(), &p.options, &p.error);
    return p;
}

TEST(Options, EachKindTakesValuesWithinItsLimitsAndRefusesTheRest) {
    // The longest hot key that is accepted; the row that appends one more K makes 20 characters
    // and must be refused.
    const std::string key19(19, 'K');
    // Each row sets exactly one of holds and error. A null error means the arguments must be
    // accepted, and such a row needs a predicate, since calling an empty std::function throws.
    struct Case {
        std::vector<std::string> args;
        std::function<bool(const TalvaneOptions&)> holds;  // when taken
        const char* error;                                // when refused
    } cases[] = {
        {{"--variables", "1000"}, [](auto& o) { return o.opt_variables == 1000; }, nullptr},
        {{"--variables=1001"}, nullptr, "--variables wants a number from 1 to 1000, not '1001'"},
        {{"--queue-bytes", "16"}, [](auto& o) { return o.opt_queue_bytes == 16; }, nullptr},
        {{"--queue-bytes", "15"}, nullptr, "--queue-bytes wants a number from 16 to 8192, not '15'"},
        {{"--transfer-rate", "9x"}, nullptr, "--transfer-rate wants bytes per second from 1 to 1000000, not '9x'"},
        {{"--replay-speed", "0.5"}, [](auto& o) { return o.opt_replay_speed == 0.5; }, nullptr},
        {{"--replay-speed", "nan"}, nullptr, "--replay-speed wants a number from 0 to 1000 (1 as recorded, 0 at once), not 'nan'"},
        {{"--api-version", "123"}, [](auto& o) { return std::string(o.opt_version) == "123"; }, nullptr},
        {{"--api-version", "1234"}, nullptr, "--api-version wants three digits (450 is version 4.50), not '1234'"},
        {{"--product", "A\x7f"}, nullptr, "--product wants two printable characters, not 'A\x7f'"},
        {{"--term-type", "vt220"}, [](auto& o) { return o.opt_term_type == "VT220"; }, nullptr},
        {{"--hot-key", key19}, [&](auto& o) { return o.opt_hot_key == key19; }, nullptr},
        {{"--hot-key", key19 + "K"}, nullptr, "--hot-key wants 1 to 19 characters"},
        {{"--socket", std::string(108, 's')}, nullptr, "socket path must be 1 to 107 characters"},
        {{"/w", "-h"}, [](auto& o) { return o.opt_serve && o.opt_help && !o.opt_stop; }, nullptr},
        {{"--stop=yes"}, nullptr, "option '--stop' takes no value"},
        {{"--journal"}, nullptr, "option '--journal' needs a value"},
        {{"/W=1"}, nullptr, "unknown option '/W=1'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        Parsed p = parse(c.args);
        // These checks don't stop the loop, so a failing row still lets the later ones run; the
        // parser's message is printed when the verdict is wrong.
        EXPECT_EQ(p.ok, c.error == nullptr) << p.error;
        if (c.error) {
            // The whole text is compared, so a reworded message or a changed limit in the parser
            // needs the same change in its row.
            EXPECT_EQ(p.error, c.error);
        } else {
            EXPECT_TRUE(c.holds(p.options));
        }
    }
}

}  // namespace
