#pragma once
// The list requests of the ticket routes: ticket headers (also the whole-ticket list), duplicates,
// pieces in progress (also their delete request), lines and payments.
#include "dtos/query_params.hpp"

#define VTQ_QP_TICKENTETE(X)     \
    VTQ_LIST_PREFIX(X)           \
    X(DO_PIECE_INTERNAL, Filter) \
    X(MD_CAISSE_SESSION, Text)   \
    X(ZTICKET_STATUS, I32List)   \
    X(ZSYNCUP_FLAG, I32)         \
    X(ZSYNCUP_STATUS, TextList)  \
    X(ZSYNCUP_FEEDID, Text)      \
    X(ZSYNCAGENTUP_FLAG, I32)    \
    X(MD_SITEGID, Text)          \
    X(MD_CAISSE, Text)           \
    X(MD_CAISSIERGID, Text)      \
    X(DO_SOLDETTC, F64)          \
    X(MD_DOGID, Text)
VTQ_DECLARE_QUERY_PARAMS(QueryParams_TickEntete, VTQ_QP_TICKENTETE)

// ZSYNCAGENTUP_FLAG has no column in the duplicate table; it is read all the same.
#define VTQ_QP_TICKDUPLICATA(X)   \
    VTQ_LIST_PREFIX(X)            \
    X(DUP_PIECE_INTERNAL, Filter) \
    X(MD_CAISSE_SESSION, Text)    \
    X(ZSYNCUP_FLAG, I32)          \
    X(ZSYNCUP_STATUS, TextList)   \
    X(ZSYNCUP_FEEDID, Text)       \
    X(ZSYNCAGENTUP_FLAG, I32)     \
    X(MD_SITEGID, Text)           \
    X(MD_CAISSE, Text)            \
    X(MD_CAISSIERGID, Text)
VTQ_DECLARE_QUERY_PARAMS(QueryParams_TickDuplicata, VTQ_QP_TICKDUPLICATA)

#define VTQ_QP_TICKCURRENTPIECE(X) \
    VTQ_LIST_PREFIX(X)             \
    X(MD_SITEGID, Text)            \
    X(MD_CAISSE, Text)             \
    X(MD_CAISSE_SESSION, Text)
VTQ_DECLARE_QUERY_PARAMS(QueryParams_TickCurrentPiece, VTQ_QP_TICKCURRENTPIECE)

// No list prefix.
#define VTQ_QP_TICKLIGNE(X)    \
    X(AR_REF, Text)            \
    X(MD_CAISSE_SESSION, Text) \
    X(DE_NO, I32)              \
    X(DO_PIECE_INTERNAL, Text)
VTQ_DECLARE_QUERY_PARAMS(QueryParams_TickLigne, VTQ_QP_TICKLIGNE)

// Of the list prefix only the two sorting keys.
#define VTQ_QP_TICKREGLEMENT(X) \
    X(SORT_COLUMN, Text)        \
    X(SORT_DIRECTION, Text)     \
    X(DO_PIECE_INTERNAL, Text)  \
    X(MD_CAISSE_SESSION, Text)
VTQ_DECLARE_QUERY_PARAMS(QueryParams_TickReglement, VTQ_QP_TICKREGLEMENT)
