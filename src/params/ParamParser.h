#pragma once
// The grammar of parameter files: a sequence of typed entries (identifier, size and value
// types in the file) and table entries (a name and numbers, laid out by the definition
// table). It reads the compiler's scanner and drives the compiler's actions.

namespace quor {

class ParamCompiler;

class ParamParser {
public:
    // Returns once the whole input is accepted; raises dwl_exception at the first error
    // ("parse error", "parser stack overflow", or whatever an action raised).
    static void parse(ParamCompiler& compiler);
};

} // namespace quor
