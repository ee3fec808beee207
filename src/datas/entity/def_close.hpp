// No include guard: included after each expansion of a table description.
#undef TABLE
#undef COL
#undef FIELD
