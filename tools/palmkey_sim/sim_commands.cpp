/*
 * Turns one line of the simulator's command language into a SimCommand or an error message.
 * ParseSimCommand splits the line into whitespace-separated words and picks a helper by the first
 * word, handing it the rest of the stream: NumberCommand reads one bounded decimal, RawCommand
 * reads a list of hex bytes, and WordCommand handles verbs that take no arguments. Every result
 * holds either a command with an empty message, or no command with a message that names the verb.
 */
#include "sim_commands.h"

#include <charconv>
#include <sstream>

#include "simulated_palmkey/simulated_palmkey.h"

namespace {

// A report with its id byte, as with --report-ids.
constexpr std::size_t MOST_RAW_BYTES = zan::test::PALMKEY_REPORT_SIZE + 1;

// Succeeds only when from_chars consumes the whole word: "12x" stops at x and is rejected, and so
// is "0x1F" in base 16, since from_chars takes no 0x prefix. A leading minus does parse, so
// callers still check the range.
std::optional<long> ParseNumber(const std::string& text, int base) {
    long value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value, base);
    if (error != std::errc() || stop != end) {
        return std::nullopt;
    }
    return value;
}

SimParseResult Error(std::string message) {
    return {std::nullopt, std::move(message)};
}

// Exactly one word must follow the verb, and a second word read into extra means too many.
// Example: "sleep 1500" gives Kind::Sleep with number 1500, while "press 256" fails as not a
// number from 0 to 255.
SimParseResult NumberCommand(SimCommand::Kind kind, std::istringstream& words, long low, long high,
                             const std::string& name) {
    std::string word;
    std::string extra;
    if (!(words >> word) || (words >> extra)) {
        return Error(name + " takes one number");
    }
    const auto number = ParseNumber(word, 10);
    if (!number || *number < low || *number > high) {
        return Error(name + ": '" + word + "' is not a number from " + std::to_string(low) +
                     " to " + std::to_string(high));
    }
    SimCommand command;
    command.kind = kind;
    command.number = static_cast<int>(*number);
    return {command, {}};
}

// Reads words until the stream runs dry, each a bare hex byte such as 1a or FF. The count must be
// from 1 to MOST_RAW_BYTES, 63 + 1 = 64, so a report fits with or without its id byte; "raw" alone
// fails.
SimParseResult RawCommand(std::istringstream& words) {
    SimCommand command;
    command.kind = SimCommand::Kind::Raw;
    std::string word;
    while (words >> word) {
        const auto byte = ParseNumber(word, 16);
        if (!byte || *byte < 0 || *byte > 0xFF) {
            return Error("raw: '" + word + "' is not a hex byte");
        }
        command.bytes.push_back(static_cast<std::uint8_t>(*byte));
    }
    if (command.bytes.empty() || command.bytes.size() > MOST_RAW_BYTES) {
        return Error("raw takes 1 to " + std::to_string(MOST_RAW_BYTES) + " hex bytes");
    }
    return {command, {}};
}

SimParseResult WordCommand(SimCommand::Kind kind, std::istringstream& words,
                           const std::string& name) {
    std::string extra;
    if (words >> extra) {
        return Error(name + " takes no arguments");
    }
    SimCommand command;
    command.kind = kind;
    return {command, {}};
}

}  // namespace

SimParseResult ParseSimCommand(std::string_view line) {
    std::istringstream words{std::string(line)};
    std::string verb;
    // A successful extraction leaves verb non-empty, so front() has a character. Blank lines and
    // lines starting with # give a default SimCommand with no message rather than an error.
    if (!(words >> verb) || verb.front() == '#') {
        return {SimCommand{}, {}};
    }
    if (verb == "press") {
        return NumberCommand(SimCommand::Kind::Press, words, 0, 255, verb);
    }
    if (verb == "combo") {
        return NumberCommand(SimCommand::Kind::Combo, words, 0, 255, verb);
    }
    if (verb == "sleep") {
        return NumberCommand(SimCommand::Kind::Sleep, words, 0, 60000, verb);
    }
    if (verb == "raw") {
        return RawCommand(words);
    }
    if (verb == "unplug") {
        return WordCommand(SimCommand::Kind::Unplug, words, verb);
    }
    if (verb == "plug") {
        return WordCommand(SimCommand::Kind::Plug, words, verb);
    }
    if (verb == "quit") {
        return WordCommand(SimCommand::Kind::Quit, words, verb);
    }
    return Error("unknown command '" + verb + "' (press, combo, raw, unplug, plug, sleep, quit)");
}
