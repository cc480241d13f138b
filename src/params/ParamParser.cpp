/*
 * Hands the compiler to the generated grammar function, which runs the whole parse.
 */
#include "params/ParamParser.h"

#include "ParamGrammar.h"

namespace quor {

void ParamParser::parse(ParamCompiler& compiler)
{
    quorparamparse(compiler);
}

} // namespace quor
