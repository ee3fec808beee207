#pragma once
// The list request of the device route.
#include "dtos/query_params.hpp"

#define VTQ_QP_PDEVICE(X) \
    VTQ_LIST_PREFIX(X)    \
    X(ID, I32)            \
    X(CAISSEGID, Text)    \
    X(CAISSE_SESSION, Text)
VTQ_DECLARE_QUERY_PARAMS(QueryParams_PDevice, VTQ_QP_PDEVICE)
