#include "automation/support/ArgumentBlock.h"

namespace qel::com {

HRESULT CheckArgumentBlock(const DISPPARAMS* params) noexcept {
    if (params == nullptr || params->cNamedArgs > params->cArgs ||
        (params->cArgs != 0 && params->rgvarg == nullptr) ||
        (params->cNamedArgs != 0 && params->rgdispidNamedArgs == nullptr)) {
        return E_INVALIDARG;
    }
    return S_OK;
}

} // namespace qel::com
