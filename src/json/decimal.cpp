/*
 * Writes a decimal as positional text, collecting its digits from the last to the first.
 */
#include "json/decimal.hpp"

#include <algorithm>

namespace vtq {

std::string Decimal::to_string() const {
    std::string digits;
    u128 c = coefficient_;
    do {
        digits.push_back(static_cast<char>('0' + static_cast<int>(c % 10)));
        c /= 10;
    } while (c != 0);
    while (digits.size() <= scale_) digits.push_back('0');
    std::reverse(digits.begin(), digits.end());
    // The padding guarantees a digit before the point: 5 at scale 3 is "0005", then "0.005".
    if (scale_ > 0) digits.insert(digits.end() - scale_, '.');
    if (negative_) digits.insert(digits.begin(), '-');
    return digits;
}

}  // namespace vtq
