#include "LiveCommand.h"

#include <cerrno>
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

HostError unknown(const std::string& line)
{
    return usageError("\"" + line + "\": the commands are " + liveCommandsHelp);
}

} // namespace

LiveCommand LiveCommand::parse(const std::string& line)
{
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
