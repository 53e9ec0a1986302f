#pragma once
// Helpers the track tests share with the tests of the layers above:
// grounds on the heap and the messages caught from the ring. Header only,
// so any test folder may include it.
#include <memory>
#include <string>
#include <vector>

#include "foundation/msg_ring.h"
#include "track/ground.h"

namespace track_test {

struct ground_deleter {
    void operator()(ground* g) const
    {
        ground_free(g);
        delete g;
    }
};
using ground_ptr = std::unique_ptr<ground, ground_deleter>;

// An empty ground record on the heap (the record is large).
inline ground_ptr make_ground()
{
    ground* g = new ground();
    ground_reset(g);
    return ground_ptr(g);
}

// The messages printed since the last take (oldest first). Messages are
// told apart by the ring's write index: everything written after the log
// was made is taken.
class message_log {
public:
    message_log() : start_(msg_ring_get()->write_index) {}
    std::vector<std::string> take()
    {
        std::vector<std::string> out;
        const int now = msg_ring_get()->write_index;
        const int n = (now - start_ + MSG_RING_LINES) % MSG_RING_LINES;
        for (int back = n; back >= 1; back--) {
            std::string line = msg_ring_line(back);
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
                line.pop_back();
            out.push_back(line);
        }
        start_ = now;
        return out;
    }
    bool contains(const std::string& text)
    {
        for (const std::string& line : take())
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }

private:
    int start_;
};

}  // namespace track_test
