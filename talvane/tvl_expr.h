// tvl_expr: the expression evaluator of LET (and through it the debugger's IF).
#pragma once
#include <cstdint>
#include <string>

// Evaluates `text` (the whole of it) into `*value`. Returns TVL_OK, TVL_BAD_SYNTAX for text
// that is no expression, or TVL_EXEC_FAILED for one that cannot be computed (division by
// zero, arithmetic on a non-number, a result out of range, an unknown setting, a variable
// that does not exist, a value longer than TVL_VALUE_MAX). Reads variables and settings; has
// no other effect.
int16_t tvl_evaluate(const char* text, std::string* value);
