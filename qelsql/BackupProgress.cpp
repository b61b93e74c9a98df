#include "qelsql/BackupProgress.h"

namespace qelsql {

namespace {

constexpr int kBarWidth = 30;

std::string Pages(std::int32_t pages) {
    return std::to_string(pages) + (pages == 1 ? " page" : " pages");
}

} // namespace

void BackupProgress::Page(const std::string& file, std::int32_t page, std::int32_t pages) {
    const bool last = page >= pages;
    if (bar_) {
        const std::int64_t filled = pages > 0 ? std::int64_t{kBarWidth} * page / pages : kBarWidth;
        const std::int64_t percent = pages > 0 ? std::int64_t{100} * page / pages : 100;
        out_ << '\r' << file << " [" << std::string(static_cast<std::size_t>(filled), '#')
             << std::string(static_cast<std::size_t>(kBarWidth - filled), '-') << "] " << percent
             << "% " << page << '/' << Pages(pages);
        barOpen_ = !last;
        if (last) {
            out_ << '\n';
        }
        out_.flush();
    } else if (last) {
        out_ << file << ": " << Pages(pages) << '\n';
    }
    if (last) {
        ++filesDone_;
    }
}

void BackupProgress::Finish() {
    if (barOpen_) {
        out_ << '\n';
        barOpen_ = false;
    }
    out_.flush();
}

} // namespace qelsql
