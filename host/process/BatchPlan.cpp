#include "BatchPlan.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

#include "FileIdentity.h"
#include "HostError.h"
#include "OutputFormat.h"
#include "Utf8Path.h"

namespace sfxhost::process {

namespace {

namespace fs = std::filesystem;

fs::path absoluteFolder(const fs::path& path)
{
    fs::path folder = fs::absolute(path).lexically_normal();
    // "dir/" normalizes to "dir/", whose last element is empty.
    if (folder.has_relative_path() && !folder.has_filename()) folder = folder.parent_path();
    return folder;
}

// A file's place with its folder resolved (links, "..", the case a file
// system ignores where it ignores it), so that two spellings of one place
// compare equal. Folders are resolved once each.
class PlaceKeys {
  public:
    std::string of(const fs::path& absolute)
    {
        const fs::path folder = absolute.parent_path();
        auto known = folders_.find(folder);
        if (known == folders_.end()) {
            std::error_code failed;
            fs::path resolved = fs::weakly_canonical(folder, failed);
            if (failed) resolved = folder;
            known = folders_.emplace(folder, resolved).first;
        }
        return common::utf8String(known->second / absolute.filename());
    }

  private:
    std::map<fs::path, fs::path> folders_;
};

void checkType(const std::string& type)
{
    const std::string known = audiofile::outputExtensions();
    for (size_t at = 0; at <= known.size();) {
        size_t end = known.find(", ", at);
        if (end == std::string::npos) end = known.size();
        if (known.compare(at, end - at, type) == 0) return;
        at = end + 2;
    }
    throw common::usageError("--type " + type + ": unknown output format; known: " + known);
}

// Each file would fail alike to make its folder where --out-dir, or a folder
// on the way to it, is a file, or a link to nothing (one whose target is
// gone, or a loop of links): refused before any work.
void checkOutDirPlace(const std::string& outDir)
{
    const fs::path whole = common::utf8Path(outDir);
    fs::path at;
    for (const fs::path& part : whole) {
        at /= part;
        std::error_code unseen;
        const fs::file_status own = fs::symlink_status(at, unseen);
        // What is not there yet is made, with the folders below it.
        if (unseen || !fs::exists(own)) return;
        const std::string named = "--out-dir " + outDir + (at == whole ? "" : ": " + common::utf8String(at));
        std::error_code unreached;
        const fs::file_status target = fs::status(at, unreached);
        if (fs::is_symlink(own) && !fs::exists(target)) {
            std::error_code unread;
            const std::string link = common::utf8String(fs::read_symlink(at, unread));
            throw common::usageError(
                named + " is a link to " + link +
                (unreached == std::errc::no_such_file_or_directory
                     ? ", which is not there; make that folder, or name another for the results"
                     : ", which cannot be reached (" + unreached.message() + "); name another folder for the results"));
        }
        if (fs::exists(target) && !fs::is_directory(target))
            throw common::usageError(named + " is a file, not a folder; name a folder for the results");
    }
}

} // namespace

std::string commonFolder(const std::vector<std::string>& inputs)
{
    fs::path common;
    bool first = true;
    for (const std::string& input : inputs) {
        const fs::path folder = absoluteFolder(common::utf8Path(input)).parent_path();
        if (first) {
            common = folder;
            first = false;
            continue;
        }
        fs::path shared;
        for (auto a = common.begin(), b = folder.begin(); a != common.end() && b != folder.end() && *a == *b; ++a, ++b)
            shared /= *a;
        common = shared;
    }
    return common::utf8String(common);
}

std::vector<BatchItem> planBatch(const std::vector<std::string>& listed, const BatchLayout& layout)
{
    if (!layout.type.empty()) checkType(layout.type);
    const fs::path outDir = common::utf8Path(layout.outDir);
    PlaceKeys places;
    std::set<std::string> inputPlaces;
    std::vector<fs::path> absolutes;
    // A file listed twice, however spelt (a list and INPUT both naming it, a
    // link to its folder), is one file: processed once, where it is first
    // named.
    std::vector<std::string> inputs;
    for (const std::string& input : listed) {
        if (input == "-") throw common::usageError("batch reads files; - (standard input) is for process");
        fs::path absolute = fs::absolute(common::utf8Path(input)).lexically_normal();
        if (!inputPlaces.insert(places.of(absolute)).second) continue;
        absolutes.push_back(std::move(absolute));
        inputs.push_back(input);
    }
    const fs::path base = absoluteFolder(common::utf8Path(layout.base.empty() ? commonFolder(inputs) : layout.base));

    // The results are kept apart from the inputs: the output folder is no
    // input's folder (where they would take the inputs' names, or lie among
    // them for the next search of the collection to take).
    std::error_code unresolved;
    checkOutDirPlace(layout.outDir);
    fs::path outFolder = fs::weakly_canonical(fs::absolute(outDir), unresolved);
    if (unresolved) outFolder = absoluteFolder(outDir);
    if (outFolder.has_relative_path() && !outFolder.has_filename()) outFolder = outFolder.parent_path();
    for (size_t index = 0; index < inputs.size(); ++index)
        if (common::utf8Path(places.of(absolutes[index])).parent_path() == outFolder)
            throw common::usageError("--out-dir " + layout.outDir + " is the folder of the input " + inputs[index] +
                                     "; name a folder of its own for the results");

    std::vector<BatchItem> items;
    std::map<std::string, std::string> claimed;
    auto claim = [&](const std::string& place, const std::string& input, const fs::path& path) {
        const auto [existing, fresh] = claimed.emplace(place, input);
        if (!fresh)
            throw common::usageError(input + " and " + existing->second + " would both be written to " +
                                     common::utf8String(path));
        if (inputPlaces.count(place) > 0)
            throw common::usageError("--out-dir " + layout.outDir + ": " + common::utf8String(path) +
                                     ", the result of " + input +
                                     ", would replace an input; name a folder of its own for the results");
    };
    for (size_t index = 0; index < inputs.size(); ++index) {
        const std::string& input = inputs[index];
        const fs::path relative = absolutes[index].lexically_relative(base);
        if (relative.empty() || *relative.begin() == "..")
            throw common::usageError(input + " is not inside the base folder " + common::utf8String(base) +
                                     " (--base names the folder whose layout is mirrored under --out-dir)");
        fs::path output = outDir / relative;
        if (!layout.type.empty()) output.replace_extension("." + layout.type);
        BatchItem item{input, common::utf8String(output), ""};
        claim(places.of(fs::absolute(output).lexically_normal()), input, output);
        if (layout.plot) {
            fs::path plot = output;
            plot.replace_extension(".png");
            item.plot = common::utf8String(plot);
            claim(places.of(fs::absolute(plot).lexically_normal()), input, plot);
        }
        items.push_back(std::move(item));
    }
    return items;
}

void checkReportPlace(const std::string& report, const std::vector<BatchItem>& items,
                      const std::vector<std::string>& others)
{
    if (report.empty()) return;
    PlaceKeys places;
    auto place = [&](const std::string& path) {
        return places.of(fs::absolute(common::utf8Path(path)).lexically_normal());
    };
    const std::string reportPlace = place(report);
    auto refuse = [&](const std::string& what) {
        throw common::usageError("--report " + report + " is " + what + "; name a file of its own for the report");
    };
    for (const BatchItem& item : items) {
        if (place(item.input) == reportPlace || audiofile::sameFile(report, item.input))
            refuse("the input " + item.input);
        if (place(item.output) == reportPlace) refuse("the output of " + item.input);
        if (!item.plot.empty() && place(item.plot) == reportPlace) refuse("the picture of " + item.input);
    }
    for (const std::string& other : others)
        if (!other.empty() && other != "-" && (place(other) == reportPlace || audiofile::sameFile(report, other)))
            refuse(other);
}

Shard parseShard(const std::string& text)
{
    const size_t slash = text.find('/');
    auto number = [](const std::string& digits, int& value) {
        if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos)
            return false;
        value = std::stoi(digits);
        return true;
    };
    Shard shard;
    if (slash == std::string::npos || !number(text.substr(0, slash), shard.index) ||
        !number(text.substr(slash + 1), shard.count) || shard.count < 1 || shard.index >= shard.count)
        throw common::usageError("--shard " + text +
                                 ": expected K/N, shard K (from 0 to N-1, as a job array's task id from 0) of N");
    return shard;
}

