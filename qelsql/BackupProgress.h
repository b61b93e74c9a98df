// The progress of a backup, from the session's page events: a bar per file
// on a terminal, one plain line per file otherwise.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

namespace qelsql {

class BackupProgress {
public:
    BackupProgress(std::ostream& out, bool bar) : out_(out), bar_(bar) {}

    // Page page (from 1) of pages of file has been copied.
    void Page(const std::string& file, std::int32_t page, std::int32_t pages);
    // Ends a bar that its file did not finish (an aborted or failed backup).
    void Finish();
    int FilesDone() const noexcept { return filesDone_; }

private:
    std::ostream& out_;
    bool bar_;
    bool barOpen_ = false;
    int filesDone_ = 0;
};

} // namespace qelsql
