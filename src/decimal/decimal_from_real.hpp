#pragma once
// Decimals live in the database as REAL. Reading one back keeps only the precision that the
// 64-bit float carries, so that a stored 0.1 comes back as 0.1 and not as the float's full
// binary expansion; writing one stores the nearest float.
#include <optional>

#include "decimal/decimal.hpp"

namespace vtq::entity {

// The float's exact base-2 value written with at most 28 fractional digits (rounded half up);
// then, while fractional digits remain and the digits as a whole number are 2^52 or more, the
// last fractional digit is dropped (rounded half up); then trailing fractional zeros go.
// nullopt for NaN, an infinity, or a magnitude beyond 2^96 - 1.
std::optional<Decimal> decimal_from_real(double value);

// The float nearest to the decimal's value, as it is bound into a REAL column.
double decimal_to_real(const Decimal& value);

}  // namespace vtq::entity
