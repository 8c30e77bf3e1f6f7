#pragma once
// In-memory Files for tests: folders and files added by hand, the user's
// folders set by hand, and failures on demand - a disk that is full after N
// bytes, a refused rename, folders that cannot be made, files that cannot
// be read or written, entries that are no regular file (a FIFO, a device).
// A failed ReplaceFile leaves the old content, as the real one does.
// Symbolic links are not modelled. One thread at a time.

#include <map>
#include <set>
#include <utility>

#include "platform/files.h"

namespace zan {

class FakeFiles final : public Files {
public:
    // Adds the file and every folder above it.
    void AddFile(const std::filesystem::path& file, std::string content) {
        AddFolder(file.parent_path());
        files_[Key(file)] = std::move(content);
    }
    void AddFolder(const std::filesystem::path& folder) {
        for (std::filesystem::path level = Key(folder);
             !level.empty() && level != level.parent_path(); level = level.parent_path()) {
            folders_.insert(level);
        }
    }
    std::optional<std::string> Content(const std::filesystem::path& file) const {
        const auto found = files_.find(Key(file));
        return found == files_.end() ? std::nullopt : std::optional(found->second);
    }
    bool HasFolder(const std::filesystem::path& folder) const {
        return folders_.count(Key(folder)) != 0;
    }

    // Failures: each stays until changed.
    void FillDiskAfter(std::optional<std::size_t> bytes) { diskRoom_ = bytes; }
    void RefuseRenames(bool refuse) { refuseRenames_ = refuse; }
    void RefuseNewFolders(bool refuse) { refuseNewFolders_ = refuse; }
    void SetUnreadable(const std::filesystem::path& file, bool unreadable) {
        Mark(unreadable_, file, unreadable);
    }
    void SetWriteProtected(const std::filesystem::path& file, bool writeProtected) {
        Mark(writeProtected_, file, writeProtected);
    }
    // Something that is not a regular file, such as a FIFO or a device node.
    void AddSpecial(const std::filesystem::path& path) {
        AddFolder(path.parent_path());
        specials_.insert(Key(path));
    }
    // How many ReplaceFile calls changed a file.
    int Replacements() const { return replacements_; }

    void SetProgramFolder(std::filesystem::path folder) { programFolder_ = std::move(folder); }
    void SetHomeFolder(std::filesystem::path folder) { homeFolder_ = std::move(folder); }
    void SetXdgConfigHome(std::filesystem::path folder) { xdgConfigHome_ = std::move(folder); }
    void SetEffectiveUserId(std::uint32_t uid) { effectiveUserId_ = uid; }
    void SetMessagesLanguage(std::string language) { messagesLanguage_ = std::move(language); }

    FileRead ReadWholeFile(const std::filesystem::path& file, std::size_t maxBytes) override {
        if (specials_.count(Key(file)) != 0 || folders_.count(Key(file)) != 0) {
            return {ReadStatus::NotRegular, {}};
        }
        auto content = Content(file);
        if (!content) {
            return {ReadStatus::Absent, {}};
        }
        if (unreadable_.count(Key(file)) != 0) {
            return {ReadStatus::Unreadable, {}};
        }
        if (content->size() > maxBytes) {
            return {ReadStatus::TooLarge, {}};
        }
        return {ReadStatus::Read, std::move(*content)};
    }

    EntryState EntryAt(const std::filesystem::path& path) override {
        const std::filesystem::path normal = Key(path);
        return files_.count(normal) != 0 || folders_.count(normal) != 0 ||
                       specials_.count(normal) != 0
                   ? EntryState::Present
                   : EntryState::Absent;
    }

    bool MakeFolderChain(const std::filesystem::path& folder) override {
        if (HasFolder(folder)) {
            return true;
        }
        if (refuseNewFolders_) {
            return false;
        }
        AddFolder(folder);
        return true;
    }

    bool ReplaceFile(const std::filesystem::path& target, std::string_view content) override {
        const std::filesystem::path key = Key(target);
        if (!target.has_filename() || !HasFolder(target.parent_path()) ||
            folders_.count(key) != 0 || specials_.count(key) != 0 ||
            writeProtected_.count(key) != 0) {
            return false;
        }
        if ((diskRoom_ && content.size() > *diskRoom_) || refuseRenames_) {
            return false;
        }
        files_[key] = std::string(content);
        ++replacements_;
        return true;
    }

    std::filesystem::path ProgramFolder() override { return programFolder_; }
    std::filesystem::path HomeFolder() override { return homeFolder_; }
    std::filesystem::path XdgConfigHome() override { return xdgConfigHome_; }
    std::uint32_t EffectiveUserId() override { return effectiveUserId_; }
    std::string MessagesLanguage() override { return messagesLanguage_; }

private:
    void Mark(std::set<std::filesystem::path>& marks, const std::filesystem::path& path,
              bool marked) {
        if (marked) {
            marks.insert(Key(path));
        } else {
            marks.erase(Key(path));
        }
    }

    // One spelling per entry: "a/./b/" and "a/b" are the same folder.
    static std::filesystem::path Key(const std::filesystem::path& path) {
        std::filesystem::path normal = path.lexically_normal();
        if (!normal.has_filename() && normal.has_relative_path()) {
            normal = normal.parent_path();
        }
        return normal;
    }

    std::map<std::filesystem::path, std::string> files_;
    std::set<std::filesystem::path> folders_;
    std::set<std::filesystem::path> unreadable_;
    std::set<std::filesystem::path> writeProtected_;
    std::set<std::filesystem::path> specials_;
    int replacements_ = 0;
    std::optional<std::size_t> diskRoom_;
    bool refuseRenames_ = false;
    bool refuseNewFolders_ = false;
    std::filesystem::path programFolder_;
    std::filesystem::path homeFolder_;
    std::filesystem::path xdgConfigHome_;
    std::uint32_t effectiveUserId_ = 1000;
    std::string messagesLanguage_;
};

}  // namespace zan
