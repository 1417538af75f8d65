// Messages of any length over one characteristic: a message is cut into pieces that each fit
// one notification or one write of the link (ATT MTU - 3 bytes), and joined again on the
// other side. Every piece but the last ends with the continuation mark, a zero byte, which
// the receiver strips; the last piece never ends with it. Protocol messages are text lines
// and never end with a zero byte, so a whole message sent in one piece by a gateway that
// does not frame reads the same. (A message that does end with one gets an empty last piece,
// so even such a text survives.)
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ble::framing {

inline constexpr char kContinued = '\0';
// The smallest ATT MTU, and what a link has before it negotiates a larger one.
inline constexpr std::size_t kMinimumMtu = 23;
inline constexpr std::size_t kMaximumMtu = 517;
// The longest attribute value: what one write (a long write included) can carry.
inline constexpr std::size_t kMaximumValue = 512;
// The longest framed message either side takes, joined from its pieces.
inline constexpr std::size_t kMessageLimit = 64 * 1024;

// Bytes of value one notification or one single write carries at `mtu`: MTU - 3, never less
// than at the minimum MTU nor more than an attribute value.
std::size_t pieceLength(std::size_t mtu);

// The pieces of `message` at `mtu`, in sending order (one empty piece for an empty message).
std::vector<std::string> cut(std::string_view message, std::size_t mtu);

// Joins pieces back into messages. A message longer than `limit` is dropped whole: its
// pieces up to and including its last are discarded, and `overflowed` says so once.
class Joiner {
public:
    explicit Joiner(std::size_t limit = 1 << 20) : limit_(limit) {}
    // The whole message once `piece` is its last, else nothing.
    std::optional<std::string> add(std::string_view piece);
    // Forgets a message begun (the link or the peer changed).
    void reset();
    bool pending() const { return !buffer_.empty() || dropping_; }
    // True once after a message was dropped for its length.
    bool overflowed();

private:
    std::size_t limit_;
    std::string buffer_;
    bool dropping_ = false;
    bool overflowed_ = false;
};

}  // namespace ble::framing
