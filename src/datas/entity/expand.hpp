// No include guard: expands the description named by VTQ_DEF_FILE with the line macros that the
// includer defined (the others expand to nothing), then forgets them and VTQ_DEF_FILE.
// clang-format off
#include "datas/entity/def_open.hpp"
#include VTQ_DEF_FILE
#include "datas/entity/def_close.hpp"
#undef VTQ_DEF_FILE
// clang-format on
