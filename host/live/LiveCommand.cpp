#include "LiveCommand.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "HostError.h"

namespace sfxhost::live {

using common::HostError;
using common::usageError;

namespace {

std::vector<std::string> words(const std::string& line)
{
    std::istringstream stream(line);
    std::vector<std::string> found;
    for (std::string word; stream >> word;)
        found.push_back(word);
    return found;
}

// The line as a message may show it: at most shownBytes of it, bytes that are
// not printable ASCII (a terminal's control sequences among them) as \xNN.
std::string shown(const std::string& line)
{
    constexpr size_t shownBytes = 60;
    std::string text;
    for (size_t at = 0; at < line.size() && at < shownBytes; ++at) {
        const auto byte = static_cast<unsigned char>(line[at]);
        if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
            text += static_cast<char>(byte);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            text += escaped;
        }
    }
    if (line.size() > shownBytes) text += "... (" + std::to_string(line.size()) + " bytes)";
    return "\"" + text + "\"";
}

HostError unknown(const std::string& line)
{
    return usageError(shown(line) + ": the commands are " + liveCommandsHelp);
}

// A NUL or another control byte (a tab is a space) would cut the line short
// for the C functions the words go to, or be read past by them.
bool holdsControlBytes(const std::string& line)
{
    return std::any_of(line.begin(), line.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return (byte < 0x20 && byte != '\t') || byte == 0x7F;
    });
}

} // namespace

LiveCommand LiveCommand::parse(const std::string& line)
{
    if (holdsControlBytes(line))
        throw usageError(shown(line) + ": a command holds no control bytes (NUL and the like); the commands are " +
                         liveCommandsHelp);
    const std::vector<std::string> word = words(line);
    LiveCommand command;
    if (word.empty()) return command;

    if (word[0] == "quit" && word.size() == 1) {
        command.kind = Kind::quit;
    } else if (word[0] == "auto" && word.size() == 1) {
        command.kind = Kind::automatic;
    } else if (word[0] == "set" && word.size() >= 3) {
        command.kind = Kind::set;
        // The name is everything between "set" and the last word.
        const size_t nameStart = line.find(word[1], line.find("set") + 3);
        const size_t valueStart = line.rfind(word.back());
        command.name = line.substr(nameStart, valueStart - nameStart);
        command.name.erase(command.name.find_last_not_of(" \t") + 1);
        command.value = word.back();
    } else if (word[0] == "program" && word.size() == 2) {
        char* end = nullptr;
        errno = 0;
        const long number = std::strtol(word[1].c_str(), &end, 10);
        if (*end != '\0' || errno != 0 || number < 0 || number > INT32_MAX)
            throw usageError("program " + word[1] + ": expected a program number, 0 or more");
        command.kind = Kind::program;
        command.program = static_cast<int32_t>(number);
    } else if (word[0] == "bypass" && word.size() == 2 && (word[1] == "on" || word[1] == "off")) {
        command.kind = Kind::bypass;
        command.bypass = word[1] == "on";
    } else {
        throw unknown(line);
    }
    return command;
}

} // namespace sfxhost::live
