// The text a transaction adds to its database's transaction log, held in
// blocks of about a megabyte: the text of a large transaction grows without
// being copied, and without touching more memory than it holds.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dblib {

class LogText {
public:
    static constexpr std::size_t kBlockSize = 1 << 20;

    // The block to append the next piece to: the last one, or a new one once
    // that is full (a piece may take a block past its size).
    std::string& Tail() {
        if (blocks_.empty() || blocks_.back().size() >= kBlockSize) {
            blocks_.emplace_back().reserve(kBlockSize + kBlockSize / 8);
        }
        return blocks_.back();
    }
    void Append(std::string_view piece) { Tail() += piece; }

    bool Empty() const {
        for (const auto& block : blocks_) {
            if (!block.empty()) {
                return false;
            }
        }
        return true;
    }
    const std::vector<std::string>& Blocks() const { return blocks_; }
    // The whole text, in one piece.
    std::string Joined() const {
        std::string text;
        for (const auto& block : blocks_) {
            text += block;
        }
        return text;
    }

private:
    std::vector<std::string> blocks_;
};

} // namespace dblib
