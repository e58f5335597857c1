/*
 * Turns a typed line into a request to open a directory or choose files, or into a message saying
 * why it can do neither. The line is split into names, and each name is made an absolute path
 * before the disk is asked what lies there. One name may lead to a directory or a regular file;
 * several must all be regular files in one directory. Problems travel back as text in the returned
 * value, and the first one found ends the work. Nothing is kept between calls, so each call sees
 * the disk as it is then.
 */
#include "run/terminal/typed_choice.h"

#include <sys/stat.h>

#include <filesystem>

namespace corvane::terminal {

namespace {

enum class PathKind { missing, directory, file, other };

PathKind kind_of(const std::string& path) {
    struct stat status {};
    // stat follows symbolic links, so a link counts as what it points to. Any failure ends up
    // here, a dangling link or a denied search as well as a name that does not exist.
    if (stat(path.c_str(), &status) != 0) return PathKind::missing;
    if (S_ISDIR(status.st_mode)) return PathKind::directory;
    return S_ISREG(status.st_mode) ? PathKind::file : PathKind::other;
}

std::string_view trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

TypedRequest problem(std::string text) {
    TypedRequest request;
    request.kind = TypedRequest::Kind::problem;
    request.problem = std::move(text);
    return request;
}

TypedRequest resolve_one(const std::string& current_directory, const std::string& typed) {
    const std::string path = absolute_path(current_directory, typed);
    const PathKind kind = kind_of(path);
    if (kind == PathKind::missing) return problem("No such file or directory: " + typed);
    if (kind == PathKind::directory) {
        TypedRequest request;
        request.kind = TypedRequest::Kind::open_directory;
        request.directory = path;
        return request;
    }
    // Asked of the typed text because absolute_path has dropped the slash: "notes.txt/" reaches
    // kind_of as ".../notes.txt" and is found as a file.
    if (typed.ends_with('/')) return problem("Not a directory: " + typed);
    if (kind == PathKind::other) return problem("Not a regular file: " + typed);
    PathParts parts = split_path(path);
    TypedRequest request;
    request.kind = TypedRequest::Kind::choose_files;
    request.directory = std::move(parts.directory);
    request.names.push_back(std::move(parts.name));
    return request;
}

TypedRequest resolve_several(const std::string& current_directory, const std::vector<std::string>& typed_names) {
    TypedRequest request;
    request.kind = TypedRequest::Kind::choose_files;
    for (const std::string& typed : typed_names) {
        const std::string path = absolute_path(current_directory, typed);
        const PathKind kind = kind_of(path);
        if (kind == PathKind::missing) return problem("No such file: " + typed);
        if (kind == PathKind::directory || typed.ends_with('/')) return problem("Not a file: " + typed);
        if (kind == PathKind::other) return problem("Not a regular file: " + typed);
        PathParts parts = split_path(path);
        // The first name sets the directory for the rest; names is still empty then because the
        // push comes last.
        if (request.names.empty()) request.directory = parts.directory;
        else if (parts.directory != request.directory) return problem("All files must be in one directory");
        request.names.push_back(std::move(parts.name));
    }
    return request;
}

}  // namespace

std::string absolute_path(const std::string& directory, std::string_view path) {
    std::filesystem::path full(directory);
    // An absolute path replaces the directory here instead of being appended to it.
    full /= std::filesystem::path(path);
    // Works on the text alone: "/home/a" with "../b/" gives "/home/b/", and the loop below then
    // leaves "/home/b". The root keeps its only slash.
    std::string plain = full.lexically_normal().string();
    while (plain.size() > 1 && plain.ends_with('/')) plain.pop_back();
    return plain;
}

TypedNames split_typed_names(std::string_view line) {
    line = trimmed(line);
    TypedNames split;
    if (line.empty()) return split;
    // Without a quote the whole line is one name, inner spaces included. A single quote mark
    // anywhere makes every name need quotes.
    if (line.find('"') == std::string_view::npos) {
        split.names.emplace_back(line);
        return split;
    }
    while (!line.empty()) {
        if (line.front() != '"') return {{}, "Put each name in double quotes"};
        const std::size_t closing = line.find('"', 1);
        if (closing == std::string_view::npos) return {{}, "A closing quote is missing"};
        const std::string_view name = line.substr(1, closing - 1);
        if (trimmed(name).empty()) return {{}, "An empty name in quotes"};
        split.names.emplace_back(name);
        // Trimming again puts the next name's quote in front, or leaves the line empty, which ends
        // the loop.
        line = trimmed(line.substr(closing + 1));
    }
    return split;
}

TypedRequest resolve_typed_line(const std::string& current_directory, std::string_view line) {
    const TypedNames split = split_typed_names(line);
    if (!split.problem.empty()) return problem(split.problem);
    if (split.names.empty()) return {};
    if (split.names.size() == 1) return resolve_one(current_directory, split.names.front());
    return resolve_several(current_directory, split.names);
}

// An empty text means that every name is a regular file at this moment; a directory among them is
// refused too.
std::string problem_with_choice(const std::string& directory, const std::vector<std::string>& names) {
    if (names.empty()) return "No file chosen";
    for (const std::string& name : names) {
        const PathKind kind = kind_of(join_path(directory, name));
        if (kind == PathKind::missing) return "No such file: " + name;
        if (kind != PathKind::file) return "Not a regular file: " + name;
    }
    return {};
}

}  // namespace corvane::terminal
