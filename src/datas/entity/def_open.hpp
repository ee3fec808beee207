// No include guard: included before each expansion of a table description. The three line
// macros a consumer does not define expand to nothing.
#ifndef TABLE
#define TABLE(NAME, MODULE, STORED, LIST, ORDER)
#endif
#ifndef COL
#define COL(NAME, SQL, NUL, DFLT, HIST, STORED, LIST, WIRE, RULE, SYNC)
#endif
#ifndef FIELD
#define FIELD(NAME, LIST)
#endif
