// The archive reader of a build without libarchive: every archive is one verdict saying so.
#include "scan/archives/archive_reader.h"

namespace corvane::scan {

// The header's extern declaration gives this const external linkage; without it the constant would
// be local to this file.
const bool archives_supported = false;

void prepare_for_archives() {}

// The failure is set from construction and nothing here clears it, so read_entry() can dereference
// it without a check.
struct ArchiveReader::State {
    std::optional<ArchiveFailure> failure = ArchiveFailure{"Archives cannot be read by this build of corvane-scan"};
    // Stays empty; it is held here so that entry_name() has a string to return by reference.
    std::string name;
};

ArchiveReader::ArchiveReader(std::unique_ptr<State> state) : state_(std::move(state)) {}
ArchiveReader::ArchiveReader(ArchiveReader&&) noexcept = default;
ArchiveReader& ArchiveReader::operator=(ArchiveReader&&) noexcept = default;
// Defaulted here rather than in the header because unique_ptr can delete a State only where the
// type is complete.
ArchiveReader::~ArchiveReader() = default;

// The path is never opened, so even a missing file gives this same failure, with file_unopened
// left false.
ArchiveReader ArchiveReader::from_file(const std::string&, std::uint64_t) {
    return ArchiveReader(std::make_unique<State>());
}
ArchiveReader ArchiveReader::from_memory(std::span<const unsigned char>, std::uint64_t) {
    return ArchiveReader(std::make_unique<State>());
}

// False from the first call, with failure() already set, as the header promises for an unreadable
// archive.
bool ArchiveReader::next_entry() { return false; }
const std::string& ArchiveReader::entry_name() const { return state_->name; }
bool ArchiveReader::archive_damage() const { return false; }
std::uint64_t ArchiveReader::entry_number() const { return 0; }
std::optional<std::uint64_t> ArchiveReader::entry_size() const { return std::nullopt; }
EntryContent ArchiveReader::read_entry(std::uint64_t) { return EntryFailed{state_->failure->reason}; }
void ArchiveReader::release_entry_bytes() {}
std::size_t ArchiveReader::zip_entry_count() const { return 0; }
std::uint64_t ArchiveReader::zip_entry_stated_size(std::size_t) const { return 0; }
ArchiveReader ArchiveReader::zip_entries(std::size_t, std::size_t) const { return ArchiveReader(std::make_unique<State>()); }
bool ArchiveReader::skips_entries_cheaply() const { return false; }
std::uint64_t ArchiveReader::file_size() const { return 0; }
const std::optional<ArchiveFailure>& ArchiveReader::failure() const { return state_->failure; }

}  // namespace corvane::scan
