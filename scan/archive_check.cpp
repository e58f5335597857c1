#include "scan/archive_check.h"

#include "scan/archive_reader.h"

namespace corvane::scan {

namespace {

std::string too_large_text(std::uint64_t bound) {
    return "Entry larger than the bound of " + std::to_string(bound) + " bytes (--max-entry-size), not checked";
}

class ArchiveCheck {
public:
    ArchiveCheck(const ArchiveCheckSettings& settings, const std::function<void(FileResult)>& deliver)
        : settings_(settings), deliver_(deliver) {}

    // Checks the entries of one archive; nested archives are opened while depth allows.
    void walk(ArchiveReader& reader, const std::string& path, int depth) {
        while (reader.next_entry()) {
            const std::string& name = reader.entry_name();
            const std::string entry_path = path + ':' + name;
            const bool archive = depth > 0 && is_archive_name(name);
            if (settings_.filter != nullptr &&
                !(archive ? settings_.filter->chooses(name) : settings_.filter->chooses_as_file(name))) {
                ++excluded;
                continue;
            }
            const EntryContent content = reader.read_entry();
            if (const auto* failed = std::get_if<EntryFailed>(&content)) {
                deliver_(damaged_file(entry_path, failed->reason));
            } else if (const auto* large = std::get_if<EntryTooLarge>(&content)) {
                deliver_(damaged_file(entry_path, too_large_text(large->bound)));
            } else if (archive) {
                ArchiveReader inner = ArchiveReader::from_memory(std::get<EntryBytes>(content).bytes,
                                                                 settings_.max_entry_size);
                walk(inner, entry_path, depth - 1);
            } else {
                deliver_(check_memory(entry_path, std::get<EntryBytes>(content).bytes, settings_.file));
            }
        }
        if (const std::optional<ArchiveFailure>& failure = reader.failure()) {
            deliver_(failure->file_unopened ? unreadable_file(path, failure->reason) : damaged_file(path, failure->reason));
        }
    }

    std::uint64_t excluded = 0;

private:
    const ArchiveCheckSettings& settings_;
    const std::function<void(FileResult)>& deliver_;
};

// The archive named, and the archives in it.
constexpr int nested_archive_depth = 1;

}  // namespace

std::uint64_t check_archive(const std::string& path, const ArchiveCheckSettings& settings,
                            const std::function<void(FileResult)>& deliver) {
    ArchiveReader reader = ArchiveReader::from_file(path, settings.max_entry_size);
    ArchiveCheck check(settings, deliver);
    check.walk(reader, path, nested_archive_depth);
    return check.excluded;
}

}  // namespace corvane::scan