std::vector<std::string> readFileList(const std::string& list, bool nulSeparated)
{
    std::string bytes;
    if (list == "-") {
#if defined(_WIN32)
        // Bytes as they come: text mode would stop at a Ctrl-Z.
        _setmode(_fileno(stdin), _O_BINARY);
#endif
        char chunk[65536];
        size_t got = 0;
        while ((got = std::fread(chunk, 1, sizeof chunk, stdin)) > 0)
            bytes.append(chunk, got);
        if (std::ferror(stdin)) throw common::fileError("standard input", "cannot read the list");
    } else {
        std::error_code unknown;
        if (fs::is_directory(common::utf8Path(list), unknown))
            throw common::fileError(list, "cannot read the list: it is a folder");
        std::ifstream file(common::utf8Path(list), std::ios::binary);
        if (!file) throw common::fileError(list, std::string("cannot read the list: ") + std::strerror(errno));
        try {
            bytes.assign(std::istreambuf_iterator<char>(file), {});
        } catch (const std::exception&) {
            throw common::fileError(list, std::string("cannot read the list: ") + std::strerror(errno));
        }
        if (file.bad()) throw common::fileError(list, "cannot read the list");
    }

    // No name holds a NUL: in a list of lines one is a list written for -0.
    if (!nulSeparated && bytes.find('\0') != std::string::npos)
        throw common::usageError((list == "-" ? std::string("standard input") : list) +
                                 " holds NUL bytes: a NUL-separated list (find -print0) needs -0");

    const char separator = nulSeparated ? '\0' : '\n';
    std::vector<std::string> paths;
    for (size_t at = 0; at < bytes.size();) {
        size_t end = bytes.find(separator, at);
        if (end == std::string::npos) end = bytes.size();
        size_t last = end;
        // Lists written on Windows end their lines with CR LF, wherever
        // they are read; a name that ends in a CR comes through -0.
        if (!nulSeparated && last > at && bytes[last - 1] == '\r') --last;
        if (last > at) paths.push_back(bytes.substr(at, last - at));
        at = end + 1;
    }
    return paths;
}

} // namespace sfxhost::process
