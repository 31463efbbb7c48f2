#pragma once

#include <string_view>
#include <vector>

namespace engine {

// A path buffer: holds one text followed by a NUL, sized to fit whatever is staged
// (no path is refused for its length, nothing is written past the end). Staging
// replaces the whole content; Data() stays valid until the next Stage.
class PathBuffer {
public:
    void Stage(std::string_view text) {
        m_bytes.assign(text.begin(), text.end());
        m_bytes.push_back('\0');
    }
    const char* Data() const { return m_bytes.data(); }
    std::string_view Text() const { return {m_bytes.data(), m_bytes.size() - 1}; }

private:
    std::vector<char> m_bytes = std::vector<char>(1, '\0');
};

}  // namespace engine
