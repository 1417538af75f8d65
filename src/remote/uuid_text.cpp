#include "remote/uuid_text.h"

std::string representativeString(const ble::Uuid& uuid) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    const auto& bytes = uuid.data();
    text.reserve(bytes.size() * 2 + 4);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0x0f];
        if ((i == 3 || i == 5 || i == 7 || i == 9) && i + 1 < bytes.size()) text += '-';
    }
    return text;
}
