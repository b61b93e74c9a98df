// The driver's exception: raised for database errors with their status code,
// and with code 0 for what the driver itself refuses.
#pragma once

#include "core/VarnelException.h"

namespace qel {

class EAsaException : public EVarnelException {
public:
    using EVarnelException::EVarnelException;
};

} // namespace qel
