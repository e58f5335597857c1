// The Windows layer's settings, member by member, and its change of directory.
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "run/platform.h"
#include "run/selection.h"
#include "run/windows/dialog_settings.h"
#include "tests/temp_dir.h"

namespace corvane::windows {
namespace {

// The zero-terminated texts of a filter list, up to the empty one that ends it.
std::vector<std::string> filter_texts(const char* list) {
    std::vector<std::string> texts;
    // Each step passes one text and its terminator, so the walk needs the list to end in an empty
    // text; without it the loop would run on past the list.
    for (const char* text = list; *text != '\0'; text += std::strlen(text) + 1) texts.emplace_back(text);
    return texts;
}

// The structure is filled with 0xA5 bytes first, so a member that fill_dialog_settings forgot
// would show up as garbage here instead of passing as a lucky zero.
TEST(DialogSettings, SetEveryMemberAndNoOther) {
    static char buffer[dialog_buffer_capacity];
    OPENFILENAMEA settings;
    std::memset(&settings, 0xA5, sizeof settings);  // whatever was there before must not survive
    fill_dialog_settings(settings, buffer, sizeof buffer);

    EXPECT_EQ(settings.lStructSize, OPENFILENAME_SIZE_VERSION_400A);
    // The size given ends where pvReserved begins, yet the test still expects pvReserved,
    // dwReserved and FlagsEx to be cleared further down.
    EXPECT_EQ(settings.lStructSize, offsetof(OPENFILENAMEA, pvReserved));  // without the last three members
    EXPECT_EQ(settings.hwndOwner, nullptr);
    EXPECT_EQ(settings.hInstance, nullptr);
    // The texts go in pairs, the description shown and then its pattern, so four texts make two
    // filters.
    EXPECT_EQ(filter_texts(settings.lpstrFilter),
              (std::vector<std::string>{"Unreal Package Files (*.u*)", "*.u*", "All Package Files (*.*)", "*.*"}));
    EXPECT_EQ(settings.lpstrCustomFilter, nullptr);
    EXPECT_EQ(settings.nMaxCustFilter, 0u);
    // Windows counts the filter pairs from 1, so 2 selects "All Package Files (*.*)".
    EXPECT_EQ(settings.nFilterIndex, 2u);
    EXPECT_EQ(settings.lpstrFile, buffer);
    EXPECT_EQ(settings.nMaxFile, 81920u);
    EXPECT_EQ(settings.lpstrFileTitle, nullptr);
    EXPECT_EQ(settings.nMaxFileTitle, 0u);
    EXPECT_EQ(settings.lpstrInitialDir, nullptr);
    EXPECT_STREQ(settings.lpstrTitle, "Corvane: select files");
    EXPECT_EQ(settings.Flags, static_cast<DWORD>(OFN_ALLOWMULTISELECT | OFN_EXPLORER | OFN_FILEMUSTEXIST |
                                                 OFN_PATHMUSTEXIST | OFN_LONGNAMES));
    EXPECT_EQ(settings.nFileOffset, 0u);
    EXPECT_EQ(settings.nFileExtension, 0u);
    EXPECT_EQ(settings.lpstrDefExt, nullptr);
    EXPECT_EQ(settings.lCustData, 0);
    EXPECT_EQ(settings.lpfnHook, nullptr);
    EXPECT_EQ(settings.lpTemplateName, nullptr);
    EXPECT_EQ(settings.pvReserved, nullptr);
    EXPECT_EQ(settings.dwReserved, 0u);
    EXPECT_EQ(settings.FlagsEx, 0u);
}

TEST(MessageBoxStyle, IsTaskModalWithTheIconOfTheKind) {
    // 0x2000 is MB_TASKMODAL; 0x10 added to it is the error icon and 0x40 the information icon.
    EXPECT_EQ(message_box_style(BoxIcon::error), 0x2010u);
    EXPECT_EQ(message_box_style(BoxIcon::information), 0x2040u);
}

TEST(ChangeWorkingDirectory, EntersAnExistingDirectoryAndRefusesAMissingOne) {
    // The working directory belongs to the whole process, so it is kept here and put back at the
    // end, for later tests and because Windows does not remove a directory that is some process's
    // current one.
    const std::filesystem::path before = std::filesystem::current_path();
    const testing::TempDir directory;
    EXPECT_TRUE(change_working_directory(directory.path().string().c_str()));
    // equivalent compares the directories themselves, not their spelling, which may differ between
    // the two paths.
    EXPECT_TRUE(std::filesystem::equivalent(std::filesystem::current_path(), directory.path()));
    EXPECT_FALSE(change_working_directory(directory.file("missing").c_str()));
    // A refused change must leave the process where it was.
    EXPECT_TRUE(std::filesystem::equivalent(std::filesystem::current_path(), directory.path()));
    std::filesystem::current_path(before);
}

}  // namespace
}  // namespace corvane::windows
